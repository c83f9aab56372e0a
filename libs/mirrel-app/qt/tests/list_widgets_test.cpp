// The own widgets of the list and the header on screen: the row menu, the column-resize handles,
// the game icon in its turning frame, and the list's scrollbars.

#include "asset_list_view.hpp"
#include "column_resize_handle.hpp"
#include "context_menu.hpp"
#include "main_window.hpp"
#include "mirrel/app/icon.hpp"
#include "rotating_gradient.hpp"
#include "window_support.hpp"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace mirrel::app::qt {
namespace {

// Lists `rows` rows (a search with an empty text lists everything) and shows the main window.
void show_rows(Windows& w) {
    // With nothing typed, submitting the search lists every row; page 2 is the list.
    w.finish_splash();
    w.send(Message::MainWindow{MainWindowMessage::Search{SearchMessage::Submit{}}});
    ASSERT_TRUE(wait_until([&] { return w.main().asset_list()->body_page() == 2; }));
    QCoreApplication::processEvents();
}

// Rows are 28 px high, and the point falls at mid-row: row 4 gives y = 126.
QPoint row_point(int row) { return QPoint(60, row * 28 + 14); }

QAction* action_named(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions())
        if (action->text() == text) return action;
    return nullptr;
}

// Picks entry `path` of the row menu once it is open: each step opens a submenu with Right, the
// last one triggers with Return.
void pick_from_menu_soon(std::vector<QString> path, bool* seen) {
    // The timer fires while the open menu runs its own event loop, which is why `seen` can be true
    // as soon as the release returns. A timer that finds no popup leaves `seen` false.
    QTimer::singleShot(50, [path = std::move(path), seen]() mutable {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        *seen = true;
        QAction* action = action_named(menu, path.front());
        ASSERT_TRUE(action) << path.front().toStdString();
        // A submenu opens with Right on its active entry; the rest of the path is then picked by
        // the next timer, 50 ms later.
        menu->setActiveAction(action);
        if (path.size() == 1) {
            QTest::keyClick(menu, Qt::Key_Return);
            return;
        }
        QTest::keyClick(menu, Qt::Key_Right);
        path.erase(path.begin());
        pick_from_menu_soon(std::move(path), seen);
    });
}

TEST(ListWidgets, RowMenuOpensOnTheRightReleaseAndSendsTheChosenCommand) {
    Windows w(20);
    show_rows(w);
    QWidget* rows = w.main().asset_list()->rows()->viewport();

    bool seen = false;
    pick_from_menu_soon({QStringLiteral("Copy"), QStringLiteral("Type")}, &seen);
    // The press alone must open nothing; the menu appears on the release.
    QTest::mousePress(rows, Qt::RightButton, {}, row_point(4));
    EXPECT_FALSE(seen) << "nothing opens on the press";
    QTest::mouseRelease(rows, Qt::RightButton, {}, row_point(4));
    EXPECT_TRUE(seen);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Image")) << "CopyColumn(4, 1)";

    seen = false;
    pick_from_menu_soon({QStringLiteral("Copy"), QStringLiteral("Name")}, &seen);
    // A click is a press and a release on the same row, so the menu opens.
    QTest::mouseClick(rows, Qt::RightButton, {}, row_point(6));
    EXPECT_TRUE(seen);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("asset_6"));

    // Released on another row, or after a left press: no menu.
    seen = false;
    // If a menu opened wrongly, picking Export would queue an export, which the check at the end
    // catches.
    pick_from_menu_soon({QStringLiteral("Export")}, &seen);
    QTest::mousePress(rows, Qt::RightButton, {}, row_point(4));
    // The release is on row 5, not the pressed row 4.
    QTest::mouseRelease(rows, Qt::RightButton, {}, row_point(5));
    QTest::mousePress(rows, Qt::RightButton, {}, row_point(4));
    // A left click while the right button is held cancels the right press.
    QTest::mouseClick(rows, Qt::LeftButton, {}, row_point(4));
    QTest::mouseRelease(rows, Qt::RightButton, {}, row_point(4));
    // 100 ms is past the 50 ms timer, so it has fired and found no menu.
    QTest::qWait(100);
    EXPECT_FALSE(seen);
    EXPECT_TRUE(w.manager->exports.empty());
}

