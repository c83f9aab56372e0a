/*
 * Tests the virtual texture description parser and the mount that builds a VmtrCache from a game
 * folder. parse_vmtr_line turns one description line into a name and four numbers, or refuses the
 * line. mount_virtual_textures reads the .vmtr files and .mega2 tile headers under the folder's
 * virtualtextures directory into a guarded cache. The line cases fix which separators, quotes and
 * number forms are accepted. The mount cases check merging across files, dropping earlier entries
 * and the page grid taken from tile headers. They also check which failures come back as
 * asset_error::Invalid and which as an I/O error.
 */
#include "resources/vmtr_cache.hpp"

#include "kestrune/fixture/game_folder.hpp"
#include "kestrune/fixture/virtual_textures.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;
using doom::VmtrEntry;
using kestrune::fixture::GameFolder;
using kestrune::fixture::GameFolderOptions;
using kestrune::fixture::SpecialFile;
using kestrune::fixture::Mega2Header;
using kestrune::fixture::mega2_header_bytes;
using kestrune::fixture::VmtrText;

// Each case holds a line, the name expected (nullopt when the line must be refused) and the four
// numbers. The three tokens after the numbers never reach the result. The name is the rest of the
// line with quotes dropped and runs of whitespace joined into one space.
TEST(VmtrLine, NamesAndNumbers) {
    struct Case {
        std::string line;
        std::optional<std::string> name;
        VmtrEntry entry;
    };
    // Tab, no-break space and ideographic space all split tokens, and a leading plus is accepted.
    // 4294967295 parses but 4294967296 is refused, so each number must fit in 32 unsigned bits. A
    // minus sign, a lone plus, a trailing letter, a leading '#', a missing name and an empty line
    // are all refused.
    const Case cases[] = {
        {"96 240 480 360 a b c \"stone wall\"", "stone wall", {96, 240, 480, 360}},
        {"1 2 3 4 a b c plain_name", "plain_name", {1, 2, 3, 4}},
        {"1 2 3 4 a b c \"quoted\"", "quoted", {1, 2, 3, 4}},
        {"+1 2 3 4294967295 a b c n", "n", {1, 2, 3, 4294967295u}},
        {"1\t2\u00a03\u30004 a b c two  words", "two words", {1, 2, 3, 4}},
        {"1 2 3 4 a b c \"name with\" tail\"", "name with tail", {1, 2, 3, 4}},
        {"# 1 2 3 4 a b c d", std::nullopt, {}},
        {"1 2 3 4 a b c", std::nullopt, {}},
        {"1 2 3 4294967296 a b c n", std::nullopt, {}},
        {"1 2 -3 4 a b c n", std::nullopt, {}},
        {"1 2 + 4 a b c n", std::nullopt, {}},
        {"1 2 3x 4 a b c n", std::nullopt, {}},
        {"", std::nullopt, {}},
    };
    for (const Case& c : cases) {
        auto parsed = doom::parse_vmtr_line(c.line);
        // ASSERT rather than EXPECT: when only one side has a value, the loop must stop before
        // *c.name or parsed-> is read.
        ASSERT_EQ(parsed.has_value(), c.name.has_value()) << c.line;
        if (!parsed) continue;
        EXPECT_EQ(parsed->first, *c.name) << c.line;
        EXPECT_EQ(parsed->second, c.entry) << c.line;
    }
}

TEST(VmtrMount, DescriptionFilesAndTileHeaders) {
    GameFolder game;
    // The "version 2" line is not a texture line and adds nothing. "dup" is also defined in
    // b.vmtr, so the two files collide on it.
    game.write_vmtr("a.vmtr", VmtrText()
                                  .line("version 2")
                                  .texture(96, 240, 480, 360, "walls/stone")
                                  .texture(0, 0, 120, 120, "dup", false)
                                  .text());
    game.write_vmtr("b.vmtr", VmtrText().texture(120, 240, 240, 240, "dup").text());
    // Both tile headers give the same 32 by 16 page grid, which the mount accepts as one grid for
    // the whole directory.
    game.write_mega2("_vmtr_sq1.mega2", mega2_header_bytes(Mega2Header{32, 16, 0, 0}));
    game.write_mega2("_vmtr_sq2.mega2", mega2_header_bytes(Mega2Header{32, 16, 0, 0}));
    // A line that would parse, but in a .txt file, so it must not become an entry.
    game.write_text("virtualtextures/notes.txt", "1 2 3 4 a b c ignored");

    mirrel::app::Guarded<doom::VmtrCache> cache;
    // Planted before the mount and absent afterwards (the count below is 2), so the mount replaces
    // the entries rather than adding to them.
    cache.value.entries.emplace("stale", VmtrEntry{});
    ASSERT_TRUE(doom::mount_virtual_textures(cache, game.root()));
    const doom::VmtrCache& c = cache.value;
    // Only "walls/stone" and "dup" survive: the stale entry is gone, the .txt line is ignored and
    // the duplicate counts once.
    EXPECT_EQ(c.entries.size(), 2u);
    EXPECT_EQ(c.entries.at("walls/stone"), (VmtrEntry{96, 240, 480, 360}));
    // Listing order decides which file wins for a name both hold.
    const VmtrEntry dup = c.entries.at("dup");
    EXPECT_TRUE(dup == (VmtrEntry{0, 0, 120, 120}) || dup == (VmtrEntry{120, 240, 240, 240}));
    ASSERT_TRUE(c.directory);
    // The directory is set because tile files were found. It is the virtualtextures folder itself.
    EXPECT_EQ(*c.directory, game.path("virtualtextures"));
    EXPECT_EQ(c.pages_across, 32u);
    EXPECT_EQ(c.pages_down, 16u);
}

