#pragma once
// The rows of a loaded asset manager as a user reads them, and an export of rows run to its end:
// what the tests of the sample install check.

#include "doom.hpp"

#include "mirrel/app/message.hpp"

#include <cstdint>
#include <map>
#include <string>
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

}  // namespace doom::test
