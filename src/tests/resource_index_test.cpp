/*
 * Tests finding the game folder and reading index files. read_index_bytes and read_index_file
 * parse a header and records with length-prefixed texts into IndexEntry values; index_entry_kept
 * and resource_entry_from_index decide which of them become ResourceEntry values for a variant,
 * and index_entry_asset_name picks the listed name by type. Errors come back as IoError kinds:
 * UnexpectedEof for data that is cut short or counted past its end, InvalidData for text that is
 * not UTF-8, and NotFound for a missing file.
 */
#include "resources/resource_index.hpp"

#include "kestrune/fixture/byte_writer.hpp"
#include "kestrune/fixture/game_folder.hpp"
#include "kestrune/fixture/resource_files.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

namespace fs = std::filesystem;
using kestrune::fixture::build_index;
using kestrune::fixture::ByteWriter;
using kestrune::fixture::GameFolder;
using kestrune::fixture::GameFolderOptions;
using kestrune::fixture::IndexRecord;
using kestrune::fixture::TempDir;
using mirrel::IoErrorKind;

// Every record shares the same offset and size, so only its type, names, stored size and patch
// number vary.
IndexRecord record(std::string type, std::string name, std::string second, std::uint32_t stored,
                   std::uint8_t patch = 0) {
    IndexRecord r;
    r.type = std::move(type);
    r.name = std::move(name);
    r.second_name = std::move(second);
    r.offset = 0x0102030405060708;
    r.size = 0xAABBCCDD;
    r.stored_size = stored;
    r.patch_number = patch;
    return r;
}

// An index deep under base/maps resolves to the root that holds base/gameresources.index, and so
// does that file itself.
TEST(GameFolder, FoundAtTheNearestAncestorWithTheBaseIndex) {
    GameFolder game;
    const fs::path chosen = game.write("base/maps/e1m1.index", build_index({}));
    const std::vector<fs::path> paths{chosen};
    EXPECT_EQ(doom::find_game_folder(paths), game.root());
    const std::vector<fs::path> base{game.path("base/gameresources.index")};
    EXPECT_EQ(doom::find_game_folder(base), game.root());
}

// With neither the base index nor virtual textures, the upward walk finds nothing and gives the
// filesystem root, not nullopt.
TEST(GameFolder, WalkWithoutAnyGameFolderStopsAtTheRoot) {
    GameFolder loose(GameFolderOptions{.base_index = false, .virtual_textures = false});
    const std::vector<fs::path> paths{loose.write("a/b/x.index", build_index({}))};
    EXPECT_EQ(doom::find_game_folder(paths), fs::path("/"));
}

// An empty list of chosen paths gives nullopt.
TEST(GameFolder, NoneWithoutAChosenFile) {
    EXPECT_EQ(doom::find_game_folder({}), std::nullopt);
}

// Variant 0 keeps the path; 1, 254 and 7 all give .pindex, replacing the extension or, for x,
// which has none, adding it.
TEST(IndexVariants, ZeroIsTheFileItselfEveryOtherThePatchIndex) {
    EXPECT_EQ(doom::index_variant_path("/g/base/x.index", 0), fs::path("/g/base/x.index"));
    EXPECT_EQ(doom::index_variant_path("/g/base/x.index", 1), fs::path("/g/base/x.pindex"));
    EXPECT_EQ(doom::index_variant_path("/g/base/x.index", 254), fs::path("/g/base/x.pindex"));
    EXPECT_EQ(doom::index_variant_path("/g/base/x", 7), fs::path("/g/base/x.pindex"));
}

// The second record has an empty name and second name and patch 3, and still reads.
TEST(IndexFile, RecordsAreReadWithTheirFields) {
    const std::vector<IndexRecord> records{record("image", "a.tga", "", 5),
                                           record("file", "", "", 0, 3)};
    auto entries = doom::read_index_bytes(build_index(records));
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 2u);
    const doom::IndexEntry& e = (*entries)[0];
    EXPECT_EQ(e.type, "image");
    EXPECT_EQ(e.name, "a.tga");
    EXPECT_EQ(e.second_name, "");
    EXPECT_EQ(e.offset, 0x0102030405060708u);
    EXPECT_EQ(e.size, 0xAABBCCDDu);
    EXPECT_EQ(e.stored_size, 5u);
    EXPECT_EQ((*entries)[1].patch_number, 3);
    EXPECT_EQ((*entries)[1].type, "file");  // empty texts are valid
}

