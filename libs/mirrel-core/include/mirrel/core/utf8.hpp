#pragma once
// Strict UTF-8 checks: no overlong forms, no surrogates, nothing above U+10FFFF, no cut-short
// sequences.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace mirrel {

bool is_valid_utf8(std::span<const std::uint8_t> bytes);
// The length of the longest well-formed prefix: where the first ill-formed sequence starts.
std::size_t utf8_valid_up_to(std::span<const std::uint8_t> bytes);
bool is_valid_utf8(std::string_view bytes);

inline constexpr char32_t kReplacementCharacter = 0xfffd;

// Decodes one scalar value at `i`, advancing it; an ill-formed sequence yields U+FFFD and
// consumes its maximal valid prefix (at least one byte). `i` must be below the size.
char32_t decode_utf8(std::string_view s, std::size_t& i);
void append_utf8(std::string& out, char32_t cp);

// The text with every ill-formed UTF-8 sequence replaced by U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);

}  // namespace mirrel
