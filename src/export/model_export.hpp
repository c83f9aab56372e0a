#pragma once
// Model and material export: the model readers resolve their material names here (exporting the
// materials' images where the setting model_material_processing says), and export_model_files
// writes the finished model in every selected format, one parallel job per format.

#include "asset_error.hpp"
#include "export/export_asset.hpp"
#include "resources/resource_index.hpp"

#include "mirrel/core/result.hpp"
#include "mirrel/model/model.hpp"
#include "mirrel/model/model_file_type.hpp"
#include "mirrel/model/model_writer.hpp"

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace doom {

// What a model reader asks of its materials' export.
struct MaterialExportRequest {
    // Present during an export (the model's own folder); absent for the preview.
    std::optional<std::filesystem::path> model_folder;
    // Set exactly when the model folder is present.
    bool export_images = false;
};

// One Material per name, in name order, resolved in parallel. A name that is not a Material
// asset of `assets` (the map the caller holds read-locked) gives a material of that name with
// no textures. Fails only when an image could not be written into the export folder (the first
// such error in name order).
mirrel::Result<std::vector<mirrel::model::Material>, AssetError> export_model_materials_par(
    std::span<const std::string> names, const AssetMap& assets, const ExportContext& context,
    const std::optional<std::filesystem::path>& model_folder);
// The same for skinned models.
mirrel::Result<std::vector<mirrel::model::Material>, AssetError> export_base_model_materials_par(
    std::span<const std::string> names, const AssetMap& assets, const ExportContext& context,
    const std::optional<std::filesystem::path>& model_folder);

// Reads one material, exporting its images by the setting model_material_processing, and, when
// they were exported next to a model, points its texture references at the image files,
// relative to the model folder. An unreadable material is a bare one; only a failed write into
// the export folder fails (is_export_write_failure), so that the model is not reported written
// with images missing and texture lines lost.
mirrel::Result<mirrel::model::Material, AssetError> export_model_material(const ExportContext& context,
                                                                          const AssetMap& assets,
                                                                          const ResourceEntry& material_entry,
                                                                          const MaterialExportRequest& request);
mirrel::Result<mirrel::model::Material, AssetError> export_base_model_material(
    const ExportContext& context, const AssetMap& assets, const ResourceEntry& material_entry,
    const MaterialExportRequest& request);

// `path` relative to `base`, by components; none when only `base` is absolute or when `base`
// climbs ("..") where the two differ. When only `path` is absolute it is returned as it is.
std::optional<std::filesystem::path> relative_path_from(const std::filesystem::path& path,
                                                        const std::filesystem::path& base);

// Multiplies every position of the model by `scale`: bone positions, vertex positions,
// blend-shape deltas, hair particles, IK target offsets and constraint offset vectors.
void scale_model(mirrel::model::Model& model, float scale);

// Writes `model` as each of `types` into folder \ file name (each writer adds its extension),
// one job per type. With `zent_only` only Zent is written. After the first failure types not
// yet started are skipped; that failure is returned.
mirrel::Status<mirrel::model::ModelWriteError> model_to_file_par(
    std::span<const mirrel::model::ModelFileType> types, bool zent_only,
    const mirrel::model::Model& model, const std::filesystem::path& folder, std::string_view file_name);

// Declared in export_asset.hpp: scales the model by the export scale and writes it in the
// formats of the setting model_settings into the model folder.
//
// mirrel::Status<ExportFailure> export_model_files(const ExportContext& context,
//                                                  const ResourceEntry& entry,
//                                                  mirrel::model::Model model,
//                                                  const std::filesystem::path& model_folder);

}  // namespace doom
