/*
 * Builds the application's starting state and the ids it refers to. Window and widget ids come
 * from one shared atomic counter. `boot_task` opens the main window and the splash window with the
 * ids `new_app_state` chose. `window_title` maps a window id back to its title.
 */
#include "mirrel/app/app_state.hpp"

#include "mirrel/app/file_names.hpp"
#include "mirrel/app/update.hpp"

#include <atomic>

namespace mirrel::app {

namespace {
// One counter for windows and widgets alike; 0 is never handed out.
std::atomic<std::uint64_t> g_next_id{1};
}  // namespace

// Relaxed ordering suffices because only uniqueness matters, not ordering against other memory.
WindowId next_window_id() { return g_next_id.fetch_add(1, std::memory_order_relaxed); }
WidgetId next_widget_id() { return g_next_id.fetch_add(1, std::memory_order_relaxed); }

PreviewComponent new_main_component() {
    PreviewComponent component;
    component.header_scroll_id = next_widget_id();
    component.list_scroll_id = next_widget_id();
    return component;
}

// No header scroll id is set, so `update_list` ignores list events for this component.
PreviewComponent new_detached_component(const App& app) {
    PreviewComponent component;
    component.preview = new_preview_state(app);
    component.list_scroll_id = next_widget_id();
    return component;
}

AppState new_app_state(App app) {
    AppState state;
    state.preview_panel = new_main_component();
    state.main_window.search_input_id = next_widget_id();
    state.main_window_id = next_window_id();
    state.splash.window_id = next_window_id();
    // The splash counts as pending from the start.
    state.splash.pending = true;
    state.app = std::move(app);
    return state;
}

// Main before splash, in that order, within one task.
Task boot_task(const AppState& state) {
    Task task;
    task.push_back(Command::OpenWindow{state.main_window_id, WindowKind::Main});
    task.push_back(Command::OpenWindow{state.splash.window_id, WindowKind::Splash});
    return task;
}

std::string window_title(const AppState& state, WindowId window) {
    if (window == state.main_window_id || window == state.splash.window_id) {
        return capitalize_first(state.app.name) + " v" + state.app.version;
    }
    if (state.detached_preview && state.detached_preview->window_id == window) {
        return capitalize_first(state.app.name) + " | Asset Preview";
    }
    // An id that is none of these windows gets an empty title.
    return {};
}

}  // namespace mirrel::app
