#pragma once
// The texts of the hex dump the Binary tab shows: one row per 16 bytes with the row's offset,
// the bytes in hexadecimal and the bytes decoded as Windows-1252, under a fixed header row.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace mirrel::app {

inline constexpr std::uint64_t kHexRowBytes = 16;

inline constexpr std::string_view kHexHeader =
    "  Offset   00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F  Decoded text";
// The widest texts of each column, measured once per font and size to place the columns.
inline constexpr std::string_view kHexOffsetSample = " 00000000  ";
inline constexpr std::string_view kHexBytesSample = "00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF  ";
inline constexpr std::string_view kHexDecodedSample = "DEADBEEFDEADBEEF ";

// Rows of the dump, the header row included: one for empty data.
std::uint64_t hex_row_count(std::uint64_t length);

// " " + the offset in upper-case hexadecimal, at least eight digits, + " ".
std::string hex_offset_text(std::uint64_t offset);
// Two upper-case digits and a space per byte; a short last row is not padded.
std::string hex_bytes_text(std::span<const std::uint8_t> row);
// One character per byte, as UTF-8.
std::string hex_decoded_text(std::span<const std::uint8_t> row);
// The character a byte shows as: printable ASCII as itself, Windows-1252 above 0x7F, and "."
// for control bytes and the five bytes Windows-1252 leaves undefined.
char32_t hex_decoded_character(std::uint8_t byte);

// The scroll bar of a dump counts pixels while the scrollable height fits its int range, else
// whole rows (or several rows per step), so that every row stays reachable. The bar's value
// times `unit` is the offset in pixels, up to `total`.
struct HexScroll {
    std::uint64_t total = 0;    // scrollable height in pixels
    std::uint64_t unit = 1;     // pixels per bar step
    std::int32_t maximum = 0;   // the bar's largest value
};
HexScroll hex_scroll(std::uint64_t content_height, std::uint64_t visible_height, std::uint32_t row_pitch);
std::uint64_t hex_scroll_offset(const HexScroll& scroll, std::int64_t value);

}  // namespace mirrel::app
