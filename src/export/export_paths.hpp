#pragma once
// Where exported files go: the export folder, one folder per exported kind below it, and the
// folder and file names derived from asset names. Names from game files are made relative
// before they are joined, and every path is checked to lie inside the export folder before
// anything is created, so no name a game file holds can lead a write elsewhere.

#include "asset_error.hpp"
#include "resources/resource_index.hpp"

#include "mirrel/app/settings.hpp"
#include "mirrel/core/result.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace doom {

// Kind folders below the export folder.
inline constexpr std::string_view kImagesFolder = "images";
inline constexpr std::string_view kModelsFolder = "models";
inline constexpr std::string_view kAnimationsFolder = "animations";
inline constexpr std::string_view kMaterialsFolder = "materials";
inline constexpr std::string_view kRawFilesFolder = "raw_files";
inline constexpr std::string_view kWorldsFolder = "worlds";
inline constexpr std::string_view kWorldEntitiesFolder = "world_entities";
// A model's material images inside its folder.
inline constexpr std::string_view kModelImagesFolder = "_images";

// The setting output_directory when set, else the default folder beside the program. Used as
// it is: the user chose it.
std::filesystem::path export_directory(const mirrel::app::Settings& settings);

// The base path of an asset name: the name up to its first "." made relative and sanitised.
// No component is empty, "." or "..", so the path cannot climb.
struct BasePath {
    std::filesystem::path path;

    // Its last component; none for an empty name.
    std::optional<std::string> file_name() const;
    // Everything before the last component; empty for a one-component name.
    std::filesystem::path parent() const;
    // The last component (the base path has no extension); empty for an empty name.
    std::string stem() const;
};

BasePath asset_base_path(std::string_view entry_name);
inline BasePath asset_base_path(const ResourceEntry& entry) { return asset_base_path(entry.name); }

// E \ kind folder \ parent of the base path: the folder of image, animation and world exports.
// Not created.
std::filesystem::path kind_export_directory(const mirrel::app::Settings& settings,
                                            std::string_view kind_folder, const BasePath& base);

// E \ kind folder \ parent \ stem.zent: the file of one of a world's two scenes (kind folder
// "worlds" or "world_entities"). Not created.
std::filesystem::path world_scene_path(const mirrel::app::Settings& settings, std::string_view kind_folder,
                                       const BasePath& base);

// E \ "models" \ parent (or the stem for a name without folder), created with its parents.
mirrel::Result<std::filesystem::path, ExportFailure> model_export_directory(
    const mirrel::app::Settings& settings, const ResourceEntry& entry);

struct MaterialDirectoryRequest {
    // Used unchanged when present.
    std::optional<std::filesystem::path> folder;
    bool create = false;
};

// E \ "materials" \ material name, the name's "/" separating folders.
mirrel::Result<std::filesystem::path, ExportFailure> material_export_directory(
    const mirrel::app::Settings& settings, std::string_view material_name,
    const MaterialDirectoryRequest& request);

struct RawFileRequest {
    std::string_view folder_name = kRawFilesFolder;
    // Create the file's parent folder.
    bool create = false;
};

// E \ folder name \ the whole entry name (extension kept). An entry name that leaves no
// component fails with NoFileName.
mirrel::Result<std::filesystem::path, ExportFailure> raw_file_export_path(
    const mirrel::app::Settings& settings, std::string_view entry_name, const RawFileRequest& request);

// Where a model's files lie below E \ "models", without extension: the model folder's part
// below "models" joined with the file name.
mirrel::Result<std::filesystem::path, ExportFailure> model_export_relative_path(
    const ResourceEntry& entry);

// Whether `path` is `root` or lies below it, judged on the normalised texts.
bool path_is_inside(const std::filesystem::path& root, const std::filesystem::path& path);

// Fails with an InvalidInput Io failure when `path` lies outside the export folder.
mirrel::Status<ExportFailure> check_inside_export_directory(const mirrel::app::Settings& settings,
                                                            const std::filesystem::path& path);

// Creates the folder and its parents; folders that exist (or that another job creates meanwhile)
// are no error.
mirrel::Status<ExportFailure> create_export_directory(const std::filesystem::path& folder);

}  // namespace doom
