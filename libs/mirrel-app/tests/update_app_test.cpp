/*
 * Drives update_app through the test Harness to check how the app handles loading and reloading
 * files, exporting with progress and cancel, preview requests, clipboard copies, window titles and
 * the hand-off from splash to main window. Jobs run on the ScriptedManager, which records each
 * call and posts its result on the controller channel. Each test fetches those results with
 * posted() or settle() and feeds them back with send(), so the test decides when a job's result
 * lands. Busy flags such as loading and exporting are set directly on the App to reach the refusal
 * paths.
 */
#include "update_support.hpp"

#include "mirrel/app/settings_file.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace mirrel::app {
namespace {

using gui_test::commands_of;
using gui_test::Harness;
using gui_test::holds;
using Paths = std::vector<std::filesystem::path>;

// Wraps a header message in the MainWindow and Header layers that update_app expects, so toggling
// settings takes one call.
Message header_message(HeaderMessage m) { return Message::MainWindow{MainWindowMessage::Header{std::move(m)}}; }

TEST(UpdateApp, LoadRunsAsJobAndItsResultSetsRowWindowAndLastFiles) {
    // In the first case 30 rows end the visible window at row 30. In the second, 1000 rows cap it
    // at row 50.
    for (const auto& [rows, end_row] : {std::pair<std::uint64_t, std::uint64_t>{30, 30}, {1000, 50}}) {
        Harness h;
        h.manager->rows_after_load = rows;
        // The selection made before the load is cleared as soon as LoadFiles is handled, before
        // the job's result arrives.
        h.app().selection = {3};
        h.send(Message::LoadFiles{{"/games/doom/base/gameresources.index"}});
        EXPECT_TRUE(h.app().loading);
        EXPECT_TRUE(h.app().selection.empty());

        // The load runs as a job, and its LoadResult takes effect only once the test sends it
        // back.
        auto result = h.posted();
        ASSERT_TRUE(result && holds<Message::LoadResult>(*result));
        h.send(std::move(*result));
        EXPECT_FALSE(h.app().loading);
        EXPECT_EQ(h.app().first_row, 0u);
        EXPECT_EQ(h.app().end_row, end_row);
        // The (empty) search text is applied again: the filter is cleared.
        ASSERT_EQ(h.manager->searches.size(), 1u);
        EXPECT_FALSE(h.manager->searches[0].has_value());
        ASSERT_TRUE(h.app().settings.last_files);
        EXPECT_EQ(*h.app().settings.last_files, std::vector<std::string>{"/games/doom/base/gameresources.index"});
        // The settings, now holding last_files, were written to the private config folder set up
        // by the harness, and reading them back must give equal Settings.
        const auto file = settings_file_path(config_directory(), h.app().name);
        ASSERT_TRUE(std::filesystem::exists(file));
        EXPECT_EQ(read_settings_file(config_directory(), h.app().name), h.app().settings);
    }
}

TEST(UpdateApp, LoadIsRefusedWhileLoadingOrExporting) {
    Harness h;
    // The second LoadFiles arrives while the first is still loading, so last_load stays a.index
    // and the manager records a single load.
    h.send(Message::LoadFiles{{"a.index"}});
    h.send(Message::LoadFiles{{"b.index"}});
    EXPECT_EQ(h.app().last_load, Paths{"a.index"});
    // Lets the first job finish and its result clear loading before the exporting case is tried.
    h.settle();
    EXPECT_EQ(h.manager->loads.size(), 1u);

    // With exporting set, both LoadFiles and LoadGame are refused: loading stays false and
    // last_load keeps a.index.
    h.app().exporting = true;
    h.send(Message::LoadFiles{{"c.index"}});
    h.send(Message::LoadGame{});
    EXPECT_FALSE(h.app().loading);
    EXPECT_EQ(h.app().last_load, Paths{"a.index"});
}

// The manager's error string becomes one message box titled with the capitalised app name.
// last_load and last_files are cleared, so neither a reload nor LoadLastFiles repeats the failed
// files.
TEST(UpdateApp, FailedLoadShowsItsErrorAndForgetsTheLastLoad) {
    Harness h;
    h.manager->load_error = "Failed to load resource file!";
    h.send(Message::LoadFiles{{"a.index"}});
    auto result = h.posted();
    ASSERT_TRUE(result);
    const auto commands = h.send(std::move(*result));
    const auto boxes = commands_of<Command::ShowMessageBox>(commands);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Failed to load resource file!");
    EXPECT_EQ(boxes[0].title, "Kestrune");
    EXPECT_FALSE(h.app().last_load);
    EXPECT_FALSE(h.app().loading);
    EXPECT_FALSE(h.app().settings.last_files);
}

// With jobs_throw, the manager throws a runtime_error from load, a plain int from export and
// bad_alloc from preview. Each job still posts its usual result message, and handling it clears
// the busy flag.
TEST(UpdateApp, JobsThatThrowStillReportAndClearTheBusyFlags) {
    Harness h(4);
    h.manager->jobs_throw = true;
    h.send(Message::LoadFiles{{"a.index"}});
    auto load = h.posted();
    ASSERT_TRUE(load && holds<Message::LoadResult>(*load));
    const auto boxes = commands_of<Command::ShowMessageBox>(h.send(std::move(*load)));
    ASSERT_EQ(boxes.size(), 1u);
    // The message of the runtime_error becomes the text of the box.
    EXPECT_EQ(boxes[0].text, "disk on fire");
    EXPECT_FALSE(h.app().loading);

    h.send(Message::ExportAll{});
    auto finished = h.posted();
    ASSERT_TRUE(finished && holds<Message::ExportProgress>(*finished));
    // The export that threw an int still posts a finished ExportProgress, and handling it clears
    // exporting.
    EXPECT_TRUE(std::get<Message::ExportProgress>(finished->value).finished);
    h.send(std::move(*finished));
    EXPECT_FALSE(h.app().exporting);

    // The preview panel is opened first so the failed result has a panel to mark, and the thrown
    // bad_alloc ends as a failed preview there.
    h.send(Message::MainWindow{MainWindowMessage::Body{AssetListMessage::ShowPreviewPanel{}}});
    h.app().selection = {2};
    h.send(Message::PreviewSelected{});
    auto preview = h.posted();
    ASSERT_TRUE(preview && holds<Message::PreviewResult>(*preview));
    h.send(std::move(*preview));
    EXPECT_FALSE(h.app().preview_request);
    EXPECT_TRUE(h.state.preview_panel.preview->failed);
}

// Preview data only survives a move. A copied PreviewResult keeps request id 9 but holds
// NotPreviewable, while the moved message still carries the RawBytes.
TEST(UpdateApp, CopiedPreviewResultsCarryNoData) {
    Message result = Message::PreviewResult{MovedPreviewData{PreviewData{PreviewData::RawBytes{"a", {1, 2}}}}, 9};
    const Message copy = result;
    const auto& copied = std::get<Message::PreviewResult>(copy.value);
    EXPECT_EQ(copied.request_id, 9u);
    EXPECT_TRUE(std::holds_alternative<PreviewData::NotPreviewable>(copied.data.data.value));
    const Message moved = std::move(result);
    EXPECT_TRUE(std::holds_alternative<PreviewData::RawBytes>(
        std::get<Message::PreviewResult>(moved.value).data.data.value));
}

// last_files names one existing file and one missing file. A single missing path is enough to show
// the box, clear last_files and start no load.
TEST(UpdateApp, LoadLastFilesReportsAMissingFileAndLoadsNothing) {
    const auto folder = std::filesystem::temp_directory_path() / "kestrune-last-files";
    std::filesystem::create_directories(folder);
    const auto present = folder / "gameresources.index";
    // Writes one byte so the path exists; the scripted manager never reads the content.
    std::ofstream(present) << "x";
    const auto missing = folder / "missing.index";

    Harness h;
    h.app().settings.last_files = std::vector<std::string>{present.string(), missing.string()};
    const auto commands = h.send(Message::LoadLastFiles{});
    const auto boxes = commands_of<Command::ShowMessageBox>(commands);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "The last loaded file was missing. Please select a new game file to load.");
    EXPECT_FALSE(h.app().settings.last_files);
    EXPECT_FALSE(h.app().loading);

