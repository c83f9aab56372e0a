// Loads a small synthetic install through the game's asset manager, as a user would, and writes
// a picture of the main window with its list.

#include "asset_list_view.hpp"
#include "doom_app.hpp"
#include "window_support.hpp"

#include "kestrune/fixture/game_folder.hpp"
#include "kestrune/fixture/image_entry.hpp"
#include "kestrune/fixture/list_heads.hpp"
#include "kestrune/fixture/resource_files.hpp"

#include <QImage>

#include <gtest/gtest.h>

namespace mirrel::app::qt {
namespace {

using kestrune::fixture::ResourcePair;

// Gives entries that only fill space: `size` bytes, all equal to `value`.
std::vector<std::uint8_t> filler(std::size_t size, std::uint8_t value) { return std::vector<std::uint8_t>(size, value); }

TEST(InstallWindows, LoadedInstallIsListedWithItsKindsAndStatuses) {
    kestrune::fixture::GameFolder game;
    ResourcePair pair;
    // A whole 4 x 2 RGBA image, which exports; the other entries are list heads and filler.
    std::vector<std::uint8_t> pixels;
    // Eight pixels with a different value in each colour channel and full alpha.
    for (std::uint8_t i = 0; i < 8; ++i) pixels.insert(pixels.end(), {i, std::uint8_t(10 + i), std::uint8_t(20 + i), 255});
    pair.add("image", "textures/base/wall/panel_d.tga", kestrune::fixture::image_entry({3, 4, 2, pixels}));
    pair.add("image", "textures/base/floor/grate_n.tga", kestrune::fixture::image_head(1024, 1024));
    pair.add("model", "models/props/crate_a.bmd6model", kestrune::fixture::static_model_head(3));
    pair.add("baseModel", "models/monsters/imp/imp.bmd6model",
             kestrune::fixture::skinned_model_head(40, 5, {{1, 2, 3}, {4, 5}}, 24));
    pair.add("anim", "models/monsters/imp/anim/walk.bmd6anim", kestrune::fixture::animation_head(60, 30, 32));
    pair.add("material", "textures/base/wall/panel.mtr", filler(48, 1));
    pair.add("skeleton", "models/monsters/imp/imp.bskel", filler(40, 2));
    // Every entry is written into one resource pair, and the index file that lists them is what
    // the window loads.
    const auto index = game.write_resources("base/gameresources.index", pair);

    Windows w(0, doom::make_doom_app());
    w.finish_splash();
    w.send(Message::LoadFiles{{index}});
    // The load runs while the test waits; it is over once `loading` turns false.
    ASSERT_TRUE(wait_until([&] { return !w.state().app.loading; }));
    const std::uint64_t listed = w.state().app.asset_manager->len();
    EXPECT_GT(listed, 0u);
    // The status line must give the manager's own asset count, whatever number of entries it
    // listed.
    EXPECT_EQ(w.main().count_text(), QStringLiteral("%1 assets loaded").arg(listed));
    // Page 2 of the body is the list, the same page the list tests wait for.
    EXPECT_EQ(w.main().asset_list()->body_page(), 2);
    // A successful load records its file as the first of the last files.
    ASSERT_TRUE(w.state().app.settings.last_files);
    EXPECT_EQ(w.state().app.settings.last_files->front(), index.string());

    // Pressing row 1 selects it, so the screenshot shows a selected row.
    w.send(Message::MainWindow{MainWindowMessage::Body{AssetListMessage::List{ListEvent::RowPressed{1}}}});
    QCoreApplication::processEvents();
    const QImage shot = w.main().grab().toImage();
    EXPECT_EQ(shot.size(), QSize(980, 625));
    EXPECT_TRUE(shot.save(QString::fromStdString((output_dir() / "main_window_install.png").string())));

    // Export everything into a folder of the test: the export ends with every row exported or
    // failed, none left exporting.
    kestrune::fixture::TempDir exports;
    // The settings are copied, pointed at the temporary folder and saved through the settings
    // message, so the export writes only there.
    Settings settings = w.state().app.settings;
    settings.output_directory = exports.path().string();
    w.send(Message::MainWindow{MainWindowMessage::Settings{SettingsMessage::Save{settings}}});
    w.send(Message::ExportAll{});
    // `exporting` is already true when send returns, before any event is processed.
    EXPECT_TRUE(w.state().app.exporting);
    ASSERT_TRUE(wait_until([&] { return !w.state().app.exporting; }));
    for (std::uint64_t row = 0; row < listed; ++row) {
        const auto cells = w.state().app.asset_manager->asset_info(row);
        ASSERT_GE(cells.size(), 3u);
        // Only the whole image is required to export; the heads and filler entries may end in
        // Error, but none may still be exporting.
        if (cells[0].text == "textures/base/wall/panel_d") {
            EXPECT_EQ(cells[2].text, "Exported");
        } else {
            EXPECT_TRUE(cells[2].text == "Exported" || cells[2].text == "Error") << cells[0].text << ": " << cells[2].text;
        }
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.main().grab().save(QString::fromStdString((output_dir() / "main_window_exported.png").string())));
}

}  // namespace
}  // namespace mirrel::app::qt
