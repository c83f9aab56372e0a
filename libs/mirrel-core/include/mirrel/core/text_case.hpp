#pragma once
// Case mapping of UTF-8 text, the same on every machine whatever the user's locale.

#include <string>
#include <string_view>

namespace mirrel {

// Full Unicode lower-casing (final sigma, "İ" gives "i̇"); ill-formed bytes become U+FFFD.
std::string to_lower_full(std::string_view text);

}  // namespace mirrel