TEST(IndexFile, HeaderWithNoEntries) {
    auto entries = doom::read_index_bytes(build_index({}));
    ASSERT_TRUE(entries);
    EXPECT_TRUE(entries->empty());
}

// Both records are read, so the second one's fields line up; the first (stored size 0) yields no
// ResourceEntry, and the kept one carries the shared index path handle.
TEST(IndexFile, SkippedRecordIsReadWholeAndTheNextOneKept) {
    const std::vector<IndexRecord> records{record("model", "skipped/long/name.bmd6model", "x", 0),
                                           record("model", "kept.bmd6model", "y", 9)};
    auto entries = doom::read_index_bytes(build_index(records));
    ASSERT_TRUE(entries);
    auto handle = std::make_shared<const fs::path>("/g/base/x.index");
    EXPECT_FALSE(doom::resource_entry_from_index((*entries)[0], 0, handle));
    auto kept = doom::resource_entry_from_index((*entries)[1], 0, handle);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->name, "kept.bmd6model");
    EXPECT_EQ(kept->stored_size, 9u);
    EXPECT_EQ(kept->index_path, handle);
}

// The last field is the patch number; an entry is kept only when it equals the variant given, so 1
// under 0, 0 under 1 and 7 under 6 are all dropped.
TEST(IndexFile, PatchNumberMustMatchTheVariant) {
    const doom::IndexEntry base_entry_of_patch1{"image", "a", "", 0, 1, 1, 1};
    const doom::IndexEntry patch_entry_of_patch0{"image", "a", "", 0, 1, 1, 0};
    const doom::IndexEntry patch7{"image", "a", "", 0, 1, 1, 7};
    EXPECT_FALSE(doom::index_entry_kept(base_entry_of_patch1, 0));
    EXPECT_FALSE(doom::index_entry_kept(patch_entry_of_patch0, 1));
    EXPECT_TRUE(doom::index_entry_kept(patch7, 7));
    EXPECT_FALSE(doom::index_entry_kept(patch7, 6));
}

// Listed types take the name; file, entityDef and the capitalised Image take the second name, so
// the type match is case-sensitive.
TEST(IndexFile, AssetNameByType) {
    struct Case {
        const char* type;
        const char* expected;
    };
    const Case cases[] = {
        {"image", "name"},      {"model", "name"},     {"anim", "name"},
        {"skeleton", "name"},   {"material", "name"},  {"baseModel", "name"},
        {"decalatlas", "name"}, {"transsortatlas", "name"},
        {"file", "second"},     {"Image", "second"},   {"entityDef", "second"},
    };
    for (const Case& c : cases) {
        const doom::IndexEntry e{c.type, "name", "second", 0, 1, 1, 0};
        EXPECT_EQ(doom::index_entry_asset_name(e), c.expected) << c.type;
    }
}

