// Background job launchers. Each job makes one call on the asset manager and reports through the
// controller channel; a job body catches everything and always posts its result, so a busy flag
// can never stay set.

#include "mirrel/app/update.hpp"
#include "mirrel/threads/pool.hpp"

#include <exception>
#include <string>
#include <utility>

namespace mirrel::app {

namespace {

std::string failure_text(std::exception_ptr failure) {
    try {
        std::rethrow_exception(std::move(failure));
    } catch (const std::exception& e) {
        if (e.what() && *e.what()) return e.what();
    } catch (...) {
    }
    return "Failed to load resource file!";
}

}  // namespace

Task start_load_files(App& app, std::vector<std::filesystem::path> paths) {
    if (app.loading || app.exporting) return {};
    app.loading = true;
    app.progress = 0;
    app.last_load = paths;
    app.selection.clear();
    threads::spawn([paths = std::move(paths), settings = clone_settings(app.settings), manager = app.asset_manager,
                    controller = app.controller]() mutable {
        std::optional<std::string> error;
        try {
            error = manager->load_files(std::move(settings), paths);
        } catch (...) {
            error = failure_text(std::current_exception());
        }
        controller.send(Message::LoadResult{std::move(error), std::move(paths)});
    });
    return {};
}

Task start_load_game(App& app) {
    if (app.loading || app.exporting) return {};
    app.loading = true;
    app.progress = 0;
    app.last_load = std::vector<std::filesystem::path>{};
    app.selection.clear();
    threads::spawn([settings = clone_settings(app.settings), manager = app.asset_manager,
                    controller = app.controller]() mutable {
        std::optional<std::string> error;
        try {
            error = manager->load_game(std::move(settings));
        } catch (...) {
            error = failure_text(std::current_exception());
        }
        controller.send(Message::LoadResult{std::move(error), std::nullopt});
    });
    return {};
}

Task start_export(App& app, std::vector<std::uint64_t> rows) {
    app.exporting = true;
    app.cancelling = false;
    app.progress = 0;
    // Rows become asset keys now, on the GUI thread, so a search typed while the job waits for a
    // pool thread cannot change what is exported.
    ExportRequest request;
    try {
        request = app.asset_manager->prepare_export(rows);
    } catch (...) {
        // Nothing is exported; the job still posts the final report that clears the flags.
    }
    threads::spawn([request = std::move(request), settings = clone_settings(app.settings),
                    manager = app.asset_manager, controller = app.controller]() mutable {
        try {
            manager->export_assets(std::move(settings), controller, std::move(request));
        } catch (...) {
            // The export stopped early; the final report still clears the busy flags.
            controller.send(Message::ExportProgress{100, true});
        }
    });
    return {};
}

void spawn_preview_job(const App& app, PreviewRequest request) {
    threads::spawn([request, settings = clone_settings(app.settings), manager = app.asset_manager,
                    controller = app.controller]() mutable {
        try {
            manager->preview_asset(std::move(settings), controller, request.key, request.raw, request.request_id);
        } catch (...) {
            controller.send(Message::PreviewResult{MovedPreviewData{PreviewData{PreviewData::LoadFailed{}}},
                                                   request.request_id});
        }
    });
}

Task start_preview(App& app, std::uint64_t row, bool raw) {
    if (app.asset_manager->is_empty()) return {};
    // The row becomes its key now, on the GUI thread, as for an export: the job then needs
    // neither the list nor the search filter, which typing in the search field writes.
    std::optional<AssetId> key;
    try {
        key = app.asset_manager->prepare_preview(row);
    } catch (...) {
        // No key: the job answers "not previewable".
    }
    if (!app.preview_request) {
        const PreviewRequest request{row, 0, raw, key};
        spawn_preview_job(app, request);
        app.preview_request = request;
        return {};
    }
    // A job runs already: this request replaces any waiting one and is served when it ends.
    app.preview_request->row = row;
    app.preview_request->raw = raw;
    app.preview_request->key = key;
    app.preview_request->request_id += 1;
    return {};
}

Task open_detached_preview(AppState& state) {
    Task task;
    if (state.detached_preview) {
        task.push_back(Command::CloseWindow{state.detached_preview->window_id});
        // Its renderer's GPU objects go before the new window makes its own.
        state.detached_preview.reset();
    }
    DetachedPreview window;
    window.window_id = next_window_id();
    window.component = new_detached_component(state.app);
    state.detached_preview = std::move(window);
    task.push_back(Command::OpenWindow{state.detached_preview->window_id, WindowKind::Preview});
    return task;
}

Task open_preview_window(AppState& state) {
    Task task = open_detached_preview(state);
    task.push_back(Command::Yield{Message::PreviewSelected{}});
    return task;
}

Task clipboard_write_task(std::string text) {
    Task task;
    task.push_back(Command::WriteClipboard{std::move(text)});
    return task;
}

}  // namespace mirrel::app
