#pragma once
// The user's settings: one record, copied into every job and written whole after every change.

#include "mirrel/model/model_file_type.hpp"
#include "mirrel/texture/image.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mirrel::app {

// Bits of Settings::load_settings: which asset kinds a load lists.
struct LoadSettings {
    static constexpr std::uint32_t LoadModels = 0x01;  // models and worlds
    static constexpr std::uint32_t LoadImages = 0x02;
    static constexpr std::uint32_t LoadMaterials = 0x04;
    static constexpr std::uint32_t LoadAnimations = 0x08;
    static constexpr std::uint32_t Reserved = 0x10;  // set by default, no kind depends on it
    static constexpr std::uint32_t LoadRawFiles = 0x20;
    static constexpr std::uint32_t ForceRawFiles = 0x40;  // every entry listed as a raw file
};

// Bits of Settings::model_settings: the formats a model is exported in (0x10 selects nothing).
struct ModelSettings {
    static constexpr std::uint32_t Obj = 0x01;
    static constexpr std::uint32_t Smd = 0x02;
    static constexpr std::uint32_t XnaLara = 0x04;
    static constexpr std::uint32_t XModel = 0x08;
    static constexpr std::uint32_t Zent = 0x20;
    static constexpr std::uint32_t MayaAscii = 0x40;
    static constexpr std::uint32_t Fbx = 0x80;
};

// Bits of Settings::anim_settings.
struct AnimSettings {
    static constexpr std::uint32_t Zent = 0x02;
};

enum class ModelMaterialProcessing : std::uint8_t { Skip = 0, InModelFolder = 1, InMaterialFolder = 2 };
enum class ImageNormalMapProcessing : std::uint8_t { None = 0, OpenGl = 1, DirectX = 2 };
enum class PreviewControls : std::uint8_t { Maya = 0, Blender = 1 };

// Field order is the key order of the settings file.
struct Settings {
    std::uint32_t version = 1;
    std::uint32_t load_settings = 0x1f;
    std::uint32_t model_settings = ModelSettings::Zent;
    ModelMaterialProcessing model_material_processing = ModelMaterialProcessing::InModelFolder;
    std::uint32_t anim_settings = AnimSettings::Zent;
    std::uint32_t audio_settings = 1;
    texture::ImageFileType image_file_type = texture::ImageFileType::Png;
    ImageNormalMapProcessing image_normal_map_processing = ImageNormalMapProcessing::OpenGl;
    std::optional<std::string> output_directory;
    PreviewControls preview_controls = PreviewControls::Maya;
    bool preview_overlay = true;
    bool auto_scale = true;
    std::uint32_t far_clip = 10000;
    bool preview_window = false;
    std::optional<float> custom_scale;
    std::optional<std::vector<std::string>> last_files;
    std::uint32_t volume = 30;
    bool anim_bake = false;

    friend bool operator==(const Settings&, const Settings&) = default;
};

Settings default_settings();

// A deep copy (the record owns its texts and list, so a plain copy is one).
inline Settings clone_settings(const Settings& settings) { return settings; }

// Absent paths make last_files absent; otherwise the paths as text, in order (bytes that are not
// UTF-8 become U+FFFD). An empty list stays a present, empty list.
void set_last_files(Settings& settings,
                    const std::optional<std::vector<std::filesystem::path>>& paths);

// The model formats selected by a model_settings value, in ascending type order.
std::vector<model::ModelFileType> model_file_types(std::uint32_t model_settings);

// "exported_files" beside the running executable, or "./exported_files" when its folder is
// unknown. Computed once per process.
const std::filesystem::path& default_export_directory();
// The rule above for a given executable path (none: the path could not be found).
std::filesystem::path export_directory_beside(const std::optional<std::filesystem::path>& executable);

// Variant names as the settings file stores them.
const char* variant_name(ModelMaterialProcessing value);
const char* variant_name(ImageNormalMapProcessing value);
const char* variant_name(PreviewControls value);
const char* variant_name(texture::ImageFileType value);

}  // namespace mirrel::app
