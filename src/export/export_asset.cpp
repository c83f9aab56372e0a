/*
 * Turns loaded assets into files in the export folder, by asset kind: images, models, animations,
 * worlds, raw files, and materials through read_material. export_asset dispatches on the kind and
 * reduces every error to a bool, while export_claims predicts the paths an export would write from
 * the same folder and name helpers. Entry-based and name-based image exports share write_image,
 * which picks the name and folder, checks that the path lies inside the export directory, creates
 * the folder, then converts and saves. Animation exports scale translation keys when auto scale is
 * on and write only the Zent format.
 */
#include "export/export_asset.hpp"

#include "assets/image_asset.hpp"
#include "resources/resource_container.hpp"

#include "mirrel/animation/animation_writer.hpp"
#include "mirrel/app/file_names.hpp"
#include "mirrel/core/atomic_file.hpp"
#include "mirrel/texture/image_convert.hpp"
#include "mirrel/texture/image_save.hpp"

#include <array>
#include <type_traits>
#include <variant>

namespace doom {
namespace fs = std::filesystem;
using mirrel::app::Settings;

namespace {

// Wraps a failure as the asset_error::Export alternative of AssetError, the alternative that
// is_export_write_failure inspects.
AssetError export_error(ExportFailure failure) { return asset_error::Export{std::move(failure)}; }

// Tags an image error with the stage it came from, so a save's I/O error can be told apart from a
// converter's.
ExportFailure image_write_failure(mirrel::texture::ImageError error, export_failure::ImageWriteStage stage) {
    return export_failure::ImageWrite{std::move(error), stage};
}

// Appended, not replacing: "b.mat_layer" and "b.mat_other" must not both become "b.png".
std::string image_file_name(std::string name, mirrel::texture::ImageFileType file_type) {
    name += '.';
    name += mirrel::texture::image_file_type_extension(file_type);
    return name;
}

// The shared road of both image exports once the base path is known.
mirrel::Status<ExportFailure> write_image(const Settings& settings, const BasePath& base,
                                          mirrel::texture::Image image, ImageExportRequest request) {
    // A name given in the request is sanitized; otherwise the base path's file name is used, which
    // may be absent.
    std::optional<std::string> file_name =
        request.name ? std::optional(mirrel::app::sanitize_file_name(*request.name)) : base.file_name();
    // Both an absent name and one that sanitizes to empty fail with NoFileName before any folder
    // is touched.
    if (!file_name || file_name->empty()) return mirrel::err(ExportFailure{export_failure::NoFileName{}});

    // A requested folder is used as given instead of the kind's images folder; the containment
    // check below still covers it.
    const fs::path folder = request.folder ? std::move(*request.folder)
                                           : kind_export_directory(settings, kImagesFolder, base);
    const auto file_type = settings.image_file_type;
    const fs::path path = folder / image_file_name(std::move(*file_name), file_type);
    // The containment check runs before the folder is created, so a path outside the export
    // directory never creates a directory.
    MIRREL_TRY(check_inside_export_directory(settings, path));
    MIRREL_TRY(create_export_directory(folder));

    // The conversion target depends on both the image's current format and the chosen file type.
    const auto target = mirrel::texture::image_file_type_target_format(image.format, file_type);
    if (auto converted = mirrel::texture::image_convert(image, target); !converted)
        return mirrel::err(image_write_failure(std::move(converted).error(), export_failure::ImageWriteStage::Convert));
    if (auto saved = mirrel::texture::image_save(image, path, file_type); !saved)
        return mirrel::err(image_write_failure(std::move(saved).error(), export_failure::ImageWriteStage::Save));
    return {};
}

// Multiplies x, y and z of every translation key by scale; curves holding any other key type are
// left untouched. Example: scale 2 turns a key at (1, 0.5, 0) into (2, 1, 0).
void scale_translation_keys(mirrel::animation::Animation& animation, float scale) {
    for (auto& curve : animation.curves) {
        auto* translation = std::get_if<mirrel::animation::TranslationKeys>(&curve.keys);
        if (!translation) continue;
        for (auto& key : translation->keys) {
            key.value.x *= scale;
            key.value.y *= scale;
            key.value.z *= scale;
        }
    }
}

bool export_model_asset(const DoomAsset& asset, const ExportContext& context, const AssetMap& assets) {
    // The model folder is resolved first; without one, nothing is read.
    auto folder = model_export_directory(context.settings, asset.entry);
    if (!folder) return false;
    // Only skinned models ("baseModel") know their bone count.
    auto model = asset.bones_known ? read_base_model(asset.entry, context, assets, *folder)
                                   : read_model(asset.entry, context, assets, *folder);
    // Read and write failures both end as false here; their error values are dropped.
    if (!model) return false;
    return export_model_files(context, asset.entry, std::move(*model), *folder).has_value();
}

bool export_animation_asset(const DoomAsset& asset, const ExportContext& context,
                            const AssetMap& assets) {
    // The read yields the animation together with the skeleton that the leg IK bake needs.
    auto read = read_animation(asset.entry, assets, context.settings);
    if (!read) return false;
    auto [animation, skeleton] = std::move(*read);
    // With anim_bake on, the bake consumes both the animation and the skeleton, and its result
    // replaces the animation; a failed bake fails the whole export.
    if (context.settings.anim_bake) {
        auto baked = bake_leg_ik_animation(std::move(animation), std::move(skeleton));
        if (!baked) return false;
        animation = std::move(*baked);
    }
    return export_animation_files(context.settings, asset.entry, std::move(animation)).has_value();
}

}  // namespace

// Maps a Zent error to an IoError: I/O errors pass through unchanged, while out of memory and too
// large become new errors with their own messages. The return after the switch covers a kind value
// outside the enumerators.
mirrel::IoError zent_io_error(mirrel::zent::ZentError error) {
    switch (error.kind) {
        case mirrel::zent::ZentErrorKind::Io: return std::move(error.io);
        case mirrel::zent::ZentErrorKind::OutOfMemory:
            return {mirrel::IoErrorKind::OutOfMemory, "out of memory", 0};
        case mirrel::zent::ZentErrorKind::TooLarge:
            return {mirrel::IoErrorKind::InvalidData, "too large for the Zent format", 0};
    }
    return std::move(error.io);
}

// True only for failures that come from writing: a non-export error, NoFileName, and an ImageWrite
// that is not an I/O error of the save stage give false, while every other export failure
// alternative gives true.
bool is_export_write_failure(const AssetError& error) {
    const auto* exported = std::get_if<asset_error::Export>(&error);
    if (!exported) return false;
    return std::visit(
        [](const auto& failure) {
            using Failure = std::decay_t<decltype(failure)>;
            if constexpr (std::is_same_v<Failure, export_failure::NoFileName>) return false;
            // The converter reports a missing device or a refused image as I/O errors too:
            // only the save's own I/O errors are the export folder's.
            else if constexpr (std::is_same_v<Failure, export_failure::ImageWrite>)
                return failure.stage == export_failure::ImageWriteStage::Save &&
                       std::holds_alternative<mirrel::texture::image_error::Io>(failure.error);
            else return true;
        },
        exported->failure);
}

// Lists the files an export of this asset would write, as generic path strings; skeletons and
// materials claim none.
std::vector<std::string> export_claims(const DoomAsset& asset, const Settings& settings) {
    const BasePath base = asset_base_path(asset.entry);
    const std::optional<std::string> file_name = base.file_name();
    std::vector<fs::path> files;
    switch (asset.kind) {
        case DoomAssetKind::Image:
            if (file_name)
                files.push_back(kind_export_directory(settings, kImagesFolder, base) /
                                image_file_name(*file_name, settings.image_file_type));
            break;
        case DoomAssetKind::Model:
            // A model claims nothing when the model settings select no file type.
            if (mirrel::app::model_file_types(settings.model_settings).empty()) break;
            // One path is claimed for a model, whatever number of file types is set.
            if (auto relative = model_export_relative_path(asset.entry))
                files.push_back(export_directory(settings) / kModelsFolder / *relative);
            break;
        case DoomAssetKind::Animation:
            // An animation claims its .zent file only when the Zent flag is set, as
            // export_animation_files writes no other type.
            if (file_name && (settings.anim_settings & mirrel::app::AnimSettings::Zent) != 0)
                files.push_back(kind_export_directory(settings, kAnimationsFolder, base) / (*file_name + ".zent"));
            break;
        case DoomAssetKind::World:
            // A world claims two scene paths, one under the worlds folder and one under the world
            // entities folder.
            if (file_name)
                for (const std::string_view folder : {kWorldsFolder, kWorldEntitiesFolder})
                    files.push_back(world_scene_path(settings, folder, base));
            break;
        case DoomAssetKind::RawFile:
            // The same folder that export_raw_file uses, but with false as the second option where
            // that function passes true.
            if (auto path = raw_file_export_path(settings, asset.entry.name, {kRawFilesFolder, false}))
                files.push_back(std::move(*path));
            break;
        case DoomAssetKind::Skeleton:
        case DoomAssetKind::Material:
            break;
    }
    std::vector<std::string> claims;
    claims.reserve(files.size());
    for (const fs::path& file : files) claims.push_back(file.generic_string());
    return claims;
}

// Auto scale off means no scaling; on, it uses the custom scale if set, else 2. Example:
// auto_scale with no custom scale doubles every translation.
std::optional<float> export_scale(const Settings& settings) {
    if (!settings.auto_scale) return std::nullopt;
    return settings.custom_scale.value_or(2.0f);
}

bool export_asset(const DoomAsset& asset, const ExportContext& context, const AssetMap& assets) {
    const Settings& settings = context.settings;
    // Every error ends here: the caller only records Exported or Error.
    switch (asset.kind) {
        case DoomAssetKind::Image:
            return export_image_asset(asset.entry, settings, std::nullopt).has_value();
        case DoomAssetKind::Model:
            return export_model_asset(asset, context, assets);
        case DoomAssetKind::Skeleton:
            // Skeletons write nothing and always report success.
            return true;
        case DoomAssetKind::Material:
            // The images go to the material's own folder; the record itself is not needed.
            return read_material(asset.entry, context, assets, std::nullopt, true).has_value();
        case DoomAssetKind::Animation:
            return export_animation_asset(asset, context, assets);
        case DoomAssetKind::RawFile:
            return export_raw_file(settings, asset.entry).has_value();
        case DoomAssetKind::World:
            return export_world_asset(asset.entry, context, assets).has_value();
    }
    // Reached only for a kind value outside the enumerators.
    return false;
}

// The export path is resolved before the entry is read, so a name that yields no path fails
// without any read; the bytes are then written with write_file_atomic.
mirrel::Status<AssetError> export_raw_file(const Settings& settings, const ResourceEntry& entry) {
    auto path = raw_file_export_path(settings, entry.name, {kRawFilesFolder, true});
    if (!path) return mirrel::err(export_error(std::move(path).error()));
    MIRREL_TRY_ASSIGN(ByteCursor bytes, read_resource_entry(entry, false));
    if (auto written = mirrel::write_file_atomic(*path, bytes.data()); !written)
        return mirrel::err(io_asset_error(std::move(written).error()));
    return {};
}

// Decodes the entry's image, then writes it under the entry's base path with no name override; a
// given folder replaces the kind's images folder.
mirrel::Status<AssetError> export_image_asset(const ResourceEntry& entry, const Settings& settings,
                                              std::optional<fs::path> folder) {
    MIRREL_TRY_ASSIGN(mirrel::texture::Image image, read_image_asset(entry));
    auto written = export_image_file(settings, entry, std::move(image), {std::move(folder), std::nullopt});
    if (!written) return mirrel::err(export_error(std::move(written).error()));
    return {};
}

mirrel::Status<ExportFailure> export_image_file(const Settings& settings, const ResourceEntry& entry,
                                                mirrel::texture::Image image,
                                                ImageExportRequest request) {
    return write_image(settings, asset_base_path(entry), std::move(image), std::move(request));
}

// Same road as export_image_file, but the base path comes from a free name sanitized as a relative
// path.
mirrel::Status<ExportFailure> export_image_file_named(const Settings& settings, std::string_view name,
                                                      mirrel::texture::Image image,
                                                      ImageExportRequest request) {
    return write_image(settings, BasePath{mirrel::app::sanitize_relative_path(name)}, std::move(image),
                       std::move(request));
}

// The name check, containment check and folder creation come before the Zent flag is tested, so
// with Zent off the folder is still created and the call succeeds with nothing written.
mirrel::Status<ExportFailure> export_animation_files(const Settings& settings, const ResourceEntry& entry,
                                                     mirrel::animation::Animation animation) {
    const BasePath base = asset_base_path(entry);
    const auto file_name = base.file_name();
    if (!file_name) return mirrel::err(ExportFailure{export_failure::NoFileName{}});
    const fs::path folder = kind_export_directory(settings, kAnimationsFolder, base);
    MIRREL_TRY(check_inside_export_directory(settings, folder / *file_name));
    MIRREL_TRY(create_export_directory(folder));

    // Scaling changes only this moved-in animation, before it is written.
    if (const auto scale = export_scale(settings)) scale_translation_keys(animation, *scale);

    if ((settings.anim_settings & mirrel::app::AnimSettings::Zent) == 0) return {};
    constexpr std::array types{mirrel::animation::AnimationFileType::Zent};
    // A write error is mapped through zent_io_error into an AnimationWrite failure.
    if (auto written = mirrel::animation::animation_to_file_par(animation, folder, *file_name, types);
        !written)
        return mirrel::err(ExportFailure{export_failure::AnimationWrite{zent_io_error(std::move(written).error())}});
    return {};
}

}  // namespace doom
