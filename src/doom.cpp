#include "doom.hpp"

#include "export/export_asset.hpp"
#include "preview_asset.hpp"

#include "mirrel/app/message.hpp"
#include "mirrel/threads/pool.hpp"

#include <oneapi/tbb/parallel_sort.h>

#include <algorithm>
#include <array>
#include <new>
#include <stdexcept>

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
    const std::string_view name = asset.entry.name;
    if (asset.kind == DoomAssetKind::Material || asset.kind == DoomAssetKind::RawFile) return name;
    return name.substr(0, std::min(name.find('.'), name.size()));
}

}  // namespace

bool asset_sort_less(const DoomAsset& a, const DoomAsset& b) {
    const int by_type = asset_kind_type_text(a.kind).compare(asset_kind_type_text(b.kind));
    if (by_type != 0) return by_type < 0;
    return display_name_view(a) < display_name_view(b);
}

namespace {

// The records of one index file that are taken up, in the order they are merged, and where each
// pass of them ends.
struct KeptRecords {
    std::vector<std::uint32_t> records;
    std::vector<std::size_t> pass_ends;
};

// Variant 0, the chosen index itself: one pass of its entries of patch number 0.
KeptRecords base_records(const IndexFile& file) {
    KeptRecords kept;
    for (std::size_t i = 0; i < file.size(); ++i)
        if (index_entry_kept(file[i], 0)) kept.records.push_back(static_cast<std::uint32_t>(i));
    kept.pass_ends.push_back(kept.records.size());
    return kept;
}

// Variants 1 to 254 all name the patch index; pass n takes its entries of patch number n. The
// file is read once and its entries are taken up pass by pass, in ascending n and file order
// within a pass, which is what reading it once per pass gives.
KeptRecords patch_records(const IndexFile& file) {
    std::array<std::size_t, kMaxIndexVariant + 2> starts{};
    std::vector<std::uint8_t> pass(file.size(), 0);
    for (std::size_t i = 0; i < file.size(); ++i) {
        const IndexEntry e = file[i];
        if (e.patch_number == 0 || e.patch_number > kMaxIndexVariant || e.stored_size == 0) continue;
        pass[i] = e.patch_number;
        ++starts[e.patch_number + 1u];
    }
    for (std::size_t n = 1; n < starts.size(); ++n) starts[n] += starts[n - 1];
    KeptRecords kept;
    kept.records.resize(starts.back());
    for (int n = 1; n <= kMaxIndexVariant; ++n)
        if (starts[static_cast<std::size_t>(n) + 1] > starts[static_cast<std::size_t>(n)])
            kept.pass_ends.push_back(starts[static_cast<std::size_t>(n) + 1]);
    for (std::size_t i = 0; i < file.size(); ++i)
        if (pass[i] != 0) kept.records[starts[pass[i]]++] = static_cast<std::uint32_t>(i);
    return kept;
}

// One kept entry classified: what it becomes, the keys of its assets, and where its texts go in
// the index file's text block; or that it ends the load. Trivial: the pool writes each one
// whole, so none is initialised before.
struct Classified {
    EntryClass what;
    bool failed;
    AssetId id;      // of the first asset
    AssetId raw_id;  // of the raw file that follows a world
    std::uint64_t text_at;
};

// Whether the entry's assets include a raw file, whose type text is kept too.
bool has_raw_file(const EntryClass& what) { return what.count > 1 || (what.count == 1 && what.kind == DoomAssetKind::RawFile); }

// Classifies the kept entries on the pool. Head reads are the costly part; they touch no shared
// state, and the results are taken up in merge order afterwards, so the outcome is that of
// classifying one entry after the other. `text_at` holds the size of the entry's texts.
std::unique_ptr<Classified[]> classify_entries(const IndexFile& file, const KeptRecords& kept,
                                               std::uint32_t load_settings, const HeadSource& heads) {
    auto out = std::make_unique_for_overwrite<Classified[]>(kept.records.size());
    mirrel::threads::parallel_for(std::size_t{0}, kept.records.size(), [&](std::size_t k) {
        const IndexEntry e = file[kept.records[k]];
        Classified c{};
        try {
            auto what = classify_entry(e.type, e.name, load_settings, heads, {e.offset, e.stored_size, e.size});
            if (what && what->count > 0) {
                const std::string_view name = index_entry_asset_name(e);
                c.what = *what;
                c.id = asset_id_of(what->kind, name, e.type);
                if (what->count > 1) c.raw_id = asset_id_of(DoomAssetKind::RawFile, name, e.type);
                c.text_at = name.size() + (has_raw_file(*what) ? e.type.size() : 0);
            } else if (what) {
                c.what = *what;
            } else {
                c.failed = true;
            }
        } catch (const std::bad_alloc&) {
            c.failed = true;
        }
        out[k] = c;
    });
    return out;
}

// Builds the assets of one index file and merges them pass by pass under the write lock, in
// merge order, so a later entry with the same key replaces the earlier one. A pass with a failed
// entry ends the load before any of it is merged. Names and raw types are copied on the pool into
// one block of the file's IndexSource that every asset views, and the assets are made on the pool
// too: the merge itself only places their keys, with no allocation per asset.
bool merge_index(const DoomAssetParts& parts, const IndexFile& file, const KeptRecords& kept,
                 Classified* classified, std::shared_ptr<IndexSource> source,
                 const std::shared_ptr<const fs::path>& index_path) {
    const std::size_t n = kept.records.size();
    std::size_t total = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t size = classified[k].text_at;
        classified[k].text_at = total;
        total += size;
    }
    source->texts = std::make_unique_for_overwrite<char[]>(total);
    char* const texts = source->texts.get();
    mirrel::threads::parallel_for(std::size_t{0}, n, [&](std::size_t k) {
        const Classified& c = classified[k];
        if (c.what.count == 0) return;
        const IndexEntry e = file[kept.records[k]];
        const std::string_view name = index_entry_asset_name(e);
        char* at = std::copy(name.begin(), name.end(), texts + c.text_at);
        if (has_raw_file(c.what)) std::copy(e.type.begin(), e.type.end(), at);
    });

