/*
 * Turns pointer events near a column's edge into list messages for resizing that column.
 * column_resize_handle builds the start and end messages once. column_resize_handle_update checks
 * each event against the handle's bounds, keeps hover, drag, anchor and last cursor in the
 * caller's state, and returns whether to redraw, what to publish and whether the event is
 * captured.
 */
#include "mirrel/app/column_resize_handle.hpp"

namespace mirrel::app {

namespace {

Message list_message(ListEvent event) {
    return Message::MainWindow{MainWindowMessage::Body{AssetListMessage::List{std::move(event)}}};
}

}  // namespace

ColumnResizeHandle column_resize_handle(std::size_t column) {
    return {list_message(ListEvent::ColumnResizeStarted{column}), list_message(ListEvent::ColumnResizeEnded{column}),
            column};
}

// The zone reaches kResizeHandleZone past both side edges but stays within the bounds' height;
// right and bottom limits are exclusive.
bool in_resize_zone(const Rect& bounds, Point p) {
    return p.x >= bounds.x - kResizeHandleZone && p.x < bounds.x + bounds.width + kResizeHandleZone &&
           p.y >= bounds.y && p.y < bounds.y + bounds.height;
}

HandleReaction column_resize_handle_update(const ColumnResizeHandle& handle, ColumnResizeHandleState& state,
                                           const Rect& bounds, const HandleEvent& event) {
    HandleReaction reaction;
    using Kind = HandleEvent::Kind;
    // An event without a cursor counts as outside, so it clears hover whatever its kind.
    const bool in_zone = event.cursor && in_resize_zone(bounds, *event.cursor);
    if (in_zone != state.hovered) {
        state.hovered = in_zone;
        reaction.redraw = true;
    }
    switch (event.kind) {
    case Kind::CursorMoved:
        if (!event.cursor) break;
        state.cursor = *event.cursor;
        if (state.dragging) {
            // The anchor moves on every step, so each delta is from the previous move: anchor 100,
            // cursor 104 gives 4, then cursor 101 gives -3.
            const float dx = event.cursor->x - state.anchor.x;
            state.anchor = *event.cursor;
            reaction.publish = list_message(ListEvent::ColumnResized{handle.column, dx});
            reaction.captured = true;
        }
        break;
    case Kind::Pressed:
        if (event.button == MouseButtonKind::Left && in_zone) {
            state.dragging = true;
            state.anchor = state.cursor;  // a press carries no position of its own
            reaction.publish = handle.on_start;
            reaction.captured = true;
        }
        break;
    case Kind::Released:
        if (event.button != MouseButtonKind::Left) break;
        // A left release or a lost mouse ends a drag and publishes the end message once; with no
        // drag running neither does anything.
        [[fallthrough]];
    case Kind::MouseLost:
        if (state.dragging) {
            state.dragging = false;
            reaction.publish = handle.on_end;
            reaction.captured = true;
        }
        break;
    case Kind::CursorLeft: break;
    }
    return reaction;
}

}  // namespace mirrel::app
