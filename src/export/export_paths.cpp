/*
 * Builds the paths exports are written to: the export folder from the settings, the kind folders
 * below it, and the folders and files derived from asset names. Names from game entries are cut at
 * their first "." and sanitised into relative paths before they are joined. Each derived path is
 * checked with path_is_inside against the export folder before any folder is created. Errors come
 * back as ExportFailure values: Io for a path outside the folder or a failed create, NoFileName
 * for a name that leaves nothing.
 */
#include "export/export_paths.hpp"

#include "mirrel/app/file_names.hpp"

#include <system_error>

namespace doom {
namespace fs = std::filesystem;

namespace {

ExportFailure io_failure(mirrel::IoError error) { return export_failure::Io{std::move(error)}; }

ExportFailure outside_failure() {
    return io_failure({mirrel::IoErrorKind::InvalidInput, "path leaves the export folder", 0});
}

// The name up to its first "."; the base names of every kind but raw files stop there.
std::string_view base_name_of(std::string_view name) { return name.substr(0, name.find('.')); }

// A model's folder below "models": the base path's parent, or its stem for a name without folder.
fs::path model_folder_part(const BasePath& base) {
    // Example: base "characters/imp" gives "characters"; base "imp" has no parent and gives "imp",
    // so a model without a folder still gets one of its own.
    fs::path part = base.parent();
    if (part.empty()) part = base.stem();
    return part;
}

}  // namespace

// Not checked or sanitised; every containment check below measures against this root.
fs::path export_directory(const mirrel::app::Settings& settings) {
    if (settings.output_directory) return fs::path(*settings.output_directory);
    return mirrel::app::default_export_directory();
}

std::optional<std::string> BasePath::file_name() const {
    // Otherwise the last component, e.g. "imp" for "characters/imp".
    if (path.empty()) return std::nullopt;
    return path.filename().string();
}

fs::path BasePath::parent() const { return path.parent_path(); }

// The filename rather than path::stem, since the base path was already cut at its first ".".
std::string BasePath::stem() const { return path.empty() ? std::string() : path.filename().string(); }

// Example: "characters/imp.md6" becomes "characters/imp" before sanitising; "a.b.c" keeps only
// "a".
BasePath asset_base_path(std::string_view entry_name) {
    return BasePath{mirrel::app::sanitize_relative_path(base_name_of(entry_name))};
}

fs::path kind_export_directory(const mirrel::app::Settings& settings, std::string_view kind_folder,
                               const BasePath& base) {
    fs::path folder = export_directory(settings) / kind_folder;
    const fs::path parent = base.parent();
    // Only the parent is appended, because the stem becomes the file name.
    if (!parent.empty()) folder /= parent;
    return folder;
}

// Example: kind folder "worlds" and base "maps/e1m1" give E/worlds/maps/e1m1.zent.
fs::path world_scene_path(const mirrel::app::Settings& settings, std::string_view kind_folder, const BasePath& base) {
    return kind_export_directory(settings, kind_folder, base) / (base.stem() + ".zent");
}

mirrel::Result<fs::path, ExportFailure> model_export_directory(const mirrel::app::Settings& settings,
                                                               const ResourceEntry& entry) {
    const fs::path part = model_folder_part(asset_base_path(entry));
    fs::path folder = export_directory(settings) / kModelsFolder;
    if (!part.empty()) folder /= part;
    // Checked before creating, so no folder outside E is created.
    MIRREL_TRY(check_inside_export_directory(settings, folder));
    MIRREL_TRY(create_export_directory(folder));
    return folder;
}

mirrel::Result<fs::path, ExportFailure> material_export_directory(
    const mirrel::app::Settings& settings, std::string_view material_name,
    const MaterialDirectoryRequest& request) {
    fs::path folder;
    // A folder given by the caller is used unchecked; only a folder derived from the material name
    // is checked against E.
    if (request.folder) {
        folder = *request.folder;
    } else {
        folder = export_directory(settings) / kMaterialsFolder;
        const fs::path name = mirrel::app::sanitize_relative_path(material_name);
        // An empty sanitised name leaves the folder at E/materials.
        if (!name.empty()) folder /= name;
        MIRREL_TRY(check_inside_export_directory(settings, folder));
    }
    if (request.create) MIRREL_TRY(create_export_directory(folder));
    return folder;
}

mirrel::Result<fs::path, ExportFailure> raw_file_export_path(const mirrel::app::Settings& settings,
                                                             std::string_view entry_name,
                                                             const RawFileRequest& request) {
    const fs::path name = mirrel::app::sanitize_relative_path(entry_name);
    // An empty name would make the folder itself the file.
    if (name.empty()) return mirrel::err(ExportFailure{export_failure::NoFileName{}});
    const fs::path folder = export_directory(settings) / request.folder_name;
    const fs::path path = folder / name;
    MIRREL_TRY(check_inside_export_directory(settings, path));
    // Only the parent is created; the file itself is left to the writer.
    if (request.create) MIRREL_TRY(create_export_directory(path.parent_path()));
    return path;
}

// Example: "characters/imp.md6" gives "characters/imp", and "imp" gives "imp/imp".
mirrel::Result<fs::path, ExportFailure> model_export_relative_path(const ResourceEntry& entry) {
    const BasePath base = asset_base_path(entry);
    const auto file_name = base.file_name();
    if (!file_name) return mirrel::err(ExportFailure{export_failure::NoFileName{}});
    return model_folder_part(base) / *file_name;
}

// Judged on text alone, without touching the file system. Example: root "E" and "E/models/../x"
// normalise to "E/x", relative "x", inside; "E/../y" normalises to "y", relative "../y", outside.
bool path_is_inside(const fs::path& root, const fs::path& path) {
    const fs::path normal_root = root.lexically_normal();
    const fs::path normal_path = path.lexically_normal();
    if (normal_root.is_absolute() != normal_path.is_absolute()) return false;
    const fs::path relative = normal_path.lexically_relative(normal_root);
    // lexically_relative returns an empty path when no relative path exists; the same path gives
    // ".", which counts as inside.
    if (relative.empty()) return false;
    const auto first = *relative.begin();
    return first != "..";
}

mirrel::Status<ExportFailure> check_inside_export_directory(const mirrel::app::Settings& settings,
                                                            const fs::path& path) {
    if (!path_is_inside(export_directory(settings), path)) return mirrel::err(outside_failure());
    return {};
}

mirrel::Status<ExportFailure> create_export_directory(const fs::path& folder) {
    // An empty folder has nothing to create and succeeds.
    if (folder.empty()) return {};
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        // Another job may have created it between the checks inside create_directories.
        std::error_code exists_ec;
        // Any other failure, such as a file in the way, returns the original create_directories
        // error.
        if (fs::is_directory(folder, exists_ec)) return {};
        return mirrel::err(io_failure(mirrel::io_error_from_std(ec)));
    }
    return {};
}

}  // namespace doom
