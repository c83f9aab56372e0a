#pragma once
// The application description a game fills and hands to the run entry.

#include "mirrel/app/asset_manager.hpp"
#include "mirrel/app/controller.hpp"
#include "mirrel/app/settings.hpp"
#include "mirrel/viewport/viewport_renderer.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace mirrel::app {

// A filter of the open-file dialog.
struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the leading dot

    friend bool operator==(const FileFilter&, const FileFilter&) = default;
};

// The newest preview request while a preview job runs. The row is resolved to its asset key
// when the request is made; none when the row did not exist then.
struct PreviewRequest {
    std::uint64_t row = 0;
    std::uint64_t request_id = 0;
    bool raw = false;
    std::optional<AssetId> key;

    friend bool operator==(const PreviewRequest&, const PreviewRequest&) = default;
};

// Keyboard modifier bits of App::modifiers.
struct Modifiers {
    static constexpr std::uint32_t Shift = 0x4;
    static constexpr std::uint32_t Ctrl = 0x20;
    static constexpr std::uint32_t Alt = 0x100;
};

struct App {
    std::vector<FileFilter> file_filters;
    std::vector<std::filesystem::path> dropped_files;
    std::vector<Column> columns;
    // Paths of the last launched load; an empty list stands for a load of a running game.
    std::optional<std::vector<std::filesystem::path>> last_load;
    Settings settings;
    std::optional<PreviewRequest> preview_request;
    std::string name;
    std::string maker;
    std::string version;
    std::string description;
    std::string legal_line;
    std::string website;
    std::string donate_link;
    std::shared_ptr<AssetManager> asset_manager;
    // Makes the renderer of every new preview panel; the process's GPU when empty.
    std::function<viewport::ViewportRenderer()> make_viewport_renderer;
    ControllerSender controller;
    std::uint64_t first_row = 0;
    std::uint64_t end_row = 0;
    std::set<std::uint64_t> selection;
    std::uint32_t progress = 0;
    std::uint32_t modifiers = 0;
    bool loading = false;
    bool exporting = false;
    bool cancelling = false;
    bool reload_pending = false;
};

// The process set-up the run entry does before it opens windows: the settings file read into
// `app.settings` (defaults when unusable), the pool sized, and the environment variable that
// keeps screen-capture layers out of the GPU driver set. False when the variable cannot be set.
bool prepare_process(App& app);

inline constexpr const char* kVulkanCaptureVariable = "DISABLE_VULKAN_OBS_CAPTURE";

}  // namespace mirrel::app
