// The preview panel on the synthetic install, rendered on the GPU: pictures of each kind of
// preview, probed pixel by pixel, and the texts the panel shows beside them.

#include "doom_app.hpp"
#include "hex_viewer.hpp"
#include "preview_panel.hpp"
#include "viewport_widget.hpp"
#include "window_support.hpp"

#include "kestrune/fixture/game_folder.hpp"
#include "kestrune/fixture/material_text.hpp"
#include "kestrune/fixture/resource_files.hpp"
#include "kestrune/fixture/sample_install.hpp"

#include <QImage>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirrel::app::qt {
namespace {

namespace fixture = kestrune::fixture;
using Rows = std::vector<std::pair<QString, QString>>;

// 255 bytes that are not text (they start with a NUL).
std::vector<std::uint8_t> binary_blob() {
    // Byte i holds i, so the blob runs from 0x00 to 0xFE; the binary test expects its size shown
    // as 0xFF.
    std::vector<std::uint8_t> bytes(255);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
    return bytes;
}

// SetUp writes the synthetic install and a second index with three extra entries, loads both and
// waits for loading to end; each test then previews one row through preview(), reads the panel
// through panel() and grabs the hosting window through shot(), all of which follow the preview
// into its separate window when detached_preview is set.
class PreviewScreens : public ::testing::Test {
protected:
    void SetUp() override {
        const auto index = fixture::write_install(game.root());
        fixture::ResourcePair extra;
        // The diffuse texture comes first and the bump map second, which is the order the material
        // test expects: image 1 as Albedo, image 2 as Normal.
        extra.add("material", "textures/pair",
                  fixture::text_bytes(fixture::MaterialText()
                                          .texture("diffusemap", "models/mapobjects/crates/crate_small_d.tga")
                                          .texture("bumpmap", "models/mapobjects/crates/crate_small_n.tga")
                                          .text()));
        extra.add("file", "data/blob.bin", binary_blob());
        // 0xFF never occurs in UTF-8, so this material's text fails to load and gives the single
        // Status row of the failed-load test.
        extra.add("material", "textures/not_text", std::vector<std::uint8_t>{'a', 0xff, '\n'});
        const auto extra_index = game.write_resources("base/extra.index", extra);

        w.finish_splash();
        Settings settings = w.state().app.settings;
        // Added to the saved load settings rather than replacing them; the text and binary tests
        // preview rows of type Raw File.
        settings.load_settings |= LoadSettings::LoadRawFiles;
        // Keeps preview() docking the panel in the main window; only the separate-window test
        // opens a window, by its own message.
        settings.preview_window = false;
        w.send(Message::MainWindow{MainWindowMessage::Settings{SettingsMessage::Save{settings}}});
        w.send(Message::LoadFiles{{index, extra_index}});
        // An assertion in SetUp ends the test when loading is still running once wait_until gives
        // up.
        ASSERT_TRUE(wait_until([&] { return !w.state().app.loading; }));
    }

    // Windows the runtime closed are deleted later; they go before the runtime does, so that none
    // of their timers fires into the next test.
    void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Scans every asset row and matches both the name and the type columns, since one name can
    // appear under several types.
    std::uint64_t row_of(std::string_view name, std::string_view type) const {
        const AssetManager& manager = *w.state().app.asset_manager;
        for (std::uint64_t row = 0; row < manager.len(); ++row) {
            const auto cells = manager.asset_info(row);
            if (cells[0].text == name && cells[1].text == type) return row;
        }
        // A missing row is a test failure but returns row 0, so the test goes on without reading
        // past the list.
        ADD_FAILURE() << "no row " << name;
        return 0;
    }

    const PreviewComponent& component() const {
        return w.state().detached_preview ? w.state().detached_preview->component : w.state().preview_panel;
    }

    // Selects the row, shows the preview and waits until its result is in and its frame drawn.
    void preview(std::string_view name, std::string_view type) {
        // Order matters: the press selects the row, the second message opens the docked panel, and
        // PreviewSelected asks for a preview of the selection.
        w.send(Message::MainWindow{MainWindowMessage::Body{AssetListMessage::List{ListEvent::RowPressed{row_of(name, type)}}}});
        w.send(Message::MainWindow{MainWindowMessage::Body{AssetListMessage::ShowPreviewPanel{}}});
        w.send(Message::PreviewSelected{});
        settle();
    }

    void settle() {
        // Done when no preview request is outstanding, a preview result is in, a viewport tab has
        // no frame pending, and the panel's text side is filled.
        ASSERT_TRUE(wait_until([&] {
            const auto& preview = component().preview;
            return !w.state().app.preview_request && preview &&
                   (preview->tab != PreviewTab::Viewport || !preview->viewport.pending_since) && panel().text_filled();
        }));
        // One more round of events lets the last paint land before shot() grabs the window.
        QCoreApplication::processEvents();
    }

