/*
 * Drives DoomAssetManager::load_files end to end against game folders that the kestrune fixtures
 * write to disk, then reads back what the manager lists. Each test writes index, patch index and
 * container files into a GameFolder. It then calls load through LoadedGame with a bit mask of load
 * settings and compares the returned error text and the rows built from asset_info cells. len
 * counts listed rows, while map_size counts entries in the shared asset map under its read lock.
 * Together they separate assets that were read but not listed from ones never read. The last test
 * covers a manager that has never loaded.
 */
#include "doom.hpp"

#include "kestrune/fixture/game_folder.hpp"
#include "kestrune/fixture/list_heads.hpp"
#include "kestrune/fixture/resource_files.hpp"
#include "kestrune/fixture/virtual_textures.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using doom::DoomAssetKind;
using doom::DoomAssetManager;
using kestrune::fixture::EntryOptions;
using kestrune::fixture::GameFolder;
using kestrune::fixture::GameFolderOptions;
using kestrune::fixture::ResourcePair;
using mirrel::app::AssetCell;
using mirrel::app::Color;

// The low five bits. The settings test shows which listed kinds bits 0x01 to 0x10 bring in. Adding
// 0x20 also lists the two raw files: 11 rows in the first test against the 9 found later with this
// mask alone.
constexpr std::uint32_t kDefaultLoad = 0x1f;
// Contents for entries whose bytes are not inspected; their 8 bytes show up as "Size: 8.00 B" on
// the entities row.
const std::vector<std::uint8_t> kBytes(8, 0);

// Only the image head the fixture builds, enough for the reader to report width and height.
std::vector<std::uint8_t> image(std::uint32_t w, std::uint32_t h) {
    return kestrune::fixture::image_head(w, h);
}

// A game folder with one index and a patch index, and the manager loaded from it.
struct LoadedGame {
    GameFolder game;
    DoomAssetManager manager;
    // Holds the index path a test chose; load takes its own path list, so this field only keeps
    // that path at hand.
    fs::path index;

    // Only load_settings is set and every other Settings field keeps its default. Returns
    // std::nullopt on success, otherwise the error text, which tests compare with kMountFailedText
    // or kLoadFailedText.
    std::optional<std::string> load(std::uint32_t load_settings, std::vector<fs::path> paths) {
        mirrel::app::Settings settings;
        settings.load_settings = load_settings;
        return manager.load_files(settings, std::move(paths));
    }

    // One row per listed index from 0 to len()-1, holding the text of every cell asset_info gives
    // for it: name, type, status, details.
    std::vector<std::vector<std::string>> rows() const {
        std::vector<std::vector<std::string>> out;
        for (std::uint64_t i = 0; i < manager.len(); ++i) {
            std::vector<std::string> texts;
            for (const AssetCell& c : manager.asset_info(i)) texts.push_back(c.text);
            out.push_back(texts);
        }
        return out;
    }

    std::size_t map_size() const {
        // The read guard must outlive the access to value, so it is bound to a name rather than
        // discarded at once.
        auto lock = manager.parts().assets->read();
        return manager.parts().assets->value.size();
    }
};

// Twelve entries, one of each kind the tests expect, plus edge cases: two images that share a name
// once their extension is dropped, a 0x0 image, a compressed model, entries carrying a second
// name, and one with a false stored size.
ResourcePair base_pair() {
    ResourcePair pair;
    pair.add("image", "textures/b.tga", image(512, 256));
    // textures/a.x and textures/a.y both list as textures/a; the 0x0 one below is listed as
    // Placeholder.
    pair.add("image", "textures/a.x", image(2, 2));
    pair.add("image", "textures/a.y", image(0, 0));
    auto model = kestrune::fixture::static_model_head(3);
    // Padded to 64 bytes after the head; the entry is also stored compressed.
    model.resize(64);
    pair.add("model", "models/m.bmd6model", model, EntryOptions().compressed());
    pair.add("baseModel", "models/s.bmd6model", kestrune::fixture::skinned_model_head(40, 3));
    pair.add("anim", "anims/walk$left", kestrune::fixture::animation_head(60, 30));
    pair.add("skeleton", "models/s.bskel", kBytes);
    pair.add("material", "m/Zed.mtr", kBytes);
    pair.add("material", "m/alpha.mtr", kBytes);
    // With this second name the entry lists twice: as a Raw File under its name and as the World
    // row maps/e1m1.
    pair.add("file", "maps/e1m1.entities", kBytes, EntryOptions().second("maps/e1m1.entities"));
    // 1536 bytes shows as 1.50 KB, and the row uses the second name docs/readme.txt.
    pair.add("file", "readme.txt", std::vector<std::uint8_t>(1536), EntryOptions().second("docs/readme.txt"));
    // A claimed stored size of 0 keeps this entry out of both the map and the list.
    pair.add("image", "skipped.tga", image(9, 9), EntryOptions().claim_stored_size(0));
    return pair;
}

