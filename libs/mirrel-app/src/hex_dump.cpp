/*
 * Formats binary data as hex rows: an offset column, each byte as a hex pair, and the bytes
 * decoded as Windows-1252 text with unprintable ones shown as dots. hex_scroll maps a content
 * height that may exceed the int range onto a scroll bar of at most INT32_MAX steps, and
 * hex_scroll_offset turns a bar value back into a pixel offset.
 */
#include "mirrel/app/hex_dump.hpp"

#include "mirrel/core/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>

namespace mirrel::app {

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

// Windows-1252 from 0x80 to 0x9F; 0 where the code page defines nothing.
constexpr std::array<char16_t, 32> kWindows1252High{
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

}  // namespace

std::uint64_t hex_row_count(std::uint64_t length) {
    // One row more than the bytes fill: length 0 gives 1 row, and exactly two rows of bytes give
    // 3.
    return length / kHexRowBytes + (length % kHexRowBytes != 0 ? 1 : 0) + 1;
}

// At least eight zero-padded upper-case digits with a space on each side; offsets past 32 bits
// print more digits.
std::string hex_offset_text(std::uint64_t offset) { return fmt::format(" {:08X} ", offset); }

std::string hex_bytes_text(std::span<const std::uint8_t> row) {
    std::string text;
    text.reserve(row.size() * 3);
    for (const std::uint8_t byte : row) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0F]);
        text.push_back(' ');
    }
    return text;
}

char32_t hex_decoded_character(std::uint8_t byte) {
    if (byte >= 0x20 && byte <= 0x7E) return byte;
    if (byte < 0x20 || byte == 0x7F) return U'.';
    if (byte <= 0x9F) {
        const char16_t mapped = kWindows1252High[byte - 0x80];
        return mapped == 0 ? U'.' : mapped;
    }
    return byte;  // Latin-1 and Windows-1252 agree from 0xA0 on
}

std::string hex_decoded_text(std::span<const std::uint8_t> row) {
    std::string text;
    // Reserves three bytes per input byte, the most UTF-8 needs for any character decoded here.
    text.reserve(row.size() * 3);
    for (const std::uint8_t byte : row) append_utf8(text, hex_decoded_character(byte));
    return text;
}

HexScroll hex_scroll(std::uint64_t content_height, std::uint64_t visible_height, std::uint32_t row_pitch) {
    HexScroll scroll;
    scroll.total = content_height > visible_height ? content_height - visible_height : 0;
    constexpr std::uint64_t kMost = std::numeric_limits<std::int32_t>::max();
    // Example: a total of 5,000,000,000 with pitch 20 is 250,000,000 rows, one row per step, so
    // unit 20 and maximum 250,000,000.
    if (scroll.total > kMost) {
        // Whole rows per step, as few as the int range allows.
        const std::uint64_t pitch = std::max<std::uint32_t>(row_pitch, 1);
        const std::uint64_t rows = scroll.total / pitch + (scroll.total % pitch != 0 ? 1 : 0);
        const std::uint64_t rows_per_step = rows / kMost + (rows % kMost != 0 ? 1 : 0);
        scroll.unit = pitch * rows_per_step;
    }
    const std::uint64_t steps = scroll.total / scroll.unit + (scroll.total % scroll.unit != 0 ? 1 : 0);
    scroll.maximum = static_cast<std::int32_t>(std::min(steps, kMost));
    return scroll;
}

std::uint64_t hex_scroll_offset(const HexScroll& scroll, std::int64_t value) {
    if (value <= 0) return 0;
    // Zero or negative values give the top; the product is clamped to total so the last step stops
    // at the end.
    return std::min(static_cast<std::uint64_t>(value) * scroll.unit, scroll.total);
}

}  // namespace mirrel::app
