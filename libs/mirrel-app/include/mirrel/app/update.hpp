#pragma once
// The top-level update and the window updates. Each changes the state and returns the commands
// for the windowing layer; none blocks or touches a window.

#include "mirrel/app/app_state.hpp"
#include "mirrel/app/message.hpp"
#include "mirrel/app/settings.hpp"
#include "mirrel/app/task.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirrel::app {

// The start-up commands: open the main window (hidden), then the splash window.
Task boot_task(const AppState& state);

// Title of a window: "Kestrune v2.3.9" for the main and splash windows, "Kestrune | Asset
// Preview" for the preview window, empty for any other id.
std::string window_title(const AppState& state, WindowId window);

Task update_app(AppState& state, Message message);

Task update_main_window(AppState& state, MainWindowMessage message);
// The splash window's messages.
Task main_window_event(SplashWindow& splash, const std::string& website, SplashMessage message);
Task update_preview_window(DetachedPreview& window, App& app, PreviewWindowMessage message);

// The body of a window: the asset list's messages and the preview panel's.
Task update_preview(PreviewComponent& component, App& app, AssetListMessage message);

// Makes `settings` current, writes the settings file and marks a reload when the listed kinds
// change. The custom scale text being typed is kept unless the scale itself changes.
Task save_settings(AppState& state, Settings settings);

// The custom scale field's text as a number: decimal with optional sign, fraction and exponent,
// or inf, infinity or nan; none for anything else, blanks included.
std::optional<float> parse_custom_scale(std::string_view text);

// Applies the search text to the list (an empty text clears the search).
Task search_submit(AppState& state);
Task clear_search(AppState& state);

// The command that shows a folder, created first when missing; an empty path when it cannot be
// made absolute.
Command open_in_shell(const std::filesystem::path& folder);

// Launchers: they check and set the busy flags and spawn one job on the pool.
Task start_load_files(App& app, std::vector<std::filesystem::path> paths);
Task start_load_game(App& app);
Task start_export(App& app, std::vector<std::uint64_t> rows);
Task start_preview(App& app, std::uint64_t row, bool raw);
// Spawns the preview job for a recorded request.
void spawn_preview_job(const App& app, PreviewRequest request);
// Opens the separate preview window with a fresh body (closing one that is open already), then
// previews the selection in it.
Task open_preview_window(AppState& state);
// The same without previewing the selection.
Task open_detached_preview(AppState& state);
Task clipboard_write_task(std::string text);

}  // namespace mirrel::app
