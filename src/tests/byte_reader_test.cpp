/*
 * Tests the byte readers: an in-memory cursor over a byte vector, and a buffered reader over a
 * file or memory. Reads that run short fail with an unexpected-EOF error and leave the cursor at
 * the end of its data. Counts too large to allocate fail as out of memory without moving the
 * cursor. Text must be strict UTF-8. The buffered reader must return the same bytes and lines
 * across refills of its buffer.
 */
#include "byte_reader.hpp"

#include "kestrune/fixture/byte_writer.hpp"
#include "kestrune/fixture/game_folder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using doom::BufferedReader;
using doom::ByteCursor;
using kestrune::fixture::ByteWriter;
using mirrel::IoErrorKind;

// Byte i holds i (truncated to 8 bits), so a read's result shows which offset it came from. The
// position may be set past the end, as later tests do.
ByteCursor cursor_of(std::size_t n, std::uint64_t position = 0) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i);
    ByteCursor c(std::move(bytes));
    c.set_position(position);
    return c;
}

TEST(ByteCursor, EmptyReadsSucceedEvenAtTheEnd) {
    // At position 4 of 4 bytes, zero-length reads of every kind succeed with nothing and do not
    // move the cursor.
    ByteCursor c = cursor_of(4, 4);
    EXPECT_TRUE(doom::cursor_read_bytes(c, 0)->empty());
    EXPECT_TRUE(doom::cursor_read_array6(c, 0)->empty());
    EXPECT_TRUE(doom::cursor_read_array12(c, 0)->empty());
    EXPECT_EQ(*doom::cursor_read_string(c, 0), "");
    EXPECT_EQ(c.position(), 4u);
}

TEST(ByteCursor, ShortReadFailsAndEndsAtTheEnd) {
    // Two bytes remain at position 8 of 10, but one six-byte record needs six. The read fails, and
    // the cursor moves on to 10 instead of staying at 8.
    ByteCursor c = cursor_of(10, 8);
    auto r = doom::cursor_read_array6(c, 1);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), mirrel::io_error_unexpected_eof());
    EXPECT_EQ(c.position(), 10u);
}

TEST(ByteCursor, OversizedCountIsOutOfMemoryAndLeavesThePosition) {
    ByteCursor c = cursor_of(16, 3);
    // Here 2^63/12 + 1 records of 12 bytes need more than 2^63 bytes. This is refused as
    // OutOfMemory before any data is looked at, so the position stays at 3.
    auto r = doom::cursor_read_array12(c, (std::uint64_t{1} << 63) / 12 + 1);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, IoErrorKind::OutOfMemory);
    EXPECT_EQ(c.position(), 3u);
}

TEST(ByteCursor, CountBeyondTheDataFailsWithoutReserving) {
    // A count near the limit that fits no memory: refused by the bytes left, not by the allocator.
    ByteCursor c = cursor_of(16);
    // 2^58 records of 12 bytes is 3 * 2^60 bytes, under the 2^63 bound of the previous case, so
    // this count gets past the size check.
    auto r = doom::cursor_read_array12(c, (std::uint64_t{1} << 58));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, IoErrorKind::UnexpectedEof);
}

TEST(ByteCursor, InvalidTextFailsPastTheText) {
    // 0xFF and 0xFE never occur in UTF-8, so reading the first two bytes as text fails. The cursor
    // has still moved past both bytes, to 2.
    ByteCursor c(std::vector<std::uint8_t>{0xFF, 0xFE, 'a'});
    auto r = doom::cursor_read_string(c, 2);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, IoErrorKind::InvalidData);
    EXPECT_EQ(c.position(), 2u);
}

TEST(ByteCursor, PositionBeyondTheLengthAnswersEveryReadWithEofAndEndsAtTheEnd) {
    struct Case {
        const char* what;
        // Each case returns the error kind of one failed read, so every read kind can run on a
        // fresh cursor.
        IoErrorKind (*read)(ByteCursor&);
    };
    const Case cases[] = {
        {"u8", [](ByteCursor& c) { return c.read_u8().error().kind; }},
        {"u32", [](ByteCursor& c) { return c.read_u32_be().error().kind; }},
        {"bytes", [](ByteCursor& c) { return doom::cursor_read_bytes(c, 1).error().kind; }},
        {"array6", [](ByteCursor& c) { return doom::cursor_read_array6(c, 1).error().kind; }},
        {"string", [](ByteCursor& c) { return doom::cursor_read_string(c, 1).error().kind; }},
    };
    for (const Case& k : cases) {
        // Position 9 lies past the 4 bytes held, so even a one-byte read must fail with
        // UnexpectedEof.
        ByteCursor c = cursor_of(4, 9);
        EXPECT_EQ(k.read(c), IoErrorKind::UnexpectedEof) << k.what;
        // A short read leaves the cursor at the end of its list, even from beyond it.
        EXPECT_EQ(c.position(), 4u) << k.what;
    }
}