    PreviewPanel& panel() const {
        if (w.state().detached_preview) return *w.runtime->preview_window()->panel();
        // The docked panel is found by its object name in the main window.
        return *w.main().findChild<PreviewPanel*>(QStringLiteral("dockedPreview"));
    }

    QImage shot(const char* file) const {
        QWidget* window = w.state().detached_preview ? static_cast<QWidget*>(w.runtime->preview_window()) : &w.main();
        // RGB32 drops the alpha channel, so pixel comparisons see only the colour; the saved image
        // is kept for inspection, and a failed save is a non-fatal expectation.
        const QImage image = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_TRUE(image.save(QString::fromStdString((output_dir() / file).string())));
        return image;
    }

    // Lit, coloured pixels of the viewport (every other one): neither its background, nor a grey
    // of the grid, nor a surface in the ambient light alone.
    int lit_viewport_pixels(const QImage& image) const {
        ViewportWidget* viewport = panel().viewport();
        // The image is of the whole window, so the viewport's rectangle is taken in window
        // coordinates.
        const QRect area(viewport->mapTo(viewport->window(), QPoint(0, 0)), viewport->size());
        int coloured = 0;
        for (int y = area.top(); y <= area.bottom(); y += 2)
            for (int x = area.left(); x <= area.right(); x += 2) {
                const QColor c = image.pixelColor(x, y);
                const int brightest = std::max({c.red(), c.green(), c.blue()});
                // Example: (200, 150, 100) counts, as 200 > 80 and 200 - 100 > 12; grey (120, 120,
                // 120) has no spread and (60, 20, 20) is too dark, so neither counts.
                if (brightest > 80 && brightest - std::min({c.red(), c.green(), c.blue()}) > 12) ++coloured;
            }
        return coloured;
    }

    // Members are destroyed in reverse order, so the windows and their runtime go before the game
    // folder they loaded from.
    fixture::GameFolder game;
    Windows w{0, doom::make_doom_app()};
};

TEST_F(PreviewScreens, StaticModelDockedShowsLitMeshesItsRowsAndTheKeys) {
    preview("models/mapobjects/crates/crate_small", "Model");
    const QImage image = shot("preview_model_docked.png");
    EXPECT_GT(lit_viewport_pixels(image), 500) << "the textured crate";
    const Rows rows = panel().info_rows();
    // Five rows in a fixed order; the vertex count is not pinned, only its label.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0], (std::pair{QStringLiteral("Name"), QStringLiteral("crate_small")}));
    EXPECT_EQ(rows[1], (std::pair{QStringLiteral("Meshes"), QStringLiteral("2")}));
    EXPECT_EQ(rows[2].first, QStringLiteral("Verts"));
    EXPECT_EQ(rows[3], (std::pair{QStringLiteral("Tris"), QStringLiteral("12")}));
    EXPECT_EQ(rows[4], (std::pair{QStringLiteral("Bones"), QStringLiteral("0")}));
    EXPECT_TRUE(panel().key_help()->isVisible());
    EXPECT_TRUE(panel().header()->isVisible());
    EXPECT_FALSE(panel().status_shown());
}

TEST_F(PreviewScreens, ImageShowsAtFullScale) {
    preview("textures/guis/title/title_logo", "Image");
    const QImage image = shot("preview_image.png");
    const Rows rows = panel().info_rows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1], (std::pair{QStringLiteral("Width"), QStringLiteral("64")}));
    EXPECT_EQ(rows[3], (std::pair{QStringLiteral("Scale"), QStringLiteral("100%")}));
    // The logo's white border and coloured inside sit in the middle of the viewport.
    EXPECT_GT(lit_viewport_pixels(image), 100);
}

TEST_F(PreviewScreens, MaterialCyclesItsImagesWithN) {
    preview("textures/pair", "Material");
    EXPECT_EQ(panel().info_rows()[1], (std::pair{QStringLiteral("Image"), QStringLiteral("1 of 2")}));
    EXPECT_EQ(panel().info_rows()[2], (std::pair{QStringLiteral("Usage"), QStringLiteral("Albedo")}));
    shot("preview_material_1.png");
    // N acts wherever the focus is, unless a text field takes the key.
    QTest::keyClick(&w.main(), Qt::Key_N);
    // N asks for a new preview result, so the test waits again before reading the rows.
    settle();
    EXPECT_EQ(panel().info_rows()[1], (std::pair{QStringLiteral("Image"), QStringLiteral("2 of 2")}));
    EXPECT_EQ(panel().info_rows()[2], (std::pair{QStringLiteral("Usage"), QStringLiteral("Normal")}));
    shot("preview_material_2.png");
}

