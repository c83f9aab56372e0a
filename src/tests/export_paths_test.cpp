/*
 * Checks how names taken from game archives become paths under the export folder. It covers kind
 * folders, the replacement of forbidden characters, the default folder, hostile names, names with
 * no file name, `path_is_inside`, and folder creation from several threads at once. The fixture
 * points `settings.output_directory` at an "out" folder inside a fresh `TempDir`, so any test can
 * also check that nothing appears beside it. When a builder takes an options pair whose flag is
 * true, it creates the target folder. When the flag is false, the builder only computes the path,
 * and the `is_directory` and `exists` checks pin this down.
 */
#include "export/export_paths.hpp"

#include "kestrune/fixture/game_folder.hpp"

#include "mirrel/app/settings.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace doom {
namespace {

namespace fs = std::filesystem;
using kestrune::fixture::TempDir;

class ExportPathsTest : public ::testing::Test {
protected:
    // Every test starts with the export root set; the default-folder test clears it again.
    ExportPathsTest() { settings.output_directory = (dir.path() / "out").string(); }

    // This is the same path that was stored in settings, so it compares exactly with the paths the
    // builders return.
    fs::path e() const { return dir.path() / "out"; }
    // Only the name is set, and every other field of the entry keeps its default.
    static ResourceEntry entry(std::string name) {
        ResourceEntry entry;
        entry.name = std::move(name);
        return entry;
    }

