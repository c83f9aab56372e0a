/*
 * Tests the settings page in three parts: the handlers that turn a click, pick or slide into a
 * Save message carrying a whole new Settings record; settings_view, which lays out each tab as a
 * flat list of SettingsElement values whose rows nest children; and, through the gui_test Harness,
 * how sent messages change app state and the settings file. Most tests call a handler with a
 * record and unwrap the Save with saved(). The view tests reach elements by position or find
 * checkboxes by label with box(), so adding or moving an element shifts the indexes they rely on.
 * random_settings feeds the property test with varied records from a fixed seed.
 */
#include "mirrel/app/settings_file.hpp"
#include "mirrel/app/settings_page.hpp"
#include "mirrel/app/style.hpp"
#include "update_support.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>

namespace mirrel::app {
namespace {

using gui_test::commands_of;
using gui_test::Harness;
using texture::ImageFileType;
using Element = SettingsElementKind;

// The record a Save message carries; fails the test for any other message.
Settings saved(const Message& message) {
    // Unwraps the three nested variants in turn; each step yields null when its variant holds
    // another alternative, and that null carries through the later steps.
    const auto* window = std::get_if<Message::MainWindow>(&message.value);
    const auto* settings = window ? std::get_if<MainWindowMessage::Settings>(&window->message.value) : nullptr;
    const auto* save = settings ? std::get_if<SettingsMessage::Save>(&settings->message.value) : nullptr;
    // EXPECT rather than ASSERT lets the function still return a value; on a mismatch it returns a
    // default record so the caller can go on comparing.
    EXPECT_TRUE(save) << "not a Save message";
    return save ? save->settings : Settings{};
}

// Fills the record's fields from the generator, so property tests see arbitrary bit masks, numeric
// fields outside any UI range, and both present and absent optionals; one seed always gives the
// same sequence of records.
Settings random_settings(std::mt19937& rng) {
    // pick(n) yields a value in 0..n-1 from the remainder, e.g. pick(3) on a draw of 7 gives 1.
    const auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
    Settings s;
    s.version = rng();
    s.load_settings = rng();
    s.model_settings = rng();
    // Enums are cast from small random integers, so the record may hold any of their first few
    // underlying values.
    s.model_material_processing = static_cast<ModelMaterialProcessing>(pick(3));
    s.anim_settings = rng();
    s.audio_settings = rng();
    s.image_file_type = static_cast<ImageFileType>(pick(5));
    s.image_normal_map_processing = static_cast<ImageNormalMapProcessing>(pick(3));
    if (pick(2)) s.output_directory = "/exports/" + std::to_string(rng());
    s.preview_controls = static_cast<PreviewControls>(pick(2));
    s.preview_overlay = pick(2);
    s.auto_scale = pick(2);
    s.far_clip = rng();
    s.preview_window = pick(2);
    // A multiple of 1/64 between -500 and about 1062.48 (99999/64 - 500), so the value is exact in
    // a float and compares equal after copying.
    if (pick(2)) s.custom_scale = static_cast<float>(pick(100000)) / 64.0f - 500.0f;
    // last_files is either absent or a two-entry list.
    if (pick(2)) s.last_files = std::vector<std::string>{"/a/" + std::to_string(rng()), "/b"};
    s.volume = rng();
    s.anim_bake = pick(2);
    return s;
}

// Each handler receives the current record and the new checked state and must return a Save of
// that record with only its own bit or field changed; expect applies the intended change to a
// copy, so any other field the handler touched shows up as a mismatch.
TEST(SettingsPage, EachHandlerChangesOnlyItsOwnBitOrField) {
    using Toggle = Message (*)(const Settings&, bool);
    struct Case {
        const char* name;
        Toggle handler;
        std::function<void(Settings&, bool)> expect;
    };
    // bit builds an expectation that sets or clears one mask bit of a uint32 member through a
    // pointer to member and keeps the other bits, e.g. load_settings 0x1f with bit 0x02 cleared
    // gives 0x1d.
    const auto bit = [](std::uint32_t Settings::*field, std::uint32_t b) {
        return [field, b](Settings& s, bool on) { s.*field = on ? (s.*field | b) : (s.*field & ~b); };
    };
    // flag builds an expectation that simply assigns the checked state to a bool member.
    const auto flag = [](bool Settings::*field) { return [field](Settings& s, bool on) { s.*field = on; }; };
    // No case in this table toggles bit 0x10 of load_settings or model_settings, and anim_settings
    // has only bit 0x02 here.
    const Case cases[] = {
        {"load models", on_toggle_load_models, bit(&Settings::load_settings, 0x01)},
        {"load images", on_toggle_load_images, bit(&Settings::load_settings, 0x02)},
        {"load materials", on_toggle_load_materials, bit(&Settings::load_settings, 0x04)},
        {"load animations", on_toggle_load_animations, bit(&Settings::load_settings, 0x08)},
        {"load raw files", on_toggle_load_raw_files, bit(&Settings::load_settings, 0x20)},
        {"force raw files", on_toggle_force_raw_files, bit(&Settings::load_settings, 0x40)},
        {"obj", on_toggle_model_obj, bit(&Settings::model_settings, 0x01)},
        {"smd", on_toggle_model_smd, bit(&Settings::model_settings, 0x02)},
        {"xnalara", on_toggle_model_xnalara, bit(&Settings::model_settings, 0x04)},
        {"xmodel", on_toggle_model_xmodel, bit(&Settings::model_settings, 0x08)},
        {"zent", on_toggle_model_zent, bit(&Settings::model_settings, 0x20)},
        {"maya", on_toggle_model_maya, bit(&Settings::model_settings, 0x40)},
        {"fbx", on_toggle_model_fbx, bit(&Settings::model_settings, 0x80)},
        {"anim zent", on_toggle_anim_zent, bit(&Settings::anim_settings, 0x02)},
        {"anim bake", on_toggle_anim_bake, flag(&Settings::anim_bake)},
        {"auto scale", on_toggle_auto_scale, flag(&Settings::auto_scale)},
        {"preview window", on_toggle_preview_window, flag(&Settings::preview_window)},
        {"preview overlay", on_toggle_preview_overlay, flag(&Settings::preview_overlay)},
        {"custom scale", on_toggle_custom_scale,
         [](Settings& s, bool on) { s.custom_scale = on ? std::optional(1.0f) : std::nullopt; }},
    };
    // A fixed seed keeps failures reproducible: 200 random records, each run through the 19
    // handlers in both states.
    std::mt19937 rng(15);
    for (int round = 0; round < 200; ++round) {
        const Settings current = random_settings(rng);
        for (const Case& c : cases) {
            // Both states are tried on every record, so a handler that only sets or only clears
            // its bit fails whatever the bit held before.
            for (const bool checked : {false, true}) {
                Settings expected = current;
                c.expect(expected, checked);
                EXPECT_EQ(saved(c.handler(current, checked)), expected) << c.name << " checked " << checked;
            }
        }
        // far_clip is saved as given, including values outside the slider's range, which the view
        // clamps only for display.
        const std::uint32_t far = rng();
        Settings expected = current;
        expected.far_clip = far;
        EXPECT_EQ(saved(on_far_clip_changed(current, far)), expected);
        // Each pick-list handler gets texts from all three lists plus one unknown; the three enum
        // fields are then copied back from current, so the check is only that no other field
        // moved, whatever the handler mapped the text to.
        for (const auto* option : {"In Materials Folder", "PNG", "Blender", "nonsense"}) {
            for (const auto handler : {on_select_material_folder, on_select_image_file_type, on_select_preview_controls}) {
                Settings changed = saved(handler(current, option));
                changed.model_material_processing = current.model_material_processing;
                changed.image_file_type = current.image_file_type;
                changed.preview_controls = current.preview_controls;
                EXPECT_EQ(changed, current) << option;
            }
        }
    }
}

// Each text maps to its value in its own list; a text from another list, a different case ("png")
// or an empty string falls back to that list's first value (Skip, Dds, Maya).
TEST(SettingsPage, PickListsMapTheirTextsAndUnknownTextGivesTheFirstValue) {
    const Settings s;
    struct Case {
        const char* option;
        ModelMaterialProcessing material;
        ImageFileType image;
        PreviewControls controls;
    };
    using M = ModelMaterialProcessing;
    const Case cases[] = {
        {"Skip", M::Skip, ImageFileType::Dds, PreviewControls::Maya},
        {"In Models Folder", M::InModelFolder, ImageFileType::Dds, PreviewControls::Maya},
        {"In Materials Folder", M::InMaterialFolder, ImageFileType::Dds, PreviewControls::Maya},
        {"DDS", M::Skip, ImageFileType::Dds, PreviewControls::Maya},
        {"PNG", M::Skip, ImageFileType::Png, PreviewControls::Maya},
        {"TIFF", M::Skip, ImageFileType::Tiff, PreviewControls::Maya},
        {"TGA", M::Skip, ImageFileType::Tga, PreviewControls::Maya},
        {"Autodesk Maya", M::Skip, ImageFileType::Dds, PreviewControls::Maya},
        {"Blender", M::Skip, ImageFileType::Dds, PreviewControls::Blender},
        {"png", M::Skip, ImageFileType::Dds, PreviewControls::Maya},
        {"", M::Skip, ImageFileType::Dds, PreviewControls::Maya},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(saved(on_select_material_folder(s, c.option)).model_material_processing, c.material) << c.option;
        EXPECT_EQ(saved(on_select_image_file_type(s, c.option)).image_file_type, c.image) << c.option;
        EXPECT_EQ(saved(on_select_preview_controls(s, c.option)).preview_controls, c.controls) << c.option;
    }

    // The page offers no PVR: a stored one shows DDS and the recommended note; choosing DDS saves Dds.
    Settings pvr;
    pvr.image_file_type = ImageFileType::Pvr;
    // Index 4 on the Images tab is the pick list, after heading, gap, description and gap,
    // matching the outline in TabsListTheirElementsInOrder.
    const SettingsPage page = settings_view(SettingsTab::Images, std::nullopt, pvr, "/x");
    const SettingsElement& list = page.elements[4];
    ASSERT_EQ(list.kind, Element::PickList);
    EXPECT_EQ(list.options, (std::vector<std::string>{"DDS", "PNG", "TIFF", "TGA"}));
    EXPECT_EQ(list.selected, 0u);
    // The note follows the stored type, not the option shown: selecting DDS itself gives the "may
    // have trouble opening it" note listed below.
    EXPECT_EQ(page.elements.back().text, "(The selected image format is lossless and recommended for export)");
    EXPECT_EQ(page.elements.back().color, palette::note_green);
    EXPECT_EQ(saved(list.on_select("DDS")).image_file_type, ImageFileType::Dds);

    struct Note {
        ImageFileType type;
        std::size_t selected;
        const char* text;
        Color color;
    };
    // Each offered type selects its own index; the note's text and color follow the type, green
    // for DDS, PNG and TIFF and gold for TGA.
    const Note notes[] = {
        {ImageFileType::Dds, 0, "(The selected image format is lossless, some software may have trouble opening it)",
         palette::note_green},
        {ImageFileType::Png, 1, "(The selected image format is lossless and recommended for export)", palette::note_green},
        {ImageFileType::Tiff, 2, "(The selected image format is lossless and recommended for export)", palette::note_green},
        {ImageFileType::Tga, 3, "(The selected image format may be lossy or take up more space than necessary)",
         palette::note_gold},
    };
    for (const Note& n : notes) {
        Settings settings;
        settings.image_file_type = n.type;
        const SettingsPage images = settings_view(SettingsTab::Images, std::nullopt, settings, "/x");
        EXPECT_EQ(images.elements[4].selected, n.selected);
        EXPECT_EQ(images.elements.back().text, n.text);
        EXPECT_EQ(images.elements.back().color, n.color);
    }
}

// The record is random and also has all three optionals set, so the comparison shows that reset
// drops them rather than carrying over the current record.
TEST(SettingsPage, ResetSavesTheDefaultRecordAndForgetsFolderScaleAndLastFiles) {
    std::mt19937 rng(7);
    Settings changed = random_settings(rng);
    changed.output_directory = "/exports";
    changed.custom_scale = 2.0f;
    changed.last_files = std::vector<std::string>{"/games/doom/base/gameresources.index"};
    const SettingsPage page = settings_view(SettingsTab::Advanced, std::nullopt, changed, "/x");
    // Reset lives on the Advanced tab as the first child of the last element, a row of two
    // buttons.
    const SettingsElement& buttons = page.elements.back();
    ASSERT_EQ(buttons.kind, Element::Row);
    ASSERT_EQ(buttons.children.size(), 2u);
    EXPECT_EQ(buttons.children[0].text, "Reset Settings");
    ASSERT_TRUE(buttons.children[0].on_press);
    const Settings reset = saved(*buttons.children[0].on_press);
    EXPECT_EQ(reset, default_settings());
    // default_settings leaves all three optionals empty, so a reset forgets the folder, scale and
    // file list.
    EXPECT_FALSE(reset.output_directory || reset.custom_scale || reset.last_files);
    // 0x1f is the five low load bits; the raw-file bits 0x20 and 0x40 are clear.
    EXPECT_EQ(reset.load_settings, 0x1fu);
    EXPECT_EQ(buttons.children[1].text, "Open Config Folder");
}

// Label and slider both show the stored far clip clamped to 10000..1000000, e.g. 9999 shows 10000
// and 4294967295 shows 1000000; for each stored value, in range or not, a slide saves the slid
// value.
TEST(SettingsPage, FarClipShowsTheClampedValueAndSavesEveryValue) {
    struct Case {
        std::uint32_t stored;
        const char* label;
    };
    const Case cases[] = {{0, "10000"},          {9999, "10000"},     {10000, "10000"},        {123456, "123456"},
                          {1000000, "1000000"},  {1000001, "1000000"}, {4294967295u, "1000000"}};
    for (const Case& c : cases) {
        Settings s;
        s.far_clip = c.stored;
        const SettingsPage page = settings_view(SettingsTab::Preview, std::nullopt, s, "/x");
        const SettingsElement& row = page.elements.back();
        ASSERT_EQ(row.kind, Element::Row);
        const SettingsElement& slider = row.children.at(0);
        const SettingsElement& label = row.children.at(1);
        ASSERT_EQ(slider.kind, Element::Slider);
        EXPECT_EQ(label.text, c.label) << c.stored;
        // The slider value printed with std::to_string must equal the label, so both show the same
        // clamped number.
        EXPECT_EQ(std::to_string(slider.value), c.label);
        EXPECT_EQ(slider.minimum, 10000u);
        EXPECT_EQ(slider.maximum, 1000000u);
        EXPECT_EQ(slider.step, 10000u);
        EXPECT_EQ(saved(slider.on_slide(20000)).far_clip, 20000u);
    }
}

// A checkbox of a tab by its label.
const SettingsElement& box(const SettingsPage& page, std::string_view label) {
    // Searches top-level elements and one level of row children only, so a checkbox nested deeper
    // is not found.
    for (const auto& e : page.elements) {
        if (e.kind == Element::Checkbox && e.text == label) return e;
        for (const auto& child : e.children)
            if (child.kind == Element::Checkbox && child.text == label) return child;
    }
    // On a miss it records a failure but returns a static default element, so the caller can keep
    // reading fields without a dangling reference.
    ADD_FAILURE() << "no checkbox " << label;
    static const SettingsElement none;
    return none;
}

// With raw files forced, the four load boxes show unchecked, disabled and without a press handler
// even though their bits are stored, and Load Raw Files shows checked and disabled.
TEST(SettingsPage, TreatingAllAssetsAsRawFilesDisablesTheLoadBoxes) {
    Settings s;
    // 0x1f | ForceRawFiles is 0x5f, since the handler table puts force raw files at 0x40.
    s.load_settings = 0x1f | LoadSettings::ForceRawFiles;
    const SettingsPage forced = settings_view(SettingsTab::General, std::nullopt, s, "/x");
    for (const char* label : {"Load Models", "Load Animations", "Load Images", "Load Materials"}) {
        EXPECT_FALSE(box(forced, label).checked) << label;
        EXPECT_FALSE(box(forced, label).enabled) << label;
        EXPECT_FALSE(box(forced, label).on_press) << label;
    }
    EXPECT_TRUE(box(forced, "Load Raw Files").checked);
    EXPECT_FALSE(box(forced, "Load Raw Files").enabled);
    EXPECT_EQ(box(forced, "Load Raw Files").hint, "Loads all files that are exportable as-is");
    // Index 9 comes right after the five load boxes (heading, gap, description, gap, boxes); it
    // holds the gold note while raw is forced and a separator otherwise.
    const SettingsElement& note = forced.elements[9];
    EXPECT_EQ(note.kind, Element::Note);
    EXPECT_EQ(note.text, "(Treat all assets as raw files is enabled)");
    EXPECT_EQ(note.color, palette::note_gold);
    EXPECT_EQ(note.text_size, 0.0f);

    // Clearing the bit on the Advanced tab shows the stored bits again.
    const SettingsPage advanced = settings_view(SettingsTab::Advanced, std::nullopt, s, "/x");
    ASSERT_TRUE(box(advanced, "Treat all assets as raw files").on_press);
    // The Advanced box clears only the force bit: 0x5f becomes 0x1f.
    const Settings cleared = saved(*box(advanced, "Treat all assets as raw files").on_press);
    EXPECT_EQ(cleared.load_settings, 0x1fu);
    const SettingsPage general = settings_view(SettingsTab::General, std::nullopt, cleared, "/x");
    for (const char* label : {"Load Models", "Load Animations", "Load Images", "Load Materials"}) {
        EXPECT_TRUE(box(general, label).checked && box(general, label).enabled) << label;
    }
    EXPECT_FALSE(box(general, "Load Raw Files").checked);
    EXPECT_EQ(general.elements[9].kind, Element::Separator) << "no note";
    // A click sends the record with only that box flipped.
    EXPECT_EQ(saved(*box(general, "Load Images").on_press).load_settings, 0x1du);
    EXPECT_EQ(saved(*box(general, "Load Raw Files").on_press).load_settings, 0x3fu);
}

// The typed text "3" is passed as the view's second argument and shows in the field instead of the
// stored 2.5.
TEST(SettingsPage, AutoScaleOffDimsAndDisablesTheCustomScale) {
    Settings s;
    s.custom_scale = 2.5f;
    for (const bool auto_scale : {true, false}) {
        s.auto_scale = auto_scale;
        const SettingsPage page = settings_view(SettingsTab::General, std::string("3"), s, "/x");
        // Index 18 on the General tab is the description just before the custom-scale row.
        const SettingsElement& label = page.elements[18];
        EXPECT_EQ(label.text, "Set a custom asset scale factor:");
        EXPECT_EQ(label.color, auto_scale ? palette::text_grey : palette::text_disabled);
        const SettingsElement& row = page.elements.back();
        const SettingsElement& custom = row.children.at(0);
        EXPECT_EQ(custom.text, "Custom scale:");
        EXPECT_TRUE(custom.checked) << "kept while present";
        EXPECT_EQ(custom.enabled, auto_scale);
        const SettingsElement& field = row.children.at(1).children.at(0);
        const SettingsElement& apply = row.children.at(1).children.at(1);
        EXPECT_EQ(field.width, 120.0f);
        EXPECT_EQ(field.text, "3");
        EXPECT_EQ(field.enabled, auto_scale);
        // on_input is present only while the field is enabled, so a disabled field cannot emit
        // input.
        EXPECT_EQ(static_cast<bool>(field.on_input), auto_scale);
        EXPECT_EQ(apply.text, "Apply");
        EXPECT_EQ(apply.enabled, auto_scale);
    }
    // Without a custom scale the field and Apply are disabled even with automatic scaling on.
    s.auto_scale = true;
    // Without a stored scale, Apply has no press handler, and checking the box saves a scale of
    // 1.0.
    s.custom_scale.reset();
    const SettingsPage page = settings_view(SettingsTab::General, std::nullopt, s, "/x");
    EXPECT_FALSE(page.elements.back().children.at(1).children.at(0).enabled);
    EXPECT_FALSE(page.elements.back().children.at(1).children.at(1).on_press);
    EXPECT_EQ(saved(*box(page, "Custom scale:").on_press).custom_scale, 1.0f);
}

// custom_scale_field_text prefers typed text, even an empty one, over the stored scale; a scale
// prints with at least one decimal ("1.0", "-3.0") and very small or large values in short
// exponent form ("1e-5", "2.5e16"), and an absent scale shows as "1.0".
TEST(SettingsPage, FieldsShowTheirValues) {
    struct Case {
        std::optional<float> scale;
        std::optional<std::string> typed;
        const char* shown;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, "1.0"}, {1.0f, std::nullopt, "1.0"},   {0.00001f, std::nullopt, "1e-5"},
        {0.1f, std::nullopt, "0.1"},         {2.5e16f, std::nullopt, "2.5e16"}, {-3.0f, std::nullopt, "-3.0"},
        {2.0f, std::string("7.25"), "7.25"}, {2.0f, std::string(""), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(custom_scale_field_text(c.typed, c.scale), c.shown);

    Settings s;
    // The folder field at index 12 shows the directory passed to the view when the record has
    // none, and output_directory once it is set.
    const SettingsPage page = settings_view(SettingsTab::General, std::nullopt, s, "/opt/kestrune/exported_files");
    const SettingsElement& folder = page.elements[12].children.at(0);
    EXPECT_EQ(folder.kind, Element::TextField);
    EXPECT_EQ(folder.text, "/opt/kestrune/exported_files");
    EXPECT_EQ(folder.placeholder, "Exported files directory");
    EXPECT_EQ(folder.width, 475.0f);
    EXPECT_TRUE(folder.read_only && folder.enabled) << "focusable, active look, never edited";
    // Read-only yet enabled; its input handler returns Noop for any text.
    EXPECT_TRUE(std::holds_alternative<Message::Noop>(folder.on_input("anything").value));
    s.output_directory = "/exports/doom";
    EXPECT_EQ(settings_view(SettingsTab::General, std::nullopt, s, "/x").elements[12].children.at(0).text,
              "/exports/doom");
}

// Each element as a short code: kind, then its text.
std::string outline(const std::vector<SettingsElement>& elements) {
    std::string out;
    for (const auto& e : elements) {
        switch (e.kind) {
        case Element::Heading: out += "H:" + e.text; break;
        case Element::Description: out += "D:" + e.text; break;
        // Gap height is cast to int, e.g. 2.0 gives "G2".
        case Element::Gap: out += "G" + std::to_string(static_cast<int>(e.height)); break;
        case Element::Separator: out += "-"; break;
        case Element::Checkbox: out += "C:" + e.text + (e.hint.empty() ? "" : "?" + e.hint); break;
        case Element::Note: out += "N:" + e.text; break;
        case Element::PickList: {
            out += "P:";
            for (const auto& o : e.options) out += o + "/";
            break;
        }
        case Element::Button: out += "B:" + e.text; break;
        case Element::TextField: out += "T"; break;
        case Element::Slider: out += "S"; break;
        case Element::ValueLabel: out += "V"; break;
        case Element::Row: out += "[" + outline(e.children) + "]"; break;
        }
        out += "|";
    }
    return out;
}

// Every page lists six tabs in a fixed order with only the current one selected, and each tab's
// press message selects the tab whose enum value equals its index.
TEST(SettingsPage, TabsListTheirElementsInOrder) {
    const Settings s;
    const SettingsPage general = settings_view(SettingsTab::General, std::nullopt, s, "/x");
    const char* labels[] = {"General", "Models", "Images", "Animations", "Preview", "Advanced"};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(general.tabs[i].label, labels[i]);
        EXPECT_EQ(general.tabs[i].selected, i == 0);
        const auto* window = std::get_if<Message::MainWindow>(&general.tabs[i].on_press.value);
        ASSERT_TRUE(window);
        const auto* m = std::get_if<MainWindowMessage::Settings>(&window->message.value);
        ASSERT_TRUE(m);
        const auto* select = std::get_if<SettingsMessage::SelectSettingsTab>(&m->message.value);
        ASSERT_TRUE(select);
        EXPECT_EQ(static_cast<std::size_t>(select->tab), i);
    }
    struct Case {
        SettingsTab tab;
        std::string outline;
    };
    const Case cases[] = {
        {SettingsTab::General,
         "H:General Settings|G2|D:Choose what asset types to load and display:|G0|C:Load Models|C:Load Animations|"
         "C:Load Images|C:Load Materials|C:Load Raw Files?Loads all files that are exportable as-is|-|"
         "D:Customize the exported files directory:|G0|[T|B:Browse|B:Open|]|-|"
         "D:Choose whether or not to automatically scale assets (Recommended):|G0|C:Automatically scale assets|G2|"
         "D:Set a custom asset scale factor:|G0|[C:Custom scale:|[T|B:Apply|]|]|"},
        {SettingsTab::Models,
         "H:Model Settings|G2|D:Choose what model file types to export to:|G0|C:Zent|C:OBJ|C:Valve SMD|C:XNALara|"
         "C:CoD XModel|C:Autodesk Maya|C:FBX|-|D:Choose where to export materials with models:|G0|"
         "P:Skip/In Models Folder/In Materials Folder/|"},
        {SettingsTab::Images,
         "H:Image Settings|G2|D:Choose what image file type to export to:|G0|P:DDS/PNG/TIFF/TGA/|G2|"
         "N:(The selected image format is lossless and recommended for export)|"},
        {SettingsTab::Animations,
         "H:Animation Settings|G2|D:Choose what animation file types to export to:|G0|C:Zent|-|"
         "D:Choose whether or not to bake animations:|G0|"
         "C:Bake animations?When enabled this will disable model constraint export|"},
        {SettingsTab::Preview,
         "H:Preview Settings|G2|D:Change the preview control scheme:|G0|P:Autodesk Maya/Blender/|-|"
         "D:Choose whether or not to open preview in a separate window:|G0|C:Separate window|-|"
         "D:Choose whether or not to show the preview controls overlay:|G0|C:Show controls overlay|-|"
         "D:Set the preview far clip distance (May impact performance):|G0|[S|V|]|"},
        {SettingsTab::Advanced,
         "H:Advanced Settings|G2|D:Choose whether or not to treat all assets as raw files:|G0|"
         "C:Treat all assets as raw files?Disables conversion of all supported asset types|-|"
         "D:Troubleshooting options:|G0|[B:Reset Settings|B:Open Config Folder|]|"},
    };
    for (const Case& c : cases) {
        const SettingsPage page = settings_view(c.tab, std::nullopt, s, "/x");
        EXPECT_EQ(page.selected_tab, c.tab);
        EXPECT_EQ(outline(page.elements), c.outline);
        // On every tab the heading at index 0 is size 24 white and the first description at index
        // 2 is size 18 grey.
        EXPECT_EQ(page.elements[0].text_size, 24.0f);
        EXPECT_EQ(page.elements[0].color, palette::text_white);
        EXPECT_EQ(page.elements[2].text_size, 18.0f);
        EXPECT_EQ(page.elements[2].color, palette::text_grey);
    }
    // Model format boxes show the formats model_file_types lists, whatever other bits are set.
    Settings models;
    // 0x10 is not a format bit (model_file_types(0x10) is empty), so only OBJ and FBX show
    // checked.
    models.model_settings = 0x10 | ModelSettings::Obj | ModelSettings::Fbx;
    const SettingsPage page = settings_view(SettingsTab::Models, std::nullopt, models, "/x");
    for (const auto& [label, on] : {std::pair{"Zent", false}, {"OBJ", true}, {"Valve SMD", false}, {"FBX", true}}) {
        EXPECT_EQ(box(page, label).checked, on) << label;
        EXPECT_TRUE(box(page, label).enabled) << label;
    }
}

// Wraps a settings message in the two outer variants the app dispatches, for messages that have no
// handler function.
Message settings_message(SettingsMessage m) { return Message::MainWindow{MainWindowMessage::Settings{std::move(m)}}; }

// Typed scale text lives in main_window.custom_scale_text, apart from the saved record; saves that
// leave custom_scale alone keep it, while toggling the box, a reset or Apply clear it.
TEST(SettingsPage, TypedScaleSurvivesOtherSavesUntilTheScaleItselfChanges) {
    Harness h;
    h.send(on_toggle_custom_scale(h.app().settings, true));
    h.send(settings_message(SettingsMessage::CustomScaleInput{"3.5"}));
    // Toggling another box mid-typing keeps the text.
    h.send(on_toggle_model_obj(h.app().settings, true));
    h.send(on_far_clip_changed(h.app().settings, 20000));
    EXPECT_EQ(h.state.main_window.custom_scale_text, "3.5");
    EXPECT_EQ(settings_view(h.state).elements.back().children.at(1).children.at(0).text, "3.5");

    // Unchecking the box changes the scale: the text goes.
    h.send(on_toggle_custom_scale(h.app().settings, false));
    EXPECT_FALSE(h.state.main_window.custom_scale_text);
    EXPECT_EQ(settings_view(h.state).elements.back().children.at(1).children.at(0).text, "1.0");

    // Reset changes it too.
    h.send(on_toggle_custom_scale(h.app().settings, true));
    h.send(settings_message(SettingsMessage::CustomScaleInput{"9"}));
    const SettingsPage advanced = settings_view(SettingsTab::Advanced, std::nullopt, h.app().settings, "/x");
    // Reset is pressed through the Advanced tab's last row, as a user would press it.
    h.send(*advanced.elements.back().children.at(0).on_press);
    EXPECT_FALSE(h.state.main_window.custom_scale_text);
    EXPECT_EQ(h.app().settings, default_settings());

    struct Apply {
        const char* typed;
        std::optional<float> saved;
        const char* shown;
        bool warns;
    };
    // Apply parses the typed text: a finite float is saved and then shown formatted, while "inf",
    // a value beyond float range (1e39) or a non-number keeps the 1.0 set by the toggle and emits
    // one message box; the typed text is cleared in every case.
    const Apply applies[] = {
        {"0.1", 0.1f, "0.1", false},  {"0.00001", 0.00001f, "1e-5", false}, {"12", 12.0f, "12.0", false},
        {"inf", 1.0f, "1.0", true},   {"1e39", 1.0f, "1.0", true},          {"x", 1.0f, "1.0", true},
    };
    for (const Apply& a : applies) {
        // A fresh harness per case keeps one apply's state from leaking into the next.
        Harness one;
        one.send(on_toggle_custom_scale(one.app().settings, true));
        one.send(settings_message(SettingsMessage::CustomScaleInput{a.typed}));
        const auto commands = one.send(settings_message(SettingsMessage::ApplyCustomScale{}));
        EXPECT_EQ(one.app().settings.custom_scale, a.saved) << a.typed;
        EXPECT_FALSE(one.state.main_window.custom_scale_text) << a.typed;
        EXPECT_EQ(settings_view(one.state).elements.back().children.at(1).children.at(0).text, a.shown) << a.typed;
        EXPECT_EQ(commands_of<Command::ShowMessageBox>(commands).size(), a.warns ? 1u : 0u) << a.typed;
    }
    // Apply without typed text does nothing, not even a save.
    Harness idle;
    // Checking the box sets the scale to 1.0 but leaves no typed text, which is the state Apply is
    // then sent in.
    idle.send(on_toggle_custom_scale(idle.app().settings, true));
    EXPECT_TRUE(idle.send(settings_message(SettingsMessage::ApplyCustomScale{})).empty());
}

std::string file_text(const std::filesystem::path& path) {
    // Binary mode reads the bytes exactly as written, with no newline translation.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(SettingsPage, ASaveWritesTheFileByteExact) {
    // Five sends on the default record give the expected bytes: load_settings 95 is 0x1f plus
    // force raw 0x40, model_settings 33 is the default Zent 0x20 plus OBJ 0x01, custom_scale 1.0
    // comes from the toggle, and Tga from the pick.
    Harness h;
    h.send(on_toggle_model_obj(h.app().settings, true));
    h.send(on_toggle_custom_scale(h.app().settings, true));
    h.send(on_far_clip_changed(h.app().settings, 20000));
    h.send(on_select_image_file_type(h.app().settings, "TGA"));
    h.send(on_toggle_force_raw_files(h.app().settings, true));
    const auto file = settings_file_path(config_directory(), h.app().name);
    EXPECT_EQ(file_text(file),
              "{\"version\":1,\"load_settings\":95,\"model_settings\":33,"
              "\"model_material_processing\":\"InModelFolder\",\"anim_settings\":2,\"audio_settings\":1,"
              "\"image_file_type\":\"Tga\",\"image_normal_map_processing\":\"OpenGl\",\"output_directory\":null,"
              "\"preview_controls\":\"Maya\",\"preview_overlay\":true,\"auto_scale\":true,\"far_clip\":20000,"
              "\"preview_window\":false,\"custom_scale\":1.0,\"last_files\":null,\"volume\":30,\"anim_bake\":false}");
    // Reading the file back yields the in-memory record, so writing and reading round-trip.
    EXPECT_EQ(read_settings_file(config_directory(), h.app().name), h.app().settings);
    EXPECT_TRUE(h.app().reload_pending) << "treating every asset as raw changes the listed kinds";
}

}  // namespace
}  // namespace mirrel::app
