#pragma once
// The rows of a loaded asset manager as a user reads them, and an export of rows run to its end:
// what the tests of the sample install check.

#include "doom.hpp"

#include "mirrel/app/message.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

namespace doom::test {

struct Row {
    std::string type;
    std::string status;
    std::string info;
};

// Display name to the row's other cells; names can repeat across kinds.
inline std::multimap<std::string, Row> rows(const DoomAssetManager& manager) {
    std::multimap<std::string, Row> out;
    for (std::uint64_t row = 0; row < manager.len(); ++row) {
        const auto cells = manager.asset_info(row);
        out.emplace(cells[0].text, Row{cells[1].text, cells[2].text, cells[3].text});
    }
    return out;
}

// Exports the rows and returns every progress message posted: (percent, finished).
inline std::vector<std::pair<std::uint32_t, bool>> export_rows(DoomAssetManager& manager,
                                                               const mirrel::app::Settings& settings,
                                                               std::vector<std::uint64_t> rows) {
    auto [sender, receiver] = mirrel::app::make_channel<mirrel::app::Message>();
    manager.export_assets(settings, sender, manager.prepare_export(rows));
    std::vector<std::pair<std::uint32_t, bool>> progress;
    while (auto message = receiver.try_receive())
        if (const auto* p = std::get_if<mirrel::app::Message::ExportProgress>(&message->value))
            progress.emplace_back(p->percent, p->finished);
    return progress;
}

// What the sample install tests export with: raw files listed, OBJ and Zent chosen, into `e`.
inline mirrel::app::Settings sample_export_settings(const std::filesystem::path& e) {
    mirrel::app::Settings settings = mirrel::app::default_settings();
    settings.load_settings |= mirrel::app::LoadSettings::LoadRawFiles;
    settings.model_settings = mirrel::app::ModelSettings::Obj | mirrel::app::ModelSettings::Zent;
    settings.output_directory = e.string();
    return settings;
}

// Exports every row; true when the run reported its end.
inline bool export_all_rows(DoomAssetManager& manager, const mirrel::app::Settings& settings) {
    std::vector<std::uint64_t> all(manager.len());
    std::iota(all.begin(), all.end(), 0);
    const auto progress = export_rows(manager, settings, std::move(all));
    return !progress.empty() && progress.back().second;
}

}  // namespace doom::test
