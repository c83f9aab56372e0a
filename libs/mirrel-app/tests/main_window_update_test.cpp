/*
 * Runs the app's update function through the gui_test Harness, which holds the app and window
 * state. Each test sends a key or a message, then checks the returned commands, filtered by type
 * with commands_of, and the state that results. Asset names follow the pattern asset_N, as the
 * clipboard text shows. The tests cover keyboard shortcuts, the exclusive header tabs with a
 * deferred reload, parsing and applying a custom scale, the asset count above which typing stops
 * searching live, the game icon, file and folder dialogs, and opening folders and links.
 */
#include "mirrel/app/icon.hpp"
#include "update_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace mirrel::app {
namespace {

using gui_test::commands_of;
using gui_test::Harness;

// Each helper wraps a part's message in the main-window message that the update function takes.
Message header(HeaderMessage m) { return Message::MainWindow{MainWindowMessage::Header{std::move(m)}}; }
Message search(SearchMessage m) { return Message::MainWindow{MainWindowMessage::Search{std::move(m)}}; }
Message settings(SettingsMessage m) { return Message::MainWindow{MainWindowMessage::Settings{std::move(m)}}; }

TEST(MainWindowUpdate, CtrlCCopiesTheSelectedNamesInRowOrder) {
    Harness h(10);
    // The selection is stored out of order; the copied text follows row order, 2, 5, 7, one name a
    // line.
    h.app().selection = {7, 2, 5};
    const auto clip = commands_of<Command::WriteClipboard>(h.key("c", Modifiers::Ctrl));
    ASSERT_EQ(clip.size(), 1u);
    EXPECT_EQ(clip[0].text, "asset_2\nasset_5\nasset_7");

    EXPECT_TRUE(commands_of<Command::WriteClipboard>(h.key("c")).empty()) << "without Ctrl";
    // Only Ctrl on its own triggers the copy; adding Shift stops it.
    EXPECT_TRUE(commands_of<Command::WriteClipboard>(h.key("C", Modifiers::Ctrl | Modifiers::Shift)).empty());
    h.app().loading = true;
    // Copying is refused while a load runs.
    EXPECT_TRUE(commands_of<Command::WriteClipboard>(h.key("c", Modifiers::Ctrl)).empty()) << "while loading";
}

TEST(MainWindowUpdate, LetterKeysExportPreviewAndFocusTheSearch) {
    Harness h(10);
    h.key("e");
    EXPECT_TRUE(h.manager->exports.empty()) << "nothing selected";
    h.app().selection = {3};
    h.key("e");
    // With a selection, each press of e starts one export.
    EXPECT_EQ(h.manager->exports.size(), 1u);

    h.key("p");  // docked preview: shown, and it previews the selection
    EXPECT_TRUE(h.state.preview_panel.preview);
    EXPECT_TRUE(h.app().preview_request);

    // Ctrl+F focuses the search input and selects its text in one task, while f alone returns no
    // commands.
    const auto focus = h.key("f", Modifiers::Ctrl);
    ASSERT_EQ(commands_of<Command::Focus>(focus).size(), 1u);
    EXPECT_EQ(commands_of<Command::Focus>(focus)[0].widget, h.state.main_window.search_input_id);
    EXPECT_EQ(commands_of<Command::SelectAll>(focus).size(), 1u);
    EXPECT_TRUE(h.key("f").empty());
}

TEST(MainWindowUpdate, HeaderTabsAreExclusiveAndClosingSettingsAsksForTheReload) {
    Harness h;
    // Sets up a pending reload with the last loaded files, so that closing settings has something
    // to reload.
    h.app().reload_pending = true;
    h.app().last_load = std::vector<std::filesystem::path>{"a.index"};
    h.send(header(HeaderMessage::ToggleSettings{}));
    h.send(header(HeaderMessage::ToggleAbout{}));  // closes settings without asking
    EXPECT_TRUE(h.state.main_window.about_open);
    EXPECT_FALSE(h.state.main_window.settings_open);
    // Switching away to About does not start the reload.
    EXPECT_FALSE(h.app().loading);

    // Opening settings in turn closes About.
    h.send(header(HeaderMessage::ToggleSettings{}));
    EXPECT_FALSE(h.state.main_window.about_open);
    h.send(header(HeaderMessage::ToggleSettings{}));
    EXPECT_TRUE(h.app().loading) << "closed by its own tab: the pending reload runs";
}

TEST(MainWindowUpdate, CustomScaleFieldKeepsEightCharactersAndApplyParsesIt) {
    struct Case {
        const char* typed;
        float saved;
        bool warns;
    };
    // A scale that is not finite is refused like text that does not parse; zero and negative
    // scales stay.
    const Case cases[] = {
        {"12.3456789", 12.34567f, false}, {"abc", 1.0f, true},   {" 1", 1.0f, true},
        {"+2.5", 2.5f, false},            {"-1e-3", -0.001f, false}, {"INF", 1.0f, true},
        {"-inf", 1.0f, true},             {"nan", 1.0f, true},   {"1e39", 1.0f, true},
        {"1e50", 1.0f, true},             {"", 1.0f, true},      {"1 ", 1.0f, true},
        {"0", 0.0f, false},               {"-2", -2.0f, false},  {"1e-50", 0.0f, false},
    };
    // The field keeps only eight characters, so "12.3456789" is applied as "12.34567". Spaces on
    // either side are not trimmed and cause a failure. "1e39" is beyond the float range and is
    // refused like INF, while "1e-50" rounds to zero and is kept. A refused value leaves the scale
    // at 1.0.
    for (const auto& c : cases) {
        Harness h;
        h.send(settings(SettingsMessage::CustomScaleInput{c.typed}));
        const auto commands = h.send(settings(SettingsMessage::ApplyCustomScale{}));
        ASSERT_TRUE(h.app().settings.custom_scale) << c.typed;
        EXPECT_FLOAT_EQ(*h.app().settings.custom_scale, c.saved) << c.typed;
        // The typed text is cleared after Apply, whether or not it parsed.
        EXPECT_FALSE(h.state.main_window.custom_scale_text) << c.typed << ": Apply empties the field";
        const auto boxes = commands_of<Command::ShowMessageBox>(commands);
        EXPECT_EQ(boxes.size(), c.warns ? 1u : 0u) << c.typed;
        if (c.warns && !boxes.empty()) {
            EXPECT_EQ(boxes[0].text, "Custom scale value must be a valid floating point number!");
        }
    }
    Harness h;
    // With nothing typed, Apply returns no commands and keeps the saved scale.
    h.app().settings.custom_scale = 3.0f;
    EXPECT_TRUE(h.send(settings(SettingsMessage::ApplyCustomScale{})).empty()) << "nothing typed";
    EXPECT_EQ(h.app().settings.custom_scale, 3.0f);
}

TEST(MainWindowUpdate, CustomScaleTextParsesToTheNearestFloat) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* text;
        float value;
    };
    // parse_custom_scale returns values beyond the float range as infinities and keeps subnormals
    // such as 1e-40; refusing infinities is left to Apply, as the previous test shows.
    const Case cases[] = {
        // Just above the midpoint between 1 and the next float: a double would land on the
        // midpoint itself and then round down to 1.
        {"1.0000000596046448", std::nextafter(1.0f, 2.0f)},
        {"1e-40", 1e-40f},
        {"1e-50", 0.0f},
        {"-1e50", -kInf},
        {"1e400", kInf},
        {"1e-400", 0.0f},
    };
    for (const Case& c : cases) {
        const auto value = parse_custom_scale(c.text);
        ASSERT_TRUE(value) << c.text;
        EXPECT_EQ(*value, c.value) << c.text;
    }
}

