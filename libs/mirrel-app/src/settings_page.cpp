/*
 * Builds the settings screen as plain data. settings_view picks one of six tab builders, and each
 * returns a flat list of SettingsElement values with their messages already attached. Every change
 * handler clones the current Settings, alters one field and wraps the whole copy in a Save
 * message, so the page never mutates settings itself and each Save carries a complete replacement
 * record. Checkbox messages are computed when the page is built, for the flipped state. Pick lists
 * and the slider instead capture a copy of the settings in a closure and build their message only
 * when invoked. Either way the handlers hold the settings as they were at build time, so the page
 * has to be rebuilt after each save or later clicks would resend stale records.
 */
#include "mirrel/app/settings_page.hpp"

#include "mirrel/app/file_names.hpp"
#include "mirrel/app/settings_file.hpp"
#include "mirrel/app/style.hpp"

#include <algorithm>
#include <string>
#include <utility>

namespace mirrel::app {

namespace {

using texture::ImageFileType;

// Wraps a full replacement Settings record in the Save message, nested inside the settings and
// main-window levels.
Message save(Settings settings) {
    return Message::MainWindow{MainWindowMessage::Settings{SettingsMessage::Save{std::move(settings)}}};
}

// Uses the same nesting as save, for settings messages that carry no record.
Message settings_message(SettingsMessage message) {
    return Message::MainWindow{MainWindowMessage::Settings{std::move(message)}};
}

// Sets or clears only the given bits and leaves the others untouched: with bits 0b0101 and bit
// 0b0010, set gives 0b0111, while clearing bit 0b0100 gives 0b0001.
std::uint32_t with_bit(std::uint32_t bits, std::uint32_t bit, bool set) { return set ? (bits | bit) : (bits & ~bit); }

// Takes a pointer to a uint32_t member, so one helper serves load_settings, model_settings and
// anim_settings alike; every other field of current is kept in the copy.
Message toggle_bit(const Settings& current, std::uint32_t Settings::*field, std::uint32_t bit, bool checked) {
    Settings copy = clone_settings(current);
    copy.*field = with_bit(copy.*field, bit, checked);
    return save(std::move(copy));
}

// Same pattern as toggle_bit, for plain bool members: checked becomes the stored value.
Message toggle_flag(const Settings& current, bool Settings::*field, bool checked) {
    Settings copy = clone_settings(current);
    copy.*field = checked;
    return save(std::move(copy));
}

// ---- element builders ----

SettingsElement heading(std::string text) {
    SettingsElement e;
    e.kind = SettingsElementKind::Heading;
    e.text = std::move(text);
    // Headings use size 24, against 18 for descriptions; notes leave text_size at its default.
    e.text_size = 24.0f;
    e.color = palette::text_white;
    return e;
}

// The grey default can be overridden; general_tab passes the disabled colour to dim a description
// whose controls are off.
SettingsElement description(std::string text, Color color = palette::text_grey) {
    SettingsElement e;
    e.kind = SettingsElementKind::Description;
    e.text = std::move(text);
    e.text_size = 18.0f;
    e.color = color;
    return e;
}

SettingsElement gap(float height) {
    SettingsElement e;
    e.kind = SettingsElementKind::Gap;
    e.height = height;
    return e;
}

SettingsElement separator() {
    SettingsElement e;
    e.kind = SettingsElementKind::Separator;
    return e;
}

SettingsElement note(std::string text, Color color) {
    SettingsElement e;
    e.kind = SettingsElementKind::Note;
    e.text = std::move(text);
    e.color = color;
    return e;
}

// A checkbox; `handler` absent shows it disabled.
SettingsElement checkbox(std::string label, bool checked, std::optional<Message> on_click, std::string hint = {}) {
    SettingsElement e;
    e.kind = SettingsElementKind::Checkbox;
    e.text = std::move(label);
    e.checked = checked;
    // Enabled is derived solely from whether a message was supplied, so an enabled checkbox always
    // has something to send.
    e.enabled = on_click.has_value();
    e.on_press = std::move(on_click);
    e.hint = std::move(hint);
    return e;
}

using ToggleHandler = Message (*)(const Settings&, bool);

// A checkbox whose click sends the handler's record for the flipped state, while enabled.
SettingsElement setting_checkbox(std::string label, const Settings& settings, bool checked, ToggleHandler handler,
                                 bool enabled = true, std::string hint = {}) {
    std::optional<Message> click;
    // The message is built now, for the opposite of the shown state: a box shown checked carries
    // the record with the option turned off. When disabled, the handler is never called and the
    // box gets no message.
    if (enabled) click = handler(settings, !checked);
    return checkbox(std::move(label), checked, std::move(click), std::move(hint));
}

SettingsElement button(std::string label, std::optional<Message> on_press) {
    SettingsElement e;
    e.kind = SettingsElementKind::Button;
    e.text = std::move(label);
    // As with checkbox, a button is enabled exactly when it has a message.
    e.enabled = on_press.has_value();
    e.on_press = std::move(on_press);
    return e;
}

SettingsElement pick_list(const Settings& settings, std::vector<std::string> options, std::optional<std::size_t> selected,
                          Message (*handler)(const Settings&, std::string_view)) {
    SettingsElement e;
    e.kind = SettingsElementKind::PickList;
    e.width = 250.0f;
    e.options = std::move(options);
    e.selected = selected;
    // Captures settings by value, so the callback outlives the caller's Settings but reflects them
    // as they were at build time. The option text passed in is matched by its label in the select
    // handlers.
    e.on_select = [settings, handler](std::string_view option) { return handler(settings, option); };
    return e;
}

SettingsElement row(std::vector<SettingsElement> children, float spacing, bool center_vertically) {
    SettingsElement e;
    e.kind = SettingsElementKind::Row;
    e.children = std::move(children);
    e.spacing = spacing;
    e.center_vertically = center_vertically;
    return e;
}

// A tab opens with its heading and the description of its first section.
std::vector<SettingsElement> tab_start(std::string title, std::string first_description) {
    // Heading, a gap of 2, the description, then a zero-height gap; start_section repeats the last
    // two after a separator.
    std::vector<SettingsElement> out;
    out.push_back(heading(std::move(title)));
    out.push_back(gap(2));
    out.push_back(description(std::move(first_description)));
    out.push_back(gap(0));
    return out;
}

// Every later section: a rule, then its description.
void start_section(std::vector<SettingsElement>& out, std::string text) {
    out.push_back(separator());
    out.push_back(description(std::move(text)));
    out.push_back(gap(0));
}

// ---- tabs ----

std::vector<SettingsElement> general_tab(const std::optional<std::string>& typed_scale, const Settings& s,
                                         const std::filesystem::path& default_export) {
    const std::uint32_t ls = s.load_settings;
    // ForceRawFiles overrides the four type boxes. While it is set they show unchecked and
    // disabled whatever their own bits say, and those bits stay unchanged in ls.
    const bool forced = (ls & LoadSettings::ForceRawFiles) != 0;
    const auto load_box = [&](const char* label, std::uint32_t bit, ToggleHandler handler) {
        // Example: with LoadModels and ForceRawFiles both set, Load Models shows unchecked and
        // gets no message.
        return setting_checkbox(label, s, (ls & bit) != 0 && !forced, handler, !forced);
    };
    std::vector<SettingsElement> out = tab_start("General Settings", "Choose what asset types to load and display:");
    out.push_back(load_box("Load Models", LoadSettings::LoadModels, on_toggle_load_models));
    out.push_back(load_box("Load Animations", LoadSettings::LoadAnimations, on_toggle_load_animations));
    out.push_back(load_box("Load Images", LoadSettings::LoadImages, on_toggle_load_images));
    out.push_back(load_box("Load Materials", LoadSettings::LoadMaterials, on_toggle_load_materials));
    // Shown checked if either raw bit is set, so it reads as on while forced, yet a click
    // (possible only when not forced) changes only LoadRawFiles.
    out.push_back(setting_checkbox("Load Raw Files", s,
                                   (ls & (LoadSettings::LoadRawFiles | LoadSettings::ForceRawFiles)) != 0,
                                   on_toggle_load_raw_files, !forced, "Loads all files that are exportable as-is"));
    // The note tells the user why the boxes above are disabled.
    if (forced) out.push_back(note("(Treat all assets as raw files is enabled)", palette::note_gold));
    start_section(out, "Customize the exported files directory:");
    {
        SettingsElement field;
        field.kind = SettingsElementKind::TextField;
        field.width = 475.0f;
        field.placeholder = "Exported files directory";
        // Shows output_directory when it is set, and default_export otherwise.
        field.text = s.output_directory ? to_utf8_lossy(*s.output_directory) : path_to_utf8_lossy(default_export);
        // Edits are dropped through ignore_text_input; the directory changes only through Browse.
        field.on_input = ignore_text_input;
        field.read_only = true;
        std::vector<SettingsElement> items;
        items.push_back(std::move(field));
        items.push_back(button("Browse", settings_message(SettingsMessage::BrowseExportDirectory{})));
        items.push_back(button("Open", settings_message(SettingsMessage::OpenExportDirectory{})));
        out.push_back(row(std::move(items), 4.0f, false));
    }
    start_section(out, "Choose whether or not to automatically scale assets (Recommended):");
    out.push_back(setting_checkbox("Automatically scale assets", s, s.auto_scale, on_toggle_auto_scale));
    out.push_back(gap(2));
    // The description dims when auto scale is off, matching the controls below it.
    out.push_back(description("Set a custom asset scale factor:", s.auto_scale ? palette::text_grey : palette::text_disabled));
    out.push_back(gap(0));
    {
        // The text field and Apply are usable only when auto scale is on and a custom scale
        // exists; the Custom scale checkbox itself needs only auto scale.
        const bool editable = s.auto_scale && s.custom_scale.has_value();
        SettingsElement field;
        field.kind = SettingsElementKind::TextField;
        field.width = 120.0f;
        // Text being typed wins over the stored value, so partial input survives a rebuild of the
        // page.
        field.text = custom_scale_field_text(typed_scale, s.custom_scale);
        field.enabled = editable;
        // A disabled field gets no on_input at all.
        if (editable) field.on_input = on_custom_scale_input;
        std::vector<SettingsElement> inner;
        inner.push_back(std::move(field));
        inner.push_back(button("Apply", editable ? std::optional(settings_message(SettingsMessage::ApplyCustomScale{}))
                                                 : std::nullopt));
        std::vector<SettingsElement> outer;
        outer.push_back(setting_checkbox("Custom scale:", s, s.custom_scale.has_value(), on_toggle_custom_scale,
                                         s.auto_scale));
        outer.push_back(row(std::move(inner), 4.0f, true));
        out.push_back(row(std::move(outer), 8.0f, true));
    }
    return out;
}

std::vector<SettingsElement> models_tab(const Settings& s) {
    // Membership is tested in the list that model_file_types derives from the mask, while the
    // toggles below set and clear the ModelSettings bits directly.
    const auto types = model_file_types(s.model_settings);
    const auto listed = [&](model::ModelFileType type) { return std::find(types.begin(), types.end(), type) != types.end(); };
    std::vector<SettingsElement> out = tab_start("Model Settings", "Choose what model file types to export to:");
    using model::ModelFileType;
    out.push_back(setting_checkbox("Zent", s, listed(ModelFileType::Zent), on_toggle_model_zent));
    out.push_back(setting_checkbox("OBJ", s, listed(ModelFileType::Obj), on_toggle_model_obj));
    out.push_back(setting_checkbox("Valve SMD", s, listed(ModelFileType::Smd), on_toggle_model_smd));
    out.push_back(setting_checkbox("XNALara", s, listed(ModelFileType::XnaLara), on_toggle_model_xnalara));
    out.push_back(setting_checkbox("CoD XModel", s, listed(ModelFileType::XModel), on_toggle_model_xmodel));
    out.push_back(setting_checkbox("Autodesk Maya", s, listed(ModelFileType::MayaAscii), on_toggle_model_maya));
    out.push_back(setting_checkbox("FBX", s, listed(ModelFileType::Fbx), on_toggle_model_fbx));
    start_section(out, "Choose where to export materials with models:");
    // The enum's integer value is used as the option index, so values 0, 1 and 2 have to line up
    // with Skip, In Models Folder and In Materials Folder in the list; any other value shows
    // nothing selected.
    const auto processing = static_cast<std::size_t>(s.model_material_processing);
    out.push_back(pick_list(s, {"Skip", "In Models Folder", "In Materials Folder"},
                            processing < 3 ? std::optional(processing) : std::nullopt, on_select_material_folder));
    return out;
}

std::vector<SettingsElement> images_tab(const Settings& s) {
    std::optional<std::size_t> selected;
    // Dds and Pvr both show as the DDS entry, and there is no PVR option. Any value not listed
    // leaves selected empty.
    switch (s.image_file_type) {
    case ImageFileType::Dds:
    case ImageFileType::Pvr: selected = 0; break;
    case ImageFileType::Png: selected = 1; break;
    case ImageFileType::Tiff: selected = 2; break;
    case ImageFileType::Tga: selected = 3; break;
    }
    std::vector<SettingsElement> out = tab_start("Image Settings", "Choose what image file type to export to:");
    out.push_back(pick_list(s, {"DDS", "PNG", "TIFF", "TGA"}, selected, on_select_image_file_type));
    out.push_back(gap(2));
    // Dds gets the compatibility note and Tga the lossy note, while Png, Tiff and Pvr fall through
    // to the recommended note.
    if (s.image_file_type == ImageFileType::Dds) {
        out.push_back(note("(The selected image format is lossless, some software may have trouble opening it)",
                           palette::note_green));
    } else if (s.image_file_type == ImageFileType::Tga) {
        out.push_back(note("(The selected image format may be lossy or take up more space than necessary)",
                           palette::note_gold));
    } else {
        out.push_back(note("(The selected image format is lossless and recommended for export)", palette::note_green));
    }
    return out;
}

std::vector<SettingsElement> animations_tab(const Settings& s) {
    std::vector<SettingsElement> out = tab_start("Animation Settings", "Choose what animation file types to export to:");
    // Zent is the only animation format offered; its bit is read straight from anim_settings.
    out.push_back(setting_checkbox("Zent", s, (s.anim_settings & AnimSettings::Zent) != 0, on_toggle_anim_zent));
    start_section(out, "Choose whether or not to bake animations:");
    out.push_back(setting_checkbox("Bake animations", s, s.anim_bake, on_toggle_anim_bake, true,
                                   "When enabled this will disable model constraint export"));
    return out;
}

std::vector<SettingsElement> preview_tab(const Settings& s) {
    std::vector<SettingsElement> out = tab_start("Preview Settings", "Change the preview control scheme:");
    // Any value other than Blender selects index 0, the Maya entry.
    out.push_back(pick_list(s, {"Autodesk Maya", "Blender"},
                            std::size_t{s.preview_controls == PreviewControls::Blender ? 1u : 0u},
                            on_select_preview_controls));
    start_section(out, "Choose whether or not to open preview in a separate window:");
    out.push_back(setting_checkbox("Separate window", s, s.preview_window, on_toggle_preview_window));
    start_section(out, "Choose whether or not to show the preview controls overlay:");
    out.push_back(setting_checkbox("Show controls overlay", s, s.preview_overlay, on_toggle_preview_overlay));
    start_section(out, "Set the preview far clip distance (May impact performance):");
    // Clamped for display only: the stored far_clip is not changed until the slider sends a value.
    const std::uint32_t shown = std::clamp(s.far_clip, kFarClipMin, kFarClipMax);
    SettingsElement slider;
    slider.kind = SettingsElementKind::Slider;
    slider.width = 400.0f;
    slider.height = 22.0f;
    slider.minimum = kFarClipMin;
    slider.maximum = kFarClipMax;
    slider.step = kFarClipStep;
    slider.value = shown;
    // Each slide produces a full Save record with the new distance, built from the copy of s
    // captured here.
    slider.on_slide = [s](std::uint32_t value) { return on_far_clip_changed(s, value); };
    SettingsElement label;
    label.kind = SettingsElementKind::ValueLabel;
    // The label shows the same clamped number as the slider.
    label.text = std::to_string(shown);
    label.width = 100.0f;
    label.color = palette::text_grey;
    std::vector<SettingsElement> items;
    items.push_back(std::move(slider));
    items.push_back(std::move(label));
    out.push_back(row(std::move(items), 8.0f, false));
    return out;
}

std::vector<SettingsElement> advanced_tab(const Settings& s) {
    std::vector<SettingsElement> out = tab_start("Advanced Settings", "Choose whether or not to treat all assets as raw files:");
    out.push_back(setting_checkbox("Treat all assets as raw files", s, (s.load_settings & LoadSettings::ForceRawFiles) != 0,
                                   on_toggle_force_raw_files, true, "Disables conversion of all supported asset types"));
    start_section(out, "Troubleshooting options:");
    std::vector<SettingsElement> items;
    // The reset message is built with the page and replaces the whole record with
    // default_settings().
    items.push_back(button("Reset Settings", save(default_settings())));
    items.push_back(button("Open Config Folder", settings_message(SettingsMessage::OpenConfigFolder{})));
    out.push_back(row(std::move(items), 8.0f, true));
    return out;
}

// Sets the order of the tab strip. settings_view writes the entries into page.tabs by index, so
// page.tabs needs room for all six.
constexpr std::array<std::pair<SettingsTab, const char*>, 6> kTabs{{
    {SettingsTab::General, "General"},
    {SettingsTab::Models, "Models"},
    {SettingsTab::Images, "Images"},
    {SettingsTab::Animations, "Animations"},
    {SettingsTab::Preview, "Preview"},
    {SettingsTab::Advanced, "Advanced"},
}};

}  // namespace

// Each public toggle handler matches ToggleHandler. It flips one bit or flag in a copy of s, and
// checked is the new state.
Message on_toggle_load_models(const Settings& s, bool checked) {
    return toggle_bit(s, &Settings::load_settings, LoadSettings::LoadModels, checked);
}
Message on_toggle_load_images(const Settings& s, bool checked) {
    return toggle_bit(s, &Settings::load_settings, LoadSettings::LoadImages, checked);
}
Message on_toggle_load_materials(const Settings& s, bool checked) {
    return toggle_bit(s, &Settings::load_settings, LoadSettings::LoadMaterials, checked);
}
Message on_toggle_load_animations(const Settings& s, bool checked) {
    return toggle_bit(s, &Settings::load_settings, LoadSettings::LoadAnimations, checked);
}
Message on_toggle_load_raw_files(const Settings& s, bool checked) {
    return toggle_bit(s, &Settings::load_settings, LoadSettings::LoadRawFiles, checked);
}
Message on_toggle_force_raw_files(const Settings& s, bool checked) {
    return toggle_bit(s, &Settings::load_settings, LoadSettings::ForceRawFiles, checked);
}
Message on_toggle_model_obj(const Settings& s, bool checked) {
    return toggle_bit(s, &Settings::model_settings, ModelSettings::Obj, checked);
}
Message on_toggle_model_smd(const Settings& s, bool checked) {
    return toggle_bit(s, &Settings::model_settings, ModelSettings::Smd, checked);
}
Message on_toggle_model_xnalara(const Settings& s, bool checked) {
    return toggle_bit(s, &Settings::model_settings, ModelSettings::XnaLara, checked);
}
Message on_toggle_model_xmodel(const Settings& s, bool checked) {
    return toggle_bit(s, &Settings::model_settings, ModelSettings::XModel, checked);
}
Message on_toggle_model_zent(const Settings& s, bool checked) {
    return toggle_bit(s, &Settings::model_settings, ModelSettings::Zent, checked);
}
Message on_toggle_model_maya(const Settings& s, bool checked) {
    return toggle_bit(s, &Settings::model_settings, ModelSettings::MayaAscii, checked);
}
Message on_toggle_model_fbx(const Settings& s, bool checked) {
    return toggle_bit(s, &Settings::model_settings, ModelSettings::Fbx, checked);
}
Message on_toggle_anim_zent(const Settings& s, bool checked) {
    return toggle_bit(s, &Settings::anim_settings, AnimSettings::Zent, checked);
}
Message on_toggle_anim_bake(const Settings& s, bool checked) { return toggle_flag(s, &Settings::anim_bake, checked); }
Message on_toggle_auto_scale(const Settings& s, bool checked) { return toggle_flag(s, &Settings::auto_scale, checked); }
Message on_toggle_preview_window(const Settings& s, bool checked) {
    return toggle_flag(s, &Settings::preview_window, checked);
}
Message on_toggle_preview_overlay(const Settings& s, bool checked) {
    return toggle_flag(s, &Settings::preview_overlay, checked);
}

Message on_toggle_custom_scale(const Settings& s, bool checked) {
    Settings copy = clone_settings(s);
    // Turning custom scale on always starts it at 1.0, discarding any earlier value. Turning it
    // off clears it to nullopt, which also disables the field and Apply in general_tab.
    copy.custom_scale = checked ? std::optional(1.0f) : std::nullopt;
    return save(std::move(copy));
}

Message on_far_clip_changed(const Settings& s, std::uint32_t value) {
    Settings copy = clone_settings(s);
    // Stored as sent, with no clamp here.
    copy.far_clip = value;
    return save(std::move(copy));
}

Message on_select_material_folder(const Settings& s, std::string_view option) {
    Settings copy = clone_settings(s);
    // Matches the exact option labels; any unrecognised string falls back to Skip.
    copy.model_material_processing = option == "In Models Folder"      ? ModelMaterialProcessing::InModelFolder
                                     : option == "In Materials Folder" ? ModelMaterialProcessing::InMaterialFolder
                                                                       : ModelMaterialProcessing::Skip;
    return save(std::move(copy));
}

Message on_select_image_file_type(const Settings& s, std::string_view option) {
    Settings copy = clone_settings(s);
    // DDS and any unrecognised label give Dds, so no option here selects Pvr.
    copy.image_file_type = option == "PNG"    ? ImageFileType::Png
                           : option == "TIFF" ? ImageFileType::Tiff
                           : option == "TGA"  ? ImageFileType::Tga
                                              : ImageFileType::Dds;
    return save(std::move(copy));
}

Message on_select_preview_controls(const Settings& s, std::string_view option) {
    Settings copy = clone_settings(s);
    // Anything but the exact label Blender gives Maya.
    copy.preview_controls = option == "Blender" ? PreviewControls::Blender : PreviewControls::Maya;
    return save(std::move(copy));
}

Message on_custom_scale_input(std::string text) {
    // Sends the raw typed text unparsed; ApplyCustomScale is the separate message that acts on it.
    return settings_message(SettingsMessage::CustomScaleInput{std::move(text)});
}

// Swallows edits to the read-only directory field.
Message ignore_text_input(std::string) { return Message::Noop{}; }

// Prefers the in-progress text, then the formatted stored value, then the literal 1.0 when there
// is no custom scale.
std::string custom_scale_field_text(const std::optional<std::string>& typed, std::optional<float> custom_scale) {
    if (typed) return *typed;
    if (custom_scale) return custom_scale_text(*custom_scale);
    return "1.0";
}

SettingsPage settings_view(SettingsTab tab, const std::optional<std::string>& custom_scale_text,
                           const Settings& settings, const std::filesystem::path& default_export) {
    SettingsPage page;
    page.selected_tab = tab;
    for (std::size_t i = 0; i < kTabs.size(); ++i) {
        const auto [which, label] = kTabs[i];
        // Each tab entry carries its own select message and is flagged selected when it matches
        // tab.
        page.tabs[i] = {which, label, which == tab, settings_message(SettingsMessage::SelectSettingsTab{which})};
    }
    // Only the active tab's elements are built.
    switch (tab) {
    case SettingsTab::General: page.elements = general_tab(custom_scale_text, settings, default_export); break;
    case SettingsTab::Models: page.elements = models_tab(settings); break;
    case SettingsTab::Images: page.elements = images_tab(settings); break;
    case SettingsTab::Animations: page.elements = animations_tab(settings); break;
    case SettingsTab::Preview: page.elements = preview_tab(settings); break;
    case SettingsTab::Advanced: page.elements = advanced_tab(settings); break;
    }
    return page;
}

SettingsPage settings_view(const AppState& state) {
    // Reads the tab, typed scale text and settings from app state, and calls
    // default_export_directory on every build.
    return settings_view(state.main_window.selected_settings_tab, state.main_window.custom_scale_text, state.app.settings,
                         default_export_directory());
}

}  // namespace mirrel::app
