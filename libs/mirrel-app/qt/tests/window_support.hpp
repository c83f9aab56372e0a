#pragma once
// Helpers of the window tests: an application on the offscreen platform, run step by step.

#include "main_window.hpp"
#include "mirrel/app/qt/app_runtime.hpp"
#include "update_support.hpp"

#include <QCoreApplication>
#include <QUrl>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

namespace mirrel::app::qt {

using gui_test::ScriptedManager;

// Runs the event loop until the condition holds or ten seconds have passed.
template <typename Condition>
inline bool wait_until(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

struct Windows {
    std::shared_ptr<ScriptedManager> manager = std::make_shared<ScriptedManager>();
    std::unique_ptr<AppRuntime> runtime;
    bool exited = false;
    std::vector<QUrl> opened;

    explicit Windows(std::uint64_t rows = 0, App app = {}) {
        manager->rows = rows;
        if (!app.asset_manager) app = gui_test::make_test_app(manager);
        runtime = std::make_unique<AppRuntime>(std::move(app));
        runtime->open_url = [this](const QUrl& url) { opened.push_back(url); };
        QObject::connect(runtime.get(), &AppRuntime::exitRequested, [this] { exited = true; });
        runtime->start();
    }

    // Windows closed during the test wait for deletion in the event queue; they go with the runtime
    // whose callbacks they hold, so none of their timers fires into a later test.
    ~Windows() {
        runtime.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    Windows(const Windows&) = delete;
    Windows& operator=(const Windows&) = delete;

    const AppState& state() const { return runtime->state(); }
    MainWindow& main() const { return *runtime->main_window(); }
    void send(Message message) { runtime->dispatch(std::move(message)); }
    // Loads a game file whose load lists `rows` rows, and waits for the result.
    void load(std::uint64_t rows) {
        manager->rows_after_load = rows;
        send(Message::LoadFiles{{"/games/doom/base/gameresources.index"}});
        EXPECT_TRUE(wait_until([&] { return !state().app.loading; }));
    }
    // Skips the splash: the main window shows at once.
    void finish_splash() {
        send(Message::Splash{SplashMessage::Finished{}});
        EXPECT_TRUE(wait_until([&] { return main().isVisible(); }));
    }
};

inline std::filesystem::path output_dir() {
    const std::filesystem::path dir(KESTRUNE_TEST_OUTPUT_DIR);
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace mirrel::app::qt