TEST(MainWindowUpdate, LiveSearchStopsAboveHalfAMillionAssets) {
    // 600000 assets is above the live-search limit, so typing updates only the text and issues no
    // search.
    Harness h(600000);
    h.send(search(SearchMessage::Input{"sword"}));
    EXPECT_TRUE(h.manager->searches.empty());
    EXPECT_EQ(h.state.main_window.search_text, "sword");
    h.app().first_row = 70;
    h.app().end_row = 120;
    // Submit runs the search despite the limit.
    h.send(search(SearchMessage::Submit{}));
    EXPECT_EQ(h.app().first_row, 0u) << "a search scrolls the list to the top";
    // The visible window keeps its height of 120 - 70 = 50 rows and starts again at row 0.
    EXPECT_EQ(h.app().end_row, 50u);
    ASSERT_EQ(h.manager->searches.size(), 1u);
    EXPECT_EQ(h.manager->searches[0]->words[0].word, "sword");
    h.app().selection = {4};
    // Clearing the text issues a null search even above the limit, and it drops the selection.
    h.send(search(SearchMessage::Input{""}));
    ASSERT_EQ(h.manager->searches.size(), 2u);
    EXPECT_FALSE(h.manager->searches[1]) << "an empty text clears the filter";
    EXPECT_TRUE(h.app().selection.empty());
    EXPECT_EQ(h.app().end_row, 50u);

    // At exactly 500000 assets, typing still searches live.
    Harness small(500000);
    small.send(search(SearchMessage::Input{"s"}));
    EXPECT_EQ(small.manager->searches.size(), 1u);
}