TEST(ByteCursor, NumbersInBothByteOrders) {
    ByteWriter w;
    // The same values are written in each byte order. A swapped order would read back as a
    // different number, e.g. 0x0201 for 0x0102.
    w.u16_be(0x0102).u16_le(0x0102).u32_be(0xA1B2C3D4).u32_le(0xA1B2C3D4).u64_be(0x0102030405060708)
        .u64_le(0x0102030405060708).f32_be(1.5f).f32_le(-2.0f);
    ByteCursor c(w.take());
    EXPECT_EQ(*c.read_u16_be(), 0x0102);
    EXPECT_EQ(*c.read_u16_le(), 0x0102);
    EXPECT_EQ(*c.read_u32_be(), 0xA1B2C3D4u);
    EXPECT_EQ(*c.read_u32_le(), 0xA1B2C3D4u);
    EXPECT_EQ(*c.read_u64_be(), 0x0102030405060708u);
    EXPECT_EQ(*c.read_u64_le(), 0x0102030405060708u);
    EXPECT_EQ(*c.read_f32_be(), 1.5f);
    EXPECT_EQ(*c.read_f32_le(), -2.0f);
    // The reads take 2+2+4+4+8+8+4+4 = 36 bytes, exactly what was written.
    EXPECT_EQ(c.remaining(), 0u);
}

TEST(ByteCursor, RecordsAreCopiedAsTheyLie) {
    // Starting at 1 of 19 bytes, the six-byte record covers bytes 1..6 and the twelve-byte record
    // covers 7..18, ending at 19.
    ByteCursor c = cursor_of(19, 1);
    auto six = doom::cursor_read_array6(c, 1);
    ASSERT_TRUE(six);
    EXPECT_EQ((*six)[0], (doom::Record6{1, 2, 3, 4, 5, 6}));
    auto twelve = doom::cursor_read_array12(c, 1);
    ASSERT_TRUE(twelve);
    // The first field is compared against a memcpy of bytes 7..10, so the check holds on either
    // host byte order: records keep their bytes as stored.
    std::uint32_t first;
    std::uint8_t expect[4] = {7, 8, 9, 10};
    std::memcpy(&first, expect, 4);
    EXPECT_EQ((*twelve)[0][0], first);
    EXPECT_EQ(c.position(), 19u);
}

TEST(ByteCursor, SeeksOutOfRangeAreRefused) {
    ByteCursor c = cursor_of(4, 2);
    // From 2, a step of -3 would land before 0 and is refused, leaving the position at 2. A step
    // of -2 reaches exactly 0.
    EXPECT_EQ(c.seek_relative(-3).error().message, mirrel::kInvalidSeek);
    EXPECT_EQ(c.position(), 2u);
    EXPECT_TRUE(c.seek_relative(-2));
    EXPECT_EQ(c.position(), 0u);
    // Skipping 2 from 2^64 - 2 would wrap around to 0, so the skip must fail.
    c.set_position(~std::uint64_t{0} - 1);
    EXPECT_FALSE(c.skip(2));
}

TEST(Utf8, StrictDecoding) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        bool valid;
    };
    // Each case pairs bytes with whether the strict decoder accepts them. The empty sequence is
    // valid.
    const Case cases[] = {
        {{}, true},
        {{'a', 'b'}, true},
        {{0xC3, 0xA9}, true},               // é
        {{0xE2, 0x82, 0xAC}, true},         // €
        {{0xF0, 0x9F, 0x98, 0x80}, true},   // U+1F600
        {{0xC0, 0xAF}, false},              // overlong
        {{0xE0, 0x80, 0xAF}, false},        // overlong
        {{0xED, 0xA0, 0x80}, false},        // surrogate
        {{0xF4, 0x90, 0x80, 0x80}, false},  // above U+10FFFF
        {{0xE2, 0x82}, false},              // cut short
        {{0x80}, false},                    // lone continuation
    };
    // Printing the bytes names the failing case.
    for (const Case& c : cases) EXPECT_EQ(doom::is_valid_utf8(c.bytes), c.valid) << ::testing::PrintToString(c.bytes);
}