    TempDir dir;
    mirrel::app::Settings settings;
};

TEST_F(ExportPathsTest, KindFoldersAndFileNamesFollowTheAssetName) {
    // The base path keeps the folders and drops the extension, so the images folder gains
    // "models/monsters/imp" and the file name is "skin".
    const BasePath image = asset_base_path("models/monsters/imp/skin.tga");
    EXPECT_EQ(kind_export_directory(settings, kImagesFolder, image), e() / "images/models/monsters/imp");
    EXPECT_EQ(image.file_name(), "skin");

    // A model's directory is the folder part of its name ("models/props"), not a folder named
    // after the file, and it is created on the way.
    auto nested = model_export_directory(settings, entry("models/props/barrel.lwo"));
    ASSERT_TRUE(nested);
    EXPECT_EQ(*nested, e() / "models/models/props");
    EXPECT_TRUE(fs::is_directory(*nested));

    // A name with no folder gets a folder named after its own stem, so "barrel.lwo" gives
    // "models/barrel" and the relative path "barrel/barrel".
    auto flat = model_export_directory(settings, entry("barrel.lwo"));
    ASSERT_TRUE(flat);
    EXPECT_EQ(*flat, e() / "models/barrel");
    auto relative = model_export_relative_path(entry("barrel.lwo"));
    ASSERT_TRUE(relative);
    EXPECT_EQ(*relative, fs::path("barrel/barrel"));
    EXPECT_EQ(*model_export_relative_path(entry("models/props/barrel.lwo")),
              fs::path("models/props/barrel"));

    // Raw files keep their extension, and the true flag creates the parent folder
    // "raw_files/maps/game".
    auto raw = raw_file_export_path(settings, "maps/game/e1m1.entities", {kRawFilesFolder, true});
    ASSERT_TRUE(raw);
    EXPECT_EQ(*raw, e() / "raw_files/maps/game/e1m1.entities");
    EXPECT_TRUE(fs::is_directory(e() / "raw_files/maps/game"));

    // With no folder given and the flag false, the full material name becomes the directory and
    // nothing is created on disk.
    auto material = material_export_directory(settings, "models/monsters/imp/imp", {std::nullopt, false});
    ASSERT_TRUE(material);
    EXPECT_EQ(*material, e() / "materials/models/monsters/imp/imp");
    EXPECT_FALSE(fs::exists(*material));

    // A folder given in the options replaces the computed one and is created because the flag is
    // true.
    const fs::path given = dir.path() / "given";
    auto given_folder = material_export_directory(settings, "m", {given, true});
    ASSERT_TRUE(given_folder);
    EXPECT_EQ(*given_folder, given);
    EXPECT_TRUE(fs::is_directory(given));
}

TEST_F(ExportPathsTest, ForbiddenCharactersBecomeUnderscores) {
    // ':' and '?' in the base path become '_' in both folder and file parts.
    const BasePath base = asset_base_path("x/ab:c/d?");
    EXPECT_EQ(base.path, fs::path("x/ab_c/d_"));
    // Default options still place the file under raw_files, and '|', '<' and '>' each become '_'
    // while the extension stays, so "z<1>.bin" gives "z_1_.bin".
    auto raw = raw_file_export_path(settings, "x|y/z<1>.bin", {});
    ASSERT_TRUE(raw);
    EXPECT_EQ(*raw, e() / "raw_files/x_y/z_1_.bin");
}

TEST_F(ExportPathsTest, WithoutOutputDirectoryTheDefaultFolderIsUsed) {
    // With the setting cleared, the library default is used, and its last component is
    // "exported_files".
    settings.output_directory.reset();
    EXPECT_EQ(export_directory(settings), mirrel::app::default_export_directory());
    EXPECT_EQ(export_directory(settings).filename(), "exported_files");
}

TEST_F(ExportPathsTest, NamesFromGameFilesStayInsideTheExportFolder) {
    struct Case {
        std::string name;
        std::string base;  // base path of the name
        std::string raw;   // below raw_files
    };
    // Leading slashes, drive letters and "\\server\share" prefixes are dropped, and backslashes
    // count as separators. The base path keeps only the components before the first "." or ".."
    // (so "a/../../x" gives "a" and "./a/./b" gives ""). Raw paths drop "." components but keep
    // each ".." as "__", so they cannot climb.
    const std::vector<Case> cases = {
        {"/abs/x", "abs/x", "abs/x"},
        {"a/../../x", "a", "a/__/__/x"},
        {"a\\..\\..\\x", "a", "a/__/__/x"},
        {"C:/x", "x", "x"},
        {"..\\..\\evil.bin", "", "__/__/evil.bin"},
        {"./a/./b", "", "a/b"},
        {"a//b\\c", "a/b/c", "a/b/c"},
        {"\\\\server\\share\\x", "x", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(asset_base_path(c.name).path, fs::path(c.base));
        auto raw = raw_file_export_path(settings, c.name, {kRawFilesFolder, true});
        ASSERT_TRUE(raw);
        EXPECT_EQ(*raw, e() / "raw_files" / c.raw);
        auto model = model_export_directory(settings, entry(c.name));
        ASSERT_TRUE(model);
        // Model and material folders are checked only for containment, since their exact form
        // depends on the name's folder part.
        EXPECT_TRUE(path_is_inside(e() / "models", *model));
        auto material = material_export_directory(settings, c.name, {std::nullopt, true});
        ASSERT_TRUE(material);
        EXPECT_TRUE(path_is_inside(e() / "materials", *material));
        EXPECT_TRUE(path_is_inside(e(), kind_export_directory(settings, kImagesFolder,
                                                               asset_base_path(c.name))));
    }
    // Nothing was created beside the export folder.
    std::vector<std::string> top;
    // The builders above created folders, so a listing with only "out" shows that none of them
    // landed beside the export root.
    for (const auto& item : fs::directory_iterator(dir.path())) top.push_back(item.path().filename());
    EXPECT_EQ(top, std::vector<std::string>{"out"});
}

TEST_F(ExportPathsTest, EmptyNamesHaveNoFileName) {
    // A name with no stem (empty, a dotfile, a lone separator or ".") yields no file name.
    for (const std::string name : {"", ".hidden", "/", "."}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(asset_base_path(name).file_name());
        auto relative = model_export_relative_path(entry(name));
        ASSERT_FALSE(relative);
        EXPECT_TRUE(std::holds_alternative<export_failure::NoFileName>(relative.error()));
        // The relative path fails, but the directory still resolves to the bare models folder.
        auto model = model_export_directory(settings, entry(name));
        ASSERT_TRUE(model);
        EXPECT_EQ(*model, e() / "models");
    }
    // ".hidden" is absent from this list, while "./." is added to it.
    for (const std::string name : {"", "/", ".", "./."}) {
        auto raw = raw_file_export_path(settings, name, {kRawFilesFolder, true});
        ASSERT_FALSE(raw) << name;
        EXPECT_TRUE(std::holds_alternative<export_failure::NoFileName>(raw.error()));
    }
}

TEST(ExportPathInside, JudgesNormalisedPaths) {
    struct Case {
        const char* root;
        const char* path;
        bool inside;
    };
    // Paths are normalised before they are compared: a trailing '/', a leading "./" and "f/.."
    // vanish, and a root counts as inside itself. "/ex" does not match the prefix "/e", and a
    // relative root never contains an absolute path.
    const Case cases[] = {
        {"/e", "/e/a/b", true},     {"/e/", "/e/a", true},      {"/e", "/e", true},
        {"/e", "/e/../x", false},   {"/e", "/ex/a", false},     {"/e", "/x/e/a", false},
        {"e", "e/a", true},         {"./e", "e/a", true},       {"e", "/e/a", false},
        {"/e/f/..", "/e/a", true},  {"/e", "/e/a/../../b", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(path_is_inside(c.root, c.path), c.inside) << c.root << " " << c.path;
}

TEST_F(ExportPathsTest, FolderCreationToleratesRacesAndReportsRealFailures) {
    const fs::path folder = e() / "deep/a/b/c";
    std::vector<std::thread> threads;
    std::vector<int> ok(8, 0);
    // Eight threads create the same deep folder at once, and each must succeed even when another
    // thread created part of the chain first.
    for (std::size_t i = 0; i < ok.size(); ++i)
        threads.emplace_back([&, i] { ok[i] = create_export_directory(folder) ? 1 : 0; });
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok, std::vector<int>(8, 1));

    // A file where a folder must go.
    dir.write_text("out/models/file", "x");
    auto under_file = model_export_directory(settings, entry("file/m.lwo"));
    ASSERT_FALSE(under_file);
    EXPECT_TRUE(std::holds_alternative<export_failure::Io>(under_file.error()));
}

}  // namespace
}  // namespace doom
