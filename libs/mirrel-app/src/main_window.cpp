// The main window's update, the splash window's and the separate preview window's events.

#include "mirrel/app/asset_list.hpp"
#include "mirrel/app/file_names.hpp"
#include "mirrel/app/icon.hpp"
#include "mirrel/app/search.hpp"
#include "mirrel/app/settings_file.hpp"
#include "mirrel/app/update.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <type_traits>
#include <utility>

namespace mirrel::app {

namespace {

// Loads of this size or more search only on submit.
constexpr std::uint64_t kLiveSearchLimit = 500001;

// Routes the main window's messages to handlers for its window events, header, search box and
// settings page, and also handles the splash window's and the detached preview window's messages.
// Each handler changes AppState and returns a Task of commands. Often that Task is a single
// yielded follow-up message, which comes back through update instead of being handled in place.
// Keyboard shortcuts become list, export, search or preview messages. Search input filters the
// asset manager and resets the visible row window, and settings changes go through save_settings,
// which writes the file and asks the preview to refresh. The main window is shown only once the
// splash reports it has finished.
bool same_custom_scale(std::optional<float> a, std::optional<float> b) {
    if (a.has_value() != b.has_value()) return false;
    // Compares bit patterns rather than using ==, so an identical NaN counts as unchanged, 0.0 and
    // -0.0 count as different, and two empty optionals count as the same.
    return !a || std::bit_cast<std::uint32_t>(*a) == std::bit_cast<std::uint32_t>(*b);
}

Message main_window_message(MainWindowMessage message) { return Message::MainWindow{std::move(message)}; }

// Wraps a list event in three layers (main window, body, asset list), so it reaches the list
// through the Body branch of update_main_window, which passes it to update_preview.
Message list_message(ListEvent event) {
    return main_window_message(MainWindowMessage::Body{AssetListMessage::List{std::move(event)}});
}

// Joins the first cell of each selected row's asset info with newlines, in the selection's
// iteration order. A row with no cells still gets its own empty line, so the line count matches
// the selection size.
Task copy_selected_names(const App& app) {
    std::string text;
    bool first = true;
    for (const std::uint64_t row : app.selection) {
        auto cells = app.asset_manager->asset_info(row);
        if (!first) text += '\n';
        first = false;
        if (!cells.empty()) text += cells.front().text;
    }
    return clipboard_write_task(std::move(text));
}

// Named keys only move through the list. Other keys count only when their text is exactly one
// character, so empty or composed text is ignored. Copy needs Ctrl, a selection and no load
// running. 'e' exports a selection without any modifier, 'f' focuses search only with Ctrl, and
// 'p' always asks for the preview.
Task on_key_pressed(AppState& state, const WindowEvent::KeyPressed& key) {
    const App& app = state.app;
    if (key.named) {
        switch (*key.named) {
        case NamedKey::ArrowUp: return yield(list_message(ListEvent::SelectPrevious{}));
        case NamedKey::ArrowDown: return yield(list_message(ListEvent::SelectNext{}));
        case NamedKey::PageUp: return yield(list_message(ListEvent::PageUp{}));
        case NamedKey::PageDown: return yield(list_message(ListEvent::PageDown{}));
        default: return {};
        }
    }
    if (key.text.size() != 1) return {};
    // The Ctrl state comes from app.modifiers, which the ModifiersChanged branch of on_main_event
    // keeps current; the key event itself does not carry it.
    const bool ctrl = (app.modifiers & Modifiers::Ctrl) != 0;
    switch (key.text[0]) {
    case 'c':
        if (ctrl && !app.selection.empty() && !app.loading) return copy_selected_names(app);
        return {};
    case 'e':
        if (!app.selection.empty()) return yield(Message::ExportSelected{});
        return {};
    case 'f':
        if (ctrl) return yield(main_window_message(MainWindowMessage::Search{SearchMessage::Focus{}}));
        return {};
    case 'p': return yield(Message::ShowPreview{});
    default: return {};
    }
}

// Only file drops and modifier changes alter state here. Opening reports the main window's id,
// closing the main window exits the program, and any other event is ignored.
Task on_main_event(AppState& state, WindowEvent event) {
    App& app = state.app;
    return std::visit(
        [&](auto& e) -> Task {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, WindowEvent::KeyPressed>) {
                return on_key_pressed(state, e);
            } else if constexpr (std::is_same_v<T, WindowEvent::ModifiersChanged>) {
                app.modifiers = e.modifiers;
                return {};
            } else if constexpr (std::is_same_v<T, WindowEvent::Opened>) {
                return yield(Message::WindowOpened{state.main_window_id});
            } else if constexpr (std::is_same_v<T, WindowEvent::Closed>) {
                Task task;
                task.push_back(Command::Exit{});
                return task;
            } else if constexpr (std::is_same_v<T, WindowEvent::FileDropped>) {
                // Drops that arrive during a load or an export are discarded, not queued.
                if (app.loading || app.exporting) return {};
                // Only a drop into an empty list sends DroppedFiles. While dropped_files stays
                // non-empty, later drops only append, so one message covers the whole batch.
                const bool first = app.dropped_files.empty();
                app.dropped_files.push_back(std::move(e.path));
                // Through the channel, so it arrives after the rest of this drop's events.
                if (first) app.controller.send(Message::DroppedFiles{});
                return {};
            } else {
                return {};  // key released
            }
        },
        event.value);
}

// About and settings never stay open together: toggling either one closes the other. Closing the
// settings page yields ReloadPending, and opening it yields nothing.
Task on_header(AppState& state, HeaderMessage message) {
    MainWindowState& window = state.main_window;
    return std::visit(
        [&](auto& m) -> Task {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, HeaderMessage::OpenDonateLink>) {
                Task task;
                task.push_back(Command::OpenLink{state.app.donate_link});
                return task;
            } else if constexpr (std::is_same_v<T, HeaderMessage::ToggleAbout>) {
                window.about_open = !window.about_open;
                window.settings_open = false;
                return {};
            } else if constexpr (std::is_same_v<T, HeaderMessage::ToggleSettings>) {
                const bool was_open = window.settings_open;
                window.about_open = false;
                window.settings_open = !was_open;
                if (was_open) return yield(Message::ReloadPending{});
                return {};
            } else {
                // The remaining message carries the game icon. A present image is stored with
                // rounded corners, and an absent one clears the previous icon.
                if (m.icon) {
                    window.game_icon_image = round_image_corners(std::move(*m.icon));
                } else {
                    window.game_icon_image.reset();
                }
                return {};
            }
        },
        message.value);
}

