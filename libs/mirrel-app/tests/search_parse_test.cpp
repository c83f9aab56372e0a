/*
 * Checks how parse_search_term turns search text into a SearchTerm. Comma-separated pieces become
 * include or exclude words, while pieces of the form property:bound set 16-bit ranges or
 * durations. Each test runs a table of inputs through the parser and compares fields, using the
 * words helper so Empty entries are ignored.
 */
#include "mirrel/app/search.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace mirrel::app {
namespace {

using Kind = SearchWord::Kind;

// Keeps only the non-Empty entries of term.words, so an expectation lists just the words that were
// produced; for "a,,b" that is two words, however the empty middle piece is stored.
std::vector<SearchWord> words(const SearchTerm& term) {
    std::vector<SearchWord> out;
    for (const auto& w : term.words) {
        if (w.kind != Kind::Empty) out.push_back(w);
    }
    return out;
}

TEST(SearchParse, WordsAreLowerCasedTrimmedAndSplitIntoAtMostFivePieces) {
    struct Case {
        const char* text;
        std::vector<SearchWord> expected;
    };
    // Pieces are cut at commas, five at most, so in "a,b,c,d,e,f" the fifth piece keeps "e,f". "!"
    // marks an exclusion only as the very first character: " !head" trims to the include word
    // "!head". A no-break space is trimmed and accented capitals are lower-cased.
    const Case cases[] = {
        {"SWORD", {{Kind::Include, "sword"}}},
        {"a,b,c,d,e,f", {{Kind::Include, "a"}, {Kind::Include, "b"}, {Kind::Include, "c"}, {Kind::Include, "d"},
                         {Kind::Include, "e,f"}}},
        {"sword, width:>512", {{Kind::Include, "sword"}, {Kind::Include, "width:>512"}}},
        {"!head", {{Kind::Exclude, "head"}}},
        {" !head", {{Kind::Include, "!head"}}},
        {"!", {}},
        {"   ", {}},
        {"a,,b", {{Kind::Include, "a"}, {Kind::Include, "b"}}},
        {"\u00a0D\u00c9J\u00c0 ", {{Kind::Include, "d\u00e9j\u00e0"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(words(parse_search_term(c.text)), c.expected) << c.text;
    }
}

TEST(SearchParse, PropertyFiltersSetBoundsOrAreDroppedWhole) {
    struct Case {
        const char* text;
        std::uint16_t min;
        std::uint16_t max;
    };
    // Strict bounds move by one and clamp to 0..65535: ">512" gives 513, "<0" stays 0, and
    // ">65535" stays 65535. One "+" is allowed, but "-", a space, "++", no digits or 65536 drop
    // the filter. Two filters on one key intersect, giving 101..499.
    const Case cases[] = {
        {"width:>512", 513, 65535}, {"width:>=512", 512, 65535}, {"width:<100", 0, 99},
        {"width:<0", 0, 0},         {"width:<=7", 0, 7},         {"width:5", 5, 5},
        {"width:+5", 5, 5},         {"width:>65535", 65535, 65535}, {"WIDTH:>512", 513, 65535},
        {"width:>100,width:<500", 101, 499},
        {"width:abc", 0, 65535},    {"width:-5", 0, 65535},      {"width:", 0, 65535},
        {"width: 5", 0, 65535},     {"width:65536", 0, 65535},   {"width:++5", 0, 65535},
    };
    for (const auto& c : cases) {
        const SearchTerm term = parse_search_term(c.text);
        EXPECT_EQ(term.width.min, c.min) << c.text;
        EXPECT_EQ(term.width.max, c.max) << c.text;
        EXPECT_TRUE(words(term).empty()) << c.text << ": a filter is never a word";
    }
    const SearchTerm term = parse_search_term("bonecount:3,meshcount:>1,framecount:<=9,framerate:30,height:>=2");
    EXPECT_EQ(term.bone_count, (SearchRange16{3, 3}));
    EXPECT_EQ(term.mesh_count, (SearchRange16{2, 65535}));
    EXPECT_EQ(term.frame_count, (SearchRange16{0, 9}));
    EXPECT_EQ(term.frame_rate, (SearchRange16{30, 30}));
    EXPECT_EQ(term.height, (SearchRange16{2, 65535}));
    // A sixth piece stays inside the fifth, which then no longer reads as a number.
    const SearchTerm six = parse_search_term("a,b,c,d,height:>=2,channels:0");
    EXPECT_EQ(six.height, SearchRange16{});
    EXPECT_EQ(six.channels, SearchRange16{});
}

TEST(SearchParse, DurationsReadTheirUnitFromTheEnd) {
    struct Case {
        const char* text;
        SearchDuration min;
        SearchDuration max;
    };
    const SearchDuration zero{};
    const SearchDuration top = SearchTerm{}.duration_max;
    // Each value is seconds plus nanoseconds, and a bare number means milliseconds, so "90" gives
    // {0, 90000000}. Strict bounds move by one millisecond: "<5s" gives 4.999 s and ">2h" gives
    // 7200 s plus 1 ms. A unit with no digits drops the filter.
    const Case cases[] = {
        {"duration:5ms", {0, 5000000}, {0, 5000000}},
        {"duration:5m", {300, 0}, {300, 0}},
        {"duration:90", {0, 90000000}, {0, 90000000}},
        {"duration:>=1s", {1, 0}, top},
        {"duration:<5s", zero, {4, 999000000}},
        {"duration:<0s", zero, zero},
        {"duration:>2h", {7200, 1000000}, top},
        {"duration:s", zero, top},
        {"duration:>ms", zero, top},
        {"duration:-5s", zero, top},
    };
    for (const auto& c : cases) {
        const SearchTerm term = parse_search_term(c.text);
        EXPECT_EQ(term.duration_min, c.min) << c.text;
        EXPECT_EQ(term.duration_max, c.max) << c.text;
    }
}

}  // namespace
}  // namespace mirrel::app
