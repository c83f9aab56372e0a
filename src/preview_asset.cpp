/*
 * Builds what the preview panel shows for one asset, choosing a reader by the asset's kind.
 * read_preview_data first turns away placeholders and unsupported assets. It then returns the
 * entry's raw bytes or hands off to the image, model, material or raw-file helper, and any reader
 * failure becomes LoadFailed. Model and material previews load their texture images in parallel
 * through the context's virtual-texture cache. build_name_lookup reduces a material's texture
 * references to distinct pointers into the caller's vector.
 */
#include "preview_asset.hpp"

#include "assets/image_asset.hpp"
#include "assets/material_asset.hpp"
#include "resources/resource_container.hpp"

#include "mirrel/app/message.hpp"

#include <functional>
#include <string>
#include <tuple>
#include <unordered_set>
#include <utility>

namespace doom {

namespace {

using mirrel::app::PreviewData;
using mirrel::model::MaterialTextureRef;

// The bytes are moved out of the read result with take_data.
PreviewData raw_bytes(const ResourceEntry& entry, std::string name) {
    auto bytes = read_resource_entry(entry, false);
    if (!bytes) return {PreviewData::LoadFailed{}};
    return {PreviewData::RawBytes{std::move(name), std::move(*bytes).take_data()}};
}

PreviewData image_preview(const ResourceEntry& entry, std::string name) {
    auto image = read_image_asset(entry);
    if (!image) return {PreviewData::LoadFailed{}};
    return {PreviewData::ImagePreview{std::move(name), std::move(*image)}};
}

PreviewData model_preview(const DoomAsset& asset, std::string name, const ExportContext& context,
                          const AssetMap& assets) {
    // Only skinned models ("baseModel") know their bone count.
    auto model = asset.bones_known ? read_base_model(asset.entry, context, assets, std::nullopt)
                                   : read_model(asset.entry, context, assets, std::nullopt);
    if (!model) return {PreviewData::LoadFailed{}};
    auto references = mirrel::model::dedup_material_records(*model);
    // This stays empty when the model has more materials than the limit, so such a preview carries
    // no images at all.
    std::vector<std::optional<mirrel::texture::Image>> images;
    if (model->materials.size() <= kPreviewMaterialImageLimit)
        images = load_model_images_par(std::move(references), assets, *context.parts.extra.vmtr_cache);
    return {PreviewData::ModelPreview{std::move(name), std::move(*model), std::move(images)}};
}

PreviewData material_preview(const DoomAsset& asset, std::string name, const ExportContext& context,
                             const AssetMap& assets) {
    auto material = read_material(asset.entry, context, assets, std::nullopt, false);
    if (!material) return {PreviewData::LoadFailed{}};
    // Images are loaded once per distinct reference, and images[i] belongs to distinct[i]; a
    // reference whose image failed to load is dropped.
    const auto distinct = build_name_lookup(material->textures);
    auto images = load_material_images_par(distinct, assets, *context.parts.extra.vmtr_cache);
    std::vector<mirrel::app::MaterialImage> loaded;
    for (std::size_t i = 0; i < distinct.size(); ++i) {
        if (images[i]) loaded.push_back({distinct[i]->usage, std::move(*images[i])});
    }
    return {PreviewData::MaterialPreview{std::move(name), std::move(loaded)}};
}

// Hashes the referenced value, not its address, so equal references at different addresses meet in
// the set; each field's hash is folded into h by a shift-and-xor mix.
struct ReferenceHash {
    std::size_t operator()(const MaterialTextureRef* r) const {
        std::size_t h = std::hash<std::string>{}(r->file_name);
        const auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
        mix(static_cast<std::size_t>(r->usage));
        mix(std::hash<std::string>{}(r->source_name));
        mix(std::hash<std::uint64_t>{}(r->source_id));
        return h;
    }
};
// Compares by value through operator==, so two copies of one reference count as one.
struct ReferenceEqual {
    bool operator()(const MaterialTextureRef* a, const MaterialTextureRef* b) const { return *a == *b; }
};

}  // namespace

// The returned pointers point into references, so they stay valid only while that vector lives
// unchanged.
std::vector<const MaterialTextureRef*> build_name_lookup(const std::vector<MaterialTextureRef>& references) {
    std::vector<const MaterialTextureRef*> distinct;
    std::unordered_set<const MaterialTextureRef*, ReferenceHash, ReferenceEqual> seen;
    for (const MaterialTextureRef& reference : references) {
        // A reference with no source name and a zero source id is skipped before the set is
        // touched.
        if (reference.source_name.empty() && reference.source_id == 0) continue;
        // insert reports false for a value already seen, so only the first occurrence is kept.
        if (seen.insert(&reference).second) distinct.push_back(&reference);
    }
    return distinct;
}

PreviewData read_preview_data(const DoomAsset& asset, bool raw, const ExportContext& context,
                              const AssetMap& assets) {
    // Before the raw flag: a placeholder has no bytes worth showing either.
    const auto status = asset.status.load();
    if (status == AssetStatus::Placeholder || status == AssetStatus::NotSupported) {
        return {PreviewData::NotPreviewable{}};
    }
    // The shown name is the last component of the display name.
    std::string name(last_name_component(asset_display_name(asset)));
    if (raw) return raw_bytes(asset.entry, std::move(name));
    // Skeletons, animations and worlds fall through to NotPreviewable unless raw was set.
    switch (asset.kind) {
        case DoomAssetKind::Image: return image_preview(asset.entry, std::move(name));
        case DoomAssetKind::Model: return model_preview(asset, std::move(name), context, assets);
        case DoomAssetKind::Material: return material_preview(asset, std::move(name), context, assets);
        case DoomAssetKind::RawFile: return raw_bytes(asset.entry, std::move(name));
        case DoomAssetKind::Skeleton:
        case DoomAssetKind::Animation:
        case DoomAssetKind::World: break;
    }
    return {PreviewData::NotPreviewable{}};
}

}  // namespace doom