    const std::shared_ptr<const void> owner = source;
    // One asset of a pass: the kept entry's index, twice, and 1 for the raw file after a world.
    std::vector<std::uint64_t> assets;
    std::size_t begin = 0;
    for (const std::size_t end : kept.pass_ends) {
        assets.clear();
        for (std::size_t k = begin; k < end; ++k) {
            if (classified[k].failed) return false;
            for (std::uint64_t i = 0; i < classified[k].what.count; ++i) assets.push_back(std::uint64_t{k} * 2 + i);
        }
        const auto key_of = [&](std::size_t i) {
            const Classified& c = classified[assets[i] / 2];
            return assets[i] % 2 ? c.raw_id : c.id;
        };
        const auto make = [&](std::size_t i) {
            const std::size_t k = static_cast<std::size_t>(assets[i] / 2);
            const Classified& c = classified[k];
            const IndexEntry e = file[kept.records[k]];
            const std::size_t name_size = index_entry_asset_name(e).size();
            ResourceEntry entry;
            entry.name = SharedText(owner, {texts + c.text_at, name_size});
            entry.index_path = index_path;
            entry.offset = e.offset;
            entry.stored_size = e.stored_size;
            entry.size = e.size;
            entry.patch_number = e.patch_number;
            const SharedText type =
                has_raw_file(c.what) ? SharedText(owner, {texts + c.text_at + name_size, e.type.size()}) : SharedText();
            return make_classified_asset(c.what, static_cast<std::size_t>(assets[i] % 2), std::move(entry), type);
        };
        auto lock = parts.assets->write();
        parts.assets->value.insert_or_assign_all(assets.size(), key_of, make);
        begin = end;
    }
    return true;
}

// Reads one index file (the chosen one, or its patch index when `patch`) and merges its assets.
bool load_index(const DoomAssetParts& parts, const fs::path& path, bool patch, std::uint32_t load_settings) {
    auto file = read_index_file(path);
    if (!file) return false;
    const KeptRecords kept = patch ? patch_records(*file) : base_records(*file);
    auto source = std::make_shared<IndexSource>();
    source->path = path;
    const std::shared_ptr<const fs::path> index_path(source, &source->path);
    const HeadSource heads(index_path, patch);
    const std::unique_ptr<Classified[]> classified = classify_entries(*file, kept, load_settings, heads);
    return merge_index(parts, *file, kept, classified.get(), std::move(source), index_path);
}

// A listed asset by its sort keys: the kind's rank among the type texts, the display name, and
// its place in the map, whose order the sort keeps among equal keys.
struct SortRow {
    std::string_view name;
    std::uint32_t position;
    std::uint8_t type_rank;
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
    const auto& map = parts.assets->value;
    std::vector<SortRow> rows;
    rows.reserve(map.size());
    for (std::size_t i = 0; i < map.size(); ++i) {
        const DoomAsset& asset = map.item(i).second;
        if (asset_kind_listed(asset.kind, load_settings))
            rows.push_back({display_name_view(asset), static_cast<std::uint32_t>(i), kRank[static_cast<std::size_t>(asset.kind)]});
    }
    // In place, with the map position deciding among equal keys: the order of a stable sort
    // without its buffer.
    mirrel::threads::run_in_pool([&] {
        tbb::parallel_sort(rows.begin(), rows.end(), [](const SortRow& a, const SortRow& b) {
            if (a.type_rank != b.type_rank) return a.type_rank < b.type_rank;
            if (const int c = a.name.compare(b.name); c != 0) return c < 0;
            return a.position < b.position;
        });
    });
    std::vector<AssetId> ids(rows.size());
    mirrel::threads::parallel_for(std::size_t{0}, rows.size(), [&](std::size_t i) { ids[i] = map.item(rows[i].position).first; });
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
            if (!load_index(parts, chosen, false, load_settings)) return std::string(kLoadFailedText);
            const fs::path patch = index_variant_path(chosen, 1);
            if (!path_exists(patch)) continue;
            if (!load_index(parts, patch, true, load_settings)) return std::string(kLoadFailedText);
        }

        if (!game_folder) return std::string(kMountFailedText);
        if (!mount_virtual_textures(*parts.extra.vmtr_cache, *game_folder))
            return std::string(kMountFailedText);

        mirrel::app::publish_asset_list(parts, build_sorted_list(parts, load_settings), asset_display_name,
                                        asset_search_values);
    } catch (const std::bad_alloc&) {
        return std::string(kLoadFailedText);
    } catch (const std::length_error&) {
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

std::vector<std::string> DoomAssetManager::export_claims(const DoomAsset& asset,
                                                         const mirrel::app::Settings& settings) const {
    return doom::export_claims(asset, settings);
}

}  // namespace doom
