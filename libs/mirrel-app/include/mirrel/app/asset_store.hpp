#pragma once
// The framework's side of a game's asset manager. A game keeps its assets in AssetParts (the
// list order, the search filter, the asset map, the cancel flag and the game's own parts) and
// derives from GameAssetManager, supplying only what is particular to it: the row texts, the
// search values and the export of one asset. Rows, counts, search, export orchestration and cancel
// are done here. `Asset` must have a public field `status` of type AtomicAssetStatus.

#include "mirrel/app/asset_manager.hpp"
#include "mirrel/app/asset_map.hpp"
#include "mirrel/app/controller.hpp"
#include "mirrel/app/export.hpp"
#include "mirrel/app/search_term.hpp"
#include "mirrel/app/settings.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace mirrel::app {

// A value behind a reader-writer lock.
template <typename T>
struct Guarded {
    mutable std::shared_mutex mutex;
    T value{};

    std::shared_lock<std::shared_mutex> read() const { return std::shared_lock(mutex); }
    std::unique_lock<std::shared_mutex> write() const { return std::unique_lock(mutex); }
};

template <typename T>
using SharedGuarded = std::shared_ptr<Guarded<T>>;

template <typename T>
SharedGuarded<T> make_guarded() {
    return std::make_shared<Guarded<T>>();
}

// The values an asset offers to the search's property filters (0 where its kind has none).
struct SearchValues {
    std::uint16_t bone_count = 0;
    std::uint16_t mesh_count = 0;
    std::uint16_t frame_count = 0;
    std::uint16_t frame_rate = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t channels = 0;
};

// What a search reads of each listed asset, in list order: its lower-cased display name and its
// values. Built once per load, so a search scans one block instead of looking up, copying and
// lower-casing every name again.
struct SearchIndex {
    std::string names;               // the names one after another
    std::vector<std::size_t> ends;   // where each position's name ends in `names`
    std::vector<SearchValues> values;
    std::vector<std::uint8_t> listed;  // 0 where the list names a key the map lacks

    std::size_t size() const { return ends.size(); }
    std::string_view name(std::size_t position) const {
        const std::size_t begin = position == 0 ? 0 : ends[position - 1];
        return std::string_view(names).substr(begin, ends[position] - begin);
    }
    // Bytes the index holds.
    std::size_t memory() const {
        return names.capacity() + ends.capacity() * sizeof(std::size_t) + values.capacity() * sizeof(SearchValues) +
               listed.capacity();
    }
};

// The shared parts of a game's asset manager. Copying the record copies the handles: the copy
// sees the same parts. Holders of several parts lock them in the order search_filter, asset_ids,
// search_index, assets. `Extra` holds the game's own parts (handles as well).
template <typename Asset, typename Extra>
struct AssetParts {
    // Asset keys in list order.
    SharedGuarded<std::vector<AssetId>> asset_ids = make_guarded<std::vector<AssetId>>();
    // Ascending positions into asset_ids that a search keeps; none when no search is active.
    SharedGuarded<std::optional<std::vector<std::size_t>>> search_filter =
        make_guarded<std::optional<std::vector<std::size_t>>>();
    // The search's view of asset_ids, position for position; replaced with it (publish_asset_list).
    SharedGuarded<SearchIndex> search_index = make_guarded<SearchIndex>();
    SharedGuarded<AssetMap<Asset>> assets = make_guarded<AssetMap<Asset>>();
    Extra extra{};
    std::shared_ptr<std::atomic<bool>> cancel_export = std::make_shared<std::atomic<bool>>(false);
};

// What an export or a preview hands to the game's export and reading functions.
template <typename Asset, typename Extra>
struct AssetJobContext {
    Settings settings;
    AssetParts<Asset, Extra> parts;
    std::optional<ControllerSender> controller;
    // Present during an export; a preview has none.
    std::shared_ptr<ReferencedAssets> referenced_assets;
};

// Which visible row shows which position of the asset list; none when the row does not exist.
std::optional<std::size_t> visible_row_position(const std::optional<std::vector<std::size_t>>& filter,
                                                std::size_t list_len, std::uint64_t row);

// The index of `ids` over `assets`, built on the pool: `name(asset)` gives the display name and
// `values(asset)` the search values.
template <typename Asset, typename NameFn, typename ValuesFn>
SearchIndex build_search_index(const std::vector<AssetId>& ids, const AssetMap<Asset>& assets,
                               NameFn&& name, ValuesFn&& values);