TEST(BufferedReader, LengthBeyondTheFileFailsWithoutAllocating) {
    // A 32-bit length of 0xFFFFFFFF against 100 bytes is refused as unexpected EOF. A count of
    // 2^63 instead is refused as OutOfMemory.
    const std::vector<std::uint8_t> bytes(100, 'x');
    BufferedReader r = BufferedReader::from_memory(bytes);
    auto huge = doom::read_string_exact(r, 0xFFFFFFFFu);
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error(), mirrel::io_error_unexpected_eof());
    auto beyond = doom::read_bytes_exact(r, std::uint64_t{1} << 63);
    EXPECT_EQ(beyond.error().kind, IoErrorKind::OutOfMemory);
}

TEST(BufferedReader, ReadsAcrossItsBufferFromAFile) {
    kestrune::fixture::TempDir dir;
    // Three full buffers plus 5 bytes, so reads cross several refills. Byte i holds 7i mod 256, so
    // shifted data would not match.
    std::vector<std::uint8_t> bytes(3 * BufferedReader::kBufferSize + 5);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    auto path = dir.write("data.bin", bytes);
    auto r = BufferedReader::open(path);
    ASSERT_TRUE(r);
    std::vector<std::uint8_t> got;
    // Small reads, a skip and a large read straddling buffer refills.
    auto a = doom::read_bytes_exact(*r, 8000);
    ASSERT_TRUE(a);
    got.insert(got.end(), a->begin(), a->end());
    ASSERT_TRUE(r->skip(300));
    // The 300 skipped bytes are copied in from the source, so that got can be compared with the
    // whole file.
    got.resize(got.size() + 300);
    std::copy(bytes.begin() + 8000, bytes.begin() + 8300, got.end() - 300);
    // The rest, 3 * kBufferSize + 5 - 8300 bytes, comes in one call.
    auto b = doom::read_bytes_exact(*r, bytes.size() - 8300);
    ASSERT_TRUE(b);
    got.insert(got.end(), b->begin(), b->end());
    EXPECT_EQ(got, bytes);
    EXPECT_EQ(r->remaining(), 0u);
    std::uint8_t one;
    // At the end, even a one-byte read_exact fails with unexpected EOF.
    EXPECT_EQ(r->read_exact({&one, 1}).error(), mirrel::io_error_unexpected_eof());
}

TEST(BufferedReader, LinesWithoutTheirEnds) {
    // Both "\r\n" and "\n" end a line, and neither is kept. The empty line between two "\n" is
    // returned, and so is a last line with no end.
    const std::string text = "first\r\nsecond\n\nlast";
    BufferedReader r = BufferedReader::from_memory(
        {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    std::vector<std::string> lines;
    std::string line;
    while (*r.read_line(line)) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"first", "second", "", "last"}));
}

TEST(BufferedReader, LinesLongerThanTheCapFailBeforeTheyAreGathered) {
    kestrune::fixture::TempDir dir;
    // Longer than the reader's buffer, so that the line is gathered over several refills.
    const auto path = dir.write_text("lines", std::string(20000, 'a') + "\r\n" + std::string(20001, 'b') + "\n");
    auto r = BufferedReader::open(path);
    ASSERT_TRUE(r);
    std::string line;
    // A cap of 20001 admits the 20000-character line. The next call's cap of 20000 is one short of
    // the 20001 'b', so it fails as InvalidData.
    ASSERT_TRUE(r->read_line(line, 20001));
    EXPECT_EQ(line, std::string(20000, 'a'));
    auto too_long = r->read_line(line, 20000);
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error().kind, IoErrorKind::InvalidData);
    EXPECT_EQ(too_long.error().message, "line too long");
}

TEST(BufferedReader, LineThatIsNotUtf8IsInvalidData) {
    // "ok" reads fine; the next line is the lone byte 0xFF, which is not UTF-8 and fails with the
    // invalid-UTF-8 message.
    const std::vector<std::uint8_t> bytes{'o', 'k', '\n', 0xFF, '\n'};
    BufferedReader r = BufferedReader::from_memory(bytes);
    std::string line;
    EXPECT_TRUE(*r.read_line(line));
    auto bad = r.read_line(line);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, IoErrorKind::InvalidData);
    EXPECT_EQ(bad.error().message, mirrel::kInvalidUtf8);
}

}  // namespace
