#pragma once
// The settings page as data: six tab buttons and the elements of the selected tab, each with its
// text, state, colour and the message a change sends. Every setting control copies the current
// record, changes one field or bit and sends the copy as Save; the Qt page only draws this model
// and sends what it carries.

#include "mirrel/app/app_state.hpp"
#include "mirrel/app/color.hpp"
#include "mirrel/app/message.hpp"
#include "mirrel/app/settings.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirrel::app {

// The far clip slider's range and step.
inline constexpr std::uint32_t kFarClipMin = 10000;
inline constexpr std::uint32_t kFarClipMax = 1000000;
inline constexpr std::uint32_t kFarClipStep = 10000;

// The setting handlers: each returns Save with a copy of `current` in which only its own bit or
// field holds the control's new state.
Message on_toggle_load_models(const Settings& current, bool checked);
Message on_toggle_load_images(const Settings& current, bool checked);
Message on_toggle_load_materials(const Settings& current, bool checked);
Message on_toggle_load_animations(const Settings& current, bool checked);
Message on_toggle_load_raw_files(const Settings& current, bool checked);
Message on_toggle_force_raw_files(const Settings& current, bool checked);
Message on_toggle_model_obj(const Settings& current, bool checked);
Message on_toggle_model_smd(const Settings& current, bool checked);
Message on_toggle_model_xnalara(const Settings& current, bool checked);
Message on_toggle_model_xmodel(const Settings& current, bool checked);
Message on_toggle_model_zent(const Settings& current, bool checked);
Message on_toggle_model_maya(const Settings& current, bool checked);
Message on_toggle_model_fbx(const Settings& current, bool checked);
Message on_toggle_anim_zent(const Settings& current, bool checked);
Message on_toggle_anim_bake(const Settings& current, bool checked);
Message on_toggle_auto_scale(const Settings& current, bool checked);
// Checked saves the scale 1.0 whatever it was; unchecked saves none.
Message on_toggle_custom_scale(const Settings& current, bool checked);
Message on_toggle_preview_window(const Settings& current, bool checked);
Message on_toggle_preview_overlay(const Settings& current, bool checked);
Message on_far_clip_changed(const Settings& current, std::uint32_t value);
// Pick lists: a text none of the options names gives the first value (Skip, Dds, Maya).
Message on_select_material_folder(const Settings& current, std::string_view option);
Message on_select_image_file_type(const Settings& current, std::string_view option);
Message on_select_preview_controls(const Settings& current, std::string_view option);

// The custom scale field's edits; the export folder field's edits, which change nothing.
Message on_custom_scale_input(std::string text);
Message ignore_text_input(std::string text);

// A pick list shows each option by its own text.
inline const std::string& pick_list_option_label(const std::string& option) { return option; }

// The custom scale field's text: the typed text, else the saved scale, else "1.0".
std::string custom_scale_field_text(const std::optional<std::string>& typed, std::optional<float> custom_scale);

enum class SettingsElementKind : std::uint8_t {
    Heading,      // size 24, white
    Description,  // size 18, grey unless coloured otherwise
    Gap,          // `height` high, no width
    Separator,    // a 1 px rule
    Checkbox,
    Note,         // default size, coloured
    PickList,
    Button,
    TextField,
    Slider,
    ValueLabel,   // the slider's value
    Row,          // `children` side by side
};

struct SettingsElement {
    SettingsElementKind kind = SettingsElementKind::Gap;
    std::string text;  // label, heading, note, button label or field value
    std::optional<Color> color;
    float text_size = 0.0f;  // 0: the default size
    float width = 0.0f;      // fixed width; 0: as wide as the content
    float height = 0.0f;     // gap height; slider height

    // Checkbox: shown checked; the hint shown beside it while hovered (empty: none).
    bool checked = false;
    std::string hint;
    // Checkboxes, buttons, fields and the slider act only while enabled.
    bool enabled = true;
    // Checkbox: the message a click sends (the record with the box flipped); button: its press.
    // Absent on a control that is shown disabled.
    std::optional<Message> on_press;

    // Pick list: its options, the one shown selected, and the handler for a chosen option.
    std::vector<std::string> options;
    std::optional<std::size_t> selected;
    std::function<Message(std::string_view)> on_select;

    // Text field: placeholder and the edit handler. A read-only field can be focused and
    // selected, keeps the active look and ignores edits.
    std::string placeholder;
    std::function<Message(std::string)> on_input;
    bool read_only = false;

    // Slider: range, step, the value shown and the handler for every change of value.
    std::uint32_t minimum = 0;
    std::uint32_t maximum = 0;
    std::uint32_t step = 1;
    std::uint32_t value = 0;
    std::function<Message(std::uint32_t)> on_slide;

    // Row: its children, the spacing between them and whether they are centred vertically.
    std::vector<SettingsElement> children;
    float spacing = 0.0f;
    bool center_vertically = false;
};

struct SettingsTabButton {
    SettingsTab tab = SettingsTab::General;
    std::string label;
    bool selected = false;
    Message on_press;
};

struct SettingsPage {
    std::array<SettingsTabButton, 6> tabs;
    SettingsTab selected_tab = SettingsTab::General;
    // The selected tab's column, top to bottom.
    std::vector<SettingsElement> elements;
};

// The page for a tab, the typed custom scale text and the current record; the export folder
// field shows `default_export` while no folder is set.
SettingsPage settings_view(SettingsTab tab, const std::optional<std::string>& custom_scale_text,
                           const Settings& settings, const std::filesystem::path& default_export);
SettingsPage settings_view(const AppState& state);

}  // namespace mirrel::app
