#pragma once
// State of one preview panel (docked or in its own window): the viewport with its renderer and
// last frame, the text and bytes of a raw preview, and the tab shown. The update functions here
// change it; the Qt panel only draws it and reports input.

#include "mirrel/app/app.hpp"
#include "mirrel/app/message.hpp"
#include "mirrel/app/settings.hpp"
#include "mirrel/app/task.hpp"
#include "mirrel/viewport/viewport_renderer.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mirrel::app {

enum class PreviewTab : std::uint8_t { Viewport, Text, Binary };

using PreviewClock = std::chrono::steady_clock;

struct ViewportState {
    // As the viewport widget last reported them; infinite until its first layout, so that one
    // always reports a change.
    Rect bounds{-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};
    // When the newest change was made; none once a frame requested at or after it was drawn.
    std::optional<PreviewClock::time_point> pending_since;
    viewport::ViewportRenderer renderer;
    std::shared_ptr<const RgbaImage> frame;
};

struct PreviewState {
    ViewportState viewport;
    // The Text tab's document. A new document is a new pointer: the view refills its editor
    // when the pointer changes, and only then.
    std::shared_ptr<const std::string> text_content;
    std::string name;  // of the last raw preview
    std::optional<std::vector<std::uint8_t>> raw_bytes;
    WidgetId content_scroll_id = 0;
    bool failed = false;
    bool not_supported = false;
    PreviewTab tab = PreviewTab::Viewport;
};

// A fresh panel over this renderer: empty text, nothing previewed, a change pending now.
PreviewState new_preview_state(viewport::ViewportRenderer renderer);
// The same with the renderer the app makes (its factory, else the process's GPU).
PreviewState new_preview_state(const App& app);

// The far clip the preview uses: the setting within 10000 to 1000000.
float preview_far_clip(const Settings& settings);

// The panel's own messages; a panel without state drops them.
Task update_preview_message(std::optional<PreviewState>& preview, const Settings& settings,
                            PreviewMessage message);

// One viewport message: camera, toggles, image cycling, resize and frames.
void update_preview_state(ViewportState& state, ViewportMessage message, float far_clip,
                          PreviewControls controls);

// Raw bytes are shown as text when they are UTF-8 without control characters other than tab,
// line feed, vertical tab, form feed, carriage return, U+001F and U+0085. Empty bytes are text.
bool bytes_are_text(std::span<const std::uint8_t> bytes);

inline constexpr std::string_view kNotTextMessage = "<This asset can't be represented as text>";

// ---- What the panel shows, computed from the state at every render. ----

struct PreviewInfoRow {
    std::string key;
    std::string value;
    friend bool operator==(const PreviewInfoRow&, const PreviewInfoRow&) = default;
};

// The information box over the viewport: the status alone when the last preview failed or has
// no viewer, else the rows of the scene.
std::vector<PreviewInfoRow> preview_info_rows(const PreviewState& preview);

struct PreviewKeyHelp {
    std::string_view action;
    std::string_view key;
};
inline constexpr std::array<PreviewKeyHelp, 6> kPreviewKeyHelp{{
    {"Toggle Bones:", "[B]"},
    {"Toggle Wireframe:", "[W]"},
    {"Toggle Shaded:", "[M]"},
    {"Toggle Grid:", "[G]"},
    {"Reset View:", "[R]"},
    {"Cycle Image:", "[N]"},
}};

// The status strip under the Text and Binary tabs: "Name: " and the name (or the failure), and
// the size of the bytes or the editor's line count.
std::string preview_status_name(const PreviewState& preview);
std::string preview_status_info(const PreviewState& preview, std::uint64_t text_lines);

// Whether a tab's button acts: Viewport without raw bytes; Text and Binary with raw bytes or
// while one of them shows.
bool preview_tab_enabled(const PreviewState& preview, PreviewTab tab);

// The viewport keys: r, g, b, w, m, n, typed without modifiers; none for any other key.
std::optional<ViewportMessage> viewport_key_message(std::string_view text);

}  // namespace mirrel::app
