/*
 * Reduces each incoming Message against AppState and returns a Task, a list of commands for the
 * runtime to carry out. update_app visits the message variant. It either changes App fields
 * directly or forwards the message to the main window, the splash, or the detached preview
 * handler. Results of background work arrive as their own messages: load results, export progress
 * and preview results. Their handlers clear the busy flags and chain follow-up messages with
 * Command::Yield. A reload asked for while the app is busy is kept in reload_pending and
 * last_load. It is replayed only once no load or export is running and the settings panel is
 * closed.
 */
#include "mirrel/app/update.hpp"

#include "mirrel/app/asset_list.hpp"
#include "mirrel/app/file_names.hpp"

#include <algorithm>
#include <utility>
#include <system_error>
#include <type_traits>

namespace mirrel::app {

namespace {

// Wraps a main-window message so it can be yielded back through update_app.
Message main_window_message(MainWindowMessage message) { return Message::MainWindow{std::move(message)}; }

// Repeats the last launched load; an empty path list stands for a load of a running game.
Task run_pending_reload(App& app) {
    // The flag is cleared even when no load is remembered, so a pending reload is acted on at most
    // once.
    app.reload_pending = false;
    // Takes last_load and leaves it empty. A missing value means nothing to repeat, so the task is
    // empty.
    auto paths = std::exchange(app.last_load, std::nullopt);
    if (!paths) return {};
    if (paths->empty()) return start_load_game(app);
    return start_load_files(app, std::move(*paths));
}

Task on_load_result(AppState& state, Message::LoadResult& result) {
    App& app = state.app;
    app.loading = false;
    app.progress = 0;
    app.first_row = 0;
    // Resets the visible row window to the start. For example, 30 assets with a larger kRowWindow
    // give rows 0 to 30.
    app.end_row = std::min<std::uint64_t>(app.asset_manager->len(), kRowWindow);
    auto icon = app.asset_manager->game_icon();
    // The game icon message is sent on both the failure path and the success path.
    Message icon_message = main_window_message(MainWindowMessage::Header{HeaderMessage::GameIconLoaded{std::move(icon)}});

    Task task;
    if (result.error) {
        // Forgets the failed load so that a later pending reload cannot repeat it. The error is
        // yielded before the icon.
        app.last_load.reset();
        task.push_back(Command::Yield{main_window_message(MainWindowMessage::ShowMessage{std::move(*result.error)})});
        task.push_back(Command::Yield{std::move(icon_message)});
        return task;
    }
    // On success the yields run in this order: submit the search, then the icon, then a re-sort
    // with no column, then any pending reload, then the settings save.
    task.push_back(Command::Yield{main_window_message(MainWindowMessage::Search{SearchMessage::Submit{}})});
    task.push_back(Command::Yield{std::move(icon_message)});
    task.push_back(Command::Yield{Message::SortColumn{std::nullopt}});
    // A pending reload waits if an export is running or settings are open. It stays pending for a
    // later ReloadPending message.
    if (app.reload_pending && !app.exporting && !state.main_window.settings_open) {
        append(task, run_pending_reload(app));
    }
    // Only a result that carries paths updates last_files. The change goes through a Save message
    // on a copy, so app.settings itself is not changed here.
    if (result.paths) {
        Settings settings = clone_settings(app.settings);
        set_last_files(settings, result.paths);
        task.push_back(Command::Yield{
            main_window_message(MainWindowMessage::Settings{SettingsMessage::Save{std::move(settings)}})});
    }
    return task;
}

Task on_export_progress(AppState& state, const Message::ExportProgress& progress) {
    App& app = state.app;
    if (!progress.finished) {
        // Intermediate reports clamp the percentage to 100 and leave every busy flag set.
        app.progress = std::min<std::uint32_t>(progress.percent, 100);
        return {};
    }
    app.loading = false;
    app.exporting = false;
    // Clearing cancelling here lets a later CancelExport request cancellation again.
    app.cancelling = false;
    app.progress = 0;
    // exporting has just been cleared, so only the settings panel can still hold back a pending
    // reload.
    if (app.reload_pending && !state.main_window.settings_open) return run_pending_reload(app);
    return {};
}

// Hands loaded preview data to whichever panel shows previews now.
Task deliver_preview(AppState& state, MovedPreviewData data) {
    PreviewMessage loaded = PreviewMessage::PreviewLoaded{std::move(data)};
    if (state.detached_preview) {
        return update_preview_window(*state.detached_preview, state.app,
                                     PreviewWindowMessage::Body{AssetListMessage::Preview{std::move(loaded)}});
    }
    return update_main_window(state,
                              MainWindowMessage::Body{AssetListMessage::Preview{std::move(loaded)}});
}

Task on_preview_result(AppState& state, Message::PreviewResult& result) {
    App& app = state.app;
    // With no outstanding request the result is dropped.
    if (!app.preview_request) return {};
    if (result.request_id == app.preview_request->request_id) {
        // Cleared before delivery, because this result answers the current request.
        app.preview_request.reset();
        return deliver_preview(state, std::move(result.data));
    }
    // The ids differ. If the asset set is now empty, the stale request is dropped instead of being
    // respawned.
    if (app.asset_manager->is_empty()) {
        app.preview_request.reset();
        return {};
    }
    // A newer request arrived while this job ran: serve that one now.
    spawn_preview_job(app, *app.preview_request);
    return {};
}

Task on_dropped_files(App& app) {
    // Takes the dropped list and leaves it empty. Filters form the outer loop and paths the inner
    // loop, so only one path is loaded: the first one matched by the earliest filter. For example,
    // dropping {a.txt, b.pak} with a filter that lists "pak" loads only b.pak.
    const auto dropped = std::exchange(app.dropped_files, {});
    for (const auto& filter : app.file_filters) {
        for (const auto& path : dropped) {
            if (!path.has_extension()) continue;
            // substr(1) removes the leading dot. The std::find that follows compares the extension
            // text exactly.
            const std::string extension = path.extension().string().substr(1);
            if (std::find(filter.extensions.begin(), filter.extensions.end(), extension) != filter.extensions.end()) {
                return start_load_files(app, {path});
            }
        }
    }
    return {};
}

Task on_load_last_files(App& app) {
    if (!app.settings.last_files) return {};
    std::vector<std::filesystem::path> paths;
    // If any remembered path is missing or cannot be checked, the whole load stops. last_files is
    // then cleared in the saved settings and a message asks for a new file.
    for (const auto& text : *app.settings.last_files) {
        std::filesystem::path path(text);
        std::error_code error;
        const auto status = std::filesystem::status(path, error);
        if (error || !std::filesystem::exists(status)) {
            Settings settings = clone_settings(app.settings);
            settings.last_files.reset();
            Task task;
            task.push_back(Command::Yield{
                main_window_message(MainWindowMessage::Settings{SettingsMessage::Save{std::move(settings)}})});
            task.push_back(Command::Yield{main_window_message(MainWindowMessage::ShowMessage{
                "The last loaded file was missing. Please select a new game file to load."})});
            return task;
        }
        paths.push_back(std::move(path));
    }
    return start_load_files(app, std::move(paths));
}

Task on_sort_column(App& app, std::optional<std::size_t> column) {
    if (app.loading || app.exporting) return {};
    // Passes the state of every column to the manager, with Unsortable sent as None. The states
    // the manager returns are applied only to columns that exist and are sortable.
    ColumnSortList states;
    for (std::size_t i = 0; i < app.columns.size(); ++i) {
        const ColumnSort sort = app.columns[i].sort;
        states.emplace_back(i, sort == ColumnSort::Unsortable ? ColumnSort::None : sort);
    }
    for (const auto& [index, sort] : app.asset_manager->sort_assets(column, std::move(states))) {
        if (index < app.columns.size() && app.columns[index].sort != ColumnSort::Unsortable) {
            app.columns[index].sort = sort;
        }
    }
    return {};
}

Task on_preview_asset(AppState& state, const Message::PreviewAsset& request) {
    // With a detached window open, the preview starts there directly. Otherwise the code first
    // opens a detached window, if the setting asks for one, or shows the docked panel, and then
    // starts the preview.
    if (state.detached_preview) return start_preview(state.app, request.row, request.raw);
    Task task;
    if (state.app.settings.preview_window) {
        task = open_detached_preview(state);
    } else {
        task.push_back(Command::Yield{main_window_message(MainWindowMessage::Body{AssetListMessage::ShowPreviewPanel{}})});
    }
    append(task, start_preview(state.app, request.row, request.raw));
    return task;
}

}  // namespace

Task update_app(AppState& state, Message message) {
    App& app = state.app;
    // if constexpr picks one branch for each variant alternative. The final else has a
    // static_assert, so an alternative without its own branch fails to compile unless it is
    // ReloadPending.
    return std::visit(
        [&](auto& m) -> Task {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, Message::Noop>) {
                return {};
            } else if constexpr (std::is_same_v<T, Message::Event>) {
                // Events are routed by window id to the main window, the splash or the detached
                // preview. Events for any other window are ignored.
                if (m.window == state.main_window_id) {
                    return update_main_window(state, MainWindowMessage::Event{std::move(m.event)});
                }
                if (m.window == state.splash.window_id) {
                    return main_window_event(state.splash, app.website, SplashMessage::Event{std::move(m.event)});
                }
                if (state.detached_preview && state.detached_preview->window_id == m.window) {
                    return update_preview_window(*state.detached_preview, app,
                                                 PreviewWindowMessage::Event{std::move(m.event)});
                }
                return {};
            } else if constexpr (std::is_same_v<T, Message::WindowOpened>) {
                Task task;
                task.push_back(Command::SetWindowIcon{m.window});
                return task;
            } else if constexpr (std::is_same_v<T, Message::ControllerReady>) {
                // A missing sender resets the controller to a default-constructed
                // ControllerSender.
                app.controller = m.sender ? std::move(*m.sender) : ControllerSender{};
                return {};
            } else if constexpr (std::is_same_v<T, Message::Splash>) {
                return main_window_event(state.splash, app.website, std::move(m.message));
            } else if constexpr (std::is_same_v<T, Message::MainWindow>) {
                return update_main_window(state, std::move(m.message));
            } else if constexpr (std::is_same_v<T, Message::Preview>) {
                if (state.detached_preview) {
                    return update_preview_window(*state.detached_preview, app,
                                                 PreviewWindowMessage::Body{AssetListMessage::Preview{std::move(m.message)}});
                }
                return update_main_window(state, MainWindowMessage::Body{AssetListMessage::Preview{std::move(m.message)}});
            } else if constexpr (std::is_same_v<T, Message::PreviewWindow>) {
                if (!state.detached_preview) return {};
                return update_preview_window(*state.detached_preview, app, std::move(m.message));
            } else if constexpr (std::is_same_v<T, Message::LoadResult>) {
                return on_load_result(state, m);
            } else if constexpr (std::is_same_v<T, Message::ExportProgress>) {
                return on_export_progress(state, m);
            } else if constexpr (std::is_same_v<T, Message::PreviewResult>) {
                return on_preview_result(state, m);
            } else if constexpr (std::is_same_v<T, Message::OpenPreviewWindow>) {
                return open_preview_window(state);
            } else if constexpr (std::is_same_v<T, Message::PreviewWindowClosed>) {
                state.detached_preview.reset();
                return {};
            } else if constexpr (std::is_same_v<T, Message::ShowPreview>) {
                // A detached preview already open means nothing more to show. Otherwise the
                // setting chooses between a new window and toggling the docked panel.
                if (state.detached_preview) return {};
                if (app.settings.preview_window) return open_preview_window(state);
                return update_main_window(state, MainWindowMessage::Body{AssetListMessage::TogglePreview{}});
            } else if constexpr (std::is_same_v<T, Message::PreviewSelected>) {
                if (app.selection.empty()) return {};
                // Previews the first row in the selection's iteration order. Holding Alt asks for
                // the raw form.
                return start_preview(app, *app.selection.begin(), (app.modifiers & Modifiers::Alt) != 0);
            } else if constexpr (std::is_same_v<T, Message::PreviewAsset>) {
                return on_preview_asset(state, m);
            } else if constexpr (std::is_same_v<T, Message::ExportAsset>) {
                // Export requests are ignored while a load or an export is running. The same guard
                // applies to the two branches below.
                if (app.loading || app.exporting) return {};
                return start_export(app, {m.row});
            } else if constexpr (std::is_same_v<T, Message::ExportSelected>) {
                if (app.loading || app.exporting) return {};
                return start_export(app, std::vector<std::uint64_t>(app.selection.begin(), app.selection.end()));
            } else if constexpr (std::is_same_v<T, Message::ExportAll>) {
                if (app.loading || app.exporting) return {};
                // Builds the row list 0, 1, …, len−1, so every asset is exported.
                std::vector<std::uint64_t> rows(app.asset_manager->len());
                for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = i;
                return start_export(app, std::move(rows));
            } else if constexpr (std::is_same_v<T, Message::CancelExport>) {
                // Only the first cancel reaches the manager. Repeats are ignored until
                // on_export_progress clears the flag.
                if (!app.cancelling) {
                    app.cancelling = true;
                    app.asset_manager->request_export_cancel();
                }
                return {};
            } else if constexpr (std::is_same_v<T, Message::ExportDirectorySelected>) {
                Settings settings = clone_settings(app.settings);
                // The folder is stored as lossy UTF-8 text and saved through the main window's
                // settings path.
                settings.output_directory = path_to_utf8_lossy(m.folder);
                return update_main_window(state, MainWindowMessage::Settings{SettingsMessage::Save{std::move(settings)}});
            } else if constexpr (std::is_same_v<T, Message::CopyColumn>) {
                if (app.loading) return {};
                auto cells = app.asset_manager->asset_info(m.row);
                // A column index past the end of the row's cells produces no clipboard write.
                if (m.column >= cells.size()) return {};
                return clipboard_write_task(std::move(cells[m.column].text));
            } else if constexpr (std::is_same_v<T, Message::LoadFiles>) {
                return start_load_files(app, std::move(m.paths));
            } else if constexpr (std::is_same_v<T, Message::DroppedFiles>) {
                return on_dropped_files(app);
            } else if constexpr (std::is_same_v<T, Message::LoadLastFiles>) {
                return on_load_last_files(app);
            } else if constexpr (std::is_same_v<T, Message::LoadGame>) {
                return start_load_game(app);
            } else if constexpr (std::is_same_v<T, Message::SortColumn>) {
                return on_sort_column(app, m.column);
            } else {
                static_assert(std::is_same_v<T, Message::ReloadPending>);
                // Uses the same conditions as the reload check in on_load_result, and also
                // requires that no load is running.
                if (!app.reload_pending || app.loading || app.exporting || state.main_window.settings_open) return {};
                return run_pending_reload(app);
            }
        },
        message.value);
}

}  // namespace mirrel::app
