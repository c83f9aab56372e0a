#pragma once
// The whole GUI state. It lives on the GUI thread; jobs never touch it and report through the
// controller channel instead.

#include "mirrel/app/app.hpp"
#include "mirrel/app/message.hpp"
#include "mirrel/app/preview_state.hpp"

#include <optional>
#include <string>

namespace mirrel::app {

// Fresh ids for windows and widgets, unique within the process.
WindowId next_window_id();
WidgetId next_widget_id();

// One window body: the optional preview panel and the asset list's view state. The separate
// preview window's body has no list (no header scroll id).
struct PreviewComponent {
    std::optional<PreviewState> preview;
    std::optional<WidgetId> header_scroll_id;
    WidgetId list_scroll_id = 0;
    // Content width held while a column edge is dragged, so the content does not shrink under it.
    std::optional<float> held_content_width;
    // The last viewport the rows' scroll area reported.
    std::optional<ScrollViewport> list_viewport;
    bool horizontal_overflow = false;
    bool column_resizing = false;
};

// The main window's body, with a list.
PreviewComponent new_main_component();
// The separate preview window's body: a preview and no list.
PreviewComponent new_detached_component(const App& app);

struct MainWindowState {
    bool about_open = false;
    bool settings_open = false;
    std::string search_text;
    WidgetId search_input_id = 0;
    std::optional<std::string> custom_scale_text;
    SettingsTab selected_settings_tab = SettingsTab::General;
    std::optional<RgbaImage> game_icon_image;
};

struct DetachedPreview {
    PreviewComponent component;
    WindowId window_id = 0;
};

struct SplashWindow {
    WindowId window_id = 0;
    bool pending = true;  // the splash has not finished yet
};

struct AppState {
    PreviewComponent preview_panel;
    MainWindowState main_window;
    WindowId main_window_id = 0;
    std::optional<DetachedPreview> detached_preview;
    SplashWindow splash;
    App app;
};

// The state at start-up, with fresh ids for the main and the splash window.
AppState new_app_state(App app);

}  // namespace mirrel::app
