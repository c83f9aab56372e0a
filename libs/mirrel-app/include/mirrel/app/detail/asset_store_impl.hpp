/*
 * Builds the search index, publishes a list with its index, runs searches and sets up an export
 * run. The index is built in two parallel passes over the list: first each position's lower-cased
 * name and values, then one shared name block. A search holds the filter write lock and read locks
 * on the list, index and map, in the order the parts require. An export shares the manager's part
 * handles and one ExportClaims between the admit step, which names each asset's files, and the
 * per-asset job, which moves the asset's status to Exported or Error.
 */
#pragma once
// Templates of the asset store that need the pool; included by asset_store.hpp.

#include "mirrel/app/file_names.hpp"
#include "mirrel/threads/pool.hpp"

#include <exception>

namespace mirrel::app {

template <typename Asset, typename NameFn, typename ValuesFn>
SearchIndex build_search_index(const std::vector<AssetId>& ids, const AssetMap<Asset>& assets,
                               NameFn&& name, ValuesFn&& values) {
    SearchIndex index;
    // Every per-position vector is sized up front so that each pool thread writes only its own
    // slot, with no lock. A key missing from the map keeps listed 0, an empty name and zero
    // values.
    index.ends.resize(ids.size());
    index.values.resize(ids.size());
    index.listed.resize(ids.size());
    std::vector<std::string> lower(ids.size());
    threads::parallel_for(std::size_t{0}, ids.size(), [&](std::size_t i) {
        const auto it = assets.find(ids[i]);
        if (it == assets.end()) return;
        lower[i] = to_lower_full(name(it->second));
        index.values[i] = values(it->second);
        index.listed[i] = 1;
    });
    std::size_t end = 0;
    // Running sum of name lengths; for example, names "ab", "" and "xyz" give ends 2, 2 and 5, and
    // `names` gets 5 bytes.
    for (std::size_t i = 0; i < ids.size(); ++i) index.ends[i] = end += lower[i].size();
    index.names.resize(end);
    threads::parallel_for(std::size_t{0}, ids.size(), [&](std::size_t i) {
        // Each name goes to its end minus its length. Swapping with an empty string frees that
        // name's buffer straight away, not when `lower` goes out of scope.
        lower[i].copy(index.names.data() + (index.ends[i] - lower[i].size()), lower[i].size());
        std::string().swap(lower[i]);
    });
    return index;
}

template <typename Asset, typename Extra, typename NameFn, typename ValuesFn>
void publish_asset_list(const AssetParts<Asset, Extra>& parts, std::vector<AssetId> ids, NameFn&& name,
                        ValuesFn&& values) {
    SearchIndex index;
    {
        // The index is built with only the map read-locked, so readers of the list are not held up
        // during the build.
        auto assets_lock = parts.assets->read();
        index = build_search_index(ids, parts.assets->value, name, values);
    }
    // Both write locks are held together, so a reader holding both locks sees the new list and its
    // index at the same time.
    auto ids_lock = parts.asset_ids->write();
    auto index_lock = parts.search_index->write();
    parts.asset_ids->value = std::move(ids);
    parts.search_index->value = std::move(index);
}

template <typename Asset, typename Extra>
void GameAssetManager<Asset, Extra>::search_assets(std::optional<SearchTerm> term) {
    if (!term) {
        auto filter_lock = parts_.search_filter->write();
        parts_.search_filter->value.reset();
        return;
    }
    // Filter first, as every reader of several parts locks them; holding them all while matching
    // keeps a load from slipping in between the test and the store.
    auto filter_lock = parts_.search_filter->write();
    auto ids_lock = parts_.asset_ids->read();
    auto index_lock = parts_.search_index->read();
    auto assets_lock = parts_.assets->read();
    const auto& ids = parts_.asset_ids->value;
    const SearchIndex* index = &parts_.search_index->value;
    // A list published without its index is indexed for this search alone.
    SearchIndex unpublished;
    // Sizes differ only when the list was stored without publish_asset_list, so a temporary index
    // stands in for this search.
    if (index->size() != ids.size()) {
        unpublished = build_search_index(
            ids, parts_.assets->value, [this](const Asset& a) { return display_name(a); },
            [this](const Asset& a) { return search_values(a); });
        index = &unpublished;
    }
    std::vector<std::uint8_t> keep(ids.size(), 0);
    threads::parallel_for(std::size_t{0}, ids.size(), [&](std::size_t i) {
        // A position whose key is missing from the map never matches.
        keep[i] = index->listed[i] && search_term_matches(*term, index->name(i), index->values[i]) ? 1 : 0;
    });
    std::vector<std::size_t> matches;
    // Collecting in a plain loop keeps the positions in ascending order, as search_filter
    // requires.
    for (std::size_t i = 0; i < keep.size(); ++i)
        if (keep[i]) matches.push_back(i);
    parts_.search_filter->value = std::move(matches);
}

template <typename Asset, typename Extra>
void GameAssetManager<Asset, Extra>::export_assets(Settings settings, ControllerSender controller,
                                                   ExportRequest request) {
    auto context = std::make_shared<JobContext>();
    context->settings = std::move(settings);
    // Copies the handles, so jobs read and write the same map and list as the manager.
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
    auto claims = std::make_shared<ExportClaims>();
    run.admit = [this, context, claims](std::span<const AssetId> keys) {
        auto assets_lock = parts_.assets->read();
        const auto& assets = parts_.assets->value;
        claims->admit(keys, [&](std::size_t i) -> std::vector<std::string> {
            const auto it = assets.find(keys[i]);
            if (it == assets.end()) return {};
            const auto status = it->second.status.load();
            // Skipped assets write nothing.
            if (status == AssetStatus::Placeholder || status == AssetStatus::NotSupported) return {};
            return export_claims(it->second, context->settings);
        });
    };
    // run_export counts the asset as finished when its job ends, whichever way.
    run.job = [this, context, claims](AssetId key, ExportJobProgress& progress) {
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
            // An earlier asset of the run writes this one's files: it writes nothing.
            written = !claims->refused(key) && export_asset(asset, *context);
        } catch (...) {
            // An exception from the game's export is turned into Error, so it does not leave the
            // job.
            written = false;
        }
        asset.status.store(written ? AssetStatus::Exported : AssetStatus::Error);
    };
    run_export(std::move(run));
}

}  // namespace mirrel::app
