#pragma once
// File names any common file system accepts, for names that come from game data.

#include <string>
#include <string_view>

namespace mirrel {

// Reserved and control characters and a leading run of dots become "_", trailing white space
// and dots become "_", and the device names aux, con, nul and prn get a "_" in front. Same
// character count as the input; ill-formed UTF-8 becomes U+FFFD.
std::string sanitize_file_name(std::string_view name);

// Unicode White_Space.
bool is_unicode_white_space(char32_t c);

// The text without its leading and trailing Unicode white space; ill-formed UTF-8 is never space.
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace mirrel