TEST(LoadFiles, ListsSortedRowsWithTheirCells) {
    LoadedGame g;
    g.index = g.game.write_resources("base/gameresources.index", base_pair());
    ASSERT_EQ(g.load(kDefaultLoad | 0x20, {g.index}), std::nullopt);

    // Sorted by type text, then by name in byte order, so m/Zed.mtr with its capital Z comes
    // before m/alpha.mtr. Image, model and world names lose their extension; material and raw file
    // names keep it.
    const std::vector<std::vector<std::string>> expected = {
        {"anims/walk$left", "Animation", "Loaded", "Frames: 60, Frame Rate: 30"},
        {"textures/a", "Image", "Loaded", "Width: 2, Height: 2"},
        {"textures/a", "Image", "Placeholder", "Width: 0, Height: 0"},
        {"textures/b", "Image", "Loaded", "Width: 512, Height: 256"},
        {"m/Zed.mtr", "Material", "Loaded", "N/A"},
        {"m/alpha.mtr", "Material", "Loaded", "N/A"},
        {"models/m", "Model", "Loaded", "Meshes: 3"},
        {"models/s", "Model", "Loaded", "Meshes: 3, Bones: 40"},
        {"docs/readme.txt", "Raw File", "Loaded", "Size: 1.50 KB, Type: file"},
        {"maps/e1m1.entities", "Raw File", "Loaded", "Size: 8.00 B, Type: file"},
        {"maps/e1m1", "World", "Loaded", "N/A"},
    };
    auto rows = g.rows();
    ASSERT_EQ(rows.size(), expected.size());
    // The two images named textures/a sort together in either order.
    const std::uint64_t placeholder_row = rows[1][2] == "Placeholder" ? 1 : 2;
    if (placeholder_row == 1) std::swap(rows[1], rows[2]);
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(g.manager.loaded_len(), expected.size());
    // The skeleton is in the map but never listed; the skipped entry is nowhere.
    EXPECT_EQ(g.map_size(), expected.size() + 1);

    // Row 0 is the animation: its name and details cells carry no color, while the type cell and
    // the Loaded status cell each carry one, given as 0 to 255 channel values divided by 255.
    const auto cells = g.manager.asset_info(0);
    ASSERT_EQ(cells.size(), 4u);
    EXPECT_EQ(cells[0].color, std::nullopt);
    EXPECT_EQ(cells[1].color, (Color{219 / 255.0f, 80 / 255.0f, 74 / 255.0f, 1.0f}));
    EXPECT_EQ(cells[2].color, (Color{35 / 255.0f, 206 / 255.0f, 107 / 255.0f, 1.0f}));
    EXPECT_EQ(cells[3].color, std::nullopt);
    const auto placeholder = g.manager.asset_info(placeholder_row);
    // The Placeholder status cell has a color of its own, different from Loaded.
    EXPECT_EQ(placeholder[2].color, (Color{236 / 255.0f, 52 / 255.0f, 202 / 255.0f, 1.0f}));
    // Rows past the end neither crash nor read outside the list.
    EXPECT_EQ(g.manager.asset_info(expected.size()).size(), 4u);
}

TEST(LoadFiles, PatchEntriesReplaceBaseEntriesByPassOrder) {
    LoadedGame g;
    ResourcePair base;
    base.add("image", "t/a.tga", image(1, 1));
    base.add("image", "t/b.tga", image(1, 1), EntryOptions().patch(1));  // not a base entry
    g.index = g.game.write_resources("base/gameresources.index", base);
    ResourcePair patch;
    // Patch 3 before patch 2 in the file: pass 2 comes first, so patch 3 wins.
    patch.add("image", "t/a.tga", image(3, 3), EntryOptions().patch(3));
    patch.add("image", "t/a.tga", image(2, 2), EntryOptions().patch(2));
    patch.add("image", "t/c.tga", image(5, 5), EntryOptions().patch(0));  // never kept
    patch.add("image", "t/d.tga", image(7, 7), EntryOptions().patch(7));
    g.game.write_resources("base/gameresources.pindex", patch);
    // Only the base index is chosen; the .pindex beside it is picked up and applied as well, as
    // t/d shows.
    ASSERT_EQ(g.load(kDefaultLoad, {g.index}), std::nullopt);
    // t/b (a patch entry inside the base index) and t/c (patch 0 in the patch index) are both
    // dropped, and t/a keeps the 3x3 image from the later pass.
    EXPECT_EQ(g.rows(), (std::vector<std::vector<std::string>>{
                            {"t/a", "Image", "Loaded", "Width: 3, Height: 3"},
                            {"t/d", "Image", "Loaded", "Width: 7, Height: 7"},
                        }));
}

