/*
 * Computes the asset list's scroll geometry and handles its messages for one preview component.
 * The scroll helpers turn relative or absolute offsets into pixels. They also pick the window of
 * rows to build and size the spacers above and below it. `update_preview` sends preview messages
 * on and turns panel toggles into state changes. `update_list` handles list events by editing the
 * app's selection, rows and columns, and returns a task of commands such as scrolls and yielded
 * messages.
 */
#include "mirrel/app/asset_list.hpp"

#include "mirrel/app/update.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace mirrel::app {

// A relative offset is a fraction of the scroll range: content 1000, visible 400, value 0.5 gives
// 300. An absolute one is capped at the range, so 800 gives 600. Content shorter than the view has
// a negative range, which gives 0 in the relative case and caps at 0 otherwise.
float absolute_offset(ScrollOffset offset, float content_extent, float visible_extent) {
    const float range = content_extent - visible_extent;
    if (offset.relative) return std::max(offset.value * range, 0.0f);
    return std::min(offset.value, std::max(range, 0.0f));
}

float viewport_x(const ScrollViewport& viewport) {
    return absolute_offset(viewport.offset_x, viewport.content_bounds.width, viewport.bounds.width);
}

float viewport_y(const ScrollViewport& viewport) {
    return absolute_offset(viewport.offset_y, viewport.content_bounds.height, viewport.bounds.height);
}

// Builds kRowWindow rows starting at the one under the offset, shifted back near the end so a full
// window is built when the list has enough rows. Say the window is 50 and there are 120 rows: a
// start of 100 would end at 150, 30 too far, so rows 70 to 120 are built. Lists shorter than the
// window give 0 to len.
RowWindow row_window(float offset_y, std::uint64_t len) {
    // Negative and NaN offsets give row 0.
    const float top = offset_y / kRowHeight;
    std::uint64_t first = top > 0.0f ? static_cast<std::uint64_t>(std::floor(top)) : 0;
    std::uint64_t end = first + kRowWindow;
    if (end > len) {
        const std::uint64_t excess = end - len;
        first = first > excess ? first - excess : 0;
        end = first + kRowWindow;
    }
    return {first, std::min(end, len)};
}

float list_content_width(const std::vector<Column>& columns, const std::optional<ScrollViewport>& viewport,
                         std::optional<float> held_content_width) {
    float columns_width = 0.0f;
    // Each column counts at least its minimum width, plus padding.
    for (const auto& column : columns) columns_width += std::max(column.width, kMinColumnWidth) + kColumnPadding;
    const float visible = (viewport ? viewport->bounds.width : 0.0f) - kScrollbarWidth;
    // The content is never narrower than the view less its scrollbar. During a column drag it is
    // never narrower than the width held when the drag began.
    return std::max({columns_width, visible, held_content_width.value_or(0.0f)});
}

float rows_above_height(std::uint64_t first_row) { return static_cast<float>(first_row) * kRowHeight; }

float rows_below_height(std::uint64_t first_row, std::uint64_t end_row, std::uint64_t len, bool horizontal_overflow) {
    // Guards against an end before the first row, which would otherwise underflow the subtraction.
    const std::uint64_t built_end = std::max(first_row, end_row);
    const float below = len > built_end ? static_cast<float>(len - built_end) * kRowHeight : 0.0f;
    // Extra room the height of a scrollbar when the list overflows sideways, so the last row is
    // not under the horizontal bar.
    return below + (horizontal_overflow ? kScrollbarWidth : 0.0f);
}

// Scrolls as little as needed. A row above the view is aligned to the top, a row below it to the
// bottom, and a visible row leaves y alone. With 20-pixel rows, row 10 spans 200–220; from y 0
// with a 100-pixel view, y becomes 120. The horizontal offset is kept.
Command scroll_to_row(const PreviewComponent& component, std::uint64_t row) {
    float x = 0.0f;
    float y = 0.0f;
    float visible_height = 0.0f;
    if (component.list_viewport) {
        x = viewport_x(*component.list_viewport);
        y = viewport_y(*component.list_viewport);
        visible_height = component.list_viewport->bounds.height;
    }
    const float top = static_cast<float>(row) * kRowHeight;
    const float bottom = static_cast<float>(row + 1) * kRowHeight;
    if (y > top) {
        y = top;
    } else if (bottom > y + visible_height) {
        y = bottom - visible_height;
    }
    return Command::ScrollTo{component.list_scroll_id, x, y};
}

