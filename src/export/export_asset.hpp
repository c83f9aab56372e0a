#pragma once
// The export of one asset: the dispatch by kind, and the raw-file, image and animation exports.
// Every file goes through a temporary file in its folder that is renamed over the target, so
// two jobs writing one path leave one whole file (the last writer's).

#include "asset_error.hpp"
#include "asset_kind.hpp"
#include "doom.hpp"
#include "export/export_paths.hpp"
#include "resources/resource_index.hpp"

#include "mirrel/animation/animation.hpp"
#include "mirrel/app/settings.hpp"
#include "mirrel/core/result.hpp"
#include "mirrel/model/model.hpp"
#include "mirrel/texture/image.hpp"
#include "mirrel/zent/zent_property.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace doom {

using ExportContext = DoomJobContext;
// The asset map as the export job sees it: it holds the map's read lock for the whole job, so
// nothing below it locks the map again.
using AssetMap = mirrel::app::AssetMap<DoomAsset>;

struct ImageExportRequest {
    // When absent, the image folder of the asset.
    std::optional<std::filesystem::path> folder;
    // The file name without extension (sanitised); when absent, from the asset name.
    std::optional<std::string> name;
};

// Whether an export error is a failed write into the export folder (creating a folder, or
// opening, writing or committing a file: no space, no permission, a path taken by a folder):
// such an error fails the asset, while a source image that is missing or cannot be converted
// (no GPU, a format the device refuses) only leaves that image out.
bool is_export_write_failure(const AssetError& error);

// What models, animations and world positions are multiplied by: custom_scale (else 2) when
// auto_scale is set, nothing when it is clear.
std::optional<float> export_scale(const mirrel::app::Settings& settings);

// True when every write of the asset succeeded. `assets` is the map the caller holds read-locked.
bool export_asset(const DoomAsset& asset, const ExportContext& context, const AssetMap& assets);

// The files export_asset writes for the asset itself, as path texts built by the writers' own
// path functions (a model's as its path without extension, since every format derives its files
// from it): an image asset's file, a
// model's files, an animation's file, a world's two scenes, a raw file. Material images are shared
// between models and materials on purpose and are not among them. Nothing is read or created.
std::vector<std::string> export_claims(const DoomAsset& asset, const mirrel::app::Settings& settings);

// The entry's bytes, inflated, as E \ "raw_files" \ full entry name.
mirrel::Status<AssetError> export_raw_file(const mirrel::app::Settings& settings,
                                           const ResourceEntry& entry);

// Reads the image asset and writes it in the image file type of the settings.
mirrel::Status<AssetError> export_image_asset(const ResourceEntry& entry,
                                              const mirrel::app::Settings& settings,
                                              std::optional<std::filesystem::path> folder);

// Converts the image to the file type's target format and saves it as folder \ name.<ext>. The
// extension is appended, so a name holding "." keeps all of itself.
mirrel::Status<ExportFailure> export_image_file(const mirrel::app::Settings& settings,
                                                const ResourceEntry& entry, mirrel::texture::Image image,
                                                ImageExportRequest request);

// The same for an image that is not an asset: its base path is `name` as a whole.
mirrel::Status<ExportFailure> export_image_file_named(const mirrel::app::Settings& settings,
                                                      std::string_view name,
                                                      mirrel::texture::Image image,
                                                      ImageExportRequest request);

// Scales the translation keys by the export scale and writes the animation as Zent into
// E \ "animations" \ parent, when the settings select Zent.
mirrel::Status<ExportFailure> export_animation_files(const mirrel::app::Settings& settings,
                                                     const ResourceEntry& entry,
                                                     mirrel::animation::Animation animation);

// ---------------------------------------------------------------------------------------------
// The reads and writes of the model, material and animation branches, defined beside their
// readers (assets/) and in model_export.cpp.

// A static ("model") or skinned ("baseModel") model, exporting its materials into the model
// folder on the way.
mirrel::Result<mirrel::model::Model, AssetError> read_model(
    const ResourceEntry& entry, const ExportContext& context, const AssetMap& assets,
    std::optional<std::filesystem::path> model_folder);
mirrel::Result<mirrel::model::Model, AssetError> read_base_model(
    const ResourceEntry& entry, const ExportContext& context, const AssetMap& assets,
    std::optional<std::filesystem::path> model_folder);
// Writes the model in every selected format into the model folder.
mirrel::Status<ExportFailure> export_model_files(const ExportContext& context,
                                                 const ResourceEntry& entry,
                                                 mirrel::model::Model model,
                                                 const std::filesystem::path& model_folder);
// A material; with `export_images` its images are written into `image_folder`, or into its
// material folder when none is given.
mirrel::Result<mirrel::model::Material, AssetError> read_material(
    const ResourceEntry& entry, const ExportContext& context, const AssetMap& assets,
    std::optional<std::filesystem::path> image_folder, bool export_images);

// An animation and the skeleton it was read against (bones, and the leg IK rig unless
// anim_bake is set): what the leg IK bake works on.
struct AnimationWithSkeleton {
    mirrel::animation::Animation animation;
    mirrel::model::Model skeleton;
};
// The animation as stored, not yet scaled (export_animation_files applies the export scale).
mirrel::Result<AnimationWithSkeleton, AssetError> read_animation(const ResourceEntry& entry, const AssetMap& assets,
                                                                 const mirrel::app::Settings& settings);

// With anim_bake set: the leg IK solved over every frame and appended as keyed leg curves
// (leg_ik_bake.cpp).
mirrel::Result<mirrel::animation::Animation, AssetError> bake_leg_ik_animation(
    mirrel::animation::Animation animation, mirrel::model::Model skeleton);

// The two scene files of a world, its models recorded in the run's referenced assets
// (world_export.cpp).
mirrel::Status<AssetError> export_world_asset(const ResourceEntry& entry,
                                              const ExportContext& context, const AssetMap& assets);

// Zent writer errors as the I/O errors the export failures carry.
mirrel::IoError zent_io_error(mirrel::zent::ZentError error);

}  // namespace doom