Task on_search(AppState& state, SearchMessage message) {
    return std::visit(
        [&](auto& m) -> Task {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, SearchMessage::Input>) {
                state.main_window.search_text = std::move(m.text);
                // Live search runs only while fewer than kLiveSearchLimit assets are loaded. At or
                // above that limit, only an emptied box acts at once, so clearing the text still
                // restores the full list immediately.
                if (state.app.asset_manager->loaded_len() >= kLiveSearchLimit && !state.main_window.search_text.empty()) {
                    return {};
                }
                return search_submit(state);
            } else if constexpr (std::is_same_v<T, SearchMessage::Clear>) {
                return clear_search(state);
            } else if constexpr (std::is_same_v<T, SearchMessage::Submit>) {
                return search_submit(state);
            } else {
                // Focus comes before select-all, so the next keystroke replaces the whole previous
                // query.
                Task task;
                task.push_back(Command::Focus{state.main_window.search_input_id});
                task.push_back(Command::SelectAll{state.main_window.search_input_id});
                return task;
            }
        },
        message.value);
}

// The first `count` characters of UTF-8 text (continuation bytes do not start a character).
std::string first_characters(const std::string& text, std::size_t count) {
    // Counts lead bytes and cuts just before the one that would exceed count, so the continuation
    // bytes of the last kept character stay. Example: "aé€" with count 2 returns "aé" (3 bytes),
    // cut at byte 3. Text with count characters or fewer is returned whole.
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) != 0x80) {
            if (seen == count) return text.substr(0, i);
            ++seen;
        }
    }
    return text;
}