TEST(IndexFile, BrokenFilesFailWithTheReadError) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        IoErrorKind kind;
    };
    const std::vector<IndexRecord> one{record("image", "a", "b", 1)};
    std::vector<std::uint8_t> whole = build_index(one);

    std::vector<Case> cases;
    // 35 bytes ends inside the header.
    cases.push_back({"inside the header", std::vector<std::uint8_t>(whole.begin(), whole.begin() + 35),
                     IoErrorKind::UnexpectedEof});
    cases.push_back({"inside a record", std::vector<std::uint8_t>(whole.begin(), whole.end() - 1),
                     IoErrorKind::UnexpectedEof});
    cases.push_back({"count larger than the records", build_index(one, 2), IoErrorKind::UnexpectedEof});
    {
        // A text length far beyond the file: refused before anything is allocated.
        ByteWriter w;
        // 32 filler bytes, two big-endian words, then a little-endian text length of 0xFFFFFFF0
        // followed by only five bytes of text.
        w.fill(32).u32_be(1).u32_be(0).u32_le(0xFFFFFFF0u).text("image");
        cases.push_back({"text length beyond the file", w.take(), IoErrorKind::UnexpectedEof});
    }
    {
        IndexRecord bad = record("image", "", "", 1);
        bad.name = std::string("\xC0\xAF", 2);
        cases.push_back({"text not UTF-8", build_index(std::vector{bad}), IoErrorKind::InvalidData});
        // Read text by text, the bad text comes before the end of the file.
        std::vector<std::uint8_t> cut = build_index(std::vector{bad});
        // Cutting five bytes leaves the bad name in place, and InvalidData is still reported, not
        // UnexpectedEof.
        cut.resize(cut.size() - 5);
        cases.push_back({"text not UTF-8 in a record cut short", cut, IoErrorKind::InvalidData});
    }
    for (const Case& c : cases) {
        auto r = doom::read_index_bytes(c.bytes);
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().kind, c.kind) << c.what;
    }
}

TEST(IndexFile, LargeIndexIsReadInPiecesAndCheckedInFileOrder) {
    // Past the sizes at which the file is read in pieces and its texts checked on the pool.
    std::vector<IndexRecord> records;
    // 100000 records with second names of at least 77 bytes, stored sizes 1 to 100000 and patch
    // numbers cycling 0, 1, 2; the first, the 77777th and the last are checked.
    for (int i = 0; i < 100000; ++i)
        records.push_back(record("file", "n", "generated/decls/" + std::to_string(i) + std::string(60, 'x'),
                                 static_cast<std::uint32_t>(i + 1), static_cast<std::uint8_t>(i % 3)));
    TempDir dir;
    auto read = doom::read_index_file(dir.write("big.index", build_index(records)));
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), records.size());
    for (const std::size_t i : {std::size_t{0}, std::size_t{77777}, records.size() - 1}) {
        EXPECT_EQ((*read)[i].second_name, records[i].second_name);
        EXPECT_EQ((*read)[i].stored_size, records[i].stored_size);
        EXPECT_EQ((*read)[i].patch_number, records[i].patch_number);
    }

    // A text that is not UTF-8 late in the file, then a record cut short: the first one met wins.
    records[90000].name = std::string("\xC0\xAF", 2);
    std::vector<std::uint8_t> bytes = build_index(records);
    bytes.resize(bytes.size() - 1);
    // With the bad text at record 90000 and the last byte cut, InvalidData wins; with the text
    // restored, the same cut gives UnexpectedEof.
    EXPECT_EQ(doom::read_index_bytes(bytes).error().kind, IoErrorKind::InvalidData);
    records[90000].name = "n";
    bytes = build_index(records);
    bytes.resize(bytes.size() - 1);
    EXPECT_EQ(doom::read_index_bytes(bytes).error().kind, IoErrorKind::UnexpectedEof);
}

TEST(IndexFile, ReadFromDiskAcrossBufferRefills) {
    TempDir dir;
    std::vector<IndexRecord> records;
    // 600 records with second names of 0 to 39 bytes, so record lengths vary across the reader's
    // buffer refills; every record is checked, and a missing file gives NotFound.
    for (int i = 0; i < 600; ++i)
        records.push_back(record("material", "materials/m" + std::to_string(i) + ".mtr",
                                 std::string(static_cast<std::size_t>(i % 40), 's'),
                                 static_cast<std::uint32_t>(i + 1)));
    const fs::path path = dir.write("x.index", build_index(records));
    auto entries = doom::read_index_file(path);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ((*entries)[i].name, records[i].name);
        EXPECT_EQ((*entries)[i].second_name, records[i].second_name);
        EXPECT_EQ((*entries)[i].stored_size, records[i].stored_size);
    }
    EXPECT_EQ(doom::read_index_file(dir.path() / "missing.index").error().kind, IoErrorKind::NotFound);
}

}  // namespace