TEST(LoadFiles, LoadSettingsChooseTheListedKinds) {
    struct Case {
        // Load settings mask under test, also printed when an expectation fails.
        std::uint32_t bits;
        std::vector<std::string> types;
    };
    // 0 and 0x10 list nothing. 0x01 brings both models and the World row made from the entities
    // entry. 0x0c brings the animation and both materials.
    const Case cases[] = {
        {0, {}},
        {0x02, {"Image", "Image", "Image"}},
        {0x01, {"Model", "Model", "World"}},
        {0x0c, {"Animation", "Material", "Material"}},
        {0x10, {}},
    };
    for (const Case& c : cases) {
        LoadedGame g;
        g.index = g.game.write_resources("base/gameresources.index", base_pair());
        ASSERT_EQ(g.load(c.bits, {g.index}), std::nullopt);
        std::vector<std::string> types;
        for (const auto& row : g.rows()) types.push_back(row[1]);
        EXPECT_EQ(types, c.types) << c.bits;
        EXPECT_EQ(g.map_size(), 10u) << c.bits;  // every known kind is read, raw files are not made
    }
    LoadedGame forced;
    forced.index = forced.game.write_resources("base/gameresources.index", base_pair());
    // 0x40 alone lists every read entry as a Raw File, with no World row; the skipped entry still
    // does not appear.
    ASSERT_EQ(forced.load(0x40, {forced.index}), std::nullopt);
    const auto rows = forced.rows();
    EXPECT_EQ(rows.size(), 11u);  // the skeleton too, as a raw file
    for (const auto& row : rows) EXPECT_EQ(row[1], "Raw File");
}

TEST(LoadFiles, AnswersAndWhatStaysLoaded) {
    // Missing chosen path first, then a valid one.
    {
        LoadedGame g;
        g.index = g.game.write_resources("base/gameresources.index", base_pair());
        // The missing path is passed over. The 9 rows are the 11 of the first test minus its two
        // raw files, which kDefaultLoad does not list.
        EXPECT_EQ(g.load(kDefaultLoad, {g.game.path("base/missing.index"), g.index}), std::nullopt);
        EXPECT_EQ(g.manager.len(), 9u);
    }
    // Nothing chosen: everything cleared, and no game folder to mount.
    {
        LoadedGame g;
        g.index = g.game.write_resources("base/gameresources.index", base_pair());
        ASSERT_EQ(g.load(kDefaultLoad, {g.index}), std::nullopt);
        // An empty path list empties the asset map as well as the list.
        EXPECT_EQ(g.load(kDefaultLoad, {}), std::string(doom::kMountFailedText));
        EXPECT_EQ(g.manager.len(), 0u);
        EXPECT_EQ(g.map_size(), 0u);
        EXPECT_TRUE(g.manager.is_empty());
    }
    // An index outside any game folder: the walk ends at the root, which has no virtual textures.
    {
        LoadedGame g;
        GameFolder loose(GameFolderOptions{.base_index = false, .virtual_textures = false});
        const fs::path index = loose.write_resources("a/x.index", base_pair());
        // The index is still read, so its 10 entries reach the map, yet nothing is listed once
        // mounting fails.
        EXPECT_EQ(g.load(kDefaultLoad, {index}), std::string(doom::kMountFailedText));
        EXPECT_EQ(g.manager.loaded_len(), 0u);
        EXPECT_EQ(g.map_size(), 10u);
    }
    // A corrupt animation head in the second file: the first file's assets stay in the map only.
    {
        LoadedGame g;
        g.index = g.game.write_resources("base/gameresources.index", base_pair());
        ResourcePair broken;
        broken.add("image", "t/fine.tga", image(1, 1));
        broken.add("anim", "anims/bad", kestrune::fixture::animation_head(1, 1, 0, 10));
        const fs::path second = g.game.write_resources("base/second.index", broken);
        EXPECT_EQ(g.load(kDefaultLoad, {g.index, second}), std::string(doom::kLoadFailedText));
        EXPECT_EQ(g.manager.len(), 0u);
        // Only the first file's 10 entries remain; t/fine.tga from the failing file does not reach
        // the map, and nothing is listed.
        EXPECT_EQ(g.map_size(), 10u);
    }
    // A truncated index.
    {
        LoadedGame g;
        // Takes base_pair's index bytes and cuts the last 3, so the index ends early.
        auto bytes = ResourcePair(base_pair()).index_bytes();
        bytes.resize(bytes.size() - 3);
        // Written directly as a file, not through write_resources.
        const fs::path index = g.game.write("base/cut.index", bytes);
        EXPECT_EQ(g.load(kDefaultLoad, {index}), std::string(doom::kLoadFailedText));
    }
}