// Makes `ids` the list and replaces the search index with theirs, under the list's write lock.
template <typename Asset, typename Extra, typename NameFn, typename ValuesFn>
void publish_asset_list(const AssetParts<Asset, Extra>& parts, std::vector<AssetId> ids, NameFn&& name,
                        ValuesFn&& values);

// Whether an asset with this lower-cased name and these values passes the term.
bool search_term_matches(const SearchTerm& term, std::string_view lower_name,
                         const SearchValues& values);

template <typename Asset, typename Extra>
class GameAssetManager : public AssetManager {
public:
    using Parts = AssetParts<Asset, Extra>;
    using JobContext = AssetJobContext<Asset, Extra>;

    explicit GameAssetManager(Parts parts = Parts{}) : parts_(std::move(parts)) {}

    const Parts& parts() const { return parts_; }

    std::vector<AssetCell> asset_info(std::uint64_t row) const override {
        // Lock order: filter, list, map (every holder of several of them keeps it).
        auto filter_lock = parts_.search_filter->read();
        auto ids_lock = parts_.asset_ids->read();
        auto assets_lock = parts_.assets->read();
        const auto& ids = parts_.asset_ids->value;
        const auto position = visible_row_position(parts_.search_filter->value, ids.size(), row);
        if (!position) return std::vector<AssetCell>(4);
        const auto& assets = parts_.assets->value;
        const auto it = assets.find(ids[*position]);
        if (it == assets.end()) return std::vector<AssetCell>(4);
        const Asset& asset = it->second;
        std::vector<AssetCell> cells;
        cells.reserve(4);
        cells.push_back({display_name(asset), std::nullopt});
        cells.push_back(asset_type_cell(type_text(asset)));
        cells.push_back(asset_status_cell(asset.status.load()));
        cells.push_back({info_text(asset), std::nullopt});
        return cells;
    }

    std::uint64_t len() const override {
        {
            auto filter_lock = parts_.search_filter->read();
            if (parts_.search_filter->value) return parts_.search_filter->value->size();
        }
        return loaded_len();
    }

    std::uint64_t loaded_len() const override {
        auto ids_lock = parts_.asset_ids->read();
        return parts_.asset_ids->value.size();
    }

    void search_assets(std::optional<SearchTerm> term) override;

    ExportRequest prepare_export(const std::vector<std::uint64_t>& rows) override {
        parts_.cancel_export->store(false);
        ExportRequest request;
        request.keys.reserve(rows.size());
        auto filter_lock = parts_.search_filter->read();
        auto ids_lock = parts_.asset_ids->read();
        const auto& ids = parts_.asset_ids->value;
        for (const std::uint64_t row : rows) {
            // A row that no longer exists is left out.
            if (auto position = visible_row_position(parts_.search_filter->value, ids.size(), row))
                request.keys.push_back(ids[*position]);
        }
        return request;
    }

    void export_assets(Settings settings, ControllerSender controller,
                       ExportRequest request) override;

    std::optional<AssetId> prepare_preview(std::uint64_t row) const override {
        auto filter_lock = parts_.search_filter->read();
        auto ids_lock = parts_.asset_ids->read();
        const auto& ids = parts_.asset_ids->value;
        const auto position = visible_row_position(parts_.search_filter->value, ids.size(), row);
        if (!position) return std::nullopt;
        return ids[*position];
    }

    void request_export_cancel() override { parts_.cancel_export->store(true); }

protected:
    // The game's part. Called with the asset map read-locked; must not lock it again.
    virtual std::string display_name(const Asset& asset) const = 0;
    virtual std::string_view type_text(const Asset& asset) const = 0;
    virtual std::string info_text(const Asset& asset) const = 0;
    virtual SearchValues search_values(const Asset& asset) const = 0;
    // Writes one asset; true when it was written. The map is read-locked for the whole call.
    virtual bool export_asset(const Asset& asset, const JobContext& context) const = 0;
    // The files the asset's own export writes (any text that names each file the same way for
    // every asset). Within one run, an asset whose files an earlier asset claimed writes nothing
    // and reads Error. Files that assets share on purpose are left out. Called from pool threads
    // with the map read-locked.
    virtual std::vector<std::string> export_claims(const Asset&, const Settings&) const { return {}; }

    Parts parts_;
};

}  // namespace mirrel::app

#include "mirrel/app/detail/asset_store_impl.hpp"
