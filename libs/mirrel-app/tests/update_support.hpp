#pragma once
// A scripted asset manager and a small driver for the update tests: the driver runs update_app
// the way the window layer does, handling yielded messages in the same pass and collecting every
// other command.

#include "mirrel/app/app.hpp"
#include "mirrel/app/app_state.hpp"
#include "mirrel/app/update.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace mirrel::app::gui_test {

// Rows are named "asset_<row>"; counts and results are set by the test.
class ScriptedManager final : public AssetManager {
public:
    std::atomic<std::uint64_t> rows{0};
    std::optional<std::string> load_error;
    bool jobs_throw = false;  // load, export and preview fail by throwing
    std::uint64_t rows_after_load = 0;
    std::optional<RgbaImage> icon;

    mutable std::mutex mutex;
    std::vector<std::vector<std::filesystem::path>> loads;
    std::vector<std::optional<SearchTerm>> searches;
    std::vector<std::vector<std::uint64_t>> exports;
    std::vector<std::uint64_t> previews;  // request ids, in the order the jobs ran
    std::vector<std::optional<AssetId>> preview_keys;  // the keys the jobs were given
    int cancels = 0;

    std::vector<AssetCell> asset_info(std::uint64_t row) const override {
        return {{"asset_" + std::to_string(row), std::nullopt}, {"Image", std::nullopt}, {"Loaded", std::nullopt},
                {"N/A", std::nullopt}};
    }
    std::optional<RgbaImage> game_icon() const override { return icon; }
    std::uint64_t len() const override { return rows; }
    std::uint64_t loaded_len() const override { return rows; }
    void search_assets(std::optional<SearchTerm> term) override {
        std::lock_guard lock(mutex);
        searches.push_back(std::move(term));
    }
    std::optional<std::string> load_files(Settings, std::vector<std::filesystem::path> paths) override {
        {
            std::lock_guard lock(mutex);
            loads.push_back(std::move(paths));
        }
        if (jobs_throw) throw std::runtime_error("disk on fire");
        if (!load_error) rows = rows_after_load;
        return load_error;
    }
    ExportRequest prepare_export(const std::vector<std::uint64_t>& requested) override {
        std::lock_guard lock(mutex);
        exports.push_back(requested);
        return {};
    }
    void export_assets(Settings, ControllerSender controller, ExportRequest) override {
        if (jobs_throw) throw 42;
        controller.send(Message::ExportProgress{100, true});
    }
    void request_export_cancel() override {
        std::lock_guard lock(mutex);
        ++cancels;
    }
    // A row's key is 1000 + the row.
    std::optional<AssetId> prepare_preview(std::uint64_t row) const override {
        if (row >= rows) return std::nullopt;
        return 1000 + row;
    }
    void preview_asset(Settings, ControllerSender controller, std::optional<AssetId> key, bool,
                       std::uint64_t id) override {
        {
            std::lock_guard lock(mutex);
            previews.push_back(id);
            preview_keys.push_back(key);
        }
        if (jobs_throw) throw std::bad_alloc();
        controller.send(Message::PreviewResult{MovedPreviewData{PreviewData{PreviewData::LoadFailed{}}}, id});
    }
};

// The settings file goes to a private folder, never the user's.
inline void use_private_config_folder() {
    static const bool done = [] {
        const auto folder = std::filesystem::temp_directory_path() /
                            ("kestrune-gui-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
        return true;
    }();
    (void)done;
}

// The description the tests run with, over the given manager.
inline App make_test_app(std::shared_ptr<AssetManager> manager) {
    App app;
    app.name = "kestrune";
    app.maker = "Halvenstok";
    app.version = "2.3.9";
    app.description = "DOOM 2016 Asset Extractor";
    app.website = "https://example.org/";
    app.donate_link = "https://example.org/donate";
    app.file_filters = {{"DOOM 2016 Resource Files (*.index)", {"index"}}};
    app.columns = {{"Name", std::nullopt, 350, ColumnSort::Unsortable},
                   {"Type", std::nullopt, 115, ColumnSort::Unsortable},
                   {"Status", std::nullopt, 150, ColumnSort::Unsortable},
                   {"Info", Color{0.75f, 0.75f, 0.75f, 1.0f}, 250, ColumnSort::Unsortable}};
    app.settings = default_settings();
    app.asset_manager = std::move(manager);
    // Preview panels draw on the recording backend: no GPU in the update and window tests.
    app.make_viewport_renderer = [] {
        return viewport::create_viewport_renderer(std::make_unique<viewport::RecordingBackend>());
    };
    return app;
}

struct Harness {
    std::shared_ptr<ScriptedManager> manager = std::make_shared<ScriptedManager>();
    ControllerReceiver receiver;
    AppState state;
    std::vector<Command> commands;  // everything but yields, in order

    explicit Harness(std::uint64_t rows = 0) {
        use_private_config_folder();
        manager->rows = rows;
        App app = make_test_app(manager);
        auto [sender, rx] = make_channel<Message>();
        app.controller = std::move(sender);
        receiver = std::move(rx);
        state = new_app_state(std::move(app));
    }

    App& app() { return state.app; }

    // Handles the message and every message it yields; returns the other commands it produced.
    std::vector<Command> send(Message message) {
        std::vector<Command> produced;
        dispatch(std::move(message), produced);
        for (const auto& c : produced) commands.push_back(c);
        return produced;
    }

    void dispatch(Message message, std::vector<Command>& produced) {
        for (auto& command : update_app(state, std::move(message))) {
            if (auto* y = std::get_if<Command::Yield>(&command.value)) {
                dispatch(std::move(y->message), produced);
            } else {
                produced.push_back(std::move(command));
            }
        }
    }

    std::vector<Command> list(ListEvent event) {
        return send(Message::MainWindow{MainWindowMessage::Body{AssetListMessage::List{std::move(event)}}});
    }

    std::vector<Command> key(std::string text, std::uint32_t modifiers = 0) {
        send(Message::Event{state.main_window_id, WindowEvent::ModifiersChanged{modifiers}});
        return send(Message::Event{state.main_window_id, WindowEvent::KeyPressed{std::nullopt, std::move(text), modifiers}});
    }

    // The next message a job posted, waiting a little for it.
    std::optional<Message> posted() { return receiver.receive_for(std::chrono::seconds(10)); }

    // Handles what jobs post until nothing more arrives for a moment.
    void settle() {
        while (auto m = receiver.receive_for(std::chrono::milliseconds(200))) send(std::move(*m));
    }
};

template <typename T>
std::vector<T> commands_of(const std::vector<Command>& commands) {
    std::vector<T> out;
    for (const auto& c : commands) {
        if (auto* v = std::get_if<T>(&c.value)) out.push_back(*v);
    }
    return out;
}

template <typename T>
bool holds(const Message& m) {
    return std::holds_alternative<T>(m.value);
}

inline ScrollViewport viewport(float y, float visible_height, std::uint64_t rows, float x = 0.0f,
                               float visible_width = 900.0f, float content_width = 900.0f) {
    ScrollViewport v;
    v.offset_x = {x, false};
    v.offset_y = {y, false};
    v.bounds = {0, 0, visible_width, visible_height};
    v.content_bounds = {0, 0, content_width, static_cast<float>(rows) * 28.0f};
    return v;
}

}  // namespace mirrel::app::gui_test
