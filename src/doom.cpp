#include "doom.hpp"

#include "export/export_asset.hpp"
#include "preview_asset.hpp"

#include "mirrel/app/message.hpp"
#include "mirrel/threads/pool.hpp"

#include <algorithm>
#include <array>
#include <execution>
#include <new>

namespace doom {

namespace fs = std::filesystem;
using mirrel::app::LoadSettings;

bool asset_kind_listed(DoomAssetKind kind, std::uint32_t load_settings) {
    switch (kind) {
        case DoomAssetKind::Model:
        case DoomAssetKind::World: return (load_settings & LoadSettings::LoadModels) != 0;
        case DoomAssetKind::Image: return (load_settings & LoadSettings::LoadImages) != 0;
        case DoomAssetKind::Material: return (load_settings & LoadSettings::LoadMaterials) != 0;
        case DoomAssetKind::Animation: return (load_settings & LoadSettings::LoadAnimations) != 0;
        case DoomAssetKind::RawFile:
            return (load_settings & (LoadSettings::LoadRawFiles | LoadSettings::ForceRawFiles)) != 0;
        case DoomAssetKind::Skeleton: return false;
    }
    return false;
}

namespace {

// The display name is always a prefix of the entry name, so keys can point into the map.
std::string_view display_name_view(const DoomAsset& asset) {
    const std::string& name = asset.entry.name;
    if (asset.kind == DoomAssetKind::Material || asset.kind == DoomAssetKind::RawFile) return name;
    return std::string_view(name).substr(0, std::min(name.find('.'), name.size()));
}

}  // namespace

bool asset_sort_less(const DoomAsset& a, const DoomAsset& b) {
    const int by_type = asset_kind_type_text(a.kind).compare(asset_kind_type_text(b.kind));
    if (by_type != 0) return by_type < 0;
    return display_name_view(a) < display_name_view(b);
}

namespace {

// One kept entry's assets, keyed, or the error that ends the load.
struct Classified {
    std::vector<std::pair<AssetId, DoomAsset>> assets;
    std::optional<AssetError> error;
};

// Classifies the entries `kept` on the pool. Head reads are the costly part; they touch no shared
// state, and the results are taken up in file order afterwards, so the outcome is that of
// classifying one entry after the other.
std::vector<Classified> classify_entries(const std::vector<IndexEntry>& entries,
                                         const std::vector<std::uint32_t>& kept,
                                         const std::shared_ptr<const fs::path>& index_path,
                                         std::uint32_t load_settings, const HeadSource& heads) {
    std::vector<Classified> out(kept.size());
    mirrel::threads::parallel_for(std::size_t{0}, kept.size(), [&](std::size_t i) {
        const IndexEntry& e = entries[kept[i]];
        std::optional<ResourceEntry> entry = resource_entry_from_index(e, e.patch_number, index_path);
        if (!entry) return;
        try {
            auto assets = classify_index_entry(std::move(*entry), e.type, e.name, load_settings, &heads);
            if (!assets) {
                out[i].error = std::move(assets).error();
                return;
            }
            out[i].assets.reserve(assets->size());
            for (DoomAsset& a : *assets) {
                const AssetId id = asset_id(a);
                out[i].assets.emplace_back(id, std::move(a));
            }
        } catch (const std::bad_alloc&) {
            out[i].error = asset_error::Io{io_error_out_of_memory()};
        }
    });
    return out;
}

// Takes up one pass's entries in file order and merges them into the map under one write lock;
// false (and nothing merged) when any of them failed.
bool merge_pass(const DoomAssetParts& parts, std::vector<Classified>& classified,
                const std::vector<std::uint32_t>& slots) {
    std::size_t count = 0;
    for (std::uint32_t s : slots) {
        if (classified[s].error) return false;
        count += classified[s].assets.size();
    }
    auto lock = parts.assets->write();
    auto& map = parts.assets->value;
    map.reserve(map.size() + count);
    // A later entry with the same key replaces the earlier one.
    for (std::uint32_t s : slots)
        for (auto& [id, asset] : classified[s].assets) map.insert_or_assign(id, std::move(asset));
    return true;
}

std::vector<std::uint32_t> iota_slots(std::size_t n) {
    std::vector<std::uint32_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint32_t>(i);
    return v;
}

// Variant 0: the chosen index itself.
bool load_base_index(const DoomAssetParts& parts, const fs::path& path, std::uint32_t load_settings) {
    auto entries = read_index_file(path);
    if (!entries) return false;
    auto handle = std::make_shared<const fs::path>(path);
    std::vector<std::uint32_t> kept;
    for (std::size_t i = 0; i < entries->size(); ++i)
        if (index_entry_kept((*entries)[i], 0)) kept.push_back(static_cast<std::uint32_t>(i));
    const HeadSource heads(handle, false);
    std::vector<Classified> classified = classify_entries(*entries, kept, handle, load_settings, heads);
    return merge_pass(parts, classified, iota_slots(classified.size()));
}

// Variants 1 to 254 all name the patch index; pass n keeps its entries of patch number n. The
// file is read once and its entries are taken up pass by pass, in ascending n and file order
// within a pass, which is what reading it once per pass gives.
bool load_patch_index(const DoomAssetParts& parts, const fs::path& path, std::uint32_t load_settings) {
    auto entries = read_index_file(path);
    if (!entries) return false;
    auto handle = std::make_shared<const fs::path>(path);
    std::vector<std::uint32_t> kept;
    std::array<std::vector<std::uint32_t>, kMaxIndexVariant + 1> passes;
    for (std::size_t i = 0; i < entries->size(); ++i) {
        const IndexEntry& e = (*entries)[i];
        if (e.patch_number == 0 || e.patch_number > kMaxIndexVariant || e.stored_size == 0) continue;
        passes[e.patch_number].push_back(static_cast<std::uint32_t>(kept.size()));
        kept.push_back(static_cast<std::uint32_t>(i));
    }
    const HeadSource heads(handle, true);
    std::vector<Classified> classified = classify_entries(*entries, kept, handle, load_settings, heads);
    for (int n = 1; n <= kMaxIndexVariant; ++n)
        if (!merge_pass(parts, classified, passes[static_cast<std::size_t>(n)])) return false;
    return true;
}

// Sort keys computed once per row: the kind's rank among the type texts and the display name.
struct SortRow {
    std::uint8_t type_rank;
    std::string_view name;
    AssetId id;
};

std::array<std::uint8_t, 7> type_text_ranks() {
    std::array<DoomAssetKind, 7> kinds{DoomAssetKind::Image, DoomAssetKind::Model, DoomAssetKind::Skeleton,
                                       DoomAssetKind::Material, DoomAssetKind::Animation,
                                       DoomAssetKind::RawFile, DoomAssetKind::World};
    std::array<DoomAssetKind, 7> sorted = kinds;
    std::sort(sorted.begin(), sorted.end(), [](DoomAssetKind a, DoomAssetKind b) {
        return asset_kind_type_text(a) < asset_kind_type_text(b);
    });
    std::array<std::uint8_t, 7> rank{};
    for (std::size_t i = 0; i < sorted.size(); ++i) rank[static_cast<std::size_t>(sorted[i])] = static_cast<std::uint8_t>(i);
    return rank;
}

std::vector<AssetId> build_sorted_list(const DoomAssetParts& parts, std::uint32_t load_settings) {
    static const std::array<std::uint8_t, 7> kRank = type_text_ranks();
    auto lock = parts.assets->read();
    std::vector<SortRow> rows;
    rows.reserve(parts.assets->value.size());
    for (const auto& [id, asset] : parts.assets->value)
        if (asset_kind_listed(asset.kind, load_settings))
            rows.push_back({kRank[static_cast<std::size_t>(asset.kind)], display_name_view(asset), id});
    mirrel::threads::run_in_pool([&] {
        std::stable_sort(std::execution::par, rows.begin(), rows.end(),
                         [](const SortRow& a, const SortRow& b) {
                             if (a.type_rank != b.type_rank) return a.type_rank < b.type_rank;
                             return a.name < b.name;
                         });
    });
    std::vector<AssetId> ids;
    ids.reserve(rows.size());
    for (const SortRow& r : rows) ids.push_back(r.id);
    return ids;
}

}  // namespace

std::optional<std::string> load_files(const DoomAssetParts& parts, std::uint32_t load_settings,
                                      std::span<const fs::path> paths) {
    {
        auto lock = parts.search_filter->write();
        parts.search_filter->value.reset();
    }
    {
        auto lock = parts.asset_ids->write();
        auto index_lock = parts.search_index->write();
        parts.asset_ids->value.clear();
        parts.search_index->value = {};
    }
    {
        auto lock = parts.assets->write();
        parts.assets->value.clear();
    }

    try {
        const std::optional<fs::path> game_folder = find_game_folder(paths);

        for (const fs::path& chosen : paths) {
            if (!path_exists(index_variant_path(chosen, 0))) continue;
            if (!load_base_index(parts, chosen, load_settings)) return std::string(kLoadFailedText);
            const fs::path patch = index_variant_path(chosen, 1);
            if (!path_exists(patch)) continue;
            if (!load_patch_index(parts, patch, load_settings)) return std::string(kLoadFailedText);
        }

        if (!game_folder) return std::string(kMountFailedText);
        if (!mount_virtual_textures(*parts.extra.vmtr_cache, *game_folder))
            return std::string(kMountFailedText);

        mirrel::app::publish_asset_list(parts, build_sorted_list(parts, load_settings), asset_display_name,
                                        asset_search_values);
    } catch (const std::bad_alloc&) {
        return std::string(kLoadFailedText);
    }
    return std::nullopt;
}

// ---- DoomAssetManager ----

std::optional<std::string> DoomAssetManager::load_files(mirrel::app::Settings settings,
                                                        std::vector<fs::path> paths) {
    return doom::load_files(parts_, settings.load_settings, paths);
}

void DoomAssetManager::preview_asset(mirrel::app::Settings settings, mirrel::app::ControllerSender controller,
                                     std::optional<AssetId> key, bool raw, std::uint64_t request_id) {
    mirrel::app::PreviewData data{mirrel::app::PreviewData::NotPreviewable{}};
    if (key) {
        // Only the map: the row was resolved when the preview was asked for, so typing in the
        // search field never waits behind a slow read.
        auto assets_lock = parts_.assets->read();
        const auto& assets = parts_.assets->value;
        if (const auto it = assets.find(*key); it != assets.end()) {
            DoomJobContext context;
            context.settings = std::move(settings);
            context.parts = parts_;
            context.controller = controller;
            data = read_preview_data(it->second, raw, context, assets);
        }
    }
    controller.send(mirrel::app::Message::PreviewResult{mirrel::app::MovedPreviewData(std::move(data)),
                                                        request_id});
}

std::string DoomAssetManager::display_name(const DoomAsset& asset) const {
    return asset_display_name(asset);
}

std::string_view DoomAssetManager::type_text(const DoomAsset& asset) const {
    return asset_kind_type_text(asset.kind);
}

std::string DoomAssetManager::info_text(const DoomAsset& asset) const {
    switch (asset.kind) {
        case DoomAssetKind::Image: return mirrel::app::image_info_text(asset.width, asset.height);
        case DoomAssetKind::Model:
            return mirrel::app::model_info_text(
                asset.mesh_count, asset.bones_known ? std::optional(asset.bone_count) : std::nullopt);
        case DoomAssetKind::Animation:
            return mirrel::app::animation_info_text(asset.frame_count, asset.frame_rate);
        case DoomAssetKind::RawFile: return mirrel::app::raw_file_info_text(asset.entry.size, asset.raw_type);
        default: return std::string(mirrel::app::kNoInfoText);
    }
}

mirrel::app::SearchValues DoomAssetManager::search_values(const DoomAsset& asset) const {
    return asset_search_values(asset);
}

mirrel::app::SearchValues asset_search_values(const DoomAsset& asset) {
    auto u16_or_zero = [](std::uint32_t v) -> std::uint16_t { return v > 0xffff ? 0 : static_cast<std::uint16_t>(v); };
    mirrel::app::SearchValues v;
    switch (asset.kind) {
        case DoomAssetKind::Image:
            v.width = u16_or_zero(asset.width);
            v.height = u16_or_zero(asset.height);
            break;
        case DoomAssetKind::Model:
            v.mesh_count = u16_or_zero(asset.mesh_count);
            v.bone_count = asset.bone_count;
            break;
        case DoomAssetKind::Animation:
            v.frame_count = asset.frame_count;
            v.frame_rate = asset.frame_rate;
            break;
        default: break;
    }
    return v;
}

bool DoomAssetManager::export_asset(const DoomAsset& asset, const DoomJobContext& context) const {
    // The job holds the map's read lock for the whole call; the export reads it through this view.
    return doom::export_asset(asset, context, context.parts.assets->value);
}

}  // namespace doom