Task on_settings(AppState& state, SettingsMessage message) {
    App& app = state.app;
    return std::visit(
        [&](auto& m) -> Task {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, SettingsMessage::Save>) {
                return save_settings(state, std::move(m.settings));
            } else if constexpr (std::is_same_v<T, SettingsMessage::BrowseExportDirectory>) {
                return yield(main_window_message(MainWindowMessage::OpenExportDirectoryDialog{}));
            } else if constexpr (std::is_same_v<T, SettingsMessage::OpenExportDirectory>) {
                Task task;
                // Opens the configured export directory, or the default one when none is set.
                // open_in_shell creates the directory first.
                task.push_back(open_in_shell(app.settings.output_directory
                                                 ? std::filesystem::path(*app.settings.output_directory)
                                                 : default_export_directory()));
                return task;
            } else if constexpr (std::is_same_v<T, SettingsMessage::OpenConfigFolder>) {
                Task task;
                task.push_back(open_in_shell(config_directory()));
                return task;
            } else if constexpr (std::is_same_v<T, SettingsMessage::ApplyCustomScale>) {
                // Takes the pending text and clears it in one step, so applying again without new
                // input does nothing.
                auto text = std::exchange(state.main_window.custom_scale_text, std::nullopt);
                if (!text) return {};
                // Edits a copy so that save_settings can still compare the old scale with the new
                // one before it replaces app.settings.
                Settings settings = clone_settings(app.settings);
                // A scale that is not finite would be stored as null and multiply every vertex.
                if (auto value = parse_custom_scale(*text); value && std::isfinite(*value)) {
                    settings.custom_scale = *value;
                    return save_settings(state, std::move(settings));
                }
                // Invalid input resets the scale to 1.0 and still saves it. The error box is
                // queued after the save's own yielded preview refresh.
                settings.custom_scale = 1.0f;
                Task task = save_settings(state, std::move(settings));
                task.push_back(Command::Yield{main_window_message(
                    MainWindowMessage::ShowMessage{"Custom scale value must be a valid floating point number!"})});
                return task;
            } else if constexpr (std::is_same_v<T, SettingsMessage::CustomScaleInput>) {
                // Caps the field at 8 characters, not bytes, so a multibyte character is never
                // split. Input of 8 bytes or fewer already has at most 8 characters and is kept as
                // is; a 10-character input keeps its first 8.
                state.main_window.custom_scale_text = m.text.size() <= 8 ? std::move(m.text) : first_characters(m.text, 8);
                return {};
            } else {
                // The last message kind selects a settings tab.
                state.main_window.selected_settings_tab = m.tab;
                return {};
            }
        },
        message.value);
}

// Cancel, and any value outside the listed enumerators, falls through to CancelExport.
Message action_message(ActionButton button) {
    switch (button) {
    case ActionButton::LoadGame: return Message::LoadGame{};
    case ActionButton::LoadFile: return main_window_message(MainWindowMessage::OpenFileDialog{});
    case ActionButton::ExportSelected: return Message::ExportSelected{};
    case ActionButton::ExportAll: return Message::ExportAll{};
    case ActionButton::Cancel: break;
    }
    return Message::CancelExport{};
}

}  // namespace

