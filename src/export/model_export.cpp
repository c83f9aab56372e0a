/*
 * Resolves a model's materials, exports their images, scales the model and writes its files in
 * every selected format. Material names are looked up in the asset map in parallel; each becomes
 * either a material read and exported through read_material, or a bare material holding only its
 * name. Only export write failures stop the model, while other read errors fall back to the bare
 * material. Texture references are then pointed at the exported images, relative to the model
 * folder. export_model_files scales its own copy of the model and passes it to model_to_file_par,
 * which writes the formats in parallel and reports the first error recorded.
 */
#include "export/model_export.hpp"

#include "export/export_paths.hpp"
#include "assets/material_asset.hpp"

#include "mirrel/app/file_names.hpp"
#include "mirrel/model/vertex_buffer.hpp"
#include "mirrel/texture/image.hpp"
#include "mirrel/threads/pool.hpp"

#include <atomic>
#include <mutex>
#include <variant>

namespace doom {
namespace fs = std::filesystem;
using mirrel::app::ModelMaterialProcessing;
using mirrel::model::Material;
using mirrel::model::Model;
using mirrel::model::ModelFileType;
using mirrel::model::ModelWriteError;
using mirrel::model::ModelWriteErrorKind;

namespace {

// What a model gets when a name matches no material asset, or when its material cannot be placed
// or read.
Material bare_material(std::string name) {
    Material material;
    material.name = std::move(name);
    return material;
}

// An absent folder lets read_material use the material's own folder; export_images false means no
// image is written.
struct ImageFolder {
    std::optional<fs::path> folder;
    bool export_images = false;
};

// Where the setting model_material_processing puts a material's images; none when nowhere.
std::optional<ImageFolder> material_image_folder(const ExportContext& context, std::string_view material_name,
                                                 const MaterialExportRequest& request) {
    // Skip still reads the material but writes no image. InModelFolder without a model folder
    // falls back to the material folder. InMaterialFolder gives none when the path leaves E, and
    // the caller then uses a bare material.
    switch (context.settings.model_material_processing) {
        case ModelMaterialProcessing::Skip: return ImageFolder{};
        case ModelMaterialProcessing::InModelFolder:
            if (!request.model_folder) return ImageFolder{std::nullopt, request.export_images};
            return ImageFolder{*request.model_folder / kModelImagesFolder, request.export_images};
        case ModelMaterialProcessing::InMaterialFolder: {
            auto folder = material_export_directory(context.settings, material_name, {});
            if (!folder) return std::nullopt;
            return ImageFolder{std::move(*folder), request.export_images};
        }
    }
    // Reached only for a value outside the enumeration.
    return ImageFolder{};
}

// Points each texture reference at its exported image, relative to the model folder.
void point_at_exported_images(Material& material, const fs::path& image_folder, const fs::path& model_folder,
                              mirrel::texture::ImageFileType file_type) {
    // Each reference is rebuilt as the file the image writer produces. Example: image folder
    // M/_images, texture "imp_d" and extension "png" give "_images/imp_d.png" for model folder M.
    // When no relative path exists, the reference becomes empty.
    const std::string extension(mirrel::texture::image_file_type_extension(file_type));
    for (auto& texture : material.textures) {
        // Appended: the image writer keeps a name's own "." parts too.
        const fs::path file = image_folder / (mirrel::app::sanitize_file_name(texture.file_name) + "." + extension);
        const auto relative = relative_path_from(file, model_folder);
        texture.file_name = relative ? relative->string() : std::string();
    }
}

mirrel::Result<std::vector<Material>, AssetError> resolve_materials_par(std::span<const std::string> names,
                                                                       const AssetMap& assets,
                                                                       const ExportContext& context,
                                                                       const std::optional<fs::path>& model_folder,
                                                                       bool skinned) {
    // One slot per name, so the parallel tasks write distinct elements without locking, and the
    // materials keep the order of the names.
    std::vector<Material> materials(names.size());
    std::vector<std::optional<AssetError>> failures(names.size());
    // Images are exported only when a model folder is known.
    const MaterialExportRequest request{model_folder, model_folder.has_value()};
    mirrel::threads::parallel_for(std::size_t{0}, names.size(), [&](std::size_t i) {
        const auto it = assets.find(asset_id_of_key(names[i]));
        // A name that is missing or is not a material gets a bare material, not a failure.
        if (it == assets.end() || it->second.kind != DoomAssetKind::Material) {
            materials[i] = bare_material(names[i]);
            return;
        }
        auto material = skinned ? export_base_model_material(context, assets, it->second.entry, request)
                                : export_model_material(context, assets, it->second.entry, request);
        if (material)
            materials[i] = std::move(*material);
        else
            failures[i] = std::move(material).error();
    });
    // Read after every task has finished, so the failure returned is the first in name order,
    // whatever the scheduling.
    for (auto& failure : failures)
        if (failure) return mirrel::err(std::move(*failure));
    return materials;
}

// TooLarge and IndexOutOfRange both become InvalidData and keep the writer's detail text.
mirrel::IoError write_error_as_io(ModelWriteError error) {
    switch (error.kind) {
        case ModelWriteErrorKind::Io: return std::move(error.io);
        case ModelWriteErrorKind::OutOfMemory: return {mirrel::IoErrorKind::OutOfMemory, "out of memory", 0};
        case ModelWriteErrorKind::TooLarge: return {mirrel::IoErrorKind::InvalidData, std::move(error.detail), 0};
        case ModelWriteErrorKind::IndexOutOfRange: return {mirrel::IoErrorKind::InvalidData, std::move(error.detail), 0};
    }
    // Reached only for a kind outside the enumeration.
    return std::move(error.io);
}

void scale(mirrel::model::Vec3& v, float s) {
    v.x *= s;
    v.y *= s;
    v.z *= s;
}

}  // namespace

mirrel::Result<std::vector<Material>, AssetError> export_model_materials_par(std::span<const std::string> names,
                                                                             const AssetMap& assets,
                                                                             const ExportContext& context,
                                                                             const std::optional<fs::path>& model_folder) {
    return resolve_materials_par(names, assets, context, model_folder, false);
}

mirrel::Result<std::vector<Material>, AssetError> export_base_model_materials_par(
    std::span<const std::string> names, const AssetMap& assets, const ExportContext& context,
    const std::optional<fs::path>& model_folder) {
    return resolve_materials_par(names, assets, context, model_folder, true);
}

mirrel::Result<Material, AssetError> export_model_material(const ExportContext& context, const AssetMap& assets,
                                                           const ResourceEntry& material_entry,
                                                           const MaterialExportRequest& request) {
    const auto images = material_image_folder(context, material_entry.name, request);
    // No image folder could be placed, so the model keeps just the material's name.
    if (!images) return bare_material(material_entry.name.str());
    auto read = read_material(material_entry, context, assets, images->folder, images->export_images);
    if (!read) {
        // Only write failures into the export folder fail the model; a missing or unconvertible
        // source image leaves the bare material.
        if (is_export_write_failure(read.error())) return mirrel::err(std::move(read).error());
        return bare_material(material_entry.name.str());
    }
    Material material = std::move(*read);
    // Rewritten only when both folders are known; otherwise the names stay as read.
    if (request.model_folder && images->folder)
        point_at_exported_images(material, *images->folder, *request.model_folder, context.settings.image_file_type);
    return material;
}

mirrel::Result<Material, AssetError> export_base_model_material(const ExportContext& context, const AssetMap& assets,
                                                                const ResourceEntry& material_entry,
                                                                const MaterialExportRequest& request) {
    // Follows the same path as the static-model material.
    return export_model_material(context, assets, material_entry, request);
}

// Lexical only. When exactly one side is absolute, an absolute path is returned unchanged and a
// relative one gets none. Example: path "M/_images/a.png" from base "M/sub" gives
// "../_images/a.png".
std::optional<fs::path> relative_path_from(const fs::path& path, const fs::path& base) {
    if (path.is_absolute() != base.is_absolute()) {
        if (path.is_absolute()) return path;
        return std::nullopt;
    }
    // Components as the comparison sees them: no empty ones (a trailing separator) and no ".".
    auto components = [](const fs::path& p) {
        std::vector<fs::path> out;
        for (const auto& c : p)
            if (!c.empty() && c != ".") out.push_back(c);
        return out;
    };
    const auto to = components(path);
    const auto from = components(base);
    std::size_t common = 0;
    while (common < to.size() && common < from.size() && to[common] == from[common]) ++common;
    fs::path out;
    // A ".." left in the base cannot be undone by adding "..", since that would need the name of
    // the folder it climbs into.
    if (common < to.size() && common < from.size() && from[common] == "..") return std::nullopt;
    for (std::size_t i = common; i < from.size(); ++i) out /= "..";
    for (std::size_t i = common; i < to.size(); ++i) out /= to[i];
    return out;
}

// Only positions and offsets are multiplied: bone local and world positions, vertex positions,
// blend shape deltas, hair particles, IK target offsets and offset constraints.
void scale_model(Model& model, float s) {
    for (auto& bone : model.bones) {
        scale(bone.local_position, s);
        scale(bone.world_position, s);
    }
    for (auto& mesh : model.meshes) {
        auto& vertices = mesh.vertices;
        // Positions are read and written back one vertex at a time through the buffer helpers.
        const std::size_t count = mirrel::model::vertex_buffer_len(vertices);
        for (std::size_t v = 0; v < count; ++v) {
            auto position = mirrel::model::vertex_position(vertices, v);
            scale(position, s);
            mirrel::model::set_vertex_position(vertices, v, position);
        }
        for (auto& shape : mesh.blend_shapes)
            for (auto& [index, delta] : shape.targets) scale(delta, s);
    }
    for (auto& hair : model.hairs)
        for (auto& particle : hair.particles) scale(particle, s);
    for (auto& handle : model.ik_handles)
        if (handle.target_offset) scale(*handle.target_offset, s);
    for (auto& constraint : model.constraints)
        if (auto* offset = std::get_if<mirrel::model::OffsetVector>(&constraint.offset)) scale(offset->value, s);
}

// Every format writes to the same base path without extension, from which model_to_file builds its
// files. After a failure, tasks that have not started yet skip their write, while writes already
// running finish.
mirrel::Status<ModelWriteError> model_to_file_par(std::span<const ModelFileType> types, bool zent_only,
                                                  const Model& model, const fs::path& folder,
                                                  std::string_view file_name) {
    std::atomic<bool> stop{false};
    std::mutex first_mutex;
    std::optional<ModelWriteError> first;
    const fs::path path = folder / fs::path(std::string(file_name));
    mirrel::threads::parallel_for(std::size_t{0}, types.size(), [&](std::size_t i) {
        if (stop.load()) return;
        if (zent_only && types[i] != ModelFileType::Zent) return;
        auto written = mirrel::model::model_to_file(model, path, types[i]);
        if (written) return;
        stop.store(true);
        const std::lock_guard lock(first_mutex);
        // The mutex guards `first`, so only the earliest recorded error is kept.
        if (!first) first = std::move(written).error();
    });
    if (first) return mirrel::err(std::move(*first));
    return {};
}

mirrel::Status<ExportFailure> export_model_files(const ExportContext& context, const ResourceEntry& entry,
                                                 Model model, const fs::path& model_folder) {
    const auto file_name = asset_base_path(entry).file_name();
    if (!file_name) return mirrel::err(ExportFailure{export_failure::NoFileName{}});
    if (const auto s = export_scale(context.settings)) scale_model(model, *s);
    // A model with hair but no meshes is written only as Zent; the other selected formats are
    // skipped without error.
    const bool zent_only = !model.hairs.empty() && model.meshes.empty();
    const auto types = mirrel::app::model_file_types(context.settings.model_settings);
    auto written = model_to_file_par(types, zent_only, model, model_folder, *file_name);
    // Writer errors are carried as an IoError inside the ModelWrite failure.
    if (!written) return mirrel::err(ExportFailure{export_failure::ModelWrite{write_error_as_io(std::move(written).error())}});
    return {};
}

}  // namespace doom
