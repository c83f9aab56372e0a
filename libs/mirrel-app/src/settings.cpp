/*
 * Builds default settings and the helpers around them. These store the last opened files as text,
 * turn a model-type bitmask into a list of file types, choose an export folder next to the running
 * executable, and name enum values with the strings the settings file uses.
 */
#include "mirrel/app/settings.hpp"

#include "mirrel/app/file_names.hpp"

#include <system_error>

#include <unistd.h>

namespace mirrel::app {

Settings default_settings() { return Settings{}; }

void set_last_files(Settings& settings,
                    const std::optional<std::vector<std::filesystem::path>>& paths) {
    // nullopt clears the list entirely, which differs from an empty vector, which stores an empty
    // list.
    if (!paths) {
        settings.last_files.reset();
        return;
    }
    std::vector<std::string> texts;
    texts.reserve(paths->size());
    for (const auto& path : *paths) texts.push_back(path_to_utf8_lossy(path));
    settings.last_files = std::move(texts);
}

std::vector<model::ModelFileType> model_file_types(std::uint32_t model_settings) {
    using model::ModelFileType;
    static constexpr std::pair<std::uint32_t, ModelFileType> kBits[] = {
        {ModelSettings::Obj, ModelFileType::Obj},
        {ModelSettings::Smd, ModelFileType::Smd},
        {ModelSettings::XnaLara, ModelFileType::XnaLara},
        {ModelSettings::XModel, ModelFileType::XModel},
        {ModelSettings::Zent, ModelFileType::Zent},
        {ModelSettings::MayaAscii, ModelFileType::MayaAscii},
        {ModelSettings::Fbx, ModelFileType::Fbx},
    };
    std::vector<ModelFileType> types;
    // Output follows table order, not bit order, and bits with no table entry are ignored. A mask
    // holding Smd and Obj yields {Obj, Smd}.
    for (const auto& [bit, type] : kBits)
        if (model_settings & bit) types.push_back(type);
    return types;
}

std::filesystem::path export_directory_beside(const std::optional<std::filesystem::path>& executable) {
    std::filesystem::path base = "./";
    // With no executable path, or one without a parent, the export folder is "./exported_files".
    if (executable && executable->has_parent_path()) base = executable->parent_path();
    return base / "exported_files";
}

const std::filesystem::path& default_export_directory() {
    // Computed once on first call and kept for the process. The lambda resolves the running
    // executable through the /proc/self/exe link, and a failed read falls back to "./".
    static const std::filesystem::path directory = [] {
        std::error_code ec;
        std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        return export_directory_beside(ec ? std::nullopt : std::optional(std::move(exe)));
    }();
    return directory;
}

const char* variant_name(ModelMaterialProcessing value) {
    switch (value) {
    case ModelMaterialProcessing::Skip: return "Skip";
    case ModelMaterialProcessing::InModelFolder: return "InModelFolder";
    case ModelMaterialProcessing::InMaterialFolder: return "InMaterialFolder";
    }
    // Reached only for values outside the listed enumerators. Each variant_name falls back to one
    // fixed name, here "InModelFolder".
    return "InModelFolder";
}

const char* variant_name(ImageNormalMapProcessing value) {
    switch (value) {
    case ImageNormalMapProcessing::None: return "None";
    case ImageNormalMapProcessing::OpenGl: return "OpenGl";
    case ImageNormalMapProcessing::DirectX: return "DirectX";
    }
    return "OpenGl";
}

const char* variant_name(PreviewControls value) {
    switch (value) {
    case PreviewControls::Maya: return "Maya";
    case PreviewControls::Blender: return "Blender";
    }
    return "Maya";
}

const char* variant_name(texture::ImageFileType value) {
    using texture::ImageFileType;
    switch (value) {
    case ImageFileType::Dds: return "Dds";
    case ImageFileType::Png: return "Png";
    case ImageFileType::Tiff: return "Tiff";
    case ImageFileType::Tga: return "Tga";
    case ImageFileType::Pvr: return "Pvr";
    }
    return "Png";
}

}  // namespace mirrel::app
