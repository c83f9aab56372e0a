/*
 * Drives the asset list the way the running app would, through the test Harness. Each test sends
 * list events and messages, then checks the row window, the selection, preview requests, scroll
 * commands, column widths and geometry helpers. Harness(n) holds n rows, and viewport() builds the
 * scroll state reported by a list. Rows are 28 units tall, as the expected values below show.
 */
#include "update_support.hpp"

#include "mirrel/app/asset_list.hpp"

#include <gtest/gtest.h>

#include <set>

namespace mirrel::app {
namespace {

using gui_test::commands_of;
using gui_test::Harness;
using gui_test::viewport;
using Rows = std::set<std::uint64_t>;

TEST(AssetList, RowWindowFollowsTheScrollPosition) {
    struct Case {
        std::uint64_t rows;
        ScrollOffset y;
        std::uint64_t first;
        std::uint64_t end;
    };
    // The window is the 50 rows from the top visible row, clamped to [0, rows]. For example, 28 ×
    // 100.2 gives rows 100 to 150, and 28 × 995.5 is clamped to 950 to 1000. The relative offset
    // 0.5 gives (28000 − 200) × 0.5 = 13900, and 13900 / 28 = 496.4, so the window starts at 496.
    const Case cases[] = {
        {30, {280.0f, false}, 0, 30},          // window pulled back to the start
        {1000, {28.0f * 995.5f, false}, 950, 1000},
        {1000, {28.0f * 100.2f, false}, 100, 150},
        {1000, {0.5f, true}, 496, 546},        // half of the scrollable range
        {1000, {-40.0f, false}, 0, 50},
        {0, {0.0f, false}, 0, 0},
    };
    for (const auto& c : cases) {
        Harness h(c.rows);
        auto v = viewport(0, 200, c.rows);
        v.offset_y = c.y;
        h.list(ListEvent::Scrolled{v});
        EXPECT_EQ(h.app().first_row, c.first) << c.rows << " rows, offset " << c.y.value;
        EXPECT_EQ(h.app().end_row, c.end) << c.rows << " rows, offset " << c.y.value;
    }
}

TEST(AssetList, ScrollingMovesTheHeaderStripWithTheRows) {
    Harness h(100);
    // The rows' horizontal offset of 120 is copied to the header strip's x, while its y stays at
    // 0.
    const auto commands = h.list(ListEvent::Scrolled{viewport(56, 200, 100, 120, 500, 1000)});
    const auto scrolls = commands_of<Command::ScrollTo>(commands);
    ASSERT_EQ(scrolls.size(), 1u);
    EXPECT_EQ(scrolls[0].widget, *h.state.preview_panel.header_scroll_id);
    EXPECT_FLOAT_EQ(scrolls[0].x, 120.0f);
    EXPECT_FLOAT_EQ(scrolls[0].y, 0.0f);
    EXPECT_TRUE(h.state.preview_panel.horizontal_overflow);
}

TEST(AssetList, SelectionByPressWithAndWithoutModifiers) {
    struct Case {
        const char* what;
        Rows before;
        std::uint32_t modifiers;
        std::uint64_t row;
        Rows after;
        bool previews;
    };
    // Shift fills the range from the lowest selected row to the pressed row and keeps the rows
    // outside it. So {3, 12} with Shift on row 7 gives 3 to 7 plus 12.
    const Case cases[] = {
        {"plain press replaces", {3, 12}, 0, 7, {7}, true},
        {"plain press on the only selected row", {7}, 0, 7, {7}, false},
        {"ctrl adds", {3}, Modifiers::Ctrl, 7, {3, 7}, false},
        {"ctrl removes", {3, 7}, Modifiers::Ctrl, 7, {3}, false},
        {"shift extends from the lowest row", {3, 12}, Modifiers::Shift, 7, {3, 4, 5, 6, 7, 12}, false},
        {"shift extends upwards", {3}, Modifiers::Shift, 1, {1, 2, 3}, false},
        {"shift on an empty selection", {}, Modifiers::Shift, 4, {4}, false},
        {"row past the end", {3}, 0, 20, {3}, false},
    };
    for (const auto& c : cases) {
        Harness h(20);
        // Shows the docked panel so that a plain press which changes the selection creates a
        // preview request. A press that leaves the selection unchanged creates none.
        h.send(Message::MainWindow{MainWindowMessage::Body{AssetListMessage::ShowPreviewPanel{}}});
        h.app().selection = c.before;
        h.app().modifiers = c.modifiers;
        h.list(ListEvent::RowPressed{c.row});
        EXPECT_EQ(h.app().selection, c.after) << c.what;
        // The docked preview answers a preview of the selection with a request.
        EXPECT_EQ(h.app().preview_request.has_value(), c.previews) << c.what;
    }
}

TEST(AssetList, SelectionIsPreviewedOnlyWhileAPreviewIsShown) {
    Harness h(20);
    h.list(ListEvent::RowPressed{4});
    EXPECT_EQ(h.app().selection, Rows{4});
    EXPECT_FALSE(h.app().preview_request);
    h.send(Message::MainWindow{MainWindowMessage::Body{AssetListMessage::TogglePreview{}}});
    ASSERT_TRUE(h.app().preview_request) << "showing the panel previews the selection";
    EXPECT_EQ(h.app().preview_request->row, 4u);
}

TEST(AssetList, DoubleClickSelectsAndExportsTheRow) {
    Harness h(20);
    h.app().selection = {1, 2};
    h.list(ListEvent::RowDoubleClicked{9});
    EXPECT_EQ(h.app().selection, Rows{9});
    ASSERT_EQ(h.manager->exports.size(), 1u);
    EXPECT_EQ(h.manager->exports[0], std::vector<std::uint64_t>{9});
}

TEST(AssetList, ArrowKeysMoveASingleSelectionAndScrollItIntoView) {
    struct Case {
        const char* what;
        Rows before;
        NamedKey key;
        Rows after;
        std::optional<float> scroll_y;  // where the rows scroll to, if anywhere
    };
    // Arrow keys act only when exactly one row is selected. Moving down to row 5 in a 100-high
    // view scrolls to 6 × 28 − 100 = 68. Moving up to row 1 finds it already visible, so the view
    // stays at 0.
    const Case cases[] = {
        {"down into view below", {4}, NamedKey::ArrowDown, {5}, 68.0f},
        {"down at the last row", {5}, NamedKey::ArrowDown, {5}, std::nullopt},
        {"up at the first row", {0}, NamedKey::ArrowUp, {0}, std::nullopt},
        {"up within view", {2}, NamedKey::ArrowUp, {1}, 0.0f},
        {"several rows selected", {1, 2}, NamedKey::ArrowDown, {1, 2}, std::nullopt},
        {"nothing selected", {}, NamedKey::ArrowUp, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        Harness h(6);
        h.list(ListEvent::Scrolled{viewport(0, 100, 6)});
        h.app().selection = c.before;
        const auto commands =
            h.send(Message::Event{h.state.main_window_id, WindowEvent::KeyPressed{c.key, "", 0}});
        EXPECT_EQ(h.app().selection, c.after) << c.what;
        const auto scrolls = commands_of<Command::ScrollTo>(commands);
        if (c.scroll_y) {
            ASSERT_EQ(scrolls.size(), 1u) << c.what;
            EXPECT_EQ(scrolls[0].widget, h.state.preview_panel.list_scroll_id);
            EXPECT_FLOAT_EQ(scrolls[0].y, *c.scroll_y) << c.what;
        } else {
            EXPECT_TRUE(scrolls.empty()) << c.what;
        }
    }
}

TEST(AssetList, ScrollToRowBringsTheRowToTheNearerEdge) {
    PreviewComponent component = new_main_component();
    component.list_viewport = viewport(280, 100, 100);
    // An offset of 280 shows rows 10 to 13. Row 5 above the view scrolls to 5 × 28 = 140, and row
    // 20 below it scrolls to 21 × 28 − 100 = 488.
    const auto to = [&](std::uint64_t row) { return std::get<Command::ScrollTo>(scroll_to_row(component, row).value).y; };
    EXPECT_FLOAT_EQ(to(5), 140.0f);        // above: to the top edge
    EXPECT_FLOAT_EQ(to(20), 21 * 28.0f - 100.0f);  // below: to the bottom edge
    EXPECT_FLOAT_EQ(to(10), 280.0f);       // visible: stays
}

TEST(AssetList, PageKeysScrollByWholeVisibleRows) {
    Harness h(100);
    EXPECT_TRUE(commands_of<Command::ScrollBy>(
                    h.send(Message::Event{h.state.main_window_id, WindowEvent::KeyPressed{NamedKey::PageDown, "", 0}}))
                    .empty())
        << "no viewport reported yet";
    h.list(ListEvent::Scrolled{viewport(0, 100, 100)});
    h.app().selection = {4};
    // 100 units show 3 whole rows, so each page moves 84. The selection is not changed.
    for (const auto& [key, dy] : {std::pair{NamedKey::PageDown, 84.0f}, {NamedKey::PageUp, -84.0f}}) {
        const auto scrolls = commands_of<Command::ScrollBy>(
            h.send(Message::Event{h.state.main_window_id, WindowEvent::KeyPressed{key, "", 0}}));
        ASSERT_EQ(scrolls.size(), 1u);
        EXPECT_FLOAT_EQ(scrolls[0].dy, dy);
    }
    EXPECT_EQ(h.app().selection, Rows{4});
}

TEST(AssetList, ColumnResizeHoldsTheContentWidthAndKeepsTheMinimum) {
    Harness h(10);
    h.list(ListEvent::Scrolled{viewport(0, 300, 10, 0, 1000)});
    h.list(ListEvent::ColumnResizeStarted{1});
    EXPECT_TRUE(h.state.preview_panel.column_resizing);
    EXPECT_FLOAT_EQ(*h.state.preview_panel.held_content_width, 984.0f);  // max(881, 1000 - 16)
    // The drag would take the column below its floor, so the width stops at 20 while the drag
    // lasts.
    h.list(ListEvent::ColumnResized{1, -95.0f});
    EXPECT_FLOAT_EQ(h.app().columns[1].width, 20.0f);
    // A resize for a column that does not exist is ignored.
    h.list(ListEvent::ColumnResized{9, 10.0f});  // no such column
    h.list(ListEvent::ColumnResizeEnded{1});
    EXPECT_FALSE(h.state.preview_panel.column_resizing);
    EXPECT_FALSE(h.state.preview_panel.held_content_width);
    // Ending the resize raises the width to 50, the same floor that list_content_width applies to
    // a 20-wide column.
    EXPECT_FLOAT_EQ(h.app().columns[1].width, 50.0f);
}

TEST(AssetList, EventsOfABodyWithoutAListAreIgnored) {
    Harness h(10);
    h.send(Message::OpenPreviewWindow{});
    ASSERT_TRUE(h.state.detached_preview);
    h.app().selection = {1};
    // The detached window's body holds no list, so the press is dropped and the selection keeps
    // row 1.
    h.send(Message::PreviewWindow{PreviewWindowMessage::Body{AssetListMessage::List{ListEvent::RowPressed{4}}}});
    EXPECT_EQ(h.app().selection, Rows{1});
}

TEST(AssetList, GeometryOfTheBuiltWindow) {
    // 500000 rows × 28 = 14000000.
    EXPECT_FLOAT_EQ(rows_above_height(500000), 14000000.0f);
    // Below the window the height is (total − end) × 28. With the last argument true and no rows
    // left below, 16 still remains.
    EXPECT_FLOAT_EQ(rows_below_height(500000, 500050, 1000000, false), 499950.0f * 28.0f);
    EXPECT_FLOAT_EQ(rows_below_height(0, 30, 30, true), 16.0f);
    std::vector<Column> columns{{"Name", std::nullopt, 20, ColumnSort::Unsortable},
                                {"Type", std::nullopt, 100, ColumnSort::Unsortable}};
    EXPECT_FLOAT_EQ(list_content_width(columns, std::nullopt, std::nullopt), 158.0f);  // 50 + 4 + 100 + 4
    // A 400-wide viewport widens the content to 400 − 16 = 384. A held width of 500 overrides both
    // values.
    EXPECT_FLOAT_EQ(list_content_width(columns, viewport(0, 100, 0, 0, 400), std::nullopt), 384.0f);
    EXPECT_FLOAT_EQ(list_content_width(columns, viewport(0, 100, 0, 0, 400), 500.0f), 500.0f);
}

}  // namespace
}  // namespace mirrel::app