TEST(ListWidgets, MenuLabelsShowAmpersandsAsGiven) {
    // Ampersands are doubled so that Qt shows them instead of reading them as shortcut markers.
    EXPECT_EQ(menu_label("Save & Quit"), QStringLiteral("Save && Quit"));
    QMenu menu;
    // The plan holds an entry with a message, a separator, a submenu, and an entry with no
    // message, which must come out disabled. Each action's data is the index its ExportAsset
    // message carries.
    const ContextMenuPlan plan = plan_context_menu(
        {{"A&B", {}, Message::ExportAsset{1}}, {}, {"Sub", {{"C", {}, Message::ExportAsset{2}}}, std::nullopt},
         {"Grey", {}, std::nullopt}});
    fill_context_menu(menu, plan.entries);
    const auto actions = menu.actions();
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("A&&B"));
    EXPECT_EQ(actions[0]->data().toInt(), 1);
    EXPECT_TRUE(actions[1]->isSeparator());
    ASSERT_TRUE(actions[2]->menu());
    EXPECT_EQ(actions[2]->menu()->actions()[0]->data().toInt(), 2);
    EXPECT_FALSE(actions[3]->isEnabled());
}

// A column-resize drag driven through the main window, as the pointer would.
struct HeaderDriver {
    // Wraps a drag on the header strip so each test step is one call.
    Windows& w;
    HeaderStrip* strip;
    QWindow* window;

    explicit HeaderDriver(Windows& windows)
        : w(windows), strip(windows.main().asset_list()->header()), window(windows.main().windowHandle()) {}

    // A point of the strip, at the handle's height, in window coordinates.
    QPoint at(int x) const { return strip->mapTo(&w.main(), QPoint(x, strip->height() / 2)); }
    // Events go to the QWindow, so Qt routes them to whatever widget is under the point, as it
    // does for a real pointer.
    void move(int x) { QTest::mouseMove(window, at(x)); }
    void press(int x, Qt::MouseButton b = Qt::LeftButton) {
        move(x);
        QTest::mousePress(window, b, {}, at(x));
    }
    void release(int x, Qt::MouseButton b = Qt::LeftButton) { QTest::mouseRelease(window, b, {}, at(x)); }
    float width(std::size_t column) const { return w.state().app.columns[column].width; }
    // The drag state is read from the core's state, not from the widget.
    bool resizing() const { return w.state().preview_panel.column_resizing; }
};

TEST(ListWidgets, ColumnEdgesDragInTheirHotZone) {
    Windows w(20);
    show_rows(w);
    HeaderDriver h(w);
    ASSERT_EQ(h.strip->handles().size(), 4u);
    const QRect handle = h.strip->handles()[0]->geometry();
    // The handle is 4 px wide and as high as the header, and it sits at x 350, where the first
    // column ends.
    EXPECT_EQ(handle.size(), QSize(4, 26));
    EXPECT_EQ(handle.x(), 350) << "after the Name title";
    const int left = handle.x();
    const int right = handle.x() + handle.width();

    // 5 px left of the handle starts a drag; 5 px right of its right edge does not.
    h.press(left - 5);
    // The hot zone reaches 5 px to the left of the handle but does not reach 5 px to its right;
    // only the left button starts a drag.
    EXPECT_TRUE(h.resizing());
    h.release(left - 5);
    EXPECT_FALSE(h.resizing());
    h.press(right + 5);
    EXPECT_FALSE(h.resizing());
    h.release(right + 5);
    for (const Qt::MouseButton b : {Qt::RightButton, Qt::MiddleButton}) {
        h.press(left + 1, b);
        EXPECT_FALSE(h.resizing());
        h.release(left + 1, b);
    }

    // 10 px right in moves of 4 and 6; the drag goes on outside the zone and ends once.
    h.press(left + 1);
    // The drag starts at 351, and the width follows the pointer's moves from there: 355 gives 354,
    // 361 gives 360, and 430 gives 350 + 79 = 429.
    h.move(left + 5);
    EXPECT_FLOAT_EQ(h.width(0), 354.0f);
    h.move(left + 11);
    EXPECT_FLOAT_EQ(h.width(0), 360.0f);
    h.move(left + 80);
    EXPECT_EQ(h.strip->cursor().shape(), Qt::SizeHorCursor) << "kept while dragging outside the zone";
    h.release(left + 80);
    EXPECT_FALSE(h.resizing());
    EXPECT_FLOAT_EQ(h.width(0), 429.0f);
    // The handle moves to the new end of the column at 429.
    EXPECT_EQ(h.strip->handles()[0]->x(), 429) << "the handle follows the new width";
    // A second release with no drag going on must change nothing.
    h.release(left + 80);
    EXPECT_FALSE(h.resizing());

    // Hovering shows the resize cursor; leaving the zone takes it away.
    h.move(430);
    // x 430 falls inside the moved handle's 429..433.
    EXPECT_TRUE(h.strip->handles()[0]->handle_state().hovered);
    EXPECT_EQ(h.strip->cursor().shape(), Qt::SizeHorCursor);
    h.move(300);
    EXPECT_FALSE(h.strip->handles()[0]->handle_state().hovered);
    EXPECT_NE(h.strip->cursor().shape(), Qt::SizeHorCursor);
}