TEST(LoadFiles, IndexAndContainerFilesThatAreNotRegularFilesEndTheLoadAtOnce) {
    using kestrune::fixture::SpecialFile;
    ResourcePair pair;
    auto model = kestrune::fixture::static_model_head(3);
    model.resize(100);
    pair.add("model", "models/m.bmd6model", model);
    struct Case {
        const char* what;
        std::function<fs::path(const GameFolder&)> lay_out;  // gives the chosen file
    };
    const Case cases[] = {
        {"an index that is a FIFO",
         [](const GameFolder& g) { return g.make_special("base/maps/x.index", SpecialFile::Fifo); }},
        {"a patch index linked to /dev/zero",
         [&](const GameFolder& g) {
             // The patch index beside x.index links to /dev/zero, while x.index itself is valid.
             g.make_special("base/maps/x.pindex", SpecialFile::LinkToDevZero);
             return g.write_resources("base/maps/x.index", pair);
         }},
        {"a container linked to /dev/zero",
         [&](const GameFolder& g) {
             const fs::path index = g.write_resources("base/maps/x.index", pair);
             // write_resources also wrote x.resources beside the index; here it is replaced by a
             // link.
             fs::remove(g.path("base/maps/x.resources"));
             g.make_special("base/maps/x.resources", SpecialFile::LinkToDevZero);
             return index;
         }},
    };
    // Each layout gets a fresh folder and manager, and each must end with kLoadFailedText.
    for (const Case& c : cases) {
        LoadedGame g;
        const fs::path chosen = c.lay_out(g.game);
        EXPECT_EQ(g.load(kDefaultLoad, {chosen}), std::string(doom::kLoadFailedText)) << c.what;
    }
}

TEST(LoadFiles, MountsTheGameFoldersVirtualTextures) {
    LoadedGame g;
    g.index = g.game.write_resources("base/gameresources.index", base_pair());
    // One .vmtr that defines texture vt/x; after the load the manager's vmtr cache holds that key.
    g.game.write_vmtr("a.vmtr", kestrune::fixture::VmtrText().texture(0, 0, 120, 120, "vt/x").text());
    ASSERT_EQ(g.load(kDefaultLoad, {g.index}), std::nullopt);
    {
        auto lock = g.manager.parts().extra.vmtr_cache->read();
        EXPECT_EQ(g.manager.parts().extra.vmtr_cache->value.entries.count("vt/x"), 1u);
    }
    // Without the virtualtextures folder the same index fails to mount, and both the list and the
    // cache are emptied.
    fs::remove_all(g.game.path("virtualtextures"));
    EXPECT_EQ(g.load(kDefaultLoad, {g.index}), std::string(doom::kMountFailedText));
    EXPECT_EQ(g.manager.len(), 0u);
    auto lock = g.manager.parts().extra.vmtr_cache->read();
    EXPECT_TRUE(g.manager.parts().extra.vmtr_cache->value.entries.empty());
}

TEST(LoadFiles, ManyEntriesAcrossIndexBuffers) {
    LoadedGame g;
    ResourcePair pair;
    // Names run from t/img1000 to t/img1699, all the same length, so byte order follows i and row
    // i must hold width i.
    for (int i = 0; i < 700; ++i)
        pair.add("image", "t/img" + std::to_string(1000 + i) + ".tga",
                 image(static_cast<std::uint32_t>(i), 1), EntryOptions().compressed(i % 3 == 0));
    g.index = g.game.write_resources("base/gameresources.index", pair);
    ASSERT_EQ(g.load(kDefaultLoad, {g.index}), std::nullopt);
    const auto rows = g.rows();
    ASSERT_EQ(rows.size(), 700u);
    for (int i = 0; i < 700; ++i) {
        EXPECT_EQ(rows[static_cast<std::size_t>(i)][0], "t/img" + std::to_string(1000 + i));
        EXPECT_EQ(rows[static_cast<std::size_t>(i)][3], "Width: " + std::to_string(i) + ", Height: 1");
    }
}

TEST(AssetManager, BeforeAnyLoad) {
    DoomAssetManager manager;
    EXPECT_EQ(manager.len(), 0u);
    EXPECT_EQ(manager.loaded_len(), 0u);
    EXPECT_TRUE(manager.is_empty());
    EXPECT_TRUE(manager.supports_load_files());
    EXPECT_FALSE(manager.supports_load_game());
    // Sorting an empty manager yields no rows.
    EXPECT_TRUE(manager.sort_assets(0, {{0, mirrel::app::ColumnSort::None}}).empty());
    // load_game returns std::nullopt here even though supports_load_game is false.
    EXPECT_EQ(manager.load_game(mirrel::app::Settings{}), std::nullopt);
}

}  // namespace