TEST(VmtrMount, LaterLineOfOneNameWins) {
    GameFolder game;
    // Both lines name "n" in one file, so the second line's numbers replace the first's.
    game.write_vmtr("a.vmtr", VmtrText().texture(0, 0, 1, 1, "n").texture(5, 6, 7, 8, "n").text());
    mirrel::app::Guarded<doom::VmtrCache> cache;
    ASSERT_TRUE(doom::mount_virtual_textures(cache, game.root()));
    EXPECT_EQ(cache.value.entries.at("n"), (VmtrEntry{5, 6, 7, 8}));
    // With no .mega2 files the mount still succeeds, and the directory stays empty.
    EXPECT_FALSE(cache.value.directory);
}

TEST(VmtrMount, Failures) {
    struct Case {
        const char* what;
        std::function<void(const GameFolder&)> lay_out;
        // Invalid cases must return asset_error::Invalid; the others must carry an I/O error that
        // asset_io_error can extract.
        bool invalid;  // else an I/O error
    };
    const Case cases[] = {
        {"tile files with different page grids",
         [](const GameFolder& g) {
             g.write_mega2("a.mega2", mega2_header_bytes({32, 16, 0, 0}));
             // Same pages across, different pages down: one mismatched dimension is enough for the
             // mount to refuse as Invalid.
             g.write_mega2("b.mega2", mega2_header_bytes({32, 8, 0, 0}));
         },
         true},
        {"a tile file shorter than its header",
         [](const GameFolder& g) { g.write_mega2("a.mega2", std::vector<std::uint8_t>(79)); }, false},
        {"a description line that is not UTF-8",
         [](const GameFolder& g) {
             // The 0xFF byte can never appear in UTF-8. The mount reports this as an I/O error,
             // not as Invalid.
             g.write("virtualtextures/a.vmtr", std::vector<std::uint8_t>{'1', ' ', 0xFF, '\n'});
         },
         false},
        {"no virtualtextures folder", [](const GameFolder& g) { fs::remove(g.path("virtualtextures")); }, false},
        // Files that never end or never answer are refused at the open, not read.
        {"a description file that is a FIFO",
         [](const GameFolder& g) { g.make_special("virtualtextures/a.vmtr", SpecialFile::Fifo); }, false},
        {"a description file linked to /dev/zero",
         [](const GameFolder& g) { g.make_special("virtualtextures/a.vmtr", SpecialFile::LinkToDevZero); }, false},
        {"a description line longer than any line may be",
         [](const GameFolder& g) {
             // The name alone is kMaxLineLength bytes, so with the numbers and tokens in front the
             // line is over the limit.
             g.write_vmtr("a.vmtr", "0 0 120 120 a b c " + std::string(doom::kMaxLineLength, 'n') + "\n");
         },
         false},
        {"a tile file that is a FIFO",
         [](const GameFolder& g) { g.make_special("virtualtextures/a.mega2", SpecialFile::Fifo); }, false},
    };
    for (const Case& c : cases) {
        GameFolder game;
        c.lay_out(game);
        mirrel::app::Guarded<doom::VmtrCache> cache;
        auto r = doom::mount_virtual_textures(cache, game.root());
        ASSERT_FALSE(r) << c.what;
        if (c.invalid)
            EXPECT_TRUE(std::holds_alternative<doom::asset_error::Invalid>(r.error())) << c.what;
        else
            EXPECT_NE(doom::asset_io_error(r.error()), nullptr) << c.what;
    }
}

}  // namespace