// Returns nullopt for text that from_chars rejects or does not consume completely. A value outside
// the float range becomes 0 or infinity with the sign put back: "1e39" gives infinity and "-1e-50"
// gives -0. inf and nan are accepted, so callers must check finiteness themselves.
std::optional<float> parse_custom_scale(std::string_view text) {
    // Decimal digits with optional fraction and exponent, or inf, infinity or nan in any case,
    // with one optional sign; nothing else, not even blanks.
    std::string_view body = text;
    bool negative = false;
    // The sign is stripped by hand because from_chars accepts a leading minus but never a plus.
    // The check that follows rejects a doubled sign such as "+-1".
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    if (body.empty() || body.front() == '+' || body.front() == '-') return std::nullopt;
    if (body.find('(') != std::string_view::npos) return std::nullopt;  // no "nan(...)"
    // Straight to the nearest float: going through a double could round twice.
    float value = 0.0f;
    const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    // Any trailing character, as in "1.5x" or "1 ", rejects the whole text.
    if (end != body.data() + body.size()) return std::nullopt;
    if (error == std::errc::result_out_of_range) {
        // Beyond the range of a float: a magnitude that a double still holds tells overflow from
        // underflow; past a double too, a negative exponent underflows and any other overflows.
        double wide = 0.0;
        bool tiny = false;
        // This succeeds only when the magnitude fits a double. "1e-50" is then at most the largest
        // float and underflows, while "1e39" is larger and overflows.
        if (std::from_chars(body.data(), body.data() + body.size(), wide).ec == std::errc{}) {
            tiny = wide <= static_cast<double>(std::numeric_limits<float>::max());
        } else {
            const auto e = body.find_first_of("eE");
            // Example: "1e-400" has '-' right after the 'e' and underflows, while "1e400", or a
            // digit string too long for a double, overflows.
            tiny = e != std::string_view::npos && e + 1 < body.size() && body[e + 1] == '-';
        }
        value = tiny ? 0.0f : std::numeric_limits<float>::infinity();
    } else if (error != std::errc{}) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// Top-level dispatcher for main-window messages. Body messages go to the docked preview panel, and
// both dialogs receive app.controller along with their title.
Task update_main_window(AppState& state, MainWindowMessage message) {
    App& app = state.app;
    return std::visit(
        [&](auto& m) -> Task {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, MainWindowMessage::Event>) {
                return on_main_event(state, std::move(m.event));
            } else if constexpr (std::is_same_v<T, MainWindowMessage::SplashFinished>) {
                // Shows the main window, then yields the game icon as a header message so
                // on_header applies its rounding.
                Task task;
                task.push_back(Command::ShowWindow{state.main_window_id});
                task.push_back(Command::Yield{main_window_message(
                    MainWindowMessage::Header{HeaderMessage::GameIconLoaded{app.asset_manager->game_icon()}})});
                return task;
            } else if constexpr (std::is_same_v<T, MainWindowMessage::Header>) {
                return on_header(state, std::move(m.message));
            } else if constexpr (std::is_same_v<T, MainWindowMessage::Search>) {
                return on_search(state, std::move(m.message));
            } else if constexpr (std::is_same_v<T, MainWindowMessage::Body>) {
                return update_preview(state.preview_panel, app, std::move(m.message));
            } else if constexpr (std::is_same_v<T, MainWindowMessage::Action>) {
                return yield(action_message(m.button));
            } else if constexpr (std::is_same_v<T, MainWindowMessage::Settings>) {
                return on_settings(state, std::move(m.message));
            } else if constexpr (std::is_same_v<T, MainWindowMessage::OpenFileDialog>) {
                // The file dialog is refused while loading or exporting, the same guard that
                // applies to dropped files.
                if (app.loading || app.exporting) return {};
                Task task;
                task.push_back(Command::OpenFileDialog{capitalize_first(app.name) + " | Select game files to load",
                                                       app.file_filters, app.controller});
                return task;
            } else if constexpr (std::is_same_v<T, MainWindowMessage::OpenExportDirectoryDialog>) {
                Task task;
                task.push_back(Command::OpenFolderDialog{
                    capitalize_first(app.name) + " | Select an export directory",
                    app.settings.output_directory ? std::filesystem::path(*app.settings.output_directory)
                                                  : default_export_directory(),
                    app.controller});
                return task;
            } else {
                static_assert(std::is_same_v<T, MainWindowMessage::ShowMessage>);
                Task task;
                task.push_back(Command::ShowMessageBox{capitalize_first(app.name), std::move(m.text)});
                return task;
            }
        },
        message.value);
}

