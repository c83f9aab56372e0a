// The hex dump's row texts, its decoded characters and the scroll mapping of very long dumps.

#include "mirrel/app/hex_dump.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace mirrel::app {
namespace {

// Row counts include the header: 0 bytes give 1 row, 16 give 2, 17 give 3, and 4096 give 256 + 1 =
// 257.
TEST(HexDump, RowsOfZeroSixteenAndSeventeenBytes) {
    struct Case {
        std::size_t length;
        std::uint64_t rows;  // the header row included
        std::string last_bytes;
    };
    const Case cases[] = {
        {0, 1, ""},
        {16, 2, "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F "},
        {17, 3, "10 "},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> data(c.length);
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
        EXPECT_EQ(hex_row_count(data.size()), c.rows) << c.length;
        // Start of the last data row: for 17 bytes, (17 - 1) / 16 * 16 = 16, so that row holds
        // only 0x10.
        const std::size_t last_start = c.length == 0 ? 0 : (c.length - 1) / 16 * 16;
        const std::span row(data.data() + last_start, data.size() - last_start);
        // Each byte is written as two upper-case hex digits followed by a space, the last byte
        // included.
        EXPECT_EQ(hex_bytes_text(row), c.last_bytes) << c.length;
        // Every byte here is below 0x20, so each one decodes as a dot.
        EXPECT_EQ(hex_decoded_text(row), std::string(row.size(), '.')) << c.length;
    }
    EXPECT_EQ(hex_row_count(4096), 257u);
}

TEST(HexDump, OffsetsPadToEightDigitsAndGrowPastFourGibibytes) {
    EXPECT_EQ(hex_offset_text(0), " 00000000 ");
    EXPECT_EQ(hex_offset_text(0x10), " 00000010 ");
    EXPECT_EQ(hex_offset_text(0xFFFFFFF0), " FFFFFFF0 ");
    // Offsets are not limited to eight digits: 2^32 takes nine and is not truncated.
    EXPECT_EQ(hex_offset_text(std::uint64_t{1} << 32), " 100000000 ");
    EXPECT_EQ(kHexHeader.size(), 72u);
    EXPECT_EQ(kHexOffsetSample.size(), 11u);
    EXPECT_EQ(kHexBytesSample.size(), 49u);
    EXPECT_EQ(kHexDecodedSample.size(), 17u);
}

TEST(HexDump, BytesDecodeAsWindows1252WithDotsForWhatHasNoGlyph) {
    struct Case {
        std::uint8_t byte;
        char32_t shown;
    };
    // Control bytes, DEL and the five bytes that Windows-1252 leaves unassigned show as dots; the
    // other bytes from 0x80 to 0x9F map to their Windows-1252 characters, and 0xA0 onwards to the
    // Latin-1 code point of the same value.
    const Case cases[] = {
        {0x00, U'.'},     {0x09, U'.'},     {0x0A, U'.'},     {0x1F, U'.'},     {0x7F, U'.'},
        {0x81, U'.'},     {0x8D, U'.'},     {0x8F, U'.'},     {0x90, U'.'},     {0x9D, U'.'},
        {0x20, U' '},     {0x41, U'A'},     {0x7E, U'~'},     {0x80, U'\u20AC'}, {0x85, U'\u2026'},
        {0x8A, U'\u0160'}, {0x99, U'\u2122'}, {0x9F, U'\u0178'}, {0xA0, U'\u00A0'}, {0xE9, U'\u00E9'},
        {0xFF, U'\u00FF'},
    };
    for (const Case& c : cases) EXPECT_EQ(hex_decoded_character(c.byte), c.shown) << int(c.byte);
    const std::vector<std::uint8_t> row{'h', 'i', 0x00, 0x80, 0xE9};
    // The decoded text is UTF-8, so the euro sign takes three bytes and é takes two.
    EXPECT_EQ(hex_decoded_text(row), "hi.\xE2\x82\xAC\xC3\xA9");
    EXPECT_EQ(hex_bytes_text(row), "68 69 00 80 E9 ");
}

TEST(HexDump, ScrollCountsPixelsUntilTheIntRangeThenWholeRows) {
    constexpr std::uint64_t kMost = std::numeric_limits<std::int32_t>::max();
    // 256 MiB at 21 pixels a row fits: one step a pixel.
    const std::uint64_t rows = hex_row_count(std::uint64_t{256} << 20);
    HexScroll small = hex_scroll(rows * 21, 500, 21);
    EXPECT_EQ(small.unit, 1u);
    // With one step a pixel, the maximum is the total height less the 500-pixel view.
    EXPECT_EQ(static_cast<std::uint64_t>(small.maximum), rows * 21 - 500);
    EXPECT_EQ(hex_scroll_offset(small, small.maximum), small.total);

    // 4 GiB does not: a step is a row, and the last step reaches the end.
    const std::uint64_t big_rows = hex_row_count(std::uint64_t{4} << 30);
    HexScroll big = hex_scroll(big_rows * 21, 500, 21);
    EXPECT_EQ(big.unit, 21u);
    EXPECT_LE(static_cast<std::uint64_t>(big.maximum), kMost);
    EXPECT_EQ(hex_scroll_offset(big, 1) - hex_scroll_offset(big, 0), 21u);
    // The last step maps to the total height itself, and the step before it to a whole number of
    // rows.
    EXPECT_EQ(hex_scroll_offset(big, big.maximum), big.total);
    EXPECT_EQ(hex_scroll_offset(big, big.maximum - 1), static_cast<std::uint64_t>(big.maximum - 1) * 21);

    // A dump shorter than the view does not scroll.
    const HexScroll none = hex_scroll(100, 500, 21);
    EXPECT_EQ(none.maximum, 0);
    EXPECT_EQ(hex_scroll_offset(none, 5), 0u);
}

}  // namespace
}  // namespace mirrel::app
