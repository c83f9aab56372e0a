/*
 * Drives the whole application through the Windows helper: the splash at startup, the main window
 * it reveals, loads, the search input's colours, row selection and copying, export progress and
 * cancel, the header tabs and link button, dropped files, keyboard focus, and text heights. Most
 * tests skip the splash with finish_splash. They then either send messages straight to the runtime
 * or fake mouse and key input, and check both the app state and the widgets. Since each job's
 * result is queued in the event loop, a test can inspect the busy look right after sending and
 * then wait_until the job ends. Screenshots go to the output folder for inspection.
 */
#include "asset_list_view.hpp"
#include "main_window.hpp"
#include "mirrel/app/qt/app_runtime.hpp"
#include "mirrel/app/style.hpp"
#include "preview_panel.hpp"
#include "splash_window.hpp"
#include "texts.hpp"
#include "update_support.hpp"
#include "window_support.hpp"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRawFont>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

namespace mirrel::app::qt {
namespace {

// At startup the main window exists but is hidden, while the splash is visible, frameless and
// fixed at one size.
TEST(Windows, StartupOpensTheHiddenMainWindowAndTheUndecoratedSplash) {
    Windows w;
    MainWindow* main = w.runtime->main_window();
    SplashWindow* splash = w.runtime->splash_window();
    ASSERT_TRUE(main && splash);
    EXPECT_FALSE(main->isVisible());
    EXPECT_EQ(main->windowTitle(), QStringLiteral("Kestrune v2.3.9"));
    EXPECT_EQ(main->minimumSize(), QSize(980, 625));
    EXPECT_EQ(main->size(), QSize(980, 625));

    EXPECT_TRUE(splash->isVisible());
    EXPECT_EQ(splash->windowTitle(), QStringLiteral("Kestrune v2.3.9"));
    EXPECT_EQ(splash->size(), QSize(865, 570));
    EXPECT_EQ(splash->minimumSize(), QSize(865, 570));
    EXPECT_EQ(splash->maximumSize(), QSize(865, 570)) << "not resizable";
    EXPECT_TRUE(splash->windowFlags().testFlag(Qt::FramelessWindowHint));
    // The animated panel takes two thirds of the width.
    EXPECT_NEAR(splash->animation()->width(), (865 - 2) * 2 / 3.0, 2.0);
    // The wait lets the cube turn past 30 degrees before the picture is taken. Its result is not
    // checked, so a timeout does not fail the test.
    wait_until([&] { return splash_cube_angle(splash->animation()->animation_state()) > 30.0f; });
    EXPECT_TRUE(splash->grab().save(QString::fromStdString((output_dir() / "splash.png").string())));
}

// Without finish_splash the splash plays to its end. That takes at least 3072 ms, after which the
// main window shows and the runtime drops its splash pointer.
TEST(Windows, SplashAnimationRevealsTheMainWindowWhenItEnds) {
    const auto started = std::chrono::steady_clock::now();
    Windows w;
    ASSERT_TRUE(wait_until([&] { return !w.state().splash.pending; }));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(3072));
    ASSERT_TRUE(wait_until([&] { return w.main().isVisible(); }));
    EXPECT_EQ(w.runtime->splash_window(), nullptr);
    EXPECT_FALSE(w.exited);

    // Closing the main window asks the runtime to exit, which the helper records in exited.
    QCloseEvent close;
    QApplication::sendEvent(&w.main(), &close);
    EXPECT_TRUE(w.exited);
}

TEST(Windows, ClosingTheSplashEarlyEndsTheProgram) {
    // Closing the splash before its animation ends requests exit.
    Windows w;
    w.runtime->splash_window()->close();
    EXPECT_TRUE(w.exited);
}

TEST(Windows, IconFontHoldsTheListGlyphs) {
    QFont font(QStringLiteral("mirrel"));
    EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("mirrel"));
    const QRawFont raw = QRawFont::fromFont(font);
    // Each glyph must be in the font registered under the family "mirrel". On failure, the glyph
    // is printed in hex.
    for (char16_t glyph : {u'\uF1CB', u'\uF1CC', u'\uF1B2', u'\uF0F6', u'\uF1C9'}) {
        EXPECT_TRUE(raw.supportsCharacter(QChar(glyph))) << std::hex << int(glyph);
    }
}