TEST(ListWidgets, ADragThatLosesTheMouseEndsOnce) {
    Windows w(20);
    show_rows(w);
    HeaderDriver h(w);
    // The edge is one pixel inside the second handle, within its zone.
    const int edge = h.strip->handles()[1]->x() + 1;

    // The strip is hidden mid-drag (the settings page replaces the list).
    h.press(edge);
    // Clicking the settings tab hides the strip mid-drag; the second click brings the list back
    // for the next case.
    ASSERT_TRUE(h.resizing());
    QTest::mouseClick(w.main().button(QStringLiteral("settingsTab")), Qt::LeftButton);
    EXPECT_FALSE(h.resizing());
    QTest::mouseClick(w.main().button(QStringLiteral("settingsTab")), Qt::LeftButton);

    // The window is deactivated mid-drag.
    w.main().activateWindow();
    // The window must be active before the press, so that losing activation is what ends the drag.
    ASSERT_TRUE(wait_until([&] { return w.main().isActiveWindow(); }));
    h.press(edge);
    ASSERT_TRUE(h.resizing());
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(wait_until([&] { return !w.main().isActiveWindow(); }));
    EXPECT_FALSE(h.resizing());
    other.hide();
    w.main().activateWindow();
    ASSERT_TRUE(wait_until([&] { return w.main().isActiveWindow(); }));
    h.release(edge);

    // The release went to another window: the next move without the button ends the drag.
    h.press(edge);
    // A move with no button held, sent straight to the strip, stands for a release that went to
    // another window.
    ASSERT_TRUE(h.resizing());
    QMouseEvent stray(QEvent::MouseMove, QPointF(edge + 20, 10), QPointF(edge + 20, 10), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(h.strip, &stray);
    EXPECT_FALSE(h.resizing());
    h.release(edge + 20);
    EXPECT_FALSE(h.resizing()) << "the late release ends nothing more";
}

RgbaImage red_icon(std::uint32_t side) {
    // Builds a side x side image of one opaque red colour: 32 gives 1024 pixels, 4096 bytes.
    RgbaImage icon{side, side, {}};
    for (std::uint32_t i = 0; i < side * side; ++i) icon.pixels.insert(icon.pixels.end(), {220, 30, 30, 255});
    return icon;
}

TEST(ListWidgets, GameIconShowsRoundedInItsTurningFrame) {
    Windows w;
    w.manager->icon = red_icon(32);
    w.finish_splash();
    RotatingGradientWidget* frame = w.main().game_icon();
    ASSERT_TRUE(frame->isVisible());
    // The 32 px icon sits in a 36 px frame, leaving a 2 px rim on each side.
    EXPECT_EQ(frame->size(), QSize(36, 36));
    ASSERT_TRUE(w.state().main_window.game_icon_image);
    // Byte 3 is the alpha of the top-left pixel, which the rounded corner makes transparent.
    EXPECT_EQ(w.state().main_window.game_icon_image->pixels[3], 0) << "stored with rounded corners";
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.main().grab().save(QString::fromStdString((output_dir() / "main_window_icon.png").string())));

    // At angle 0 the gradient runs bottom to top: green at the top and bottom of the rim, dark
    // green at its sides; the icon's rounded corners let the frame through.
    QImage image(36, 36, QImage::Format_ARGB32);
    // The frame is painted on its own, at angle 0, into a transparent 36 x 36 image, so the
    // colours can be sampled by position.
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        paint_icon_frame(painter, QRectF(0, 0, 36, 36), 0.0f, RotatingGradient{}, frame->icon());
    }
    EXPECT_TRUE(image.save(QString::fromStdString((output_dir() / "icon_frame_angle_0.png").string())));
    // A colour matches if each channel is within 12 of the expected value.
    const auto near = [](QColor c, int r, int g, int b) {
        return std::abs(c.red() - r) <= 12 && std::abs(c.green() - g) <= 12 && std::abs(c.blue() - b) <= 12;
    };
    EXPECT_TRUE(near(image.pixelColor(18, 0), 35, 206, 107)) << "top rim green";
    EXPECT_TRUE(near(image.pixelColor(18, 35), 35, 206, 107)) << "bottom rim green";
    EXPECT_TRUE(near(image.pixelColor(0, 18), 18, 105, 54)) << "left rim dark";
    EXPECT_TRUE(near(image.pixelColor(35, 18), 18, 105, 54)) << "right rim dark";
    EXPECT_TRUE(near(image.pixelColor(18, 18), 220, 30, 30)) << "icon";
    EXPECT_LT(image.pixelColor(2, 2).red(), 100) << "icon corner transparent";
    EXPECT_LT(image.pixelColor(33, 33).red(), 100) << "icon corner transparent";
    // The image's corner pixel lies outside the frame's rounded corner, so nothing is painted
    // there.
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "outside the frame's rounded corner";
}

