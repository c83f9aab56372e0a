#pragma once
// Names and texts for files, folders and titles. Texts are UTF-8; bytes that are not UTF-8 are
// read as U+FFFD.

#include "mirrel/core/file_name.hpp"
#include "mirrel/core/text_case.hpp"
#include "mirrel/core/utf8.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace mirrel::app {

using mirrel::sanitize_file_name;

// Every ordinary component through sanitize_file_name; "/" and "\" both separate. A drive or
// network prefix, the root, "." and ".." stay. (A path object: pass path_to_utf8_lossy of it.)
std::filesystem::path sanitize_path(std::string_view path);

// For names that come from game data and must stay below a folder: the prefix and root are
// dropped, "." is dropped, ".." becomes an ordinary (sanitized) component. Never absolute.
std::filesystem::path sanitize_relative_path(std::string_view path);

// The first character upper-cased by the full Unicode mapping ("ß" gives "SS"); the rest unchanged.
std::string capitalize_first(std::string_view text);

using mirrel::to_lower_full;

// UTF-16 units of the text followed by one 0 unit.
std::vector<char16_t> to_wide_string(std::string_view text);

using mirrel::to_utf8_lossy;
std::string path_to_utf8_lossy(const std::filesystem::path& path);
using mirrel::is_valid_utf8;

using mirrel::is_unicode_white_space;

}  // namespace mirrel::app