// Before any load, the list shows body page 1, the empty text, zero assets and a disabled Export
// All.
TEST(Windows, LoadShowsTheSpinnerThenTheRowsAndCounts) {
    Windows w;
    w.finish_splash();
    AssetListView* list = w.main().asset_list();
    EXPECT_EQ(list->body_page(), 1);
    EXPECT_EQ(list->empty_text(), QStringLiteral("Load a supported game file to view and export assets."));
    EXPECT_EQ(w.main().count_text(), QStringLiteral("0 assets loaded"));
    EXPECT_FALSE(w.main().button(QStringLiteral("loadGameButton"))->isVisible());
    EXPECT_FALSE(w.main().button(QStringLiteral("exportAllButton"))->isEnabled());

    w.manager->rows_after_load = 120;
    w.send(Message::LoadFiles{{"/games/doom/base/gameresources.index"}});
    // The job's result waits in the event loop; until it is handled the list is busy.
    EXPECT_EQ(list->body_page(), 0);
    EXPECT_EQ(w.main().count_text(), QStringLiteral("Loading..."));
    EXPECT_TRUE(w.main().grab().save(QString::fromStdString((output_dir() / "main_window_loading.png").string())));
    EXPECT_TRUE(w.main().search_input()->isReadOnly());
    EXPECT_FALSE(w.main().button(QStringLiteral("loadFileButton"))->isEnabled());

    ASSERT_TRUE(wait_until([&] { return !w.state().app.loading; }));
    EXPECT_EQ(list->body_page(), 2);
    EXPECT_EQ(w.main().count_text(), QStringLiteral("120 assets loaded"));
    EXPECT_TRUE(w.main().button(QStringLiteral("exportAllButton"))->isEnabled());
    EXPECT_FALSE(w.main().button(QStringLiteral("exportSelectedButton"))->isEnabled());
    // The rows' area reported its viewport; the built window starts at the top.
    ASSERT_TRUE(w.state().preview_panel.list_viewport);
    EXPECT_EQ(w.state().app.first_row, 0u);
    EXPECT_EQ(w.state().app.end_row, 50u);

    // Scrolling the rows moves the built window and the header strip with them.
    list->rows()->verticalScrollBar()->setValue(28 * 100);
    ASSERT_TRUE(wait_until([&] { return w.state().app.first_row == 70; }));
    EXPECT_EQ(w.state().app.end_row, 120u);
}

// The brightest grey drawn inside the input (its border is blue, so only text counts).
int brightest_grey(QWidget* input) {
    // A 2 px margin is skipped on each side so the blue border is excluded. Only pure greys (equal
    // channels) count, and the brightest one's level is returned.
    const QImage image = input->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int brightest = 0;
    for (int y = 2; y < image.height() - 2; ++y) {
        for (int x = 2; x < image.width() - 2; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() == c.green() && c.green() == c.blue()) brightest = std::max(brightest, c.red());
        }
    }
    return brightest;
}