std::string_view empty_list_text(std::uint64_t loaded_len, bool supports_load_files, bool supports_load_game) {
    // Rows are loaded, yet none is shown, so the search filtered them all out.
    if (loaded_len > 0) return "No assets were found. Try adjusting your search term.";
    if (supports_load_files && supports_load_game) {
        return "Load a running game or supported game file to view and export assets.";
    }
    if (supports_load_files) return "Load a supported game file to view and export assets.";
    if (supports_load_game) return "Load a running game to view and export assets.";
    return "No supported loading mechanisms available.";
}

namespace {

bool valid_column(const App& app, std::size_t column) { return column < app.columns.size(); }

// After the arrow keys moved the selection to one row: bring it into view and preview it.
Task select_only(PreviewComponent& component, App& app, std::uint64_t row) {
    // Replaces the whole selection with this one row.
    app.selection = {row};
    Task task;
    if (component.list_viewport) task.push_back(scroll_to_row(component, row));
    task.push_back(Command::Yield{Message::Preview{PreviewMessage::PreviewSelection{}}});
    return task;
}

Task update_list(PreviewComponent& component, App& app, ListEvent event) {
    // Only a component with a header, which the main panel has, handles list events.
    if (!component.header_scroll_id) return {};
    const WidgetId header = *component.header_scroll_id;
    return std::visit(
        [&](auto& e) -> Task {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, ListEvent::Scrolled>) {
                const ScrollViewport& viewport = e.viewport;
                // The built rows follow the vertical offset. The header is then scrolled to the
                // list's horizontal offset so the columns stay aligned.
                const RowWindow rows = row_window(viewport_y(viewport), app.asset_manager->len());
                app.first_row = rows.first;
                app.end_row = rows.end;
                component.horizontal_overflow = viewport.content_bounds.width > viewport.bounds.width;
                component.list_viewport = viewport;
                Task task;
                task.push_back(Command::ScrollTo{header, viewport_x(viewport), 0.0f});
                return task;
            } else if constexpr (std::is_same_v<T, ListEvent::Reset>) {
                Task task;
                task.push_back(Command::ScrollTo{header, 0.0f, 0.0f});
                task.push_back(Command::ScrollTo{component.list_scroll_id, 0.0f, 0.0f});
                return task;
            } else if constexpr (std::is_same_v<T, ListEvent::RowPressed>) {
                // The view only publishes built rows, but a press can race a load that shrank
                // the list; a row past the end is ignored.
                if (e.row >= app.asset_manager->len()) return {};
                if (app.modifiers & Modifiers::Ctrl) {
                    // Ctrl toggles the row: `erase` finds nothing to remove, so the row is added.
                    // No preview is asked for.
                    if (!app.selection.erase(e.row)) app.selection.insert(e.row);
                    return {};
                }
                if (app.modifiers & Modifiers::Shift) {
                    if (app.selection.empty()) {
                        app.selection.insert(e.row);
                    } else {
                        // Shift fills the inclusive range between the selection's first element
                        // and the pressed row, from whichever is lower.
                        const std::uint64_t anchor = *app.selection.begin();
                        for (std::uint64_t r = std::min(anchor, e.row); r <= std::max(anchor, e.row); ++r) {
                            app.selection.insert(r);
                        }
                    }
                    return {};
                }
                // Pressing the only selected row again changes nothing and asks for no new
                // preview.
                if (app.selection.size() == 1 && *app.selection.begin() == e.row) return {};
                app.selection = {e.row};
                return yield(Message::Preview{PreviewMessage::PreviewSelection{}});
            } else if constexpr (std::is_same_v<T, ListEvent::RowDoubleClicked>) {
                // Double-click makes this row the whole selection, then asks for its export.
                app.selection = {e.row};
                return yield(Message::ExportSelected{});
            } else if constexpr (std::is_same_v<T, ListEvent::ColumnResized>) {
                // The width may fall below the minimum during the drag; it is clamped when the
                // drag ends. Both scrolls are repeated so the header and list stay in line as the
                // content width changes.
                if (valid_column(app, e.column)) app.columns[e.column].width += e.delta;
                if (!component.list_viewport) return {};
                const float x = viewport_x(*component.list_viewport);
                const float y = viewport_y(*component.list_viewport);
                Task task;
                task.push_back(Command::ScrollTo{header, x, 0.0f});
                task.push_back(Command::ScrollTo{component.list_scroll_id, x, y});
                return task;
            } else if constexpr (std::is_same_v<T, ListEvent::ColumnResizeStarted>) {
                component.column_resizing = true;
                // Held until the drag ends, so the content cannot narrow while a column shrinks.
                component.held_content_width =
                    list_content_width(app.columns, component.list_viewport, component.held_content_width);
                return {};
            } else if constexpr (std::is_same_v<T, ListEvent::ColumnResizeEnded>) {
                component.column_resizing = false;
                component.held_content_width.reset();
                if (valid_column(app, e.column)) {
                    app.columns[e.column].width = std::max(app.columns[e.column].width, kMinColumnWidth);
                }
                return {};
            } else if constexpr (std::is_same_v<T, ListEvent::HeaderPressed>) {
                // Out-of-range and unsortable columns ignore the press.
                if (!valid_column(app, e.column) || app.columns[e.column].sort == ColumnSort::Unsortable) return {};
                return yield(Message::SortColumn{e.column});
            } else if constexpr (std::is_same_v<T, ListEvent::SelectPrevious>) {
                // Arrow keys act only when exactly one row is selected. The first row has no
                // previous row.
                if (app.selection.size() != 1) return {};
                const std::uint64_t row = *app.selection.begin();
                if (row == 0) return {};
                return select_only(component, app, row - 1);
            } else if constexpr (std::is_same_v<T, ListEvent::SelectNext>) {
                if (app.selection.size() != 1 || app.asset_manager->is_empty()) return {};
                const std::uint64_t row = *app.selection.begin();
                // The last row has no next row.
                if (row + 1 >= app.asset_manager->len()) return {};
                return select_only(component, app, row + 1);
            } else if constexpr (std::is_same_v<T, ListEvent::PageUp> || std::is_same_v<T, ListEvent::PageDown>) {
                if (!component.list_viewport) return {};
                // Pages are whole rows: a 410-pixel view with 20-pixel rows moves 400 pixels.
                const float page = std::floor(component.list_viewport->bounds.height / kRowHeight) * kRowHeight;
                const float dy = std::is_same_v<T, ListEvent::PageUp> ? -page : page;
                Task task;
                task.push_back(Command::ScrollBy{component.list_scroll_id, 0.0f, dy});
                return task;
            } else {
                return {};  // RowClicked
            }
        },
        event.value);
}

}  // namespace