    // The same existing path given twice is accepted and loaded as listed, duplicate included.
    h.app().settings.last_files = std::vector<std::string>{present.string(), present.string()};
    h.send(Message::LoadLastFiles{});
    EXPECT_TRUE(h.app().loading);
    EXPECT_EQ(h.app().last_load, (Paths{present, present}));
}

// Each FileDropped is collected into dropped_files, but only one DroppedFiles message is posted
// for the whole burst. Handling it loads gameresources.index, which comes after notes.txt and
// upper.INDEX and before patch.index.
TEST(UpdateApp, DropOfSeveralFilesLoadsTheFirstMatchingOneOnce) {
    Harness h;
    for (const char* name : {"notes.txt", "upper.INDEX", "gameresources.index", "patch.index"}) {
        h.send(Message::Event{h.state.main_window_id, WindowEvent::FileDropped{name}});
    }
    EXPECT_EQ(h.app().dropped_files.size(), 4u);
    auto dropped = h.posted();
    ASSERT_TRUE(dropped && holds<Message::DroppedFiles>(*dropped));
    EXPECT_FALSE(h.receiver.try_receive()) << "one DroppedFiles per drop";

    h.send(std::move(*dropped));
    EXPECT_TRUE(h.app().dropped_files.empty());
    EXPECT_TRUE(h.app().loading);
    EXPECT_EQ(h.app().last_load, Paths{"gameresources.index"});

    // While a load runs, drops are ignored.
    h.send(Message::Event{h.state.main_window_id, WindowEvent::FileDropped{"other.index"}});
    // A drop made during the load is not even collected.
    EXPECT_TRUE(h.app().dropped_files.empty());
}

