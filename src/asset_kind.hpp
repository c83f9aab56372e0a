#pragma once
// Listed assets: their kinds, keys and names, the few head fields the list shows, and how a kept
// index entry becomes zero, one or two assets.

#include "asset_error.hpp"
#include "resources/resource_container.hpp"
#include "resources/resource_index.hpp"

#include "mirrel/app/asset_manager.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace doom {

using AssetId = mirrel::app::AssetId;
using mirrel::app::AssetStatus;

enum class DoomAssetKind : std::uint8_t { Image, Model, Skeleton, Material, Animation, RawFile, World };

// "Image", "Model", "Skeleton", "Material", "Animation", "Raw File", "World".
std::string_view asset_kind_type_text(DoomAssetKind kind);

// One asset of the asset map. The list fields are those of its kind; the others stay zero.
struct DoomAsset {
    DoomAssetKind kind = DoomAssetKind::RawFile;
    ResourceEntry entry;
    // Rewritten by export jobs while they hold the map only for reading.
    mirrel::app::AtomicAssetStatus status;

    // Image
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Model: the bone count is known for skinned models only.
    std::uint32_t mesh_count = 0;
    bool bones_known = false;
    std::uint8_t bone_count = 0;
    // Animation
    std::uint16_t frame_rate = 0;
    std::uint16_t frame_count = 0;
    // RawFile: the index entry's type text, as read.
    SharedText raw_type;
};

// XXH3-64 (seed 0) of the asset's key text: the entry name; for animations the name up to its
// first "$"; for raw files the raw type, "/" and the name.
AssetId asset_id(const DoomAsset& asset);
AssetId asset_id_of_key(std::string_view key);
AssetId asset_id_of(DoomAssetKind kind, std::string_view name, std::string_view raw_type = {});

// The name up to its first "."; the whole name when it has none.
std::string asset_base_name(std::string_view name);
// The Name column: the whole name for materials and raw files, the base name otherwise.
std::string asset_display_name(const DoomAsset& asset);

inline ResourceEntry clone_resource_entry(const ResourceEntry& entry) { return entry; }

// List fields read from the start of an entry, with the asset's initial status.
struct ImageHead {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    AssetStatus status = AssetStatus::Loaded;
};
struct ModelHead {
    std::uint32_t mesh_count = 0;
    bool bones_known = false;
    std::uint8_t bone_count = 0;
    AssetStatus status = AssetStatus::Loaded;
};
struct AnimationHead {
    std::uint16_t frame_count = 0;
    std::uint16_t frame_rate = 0;
    AssetStatus status = AssetStatus::Loaded;
};

// Parsers over the bytes head mode returns; data too short gives Io UnexpectedEof.
mirrel::Result<ImageHead, AssetError> parse_image_head(std::span<const std::uint8_t> bytes);
mirrel::Result<ModelHead, AssetError> parse_static_model_head(std::span<const std::uint8_t> bytes);
mirrel::Result<ModelHead, AssetError> parse_skinned_model_head(std::span<const std::uint8_t> bytes);
mirrel::Result<AnimationHead, AssetError> parse_animation_head(std::span<const std::uint8_t> bytes);

// Where head reads get their bytes. Without one, every read opens the entry's container; a load
// shares one per index file, opening that file's container once. Safe to use from many threads.
class HeadSource {
public:
    // For entries of the index `index_path`, whose container is the ".patch" when `patch`.
    HeadSource(std::shared_ptr<const std::filesystem::path> index_path, bool patch);
    ~HeadSource();
    HeadSource(const HeadSource&) = delete;
    HeadSource& operator=(const HeadSource&) = delete;

    // Whether `entry` lies in this source's container.
    bool serves(const ResourceEntry& entry) const;

    // Enough of what head mode returns for the list fields: `prefix` bytes of an uncompressed
    // entry, or all of it (`whole`).
    mirrel::Result<ContainerFile::Head, AssetError> read(const ResourceEntry& entry, std::size_t prefix) const;
    // The same for an entry of this source's own index file.
    mirrel::Result<ContainerFile::Head, AssetError> read(const EntrySpan& entry, std::size_t prefix) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

mirrel::Result<ImageHead, AssetError> read_image_head(const ResourceEntry& entry, const HeadSource* source = nullptr);
mirrel::Result<ModelHead, AssetError> read_model_head(const ResourceEntry& entry, bool skinned,
                                                      const HeadSource* source = nullptr);
mirrel::Result<AnimationHead, AssetError> read_animation_head(const ResourceEntry& entry,
                                                              const HeadSource* source = nullptr);

// What a kept entry becomes, before any asset is built: the first asset's kind, status and list
// fields, and whether the entry's raw file follows it. Trivial, so that a load can hold one per
// entry without initialising them first; value-initialise it (`EntryClass{}`) to start.
struct EntryClass {
    std::uint8_t count;  // assets: 0, 1, or 2 (a world, then the entry as a raw file)
    DoomAssetKind kind;
    AssetStatus status;
    bool bones_known;
    std::uint8_t bone_count;
    std::uint16_t frame_rate;
    std::uint16_t frame_count;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t mesh_count;
};

// Classifies a kept entry of `source`'s own index file, reading heads through it. An image whose
// head cannot be read gives no asset; a model or animation head that cannot be read gives its
// error.
mirrel::Result<EntryClass, AssetError> classify_entry(std::string_view type, std::string_view name_field,
                                                      std::uint32_t load_settings, const HeadSource& source,
                                                      const EntrySpan& span);

// The i-th asset (0 or 1) of a classified entry.
DoomAsset make_classified_asset(const EntryClass& cls, std::size_t i, ResourceEntry entry, SharedText type);

// The assets a kept entry becomes, in order (at most two). An image whose head cannot be read
// gives none; a model or animation head that cannot be read gives its error.
mirrel::Result<std::vector<DoomAsset>, AssetError> classify_index_entry(ResourceEntry entry,
                                                                        std::string_view type,
                                                                        std::string_view name_field,
                                                                        std::uint32_t load_settings,
                                                                        const HeadSource* source = nullptr);

}  // namespace doom
