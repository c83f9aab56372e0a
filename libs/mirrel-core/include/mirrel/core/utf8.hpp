#pragma once
// Strict UTF-8 checks: no overlong forms, no surrogates, nothing above U+10FFFF, no cut-short
// sequences.

#include <cstdint>
#include <span>
#include <string_view>

namespace mirrel {

bool is_valid_utf8(std::span<const std::uint8_t> bytes);
bool is_valid_utf8(std::string_view bytes);

}  // namespace mirrel
