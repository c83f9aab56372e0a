#pragma once
// The preview of one asset: what the preview panel shows of it, read on a pool thread by the
// preview job with the asset map read-locked.

#include "doom.hpp"
#include "export/export_asset.hpp"

#include "mirrel/app/preview_data.hpp"
#include "mirrel/model/model.hpp"

#include <cstddef>
#include <vector>

namespace doom {

// Models with more materials than this are previewed without their images.
inline constexpr std::size_t kPreviewMaterialImageLimit = 50;

// What the panel shows of `asset`: nothing for a placeholder, an unsupported asset and the kinds
// without a viewer; with `raw` its entry's bytes (any kind, worlds included); else the decoded
// image, model with one image per material, material images or raw file. Any reader error is a
// failed load. `assets` is the map the caller holds read-locked.
mirrel::app::PreviewData read_preview_data(const DoomAsset& asset, bool raw, const ExportContext& context,
                                           const AssetMap& assets);

// The distinct texture references of a material, first occurrence first. Two are one when their
// file name, usage, source name and source key are equal; a reference with neither a source name
// nor a source key names no image and is left out.
std::vector<const mirrel::model::MaterialTextureRef*> build_name_lookup(
    const std::vector<mirrel::model::MaterialTextureRef>& references);

}  // namespace doom
