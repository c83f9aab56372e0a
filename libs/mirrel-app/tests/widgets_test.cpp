// The own widgets' logic: the row menu, the column-resize handle, the icon frame's turn and the
// icon's rounded corners.

#include "mirrel/app/column_resize_handle.hpp"
#include "mirrel/app/context_menu.hpp"
#include "mirrel/app/icon.hpp"
#include "mirrel/app/rotating_gradient.hpp"
#include "update_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace mirrel::app {
namespace {

using EntryKind = ContextMenuEntryKind;
using Button = MouseButtonKind;

// Builds a menu command whose message exports the given row, so a chosen identifier can be checked
// against the row it carries.
ContextMenuItem command(std::string label, std::uint64_t row) {
    return {std::move(label), {}, Message::ExportAsset{row}};
}

// Reads the row back from a chosen message. A missing or different message fails the expectation
// and returns 0.
std::uint64_t exported_row(const std::optional<Message>& m) {
    EXPECT_TRUE(m && std::holds_alternative<Message::ExportAsset>(m->value));
    return m ? std::get<Message::ExportAsset>(m->value).row : 0;
}

// plan_context_menu numbers the commands 1, 2, … depth first and keeps their messages in
// plan.messages. Submenu entries carry id 0, and context_menu_choice maps an id back to its
// message.
TEST(ContextMenu, ItemKindsAndDepthFirstIdentifiers) {
    // [A, S[B, C], D]: A 1, B 2, C 3, D 4.
    const std::vector<ContextMenuItem> items = {
        command("A", 1), {"S", {command("B", 2), command("C", 3)}, std::nullopt}, command("D", 4)};
    const ContextMenuPlan plan = plan_context_menu(items);
    ASSERT_EQ(plan.entries.size(), 3u);
    EXPECT_EQ(plan.entries[0].id, 1u);
    EXPECT_EQ(plan.entries[1].kind, EntryKind::Submenu);
    EXPECT_EQ(plan.entries[1].id, 0u);
    EXPECT_EQ(plan.entries[1].children[0].id, 2u);
    EXPECT_EQ(plan.entries[1].children[1].id, 3u);
    EXPECT_EQ(plan.entries[2].id, 4u);
    ASSERT_EQ(plan.messages.size(), 4u);
    for (std::uint64_t id = 1; id <= 4; ++id) {
        EXPECT_EQ(exported_row(context_menu_choice(plan, id)), id);
    }
    // Id 0 means the menu was dismissed. -1 and 5 lie outside 1..4 and also give no message.
    EXPECT_FALSE(context_menu_choice(plan, 0)) << "dismissed";
    EXPECT_FALSE(context_menu_choice(plan, -1));
    EXPECT_FALSE(context_menu_choice(plan, 5)) << "beyond the list";

    struct Case {
        ContextMenuItem item;
        EntryKind kind;
    };
    // A message makes an entry a command, even with an empty label or with children. Without a
    // message, a label plus children makes a submenu, a label alone makes a disabled entry, and no
    // label makes a separator whatever its children.
    const Case cases[] = {
        {{"", {}, std::nullopt}, EntryKind::Separator},
        {{"", {command("X", 9)}, std::nullopt}, EntryKind::Separator},
        {{"Both", {command("X", 9)}, Message::ExportAsset{5}}, EntryKind::Command},
        {{"", {}, Message::ExportAsset{5}}, EntryKind::Command},
        {{"Sub", {command("X", 9)}, std::nullopt}, EntryKind::Submenu},
        {{"Grey", {}, std::nullopt}, EntryKind::Disabled},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(context_menu_entry_kind(c.item), c.kind) << c.item.label;
        const ContextMenuPlan one = plan_context_menu({c.item});
        // Only a command takes an identifier; the children of a command or separator are not shown.
        EXPECT_EQ(one.messages.size(), c.kind == EntryKind::Command ? 1u : c.kind == EntryKind::Submenu ? 1u : 0u);
        if (c.kind != EntryKind::Submenu) {
            EXPECT_TRUE(one.entries[0].children.empty());
        }
    }
}

// context_menu_update keeps one armed flag. A right press inside that no other widget has captured
// sets it, and the next release opens the menu only if it is an uncaptured right release inside
// while the flag is still set.
TEST(ContextMenu, ArmedByARightPressInsideAndOpenedByTheRightReleaseInside) {
    struct Step {
        bool pressed;
        Button button;
        bool inside;
        bool captured;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool opens;  // on the last step
    };
    // A left press in between disarms the menu, but a right press outside leaves the arming in
    // place.
    const Case cases[] = {
        {"press and release inside", {{true, Button::Right, true, false}, {false, Button::Right, true, false}}, true},
        {"release outside", {{true, Button::Right, true, false}, {false, Button::Right, false, false}}, false},
        {"press outside, release inside", {{true, Button::Right, false, false}, {false, Button::Right, true, false}}, false},
        {"left press between",
         {{true, Button::Right, true, false}, {true, Button::Left, true, false}, {false, Button::Right, true, false}},
         false},
        {"press captured elsewhere", {{true, Button::Right, true, true}, {false, Button::Right, true, false}}, false},
        {"release captured elsewhere", {{true, Button::Right, true, false}, {false, Button::Right, true, true}}, false},
        {"left release", {{true, Button::Right, true, false}, {false, Button::Left, true, false}}, false},
        {"second release",
         {{true, Button::Right, true, false}, {false, Button::Left, true, false}, {false, Button::Right, true, false}},
         false},
        {"right press outside keeps the arming",
         {{true, Button::Right, true, false}, {true, Button::Right, false, false}, {false, Button::Right, true, false}},
         true},
    };
    for (const Case& c : cases) {
        ContextMenuState state;
        ContextMenuReaction last;
        for (const Step& s : c.steps) last = context_menu_update(state, {s.pressed, s.button, s.inside, s.captured});
        EXPECT_EQ(last.open, c.opens) << c.name;
        // Any release, whatever its button or position, leaves the state disarmed.
        if (!c.steps.back().pressed) {
            EXPECT_FALSE(state.armed) << c.name << ": every release disarms";
        }
    }
    ContextMenuState state;
    // The arming press and the opening release both report capture, so no other widget acts on
    // them.
    EXPECT_TRUE(context_menu_update(state, {true, Button::Right, true, false}).capture);
    EXPECT_TRUE(state.armed);
    EXPECT_TRUE(context_menu_update(state, {false, Button::Right, true, false}).capture);
}

TEST(ContextMenu, RowMenuExportsPreviewsAndCopiesEachColumn) {
    gui_test::Harness h(10);
    // The menu for row 7 holds Export, a separator, a Preview submenu of Asset and Asset (Raw), a
    // separator, and a copy submenu with one entry per column.
    const ContextMenuPlan plan = plan_context_menu(asset_row_menu(h.app(), 7));
    ASSERT_EQ(plan.entries.size(), 5u);
    EXPECT_EQ(plan.entries[0].label, "Export");
    EXPECT_EQ(plan.entries[0].kind, EntryKind::Command);
    EXPECT_EQ(plan.entries[1].kind, EntryKind::Separator);
    EXPECT_EQ(plan.entries[2].label, "Preview");
    EXPECT_EQ(plan.entries[2].children[0].label, "Asset");
    EXPECT_EQ(plan.entries[2].children[1].label, "Asset (Raw)");
    EXPECT_EQ(plan.entries[3].kind, EntryKind::Separator);
    ASSERT_EQ(plan.entries[4].children.size(), 4u);
    EXPECT_EQ(plan.entries[4].children[1].label, "Type");
    // Choosing the second column's entry yields CopyColumn for row 7 and column 1.
    const auto copy = context_menu_choice(plan, plan.entries[4].children[1].id);
    ASSERT_TRUE(copy && std::holds_alternative<Message::CopyColumn>(copy->value));
    EXPECT_EQ(std::get<Message::CopyColumn>(copy->value).row, 7u);
    EXPECT_EQ(std::get<Message::CopyColumn>(copy->value).column, 1u);
    const auto raw = context_menu_choice(plan, plan.entries[2].children[1].id);
    ASSERT_TRUE(raw && std::holds_alternative<Message::PreviewAsset>(raw->value));
    EXPECT_TRUE(std::get<Message::PreviewAsset>(raw->value).raw);

    // While exporting, Export becomes Disabled and loses its message. Six messages remain: the two
    // previews and the four copies.
    h.app().exporting = true;
    const ContextMenuPlan busy = plan_context_menu(asset_row_menu(h.app(), 7));
    EXPECT_EQ(busy.entries[0].kind, EntryKind::Disabled) << "greyed while exporting";
    EXPECT_EQ(busy.messages.size(), 6u);
}

// ---- column-resize handle ----

using HandleKind = HandleEvent::Kind;

// Feeds events to the handle of column 2, whose bounds span x 100..104 and y 2..28, and counts
// what it publishes and how often it asks for a redraw.
struct HandleDriver {
    ColumnResizeHandle handle = column_resize_handle(2);
    ColumnResizeHandleState state;
    Rect bounds{100, 2, 4, 26};
    std::vector<Message> published;
    int redraws = 0;