// The selection {7, 2, 5} reaches prepare_export sorted as {2, 5, 7}.
TEST(UpdateApp, ExportsSelectedOrAllRowsAndIsRefusedWhileBusy) {
    Harness h(10);
    h.app().selection = {7, 2, 5};
    h.send(Message::ExportSelected{});
    EXPECT_TRUE(h.app().exporting);
    ASSERT_EQ(h.manager->exports.size(), 1u);
    EXPECT_EQ(h.manager->exports[0], (std::vector<std::uint64_t>{2, 5, 7}));

    // Both ExportAll and ExportAsset are refused while the first export is still running.
    h.send(Message::ExportAll{});
    h.send(Message::ExportAsset{1});
    EXPECT_EQ(h.manager->exports.size(), 1u) << "refused while exporting";

    auto finished = h.posted();
    ASSERT_TRUE(finished);
    h.send(std::move(*finished));
    EXPECT_FALSE(h.app().exporting);

    h.app().loading = true;
    h.send(Message::ExportAll{});
    EXPECT_EQ(h.manager->exports.size(), 1u) << "refused while loading";
    h.app().loading = false;

    // With zero rows, ExportAll still calls prepare_export, just with an empty list.
    h.manager->rows = 0;
    h.send(Message::ExportAll{});
    ASSERT_EQ(h.manager->exports.size(), 2u);
    EXPECT_TRUE(h.manager->exports[1].empty()) << "an empty list still exports";
}

// The second CancelExport, sent while already cancelling, does not call request_export_cancel
// again.
TEST(UpdateApp, CancelIsRequestedOnceAndClearedByTheNextExport) {
    Harness h(3);
    h.send(Message::ExportAll{});
    h.send(Message::CancelExport{});
    h.send(Message::CancelExport{});
    EXPECT_TRUE(h.app().cancelling);
    EXPECT_EQ(h.manager->cancels, 1);

    // Progress over 100 is clamped, so 150 is stored as 100. A lower later value such as 40 is
    // taken as given, so progress can go down.
    h.send(Message::ExportProgress{150, false});
    EXPECT_EQ(h.app().progress, 100u);
    h.send(Message::ExportProgress{40, false});
    EXPECT_EQ(h.app().progress, 40u);

    // exporting is cleared by hand, not by a finished message. The next export still resets
    // cancelling and sets progress back to 0.
    h.app().exporting = false;
    h.send(Message::ExportAll{});
    EXPECT_TRUE(h.app().exporting);
    EXPECT_FALSE(h.app().cancelling);
    EXPECT_EQ(h.app().progress, 0u);
}

