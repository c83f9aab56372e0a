#pragma once
// Material assets (index type "material"): a text naming the images the material uses. Read into
// a Material whose texture references the model writers and the preview use, exporting the
// images beside it on request; and the preview's loaders that turn references back into images.

#include "asset_error.hpp"
#include "export/export_asset.hpp"
#include "resources/vmtr_cache.hpp"

#include "mirrel/app/asset_store.hpp"
#include "mirrel/core/io_error.hpp"
#include "mirrel/core/result.hpp"
#include "mirrel/model/model.hpp"
#include "mirrel/texture/image.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace doom {

// One texture line of a material text: the referenced image asset's name and its usage.
struct MaterialTextureLine {
    std::string path;
    mirrel::model::MaterialTextureRefUsage usage = mirrel::model::MaterialTextureRefUsage::Albedo;

    friend bool operator==(const MaterialTextureLine&, const MaterialTextureLine&) = default;
};

struct MaterialText {
    // The switch "usevirtualmapping" (at least 1.0), as the last line that parses left it.
    bool virtual_mapping = false;
    // In file order.
    std::vector<MaterialTextureLine> textures;
};

// The keys of a material text: a line's key is its leading run of non-white-space characters,
// its value the rest, trimmed; lines that begin with white space are ignored, as are keys the
// material does not use. A line that is not UTF-8 fails with InvalidData.
mirrel::Result<MaterialText, mirrel::IoError> parse_material_text(std::span<const std::uint8_t> text);

// The names of the four layers of a material's virtual texture: its last name component
// followed by these, in layer order.
inline constexpr std::string_view kVirtualLayerSuffixes[4] = {"_vmtr_c", "_vmtr_s", "_vmtr_g", "_vmtr_m"};

// The last component of a name whose components "/" or "\" separate (empty ones and "." are
// passed over).
std::string_view last_name_component(std::string_view name);

// Declared in export_asset.hpp: reads the material entry into a Material. With `export_images`
// its images are written into `image_folder` (or its material folder when none is given),
// which is created. `assets` is the map the caller holds read-locked.
//
// mirrel::Result<mirrel::model::Material, AssetError> read_material(
//     const ResourceEntry& entry, const ExportContext& context, const AssetMap& assets,
//     std::optional<std::filesystem::path> image_folder, bool export_images);

// The images of a material's references for the preview, in parallel, one per item in order:
// none for an absent item and for any reference whose image cannot be read. Virtual-texture
// references decode only their own layer. `assets` is read-locked by the caller.
std::vector<std::optional<mirrel::texture::Image>> load_material_images_par(
    std::span<const mirrel::model::MaterialTextureRef* const> references, const AssetMap& assets,
    const mirrel::app::Guarded<VmtrCache>& vmtr_cache);

// The same for the one image per material of a model, consuming the references.
std::vector<std::optional<mirrel::texture::Image>> load_model_images_par(
    std::vector<std::optional<mirrel::model::MaterialTextureRef>> references, const AssetMap& assets,
    const mirrel::app::Guarded<VmtrCache>& vmtr_cache);

}  // namespace doom
