#pragma once
// The handle at the right edge of a column title: it reacts in a zone 5 px wider than itself on
// each side and reports a drag as started, moved by dx, and ended. It changes no width itself.

#include "mirrel/app/message.hpp"

#include <cstddef>
#include <optional>

namespace mirrel::app {

inline constexpr float kResizeHandleWidth = 4.0f;
inline constexpr float kResizeHandleHeight = 26.0f;
inline constexpr float kResizeHandleZone = 5.0f;

struct ColumnResizeHandle {
    Message on_start;
    Message on_end;
    std::size_t column = 0;
    float width = kResizeHandleWidth;
    float height = kResizeHandleHeight;
};

// The asset list's handle for a column: ColumnResizeStarted and ColumnResizeEnded of it.
ColumnResizeHandle column_resize_handle(std::size_t column);

struct ColumnResizeHandleState {
    bool dragging = false;
    Point anchor;  // where the last movement was reported, or the drag started
    Point cursor;  // the last position a cursor move showed
    bool hovered = false;
};

// The hot zone: bx - 5 <= x < bx + w + 5 and by <= y < by + h.
bool in_resize_zone(const Rect& bounds, Point p);

struct HandleEvent {
    enum class Kind : std::uint8_t {
        CursorMoved,
        CursorLeft,  // the position is no longer known
        Pressed,
        Released,
        // The drag lost the mouse without a release: the window was deactivated, the grab went
        // elsewhere, or the handle was hidden.
        MouseLost,
    };
    Kind kind = Kind::CursorMoved;
    std::optional<Point> cursor;  // the cursor position, when known
    MouseButtonKind button = MouseButtonKind::Left;
};

struct HandleReaction {
    bool redraw = false;
    bool captured = false;
    std::optional<Message> publish;
};

HandleReaction column_resize_handle_update(const ColumnResizeHandle& handle, ColumnResizeHandleState& state,
                                           const Rect& bounds, const HandleEvent& event);

// The horizontal-resize cursor shows while dragging or hovered.
inline bool column_resize_cursor(const ColumnResizeHandleState& state) { return state.dragging || state.hovered; }

}  // namespace mirrel::app