// A pending reload waits while an export runs and while the settings page is open. The export
// finishing alone does not start it; closing the page does.
TEST(UpdateApp, PendingReloadWaitsForTheExportAndTheSettingsPage) {
    Harness h;
    h.app().exporting = true;
    h.app().last_load = Paths{"a.index"};
    h.app().reload_pending = true;
    h.send(header_message(HeaderMessage::ToggleSettings{}));
    ASSERT_TRUE(h.state.main_window.settings_open);

    // The finished progress is sent directly here, not posted by the manager.
    h.send(Message::ExportProgress{100, true});
    EXPECT_FALSE(h.app().exporting);
    EXPECT_FALSE(h.app().loading) << "the settings page is still open";

    h.send(header_message(HeaderMessage::ToggleSettings{}));  // closing the page asks for the reload
    EXPECT_TRUE(h.app().loading);
    EXPECT_FALSE(h.app().reload_pending);
    EXPECT_EQ(h.app().last_load, Paths{"a.index"});
}

TEST(UpdateApp, PendingReloadRunsAfterASuccessfulLoadAndRepeatsALoadOfTheGame) {
    Harness h;
    h.app().reload_pending = true;
    h.app().last_load = Paths{"a.index"};
    // A successful result for b.index stores b.index in last_files. The pending reload then
    // repeats last_load, which is a.index, not the files just loaded.
    h.send(Message::LoadResult{std::nullopt, Paths{"b.index"}});
    EXPECT_TRUE(h.app().loading) << "nothing else runs and the page is closed: the reload starts";
    EXPECT_FALSE(h.app().reload_pending);
    EXPECT_EQ(h.app().last_load, Paths{"a.index"});
    ASSERT_TRUE(h.app().settings.last_files);
    EXPECT_EQ(*h.app().settings.last_files, std::vector<std::string>{"b.index"});
    h.settle();
    EXPECT_EQ(h.manager->loads, std::vector<Paths>{Paths{"a.index"}});

    // Not while an export runs, and never after a failed load (it forgets what to repeat).
    h.app().reload_pending = true;
    h.app().exporting = true;
    h.send(Message::LoadResult{std::nullopt, Paths{"b.index"}});
    EXPECT_FALSE(h.app().loading);
    EXPECT_TRUE(h.app().reload_pending);
    h.app().exporting = false;
    h.send(Message::LoadResult{std::string("Failed to load resource file!"), Paths{"b.index"}});
    EXPECT_FALSE(h.app().loading);
    EXPECT_FALSE(h.app().last_load);
    h.send(Message::ReloadPending{});
    EXPECT_FALSE(h.app().loading) << "nothing to repeat";
    EXPECT_FALSE(h.app().reload_pending);

    // A load of the running game is repeated as one.
    h.send(Message::LoadGame{});
    EXPECT_EQ(h.app().last_load, Paths{});
    h.settle();
    h.app().reload_pending = true;
    h.send(Message::ReloadPending{});
    EXPECT_TRUE(h.app().loading);
    EXPECT_EQ(h.app().last_load, Paths{});
    h.settle();
    EXPECT_EQ(h.manager->loads.size(), 1u) << "load_game, not load_files";
}

// While a preview job runs, each new PreviewSelected replaces the recorded request. Ids count from
// 0, so the fifth request, for row 5, has id 4.
TEST(UpdateApp, PreviewRequestsMadeWhileAJobRunsMergeIntoTheNewest) {
    Harness h(10);
    for (std::uint64_t row = 1; row <= 5; ++row) {
        h.app().selection = {row};
        h.send(Message::PreviewSelected{});
    }
    ASSERT_TRUE(h.app().preview_request);
    EXPECT_EQ(h.app().preview_request->row, 5u);
    EXPECT_EQ(h.app().preview_request->request_id, 4u);

    auto first = h.posted();
    ASSERT_TRUE(first);
    // The first job answers request 0, which no longer matches the recorded id 4. Its result only
    // starts the job for request 4.
    h.send(std::move(*first));  // stale: starts the job of the newest request
    EXPECT_TRUE(h.app().preview_request);
    auto second = h.posted();
    ASSERT_TRUE(second);
    h.send(std::move(*second));
    EXPECT_FALSE(h.app().preview_request);
    EXPECT_EQ(h.manager->previews, (std::vector<std::uint64_t>{0, 4}));
    // Each job reads the key its row had when the request was made.
    EXPECT_EQ(h.manager->preview_keys, (std::vector<std::optional<AssetId>>{1001, 1005}));

    // A row that no longer exists is asked for without a key (the job answers "not previewable").
    h.app().selection = {99};
    // Row 99 is beyond the 10 rows, so prepare_preview returns no key.
    h.send(Message::PreviewSelected{});
    ASSERT_TRUE(h.app().preview_request);
    EXPECT_EQ(h.app().preview_request->key, std::nullopt);
    h.send(std::move(*h.posted()));
    EXPECT_EQ(h.manager->preview_keys.back(), std::nullopt);

    // A result with no request recorded is dropped; an empty list starts no preview.
    h.send(Message::PreviewResult{{}, 7});
    h.manager->rows = 0;
    h.send(Message::PreviewSelected{});
    EXPECT_FALSE(h.app().preview_request);
}

