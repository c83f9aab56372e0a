// The name sanitisers: whatever a game name holds, the sanitised name is one file name, and the
// relative paths made from it (asset base paths, raw-file paths, material folders) have no empty,
// "." or ".." part, are relative, and lead to a path inside the export folder.
#include "export/export_paths.hpp"

#include "mirrel/app/file_names.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;

void check_relative(const fs::path& path) {
    if (path.is_absolute() || path.has_root_name() || path.has_root_directory()) __builtin_trap();
    for (const fs::path& part : path)
        if (part.empty() || part == "." || part == "..") __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view name(reinterpret_cast<const char*>(data), size);

    const std::string file = mirrel::app::sanitize_file_name(name);
    if (file.find('/') != std::string::npos || file.find('\\') != std::string::npos) __builtin_trap();
    if (!name.empty() && (file.empty() || file == "." || file == "..")) __builtin_trap();

    const fs::path relative = mirrel::app::sanitize_relative_path(name);
    check_relative(relative);
    check_relative(doom::asset_base_path(name).path);

    mirrel::app::Settings settings;
    settings.output_directory = "/export/folder";
    const fs::path root(*settings.output_directory);
    if (!doom::path_is_inside(root, root / relative)) __builtin_trap();
    if (auto raw = doom::raw_file_export_path(settings, name, {}); raw && !doom::path_is_inside(root, *raw)) __builtin_trap();
    if (auto folder = doom::material_export_directory(settings, name, {});
        folder && !doom::path_is_inside(root, *folder))
        __builtin_trap();
    const doom::BasePath base = doom::asset_base_path(name);
    if (!doom::path_is_inside(root, doom::kind_export_directory(settings, doom::kImagesFolder, base))) __builtin_trap();
    return 0;
}