TEST(ListWidgets, IconFrameAnimatesOnlyWhileTheWindowIsActive) {
    Windows w;
    w.manager->icon = red_icon(16);
    w.finish_splash();
    RotatingGradientWidget* frame = w.main().game_icon();
    w.main().activateWindow();
    ASSERT_TRUE(wait_until([&] { return w.main().isActiveWindow(); }));
    // The frame must have run a little before the checks, proving the animation started on
    // activation.
    ASSERT_TRUE(wait_until([&] { return frame->gradient_state().elapsed > 0.05f; }));
    EXPECT_TRUE(frame->animating());

    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(wait_until([&] { return !w.main().isActiveWindow(); }));
    EXPECT_FALSE(frame->gradient_state().active);
    EXPECT_FALSE(frame->animating()) << "no timer while inactive";
    const float paused = frame->gradient_state().elapsed;
    QTest::qWait(100);
    // An exact comparison is meant: with no timer running, elapsed must not move at all.
    EXPECT_EQ(frame->gradient_state().elapsed, paused);

    w.main().activateWindow();
    ASSERT_TRUE(wait_until([&] { return w.main().isActiveWindow(); }));
    EXPECT_TRUE(frame->animating());
    ASSERT_TRUE(wait_until([&] { return frame->gradient_state().elapsed > paused + 0.05f; }));
}

TEST(ListWidgets, ScrollbarsAfterALoadFollowTheNewRows) {
    Windows w;
    w.finish_splash();
    // Ten rows fit in the window, so after the load neither bar shows.
    w.load(10);
    QCoreApplication::processEvents();
    RowsView* view = w.main().asset_list()->rows();
    EXPECT_FALSE(view->verticalScrollBar()->isVisible());
    EXPECT_FALSE(view->horizontalScrollBar()->isVisible());
}

TEST(ListWidgets, ScrollbarsShowOnlyWhereTheRowsOverflow) {
    // Five rows fit without a bar; a thousand need the vertical bar, and neither case needs the
    // horizontal one.
    for (const auto& [rows, vertical, file] : {std::tuple{5, false, "list_short.png"}, {1000, true, "list_long.png"}}) {
        Windows w(rows);
        show_rows(w);
        RowsView* view = w.main().asset_list()->rows();
        EXPECT_EQ(view->verticalScrollBar()->isVisible(), vertical) << rows;
        EXPECT_FALSE(view->horizontalScrollBar()->isVisible()) << rows;
        const QImage shot = w.main().grab().toImage();
        EXPECT_TRUE(shot.save(QString::fromStdString((output_dir() / file).string())));
        // The rail's outline colour appears right of the rows only where a bar is shown.
        const QRect area(view->mapTo(&w.main(), QPoint(view->width() - 16, 0)), QSize(16, view->height()));
        // The 16 px strip at the right of the view is where a default-width vertical bar would be
        // drawn.
        int rail = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                // Only pixels of exactly 53, 53, 53 are counted as the rail's outline.
                if (c.red() == 53 && c.green() == 53 && c.blue() == 53) ++rail;
            }
        }
        EXPECT_EQ(rail > 0, vertical) << rows;
    }
}

}  // namespace
}  // namespace mirrel::app::qt