// splash.pending makes Finished act only once and lets a close exit the program only while the
// splash is still pending. Opening reports the splash's id, and every other message kind opens the
// website link.
Task main_window_event(SplashWindow& splash, const std::string& website, SplashMessage message) {
    return std::visit(
        [&](auto& m) -> Task {
            using T = std::decay_t<decltype(m)>;
            Task task;
            if constexpr (std::is_same_v<T, SplashMessage::Event>) {
                if (std::holds_alternative<WindowEvent::Opened>(m.event.value)) {
                    return yield(Message::WindowOpened{splash.window_id});
                }
                // Closing the splash before it finished ends the program.
                if (std::holds_alternative<WindowEvent::Closed>(m.event.value) && splash.pending) {
                    task.push_back(Command::Exit{});
                }
            } else if constexpr (std::is_same_v<T, SplashMessage::Finished>) {
                // pending is cleared before the window is closed, so a Closed event arriving
                // afterwards no longer exits.
                if (splash.pending) {
                    splash.pending = false;
                    task.push_back(Command::CloseWindow{splash.window_id});
                    task.push_back(Command::Yield{main_window_message(MainWindowMessage::SplashFinished{})});
                }
            } else {
                task.push_back(Command::OpenLink{website});
            }
            return task;
        },
        message.value);
}

// Window events of the detached preview only report opening or closing. Every other message is a
// Body for the window's own preview component and is updated through the same update_preview as
// the docked panel.
Task update_preview_window(DetachedPreview& window, App& app, PreviewWindowMessage message) {
    if (auto* event = std::get_if<PreviewWindowMessage::Event>(&message.value)) {
        if (std::holds_alternative<WindowEvent::Opened>(event->event.value)) {
            return yield(Message::WindowOpened{window.window_id});
        }
        if (std::holds_alternative<WindowEvent::Closed>(event->event.value)) {
            return yield(Message::PreviewWindowClosed{});
        }
        return {};
    }
    return update_preview(window.component, app,
                          std::move(std::get<PreviewWindowMessage::Body>(message.value).message));
}

// Creates the folder first so that canonical can resolve it. The same error_code is reused, so
// only a resolution failure is checked, and that failure sends OpenFolder with an empty path
// instead of reporting an error.
Command open_in_shell(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    std::filesystem::path canonical = std::filesystem::canonical(folder, error);
    if (error) canonical.clear();
    return Command::OpenFolder{std::move(canonical)};
}

Task save_settings(AppState& state, Settings settings) {
    App& app = state.app;
    app.reload_pending =
        reload_pending_after_save(app.reload_pending, app.settings.load_settings, settings.load_settings);
    const bool scale_changed = !same_custom_scale(app.settings.custom_scale, settings.custom_scale);
    app.settings = std::move(settings);
    // A failed write keeps the settings for this run; the next save tries again.
    (void)write_settings_file(config_directory(), app.name, app.settings);
    // Text being typed survives saves of other fields (a box toggled meanwhile); once the scale
    // itself changes, the field shows the saved value again.
    if (scale_changed) state.main_window.custom_scale_text.reset();
    // Every save yields a preview refresh, which pushes the far clip and other settings to the
    // renderer.
    return yield(Message::Preview{PreviewMessage::RefreshSettings{}});
}

namespace {

// Returns the list to the top. The visible window becomes rows 0 to kRowWindow, or to len() when
// the filtered list is shorter.
Task reset_list(AppState& state) {
    App& app = state.app;
    app.first_row = 0;
    app.end_row = std::min<std::uint64_t>(app.asset_manager->len(), kRowWindow);
    return yield(list_message(ListEvent::Reset{}));
}

}  // namespace

Task search_submit(AppState& state) {
    // An empty query is treated as a clear, so the selection and the filter reset the same way in
    // both paths.
    if (state.main_window.search_text.empty()) return clear_search(state);
    // The selection holds row numbers that the new filter would make meaningless, so it is cleared
    // before filtering.
    state.app.selection.clear();
    state.app.asset_manager->search_assets(parse_search_term(state.main_window.search_text));
    return reset_list(state);
}

Task clear_search(AppState& state) {
    state.main_window.search_text.clear();
    state.app.selection.clear();
    // nullopt removes the filter, so the full list returns.
    state.app.asset_manager->search_assets(std::nullopt);
    return reset_list(state);
}

}  // namespace mirrel::app