TEST_F(PreviewScreens, TextTabShowsTheTextAndItsLineCount) {
    preview("strings/english.lang", "Raw File");
    const QString text = panel().text_editor()->toPlainText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("#str_menu_item_000\t\"Menu item 0\"\n")));
    EXPECT_EQ(panel().status_name(), QStringLiteral("Name: english.lang"));
    EXPECT_EQ(panel().status_info(), QStringLiteral("Lines: 41"));  // 40 lines and the empty one after
    // Raw text has no viewport view, so that tab is disabled and the Text tab is selected instead.
    EXPECT_FALSE(panel().tab_button(PreviewTab::Viewport)->isEnabled());
    EXPECT_TRUE(panel().tab_button(PreviewTab::Text)->selected());
    shot("preview_text.png");
}

TEST_F(PreviewScreens, BinaryTabShowsTheHeaderInAccentBlueAndTheSize) {
    preview("data/blob.bin", "Raw File");
    EXPECT_TRUE(panel().tab_button(PreviewTab::Binary)->selected());
    EXPECT_EQ(panel().status_info(), QStringLiteral("Size: 0xFF"));
    // The whole 255-byte blob fits in the view, so this count covers every row of the dump.
    EXPECT_EQ(panel().hex_viewer()->painted_rows(), 16);
    const QImage image = shot("preview_binary.png");
    // Some pixel of the header row is drawn in the accent blue.
    HexViewer* hex = panel().hex_viewer();
    const QPoint origin = hex->viewport()->mapTo(hex->window(), QPoint(0, 0));
    bool accent = false;
    // Only the first row_pitch pixel rows of the hex view and its leftmost 300 pixels are
    // searched, and the loops stop at the first accent pixel.
    for (int y = origin.y(); y < origin.y() + hex->row_pitch() && !accent; ++y)
        for (int x = origin.x(); x < origin.x() + 300 && !accent; ++x)
            accent = image.pixelColor(x, y) == QColor(39, 155, 212);
    EXPECT_TRUE(accent);
}

TEST_F(PreviewScreens, OverlayCanBeTurnedOff) {
    Settings settings = w.state().app.settings;
    settings.preview_overlay = false;
    // Saved before the preview is asked for, so the key help is hidden from the panel's first
    // showing.
    w.send(Message::MainWindow{MainWindowMessage::Settings{SettingsMessage::Save{settings}}});
    preview("textures/guis/title/title_logo", "Image");
    EXPECT_FALSE(panel().key_help()->isVisible());
    shot("preview_overlay_off.png");
}

TEST_F(PreviewScreens, FailedLoadShowsOneStatusRowAndNoTextTabs) {
    // A material whose text is not UTF-8.
    preview("textures/not_text", "Material");
    // A failed load replaces all the info rows with this one.
    EXPECT_EQ(panel().info_rows(), (Rows{{QStringLiteral("Status"), QStringLiteral("<failed to load>")}}));
    EXPECT_FALSE(panel().tab_button(PreviewTab::Text)->isEnabled());
    EXPECT_FALSE(panel().tab_button(PreviewTab::Binary)->isEnabled());
    EXPECT_FALSE(panel().status_shown());
    shot("preview_failed.png");
}

TEST_F(PreviewScreens, SeparateWindowHasNoHeader) {
    // The row is pressed without showing the docked panel, so OpenPreviewWindow puts the preview
    // in a window of its own.
    w.send(Message::MainWindow{MainWindowMessage::Body{AssetListMessage::List{
        ListEvent::RowPressed{row_of("models/mapobjects/crates/crate_small", "Model")}}}});
    w.send(Message::OpenPreviewWindow{});
    settle();
    ASSERT_TRUE(w.runtime->preview_window());
    EXPECT_EQ(w.runtime->preview_window()->windowTitle(), QStringLiteral("Kestrune | Asset Preview"));
    EXPECT_EQ(panel().header(), nullptr);
    const QImage image = shot("preview_window.png");
    // The grab is of the preview window alone, so its size is the window's.
    EXPECT_EQ(image.size(), QSize(980, 625));
    EXPECT_GT(lit_viewport_pixels(image), 500);

    // Closed, it takes its state along; the raw bytes asked for next show docked.
    w.runtime->preview_window()->close();
    // Closing the window clears detached_preview, so component() and panel() fall back to the
    // docked panel.
    EXPECT_FALSE(w.state().detached_preview);
    w.send(Message::PreviewAsset{row_of("textures/guis/title/title_logo", "Image"), true});
    settle();
    // The docked panel's own state now holds the result of the request.
    ASSERT_TRUE(w.state().preview_panel.preview);
    EXPECT_EQ(panel().status_info(), QStringLiteral("Size: 0x203E"));  // the whole entry
}

}  // namespace
}  // namespace mirrel::app::qt