TEST(Windows, SearchPlaceholderAndValueTakeTheInputLookColours) {
    Windows w(10);
    w.finish_splash();
    QLineEdit* input = w.main().search_input();
    input->clearFocus();
    ASSERT_TRUE(input->text().isEmpty());
    // Turns a 0–1 palette channel into 0–255 with rounding, so 0.5 becomes 128.
    const auto byte = [](float v) { return static_cast<int>(std::lround(v * 255.0f)); };
    EXPECT_NEAR(brightest_grey(input), byte(palette::text_grey.r), 2) << "placeholder";

    // The typed value is drawn near white, at about 255.
    w.send(Message::MainWindow{MainWindowMessage::Search{SearchMessage::Input{"imp"}}});
    EXPECT_NEAR(brightest_grey(input), 255, 2) << "value";

    // While a load runs the input is read-only and drawn with the disabled look.
    w.manager->rows_after_load = 10;
    // The search is cleared so the placeholder shows again. The load's result is still queued at
    // the check, so the input is read-only and drawn in the disabled grey. The wait lets the load
    // finish inside the test.
    w.send(Message::MainWindow{MainWindowMessage::Search{SearchMessage::Clear{}}});
    w.send(Message::LoadFiles{{"/games/doom/base/gameresources.index"}});
    ASSERT_TRUE(input->isReadOnly());
    EXPECT_NEAR(brightest_grey(input), byte(palette::text_disabled.r), 2) << "disabled placeholder";
    ASSERT_TRUE(wait_until([&] { return !w.state().app.loading; }));
}

TEST(Windows, RowsAreSelectedWithTheMouseAndCopiedWithCtrlC) {
    Windows w(20);
    w.finish_splash();
    w.send(Message::MainWindow{MainWindowMessage::Search{SearchMessage::Submit{}}});  // lists the rows
    RowsView* rows = w.main().asset_list()->rows();
    // Submitting lists the helper's 20 rows. The test waits until the list page shows and all 20
    // are built.
    ASSERT_TRUE(wait_until([&] { return w.main().asset_list()->body_page() == 2 && w.state().app.end_row == 20; }));

    // Rows are 28 px high, so the point sits at the middle of the row, 60 px in from the left.
    const auto row_point = [](int row) { return QPoint(60, row * 28 + 14); };
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, Qt::NoModifier, row_point(3));
    EXPECT_EQ(w.state().app.selection, std::set<std::uint64_t>{3});
    // Shift extends the range from the last clicked row, so it selects 3 to 5.
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, Qt::ShiftModifier, row_point(5));
    EXPECT_EQ(w.state().app.selection, (std::set<std::uint64_t>{3, 4, 5}));
    // Ctrl toggles one row only, taking 4 out and leaving 3 and 5.
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, Qt::ControlModifier, row_point(4));
    EXPECT_EQ(w.state().app.selection, (std::set<std::uint64_t>{3, 5}));
    EXPECT_TRUE(w.main().button(QStringLiteral("exportSelectedButton"))->isEnabled());

    w.main().activateWindow();
    w.main().setFocus();
    QTest::keyClick(&w.main(), Qt::Key_C, Qt::ControlModifier);
    // The copied text holds the selected rows' names in index order, one per line.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("asset_3\nasset_5"));

    QTest::mouseClick(rows->viewport(), Qt::LeftButton, Qt::NoModifier, row_point(6));
    // After a plain click on row 6, Down moves the single selection to row 7.
    QTest::keyClick(&w.main(), Qt::Key_Down);
    EXPECT_EQ(w.state().app.selection, std::set<std::uint64_t>{7});

    const QImage shot = w.main().grab().toImage();
    EXPECT_TRUE(shot.save(QString::fromStdString((output_dir() / "main_window_rows.png").string())));
}

TEST(Windows, ExportShowsCancelAndProgress) {
    Windows w(10);
    w.finish_splash();
    // Sending ExportAll shows Cancel and progress at 0% while the load and export buttons are
    // disabled.
    w.send(Message::ExportAll{});
    QPushButton* cancel = w.main().button(QStringLiteral("cancelButton"));
    ASSERT_TRUE(cancel->isVisible());
    EXPECT_TRUE(cancel->isEnabled());
    EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
    EXPECT_FALSE(w.main().button(QStringLiteral("loadFileButton"))->isEnabled());
    EXPECT_FALSE(w.main().button(QStringLiteral("exportAllButton"))->isEnabled());
    auto* progress = w.main().findChild<ProgressWidget*>();
    ASSERT_TRUE(progress && progress->isVisible());
    EXPECT_EQ(progress->text(), QStringLiteral("0%"));

    w.send(Message::ExportProgress{42, false});
    EXPECT_EQ(progress->text(), QStringLiteral("42%"));
    // The first click changes the label to "Canceling...", disables the button and passes exactly
    // one cancel to the manager. The job's end then hides both widgets.
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_EQ(cancel->text(), QStringLiteral("Canceling..."));
    EXPECT_FALSE(cancel->isEnabled());
    EXPECT_EQ(w.manager->cancels, 1);

    // The job's final report hides them again.
    ASSERT_TRUE(wait_until([&] { return !w.state().app.exporting; }));
    EXPECT_FALSE(cancel->isVisible());
    EXPECT_FALSE(progress->isVisible());
}

