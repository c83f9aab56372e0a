#pragma once
// Member templates of GameAssetManager that need the pool; included by asset_store.hpp.

#include "mirrel/app/file_names.hpp"
#include "mirrel/threads/pool.hpp"

#include <exception>

namespace mirrel::app {

template <typename Asset, typename Extra>
void GameAssetManager<Asset, Extra>::search_assets(std::optional<SearchTerm> term) {
    if (!term) {
        auto filter_lock = parts_.search_filter->write();
        parts_.search_filter->value.reset();
        return;
    }
    // Filter first, as every reader of several parts locks them; holding all three while matching
    // keeps a load from slipping in between the test and the store.
    auto filter_lock = parts_.search_filter->write();
    auto ids_lock = parts_.asset_ids->read();
    auto assets_lock = parts_.assets->read();
    const auto& ids = parts_.asset_ids->value;
    const auto& assets = parts_.assets->value;
    std::vector<std::uint8_t> keep(ids.size(), 0);
    threads::parallel_for(std::size_t{0}, ids.size(), [&](std::size_t i) {
        const auto it = assets.find(ids[i]);
        if (it == assets.end()) return;
        const std::string name = to_lower_full(display_name(it->second));
        keep[i] = search_term_matches(*term, name, search_values(it->second)) ? 1 : 0;
    });
    std::vector<std::size_t> matches;
    for (std::size_t i = 0; i < keep.size(); ++i)
        if (keep[i]) matches.push_back(i);
    parts_.search_filter->value = std::move(matches);
}

template <typename Asset, typename Extra>
void GameAssetManager<Asset, Extra>::export_assets(Settings settings, ControllerSender controller,
                                                   ExportRequest request) {
    auto context = std::make_shared<JobContext>();
    context->settings = std::move(settings);
    context->parts = parts_;
    context->controller = controller;
    context->referenced_assets = std::make_shared<ReferencedAssets>();

    ExportRun run;
    run.keys = std::move(request.keys);
    run.max_jobs = export_job_limit();
    run.cancel = parts_.cancel_export;
    run.referenced = context->referenced_assets;
    run.progress = [controller](std::uint32_t percent, bool finished) {
        post_export_progress(controller, percent, finished);
    };
    // run_export counts the asset as finished when its job ends, whichever way.
    run.job = [this, context](AssetId key, ExportJobProgress& progress) {
        auto assets_lock = parts_.assets->read();
        const auto& assets = parts_.assets->value;
        const auto it = assets.find(key);
        if (it == assets.end()) return;
        const Asset& asset = it->second;
        const auto status = asset.status.load();
        if (status == AssetStatus::Placeholder || status == AssetStatus::NotSupported) return;
        asset.status.store(AssetStatus::Exporting);
        progress.started();
        bool written = false;
        try {
            written = export_asset(asset, *context);
        } catch (...) {
            written = false;
        }
        asset.status.store(written ? AssetStatus::Exported : AssetStatus::Error);
    };
    run_export(std::move(run));
}

}  // namespace mirrel::app