Task update_preview(PreviewComponent& component, App& app, AssetListMessage message) {
    return std::visit(
        [&](auto& m) -> Task {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, AssetListMessage::Preview>) {
                // Forwarded to the component's preview state together with the app's settings.
                return update_preview_message(component.preview, app.settings, std::move(m.message));
            } else if constexpr (std::is_same_v<T, AssetListMessage::TogglePreview>) {
                // Closing drops the preview state. Opening makes a fresh one and yields
                // PreviewSelected, so the current selection is shown.
                if (component.preview) {
                    component.preview.reset();
                    return {};
                }
                component.preview = new_preview_state(app);
                return yield(Message::PreviewSelected{});
            } else if constexpr (std::is_same_v<T, AssetListMessage::ShowPreviewPanel>) {
                // Unlike the toggle, this never closes an open preview and asks for no selection
                // preview.
                if (!component.preview) component.preview = new_preview_state(app);
                return {};
            } else if constexpr (std::is_same_v<T, AssetListMessage::PopOutPreview>) {
                // The panel's preview is dropped before the window is asked for.
                component.preview.reset();
                return yield(Message::OpenPreviewWindow{});
            } else {
                return update_list(component, app, std::move(m.event));
            }
        },
        message.value);
}

}  // namespace mirrel::app