TEST(MainWindowUpdate, GameIconIsKeptWithRoundedCorners) {
    Harness h;
    // A fully opaque white RGBA icon, 32 by 32.
    RgbaImage icon{32, 32, std::vector<std::uint8_t>(32 * 32 * 4, 255)};
    h.send(header(HeaderMessage::GameIconLoaded{icon}));
    ASSERT_TRUE(h.state.main_window.game_icon_image);
    EXPECT_EQ(h.state.main_window.game_icon_image->pixels, round_image_corners(icon).pixels);
    // Byte 3 is the alpha of the top-left pixel.
    EXPECT_EQ(h.state.main_window.game_icon_image->pixels[3], 0) << "top-left corner transparent";
    // A failed icon load clears the kept image.
    h.send(header(HeaderMessage::GameIconLoaded{std::nullopt}));
    EXPECT_FALSE(h.state.main_window.game_icon_image);
}

TEST(MainWindowUpdate, DialogsCarryTheirTitlesAndTheLoadDialogWaitsWhileBusy) {
    Harness h;
    const Message open_file = Message::MainWindow{MainWindowMessage::Action{ActionButton::LoadFile}};
    const auto file = commands_of<Command::OpenFileDialog>(h.send(open_file));
    ASSERT_EQ(file.size(), 1u);
    EXPECT_EQ(file[0].title, "Kestrune | Select game files to load");
    EXPECT_EQ(file[0].filters, h.app().file_filters);

    h.app().exporting = true;
    // The load dialog does not open while an export runs, though the folder dialog below still
    // does.
    EXPECT_TRUE(h.send(open_file).empty());
    const auto folder = commands_of<Command::OpenFolderDialog>(h.send(settings(SettingsMessage::BrowseExportDirectory{})));
    ASSERT_EQ(folder.size(), 1u) << "the folder dialog opens during an export";
    EXPECT_EQ(folder[0].title, "Kestrune | Select an export directory");
    EXPECT_EQ(folder[0].start, default_export_directory());

    // The chosen folder is saved as the output directory.
    h.send(Message::ExportDirectorySelected{"/exports/doom"});
    EXPECT_EQ(h.app().settings.output_directory, "/exports/doom");
}

TEST(MainWindowUpdate, ShellOpensOnlyFoldersAndTheFixedLinks) {
    Harness h;
    const auto target = std::filesystem::temp_directory_path() / "kestrune-open-in-shell" / "nested";
    // Removing the parent first makes sure the folder is created by the command under test.
    std::filesystem::remove_all(target.parent_path());
    h.app().settings.output_directory = target.string();
    const auto opened = commands_of<Command::OpenFolder>(h.send(settings(SettingsMessage::OpenExportDirectory{})));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(std::filesystem::is_directory(target)) << "created before it is opened";
    // The command carries the canonical path of the created folder.
    EXPECT_EQ(opened[0].folder, std::filesystem::canonical(target));

    const auto donate = commands_of<Command::OpenLink>(h.send(header(HeaderMessage::OpenDonateLink{})));
    ASSERT_EQ(donate.size(), 1u);
    // Link addresses come from the app state, so the header and splash messages carry only which
    // link to open.
    EXPECT_EQ(donate[0].url, h.app().donate_link);
    const auto site = commands_of<Command::OpenLink>(h.send(Message::Splash{SplashMessage::OpenWebsite{}}));
    ASSERT_EQ(site.size(), 1u);
    EXPECT_EQ(site[0].url, h.app().website);
}

}  // namespace
}  // namespace mirrel::app