    HandleReaction send(HandleKind kind, std::optional<Point> cursor, Button button = Button::Left) {
        const HandleReaction r = column_resize_handle_update(handle, state, bounds, {kind, cursor, button});
        if (r.publish) published.push_back(*r.publish);
        if (r.redraw) ++redraws;
        return r;
    }
    HandleReaction move(float x, float y = 10) { return send(HandleKind::CursorMoved, Point{x, y}); }
    // press moves the cursor first, so the hover state is updated from that position before the
    // press is handled.
    HandleReaction press(float x, Button b = Button::Left) { move(x); return send(HandleKind::Pressed, Point{x, 10}, b); }
};

const ListEvent& list_event(const Message& m) {
    return std::get<AssetListMessage::List>(
               std::get<MainWindowMessage::Body>(std::get<Message::MainWindow>(m.value).message.value).message.value)
        .event;
}

// The zone reaches five pixels past each side in x: from 95 up to, but not including, 109 (100 + 4
// + 5). In y it covers only the bounds, from 2 up to, but not including, 28.
TEST(ColumnResizeHandle, HotZoneReachesFivePixelsEachSideWithAnExclusiveRightEdge) {
    struct Case {
        float x;
        float y;
        bool starts;
    };
    const Case cases[] = {{95, 10, true},  {94.9f, 10, false}, {108.9f, 10, true}, {109, 10, false},
                          {102, 2, true},  {102, 1.9f, false}, {102, 27.9f, true}, {102, 28, false}};
    for (const Case& c : cases) {
        HandleDriver d;
        d.move(c.x, c.y);
        const HandleReaction r = d.send(HandleKind::Pressed, Point{c.x, c.y});
        EXPECT_EQ(d.state.dragging, c.starts) << c.x << "," << c.y;
        EXPECT_EQ(r.captured, c.starts);
        EXPECT_EQ(d.published.size(), c.starts ? 1u : 0u);
        if (c.starts) {
            EXPECT_EQ(std::get<ListEvent::ColumnResizeStarted>(list_event(d.published[0]).value).column, 2u);
        }
    }
    // Only the left button starts a drag.
    for (const Button b : {Button::Right, Button::Middle}) {
        HandleDriver d;
        d.press(102, b);
        EXPECT_FALSE(d.state.dragging);
        EXPECT_TRUE(d.published.empty());
    }
}

// Each move reports the change since the last one: 102 to 106 gives 4, and 106 to 112 gives 6. The
// first Released ends the drag and the second publishes nothing, giving start, two resizes and
// end.
TEST(ColumnResizeHandle, DragReportsIncrementalMovesAndEndsOnce) {
    HandleDriver d;
    d.press(102);
    d.move(106);
    d.move(112);  // outside the zone: the drag goes on
    EXPECT_TRUE(column_resize_cursor(d.state)) << "resize cursor outside the zone while dragging";
    EXPECT_FALSE(d.state.hovered);
    d.send(HandleKind::Released, Point{300, 10});
    d.send(HandleKind::Released, Point{300, 10});
    ASSERT_EQ(d.published.size(), 4u);
    EXPECT_FLOAT_EQ(std::get<ListEvent::ColumnResized>(list_event(d.published[1]).value).delta, 4.0f);
    EXPECT_FLOAT_EQ(std::get<ListEvent::ColumnResized>(list_event(d.published[2]).value).delta, 6.0f);
    EXPECT_TRUE(std::holds_alternative<ListEvent::ColumnResizeEnded>(list_event(d.published[3]).value));
    EXPECT_FALSE(column_resize_cursor(d.state));

    // A drag that loses the mouse ends at once, and the late release ends nothing more.
    HandleDriver lost;
    // MouseLost ends the drag at once with ColumnResizeEnded, so the later release has no drag to
    // end.
    lost.press(100);
    lost.send(HandleKind::MouseLost, std::nullopt);
    lost.send(HandleKind::Released, Point{100, 10});
    ASSERT_EQ(lost.published.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<ListEvent::ColumnResizeEnded>(list_event(lost.published[1]).value));
    EXPECT_FALSE(lost.state.dragging);
}

TEST(ColumnResizeHandle, HoverRedrawsOnlyWhenItChanges) {
    HandleDriver d;
    // A cursor at 50 is outside the zone and changes nothing. Entering at 97 and staying at 99
    // cost one redraw, and leaving costs one more; hover alone publishes nothing.
    d.move(50);
    EXPECT_EQ(d.redraws, 0);
    d.move(97);
    d.move(99);
    EXPECT_EQ(d.redraws, 1);
    EXPECT_TRUE(column_resize_cursor(d.state));
    d.send(HandleKind::CursorLeft, std::nullopt);
    EXPECT_EQ(d.redraws, 2) << "leaving the zone redraws once";
    EXPECT_FALSE(column_resize_cursor(d.state));
    EXPECT_TRUE(d.published.empty());
}

// ---- rotating gradient ----

TEST(RotatingGradient, TurnsOnceEveryFiveSecondsWhileActive) {
    using namespace std::chrono;
    // t0 lies one hour past the clock's epoch, so t0 minus one second is still a valid time.
    const auto t0 = steady_clock::time_point{} + hours(1);
    RotatingGradientState state = new_rotating_gradient_state(t0);
    // Half of the five-second turn is pi, and the next redraw is requested 33 ms after this frame.
    EXPECT_EQ(rotating_gradient_redraw(state, t0 + milliseconds(2500)), t0 + milliseconds(2533));
    EXPECT_NEAR(rotating_gradient_angle(state), std::numbers::pi_v<float>, 1e-5f);
    // At 5 s the angle wraps back to 0.
    rotating_gradient_redraw(state, t0 + seconds(5));
    EXPECT_NEAR(rotating_gradient_angle(state), 0.0f, 1e-5f);
    // A frame stamped before the start sets elapsed to 0 rather than a negative value.
    rotating_gradient_redraw(state, t0 - seconds(1));
    EXPECT_EQ(state.elapsed, 0.0f) << "a frame stamped before the start";

    // Deactivating returns no redraw time and stops elapsed from advancing. Reactivating at 8 s
    // asks for a redraw right away.
    EXPECT_FALSE(rotating_gradient_activation(state, false, t0 + seconds(6)));
    EXPECT_FALSE(rotating_gradient_redraw(state, t0 + seconds(7))) << "no redraw while inactive";
    EXPECT_EQ(state.elapsed, 0.0f);
    EXPECT_EQ(rotating_gradient_activation(state, true, t0 + seconds(8)), t0 + seconds(8));
    // After reactivation the angle follows the time since the start: 8.75 s is 3.75 s into a turn,
    // three quarters of 2 pi.
    rotating_gradient_redraw(state, t0 + milliseconds(8750));
    EXPECT_NEAR(rotating_gradient_angle(state), 1.5f * std::numbers::pi_v<float>, 1e-4f) << "jumps to where it would be";

    // Past 2^24 s the count starts again.
    RotatingGradientState old = new_rotating_gradient_state(t0);
    // 16777300 s lies past 2^24 = 16777216 s, so elapsed restarts at 0 and start moves to this
    // frame's time.
    rotating_gradient_redraw(old, t0 + seconds(16777300));
    EXPECT_EQ(old.elapsed, 0.0f);
    EXPECT_EQ(old.start, t0 + seconds(16777300));
}

// The line runs through the square's centre (28, 38), with angle 0 pointing up. At pi/4 the
// half-length 18 sin(pi/4) along the diagonal gives an offset of 9 on each axis.
TEST(RotatingGradient, GradientLineFollowsTheAngle) {
    const Rect square{10, 20, 36, 36};
    struct Case {
        float angle;
        Point start;
        Point end;
    };
    const float pi = std::numbers::pi_v<float>;
    const Case cases[] = {
        {0.0f, {28, 56}, {28, 20}},         // bottom to top
        {pi / 2, {10, 38}, {46, 38}},       // left to right
        {pi, {28, 20}, {28, 56}},           // top to bottom
        {pi / 4, {19, 47}, {37, 29}},  // reach 18 sin(pi/4) along the diagonal
    };
    for (const Case& c : cases) {
        const GradientLine line = linear_gradient_line(c.angle, square);
        EXPECT_NEAR(line.start.x, c.start.x, 1e-3f) << c.angle;
        EXPECT_NEAR(line.start.y, c.start.y, 1e-3f) << c.angle;
        EXPECT_NEAR(line.end.x, c.end.x, 1e-3f) << c.angle;
        EXPECT_NEAR(line.end.y, c.end.y, 1e-3f) << c.angle;
    }
}

// ---- icon corners ----

RgbaImage opaque(std::uint32_t w, std::uint32_t h, std::uint8_t alpha = 255) {
    // Fills a w by h image with varied colour bytes and one shared alpha, so any change to a
    // colour byte would be caught.
    RgbaImage image{w, h, {}};
    for (std::uint32_t i = 0; i < w * h; ++i) {
        image.pixels.insert(image.pixels.end(), {std::uint8_t(i), std::uint8_t(i * 3), std::uint8_t(i * 7), alpha});
    }
    return image;
}

std::uint8_t alpha_at(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
    // Pixels are four bytes each in row-major order, and byte 3 holds alpha.
    return image.pixels[(std::size_t{y} * image.width + x) * 4 + 3];
}

// A 32 by 32 image gets radius 12. Corner pixels take alpha from their coverage, for example 122
// at (3, 3) and full at (4, 4). The pattern is mirrored at all four corners, and no colour byte
// changes.
TEST(IconCorners, RoundedWithRadiusTwelveOrLessAndOnlyAlphaChanges) {
    const RgbaImage source = opaque(32, 32);
    const RgbaImage rounded = round_image_corners(source);
    struct Case {
        std::uint32_t x, y;
        std::uint8_t alpha;
    };
    const Case cases[] = {{0, 0, 0},    {1, 1, 0},    {2, 2, 0},   {3, 3, 122},  {4, 4, 255},
                          {0, 12, 255}, {31, 31, 0},  {28, 28, 122}, {28, 3, 122}, {3, 28, 122}, {16, 0, 255}};
    for (const Case& c : cases) {
        EXPECT_EQ(alpha_at(rounded, c.x, c.y), c.alpha) << c.x << "," << c.y;
    }
    for (std::size_t i = 0; i < source.pixels.size(); ++i) {
        if (i % 4 != 3) {
            ASSERT_EQ(rounded.pixels[i], source.pixels[i]) << "colour byte " << i;
        }
    }

    // A 10 x 30 image has radius 5: (0, 0) is outside, (1, 1) partly covered (d 4.95), (2, 2) inside.
    const RgbaImage narrow = round_image_corners(opaque(10, 30));
    EXPECT_EQ(alpha_at(narrow, 0, 0), 0);
    EXPECT_EQ(alpha_at(narrow, 1, 1), 140);
    EXPECT_EQ(alpha_at(narrow, 2, 2), 255);
    EXPECT_EQ(alpha_at(narrow, 0, 5), 255);

    // Pixels that are already fully transparent stay at zero.
    EXPECT_EQ(round_image_corners(opaque(32, 32, 0)).pixels, opaque(32, 32, 0).pixels) << "transparent stays";
    // The new alpha is truncated: 200 at coverage 0.479 gives 95 (95.84).
    EXPECT_EQ(alpha_at(round_image_corners(opaque(32, 32, 200)), 3, 3), 95);
    // A zero width, or pixel data shorter than width × height × 4, leaves the pixels unchanged.
    const RgbaImage empty{0, 4, {1, 2, 3, 4}};
    EXPECT_EQ(round_image_corners(empty).pixels, empty.pixels);
    const RgbaImage partial{4, 4, {1, 2, 3}};
    EXPECT_EQ(round_image_corners(partial).pixels, partial.pixels);
}

}  // namespace
}  // namespace mirrel::app
