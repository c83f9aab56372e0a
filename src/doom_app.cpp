/*
 * Builds the application description that the framework runs: a shared asset manager, a file
 * filter for .index files, four list columns, default settings and the application's texts. The
 * controller is the sender of a fresh channel whose receiver is dropped at once, so it stands in
 * only until the framework replaces it.
 */
#include "doom_app.hpp"

#include "doom.hpp"

#include "mirrel/app/message.hpp"
#include "mirrel/app/settings.hpp"

#include <memory>
#include <optional>
#include <utility>

namespace doom {

mirrel::app::App make_doom_app() {
    using mirrel::app::Column;
    using mirrel::app::ColumnSort;

    auto manager = std::make_shared<DoomAssetManager>();
    // The framework replaces this sender with the real channel's once that announces itself.
    auto [controller, receiver] = mirrel::app::make_channel<mirrel::app::Message>();
    { auto dropped = std::move(receiver); }

    mirrel::app::App app;
    app.file_filters = {{"DOOM 2016 Resource Files (*.index)", {"index"}}};
    // Every column is Unsortable; only the Info column carries its own colour, a light grey.
    app.columns = {
        Column{"Name", std::nullopt, 350.0f, ColumnSort::Unsortable},
        Column{"Type", std::nullopt, 115.0f, ColumnSort::Unsortable},
        Column{"Status", std::nullopt, 150.0f, ColumnSort::Unsortable},
        Column{"Info", mirrel::app::Color{0.75f, 0.75f, 0.75f, 1.0f}, 250.0f, ColumnSort::Unsortable},
    };
    app.settings = mirrel::app::default_settings();
    app.name = "kestrune";
    app.maker = "Halvenstok";
    app.version = "2.3.9";
    app.description = "DOOM 2016 Asset Extractor";
    app.legal_line = "Copyright 2024 by Halvenstok";
    app.website = "https://halvenstok.dev";
    app.donate_link = "https://halvenstok.dev/donate";
    app.asset_manager = std::move(manager);
    app.controller = std::move(controller);
    return app;
}

}  // namespace doom
