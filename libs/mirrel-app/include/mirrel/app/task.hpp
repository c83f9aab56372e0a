#pragma once
// What an update asks of the windowing layer, as data: the updates never touch a window, a
// dialog, the clipboard or the shell themselves.

#include "mirrel/app/app.hpp"
#include "mirrel/app/message.hpp"

#include <filesystem>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace mirrel::app {

enum class WindowKind : std::uint8_t { Main, Splash, Preview };

struct Command {
    // Handle the message at once, in the same pass.
    struct Yield {
        Message message;
    };
    // Create a window; the main window starts hidden, the others shown.
    struct OpenWindow {
        WindowId window = 0;
        WindowKind kind = WindowKind::Main;
    };
    struct CloseWindow {
        WindowId window = 0;
    };
    // Show a hidden window in its normal state.
    struct ShowWindow {
        WindowId window = 0;
    };
    // Leave the event loop.
    struct Exit {};
    struct SetWindowIcon {
        WindowId window = 0;
    };
    struct Focus {
        WidgetId widget = 0;
    };
    struct SelectAll {
        WidgetId widget = 0;
    };
    struct ScrollTo {
        WidgetId widget = 0;
        float x = 0.0f;
        float y = 0.0f;
    };
    struct ScrollBy {
        WidgetId widget = 0;
        float dx = 0.0f;
        float dy = 0.0f;
    };
    struct WriteClipboard {
        std::string text;
    };
    // Ask for one file; the choice goes out as LoadFiles through `controller`.
    struct OpenFileDialog {
        std::string title;
        std::vector<FileFilter> filters;
        ControllerSender controller;
    };
    // Ask for a folder; the choice goes out as ExportDirectorySelected through `controller`.
    struct OpenFolderDialog {
        std::string title;
        std::filesystem::path start;
        ControllerSender controller;
    };
    // A warning box with one OK button.
    struct ShowMessageBox {
        std::string title;
        std::string text;
    };
    // Show an existing folder in the desktop's file manager.
    struct OpenFolder {
        std::filesystem::path folder;
    };
    // Open one of the App's fixed web addresses in the browser.
    struct OpenLink {
        std::string url;
    };

    using Value = std::variant<Yield, OpenWindow, CloseWindow, ShowWindow, Exit, SetWindowIcon, Focus, SelectAll,
                               ScrollTo, ScrollBy, WriteClipboard, OpenFileDialog, OpenFolderDialog, ShowMessageBox,
                               OpenFolder, OpenLink>;
    Value value;

    Command() = default;
    template <class T>
        requires(!std::is_same_v<std::remove_cvref_t<T>, Command> && std::is_constructible_v<Value, T &&>)
    Command(T&& v) : value(std::forward<T>(v)) {}
};

// The commands of one update, run in order; empty when there is nothing to do.
using Task = std::vector<Command>;

inline Task yield(Message message) {
    Task task;
    task.push_back(Command::Yield{std::move(message)});
    return task;
}

inline void append(Task& task, Task more) {
    for (auto& command : more) task.push_back(std::move(command));
}

}  // namespace mirrel::app