TEST(UpdateApp, CopyColumnWritesOneCellUnlessLoading) {
    Harness h(5);
    // Column 0 of row 3 is the name "asset_3". Column 9 lies past the four columns and writes
    // nothing, and while loading no copy is made.
    auto clip = commands_of<Command::WriteClipboard>(h.send(Message::CopyColumn{3, 0}));
    ASSERT_EQ(clip.size(), 1u);
    EXPECT_EQ(clip[0].text, "asset_3");
    EXPECT_TRUE(commands_of<Command::WriteClipboard>(h.send(Message::CopyColumn{3, 9})).empty());
    h.app().loading = true;
    EXPECT_TRUE(commands_of<Command::WriteClipboard>(h.send(Message::CopyColumn{3, 0})).empty());
}

TEST(UpdateApp, WindowTitles) {
    Harness h;
    h.app().name = "kestrune";
    // Both windows are titled with the capitalised name, then "v", then the version. An unknown
    // window id gives an empty title.
    EXPECT_EQ(window_title(h.state, h.state.main_window_id), "Kestrune v2.3.9");
    EXPECT_EQ(window_title(h.state, h.state.splash.window_id), "Kestrune v2.3.9");
    EXPECT_EQ(window_title(h.state, 999999), "");

    // The preview window has its own title only while it is open; after PreviewWindowClosed its id
    // has no title.
    const auto opened = commands_of<Command::OpenWindow>(h.send(Message::OpenPreviewWindow{}));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].kind, WindowKind::Preview);
    EXPECT_EQ(window_title(h.state, opened[0].window), "Kestrune | Asset Preview");
    h.send(Message::PreviewWindowClosed{});
    EXPECT_EQ(window_title(h.state, opened[0].window), "");
}

TEST(UpdateApp, SplashFinishingShowsTheMainWindowOnce) {
    Harness h;
    // boot_task opens the main window first and the splash second.
    const auto boot = commands_of<Command::OpenWindow>(boot_task(h.state));
    ASSERT_EQ(boot.size(), 2u);
    EXPECT_EQ(boot[0].window, h.state.main_window_id);
    EXPECT_EQ(boot[0].kind, WindowKind::Main);
    EXPECT_EQ(boot[1].window, h.state.splash.window_id);

    // Finishing the splash closes it and shows the main window. splash.pending is cleared, so a
    // second Finished produces no commands.
    const auto finished = h.send(Message::Splash{SplashMessage::Finished{}});
    ASSERT_EQ(commands_of<Command::CloseWindow>(finished).size(), 1u);
    EXPECT_EQ(commands_of<Command::CloseWindow>(finished)[0].window, h.state.splash.window_id);
    ASSERT_EQ(commands_of<Command::ShowWindow>(finished).size(), 1u);
    EXPECT_EQ(commands_of<Command::ShowWindow>(finished)[0].window, h.state.main_window_id);
    EXPECT_FALSE(h.state.splash.pending);

    EXPECT_TRUE(h.send(Message::Splash{SplashMessage::Finished{}}).empty());
    // Once the splash has finished, its closing no longer ends the program.
    EXPECT_TRUE(h.send(Message::Event{h.state.splash.window_id, WindowEvent::Closed{}}).empty());
    // Closing the main window produces one Exit command.
    EXPECT_EQ(commands_of<Command::Exit>(h.send(Message::Event{h.state.main_window_id, WindowEvent::Closed{}})).size(), 1u);
}

TEST(UpdateApp, ClosingTheSplashBeforeItFinishesEndsTheProgram) {
    Harness h;
    // Before Finished arrives, closing the splash window ends the program.
    EXPECT_EQ(commands_of<Command::Exit>(h.send(Message::Event{h.state.splash.window_id, WindowEvent::Closed{}})).size(),
              1u);
}

}  // namespace
}  // namespace mirrel::app