TEST(Windows, HeaderTabsSwitchPagesAndLinksOpenOnlyTheFixedAddresses) {
    Windows w;
    w.finish_splash();
    // Page 2 is the asset list, 0 is About and 1 is Settings. The settings tab toggles between 1
    // and 2.
    EXPECT_EQ(w.main().page(), 2);
    QTest::mouseClick(w.main().button(QStringLiteral("aboutTab")), Qt::LeftButton);
    EXPECT_EQ(w.main().page(), 0);
    EXPECT_TRUE(w.main().grab().save(QString::fromStdString((output_dir() / "main_window_about.png").string())));
    QTest::mouseClick(w.main().button(QStringLiteral("settingsTab")), Qt::LeftButton);
    EXPECT_EQ(w.main().page(), 1);
    QTest::mouseClick(w.main().button(QStringLiteral("settingsTab")), Qt::LeftButton);
    EXPECT_EQ(w.main().page(), 2);

    // The runtime's open_url is replaced by the helper, so the link is recorded, not opened, and
    // exactly one address is expected.
    QTest::mouseClick(w.main().button(QStringLiteral("donateButton")), Qt::LeftButton);
    ASSERT_EQ(w.opened.size(), 1u);
    EXPECT_EQ(w.opened[0], QUrl(QStringLiteral("https://example.org/donate")));
}

TEST(Windows, EmptyListOffersTheLastFilesUnlessExporting) {
    Windows w;
    Settings settings = w.state().app.settings;
    settings.last_files = std::vector<std::string>{"/games/doom/base/gameresources.index"};
    // The record is saved before the splash ends, so the main window first shows with a last file
    // to offer.
    w.send(Message::MainWindow{MainWindowMessage::Settings{SettingsMessage::Save{settings}}});
    w.finish_splash();
    auto* load_last = w.main().asset_list()->findChild<QPushButton*>(QStringLiteral("loadLastFile"));
    ASSERT_TRUE(load_last);
    EXPECT_TRUE(load_last->isVisible());
    EXPECT_TRUE(load_last->isEnabled());
    // A started export disables the button without hiding it.
    w.send(Message::ExportAll{});
    EXPECT_FALSE(load_last->isEnabled());
}

TEST(Windows, DroppedFilesAreLoadedOnceForTheWholeDrop) {
    Windows w;
    w.finish_splash();
    // Two drops arrive, but only the supported file is loaded.
    for (const char* name : {"notes.txt", "gameresources.index"}) {
        w.send(Message::Event{w.state().main_window_id, WindowEvent::FileDropped{name}});
    }
    // The first wait accepts either a running load or one already recorded, since the load may end
    // before the check. The second waits for it to end, and exactly one load with just that path
    // must follow.
    ASSERT_TRUE(wait_until([&] { return w.state().app.loading || !w.manager->loads.empty(); }));
    ASSERT_TRUE(wait_until([&] { return !w.state().app.loading; }));
    ASSERT_EQ(w.manager->loads.size(), 1u);
    EXPECT_EQ(w.manager->loads[0], std::vector<std::filesystem::path>{"gameresources.index"});
}

