#pragma once
// Geometry of the asset list shared by its update and its view: only a window of at most 50 rows
// is ever built, and spaces of the exact height stand in for the rest.

#include "mirrel/app/app.hpp"
#include "mirrel/app/app_state.hpp"
#include "mirrel/app/message.hpp"
#include "mirrel/app/task.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace mirrel::app {

inline constexpr float kRowHeight = 28.0f;
inline constexpr std::uint64_t kRowWindow = 50;
inline constexpr float kMinColumnWidth = 50.0f;
inline constexpr float kColumnPadding = 4.0f;
inline constexpr float kScrollbarWidth = 16.0f;
inline constexpr float kHeaderStripHeight = 30.0f;

// An offset in pixels, whichever way the scroll area reported it, limited to the scrollable range.
float absolute_offset(ScrollOffset offset, float content_extent, float visible_extent);
float viewport_x(const ScrollViewport& viewport);
float viewport_y(const ScrollViewport& viewport);

struct RowWindow {
    std::uint64_t first = 0;
    std::uint64_t end = 0;
};
// The rows to build for a vertical offset: 50 rows from the one at the top, pulled back so the
// window never runs past the end of a list of `len` rows.
RowWindow row_window(float offset_y, std::uint64_t len);

// Width of the rows: the columns (each at least 50, plus 4), the visible width without the
// scrollbar, or the width held during a column resize, whichever is largest.
float list_content_width(const std::vector<Column>& columns, const std::optional<ScrollViewport>& viewport,
                         std::optional<float> held_content_width);

// Heights of the spaces above and below the built rows.
float rows_above_height(std::uint64_t first_row);
float rows_below_height(std::uint64_t first_row, std::uint64_t end_row, std::uint64_t len, bool horizontal_overflow);

// The command that scrolls the rows so that `row` is fully visible.
Command scroll_to_row(const PreviewComponent& component, std::uint64_t row);

// The text of an empty list.
std::string_view empty_list_text(std::uint64_t loaded_len, bool supports_load_files, bool supports_load_game);

}  // namespace mirrel::app
