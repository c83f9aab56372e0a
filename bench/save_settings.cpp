// Times one durable settings save as the far clip slider makes it on every step: the record
// written to a temporary file, synced and renamed over the settings file. The folder decides the
// disk; the default is a folder in the working directory.
//
//   bench_save_settings [config-folder] [saves]

#include "bench_support.hpp"

#include "doom_app.hpp"

#include "mirrel/app/settings_page.hpp"
#include "mirrel/app/update.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

int main(int argc, char** argv) {
    const std::filesystem::path folder =
        std::filesystem::absolute(argc > 1 ? argv[1] : "kestrune-bench-config");
    const int saves = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100;
    // The settings folder is read once, on first use: set it before anything asks.
    ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    mirrel::app::AppState state = mirrel::app::new_app_state(doom::make_doom_app());

    std::vector<double> times;
    for (int i = 0; i < saves; ++i) {
        const std::uint32_t far_clip = mirrel::app::kFarClipMin + static_cast<std::uint32_t>(i % 100) * mirrel::app::kFarClipStep;
        mirrel::app::Message message = mirrel::app::on_far_clip_changed(state.app.settings, far_clip);
        auto& save = std::get<mirrel::app::SettingsMessage::Save>(
            std::get<mirrel::app::MainWindowMessage::Settings>(
                std::get<mirrel::app::Message::MainWindow>(message.value).message.value)
                .message.value);
        times.push_back(bench::time_ms([&] { mirrel::app::save_settings(state, std::move(save.settings)); }));
    }
    std::sort(times.begin(), times.end());
    fmt::print("{} saves into {}: best {:.2f} ms, median {:.2f} ms, 95th {:.2f} ms, worst {:.2f} ms\n", saves,
               folder.string(), times.front(), times[times.size() / 2], times[times.size() * 95 / 100], times.back());
    return 0;
}