TEST(Windows, NoWidgetHoldsTheFocusAtStartSoKeysReachTheWindow) {
    Windows w(10);
    w.finish_splash();
    w.main().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.main()));
    // The window itself may hold it; no widget inside it does.
    QWidget* focus = QApplication::focusWidget();
    EXPECT_TRUE(focus == nullptr || focus == &w.main()) << focus->metaObject()->className();

    // Keys go where typed keys go: to the focus widget, else to the window.
    QTest::keyClick(w.main().windowHandle(), Qt::Key_P);
    EXPECT_TRUE(w.state().main_window.search_text.empty());
    EXPECT_TRUE(w.state().preview_panel.preview.has_value()) << "P previews";

    // Ctrl+F moves the focus to the search box, so the next P is typed into it as "p".
    QTest::keyClick(w.main().windowHandle(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), w.main().search_input());
    QTest::keyClick(w.main().windowHandle(), Qt::Key_P);
    EXPECT_EQ(w.state().main_window.search_text, "p") << "after Ctrl+F the search box takes the typing";
}

// The height a text of `lines` lines takes at a pixel size: 1.3 times the size per line.
int text_height(int pixel_size, int lines = 1) { return static_cast<int>(std::ceil(1.3 * pixel_size * lines - 1e-6)); }

TEST(Windows, TextsAreLaidOutAtOnePointThreeTimesTheirSize) {
    Windows w;
    // Returns the first label whose text matches exactly. If none does, it records a failure and
    // returns null, which the caller's ASSERT catches.
    const auto label = [](QWidget* window, const QString& text) {
        for (QLabel* l : window->findChildren<QLabel*>())
            if (l->text() == text) return l;
        ADD_FAILURE() << text.toStdString();
        return static_cast<QLabel*>(nullptr);
    };
    // The splash: the name at 32 pixels, the other lines at the default 16.
    SplashWindow* splash = w.runtime->splash_window();
    QLabel* title = label(splash, QStringLiteral("Kestrune"));
    QLabel* version = label(splash, QStringLiteral("Version 2.3.9"));
    ASSERT_TRUE(title && version);
    // ceil(1.3 × 32) = 42 and ceil(1.3 × 16) = 21. The small subtraction in text_height keeps a
    // product that lands on a whole number, such as 1.3 × 20 = 26, from rounding up to 27.
    EXPECT_EQ(title->sizeHint().height(), text_height(32));
    EXPECT_EQ(version->sizeHint().height(), text_height(16));
    EXPECT_EQ(version->height(), text_height(16));

    w.finish_splash();
    QTest::mouseClick(w.main().button(QStringLiteral("aboutTab")), Qt::LeftButton);
    QLabel* thanks = label(&w.main(), QString::fromUtf8(kThanksLine));
    ASSERT_TRUE(thanks);
    // ceil(1.3 × 20) = 26, and two lines give ceil(52) = 52.
    EXPECT_EQ(thanks->height(), text_height(20));
    // A text of two lines takes twice the height of one.
    thanks->setText(QStringLiteral("one\ntwo"));
    EXPECT_EQ(thanks->sizeHint().height(), text_height(20, 2));

    // Buttons and the search box are one line of text taller than the font's own spacing by
    // the same amount.
    const QFont font = w.main().button(QStringLiteral("exportAllButton"))->font();
    // The gain is 1.3 × the pixel size rounded up, minus the font's own line height rounded up.
    // The lone button copies the window button's text, object name, font and style sheet so only
    // the layout rule differs, and the window's button must be taller by exactly that gain.
    const int gain = text_height(QFontInfo(font).pixelSize()) - static_cast<int>(std::ceil(QFontMetricsF(font).height()));
    ASSERT_GT(gain, 0);
    QPushButton plain(QStringLiteral("Export All"));
    plain.setObjectName(QStringLiteral("exportAllButton"));
    plain.setFont(font);
    plain.setStyleSheet(w.main().button(QStringLiteral("exportAllButton"))->styleSheet());
    EXPECT_EQ(w.main().button(QStringLiteral("exportAllButton"))->sizeHint().height(), plain.sizeHint().height() + gain);
}

}  // namespace
}  // namespace mirrel::app::qt
