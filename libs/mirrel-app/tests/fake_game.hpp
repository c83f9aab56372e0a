/*
 * Stands in for a game by implementing GameAssetManager's hooks over FakeAsset values, with
 * FakeExtra carried as the manager's extra part. Tests call add to store an asset and republish
 * the whole id list with its search index, then drive rows, search and export through the base
 * class. The export hook counts each call in the shared counter, records a world's references in
 * the job context and then defers to on_export, while on_claims decides the files an asset claims.
 * Loading and previewing do nothing here.
 */
#pragma once
// A minimal game over the framework's asset store, for tests of rows, search and export.

#include "mirrel/app/asset_store.hpp"

#include <atomic>
#include <functional>
#include <string>

namespace mirrel::app::testing {

enum class FakeKind { Image, Model, Animation, RawFile, World };

// One asset's data: width and height matter only for images, and size only for raw files.
struct FakeAsset {
    std::string name;
    FakeKind kind = FakeKind::Image;
    AtomicAssetStatus status;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t size = 0;
    std::vector<AssetId> references;  // models a world brings along
};

// The counter sits behind a shared_ptr, so every copy of FakeExtra counts into the same atomic.
struct FakeExtra {
    std::shared_ptr<std::atomic<int>> exports = std::make_shared<std::atomic<int>>(0);
};

class FakeGame final : public GameAssetManager<FakeAsset, FakeExtra> {
public:
    // Called for every export; returns whether it was written. Default: written.
    std::function<bool(const FakeAsset&, const JobContext&)> on_export;
    // The files an asset writes; default none.
    std::function<std::vector<std::string>(const FakeAsset&)> on_claims;

    // Lists the assets in the given order, publishing the list with its search index as a load does.
    void add(AssetId key, FakeAsset asset) {
        // The published ids are copied under the read lock, which is released before the assets
        // write lock is taken, so the two locks are never held together; the new list is built
        // from the copy and republished whole.
        std::vector<AssetId> ids;
        {
            auto ids_lock = parts_.asset_ids->read();
            ids = parts_.asset_ids->value;
        }
        // Appending keeps the ids in the order add was called, and that order is what
        // publish_asset_list receives.
        ids.push_back(key);
        {
            auto assets = parts_.assets->write();
            parts_.assets->value.emplace(key, std::move(asset));
        }
        // Both callbacks are this game's own overrides, so the search index sees the same names
        // and values as the rows.
        publish_asset_list(
            parts_, std::move(ids), [this](const FakeAsset& a) { return display_name(a); },
            [this](const FakeAsset& a) { return search_values(a); });
    }
    // Reads the map directly, without the read lock that add takes.
    const FakeAsset& asset(AssetId key) const { return parts_.assets->value.at(key); }

    // Loads nothing; tests fill the store through add instead.
    std::optional<std::string> load_files(Settings, std::vector<std::filesystem::path>) override {
        return std::nullopt;
    }
    void preview_asset(Settings, ControllerSender, std::optional<AssetId>, bool, std::uint64_t) override {}

protected:
    std::string display_name(const FakeAsset& a) const override { return a.name; }
    std::string_view type_text(const FakeAsset& a) const override {
        switch (a.kind) {
        case FakeKind::Image: return "Image";
        case FakeKind::Model: return "Model";
        case FakeKind::Animation: return "Animation";
        case FakeKind::RawFile: return "Raw File";
        case FakeKind::World: return "World";
        }
        // Reached only for a FakeKind value outside the five enumerators.
        return "";
    }
    std::string info_text(const FakeAsset& a) const override {
        switch (a.kind) {
        case FakeKind::Image: return image_info_text(a.width, a.height);
        case FakeKind::RawFile: return raw_file_info_text(a.size, "bin");
        // Models, animations and worlds all show the shared no-info text.
        default: return std::string(kNoInfoText);
        }
    }
    SearchValues search_values(const FakeAsset& a) const override {
        SearchValues v;
        if (a.kind == FakeKind::Image) {
            // Sizes of 65536 or more do not fit the 16-bit search fields and become 0 instead of
            // wrapping: a width of 70000 is stored as 0, where the cast alone would give 4464.
            v.width = a.width < 65536 ? static_cast<std::uint16_t>(a.width) : 0;
            v.height = a.height < 65536 ? static_cast<std::uint16_t>(a.height) : 0;
        }
        return v;
    }
    bool export_asset(const FakeAsset& a, const JobContext& context) const override {
        // Counts every call, including the ones that on_export then reports as not written.
        context.parts.extra.exports->fetch_add(1);
        // References are recorded before the hook runs, so they are queued even when the export
        // fails.
        for (const AssetId key : a.references) context.referenced_assets->insert(key);
        return on_export ? on_export(a, context) : true;
    }
    std::vector<std::string> export_claims(const FakeAsset& a, const Settings&) const override {
        return on_claims ? on_claims(a) : std::vector<std::string>{};
    }
};

}  // namespace mirrel::app::testing
