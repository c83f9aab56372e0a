#pragma once
// The search bar's text as a search term: up to five comma-separated pieces, each a name word
// ("!" in front excludes it) or a property filter such as "width:>512" or "duration:<5s".

#include "mirrel/app/search_term.hpp"

#include <string_view>

namespace mirrel::app {

SearchTerm parse_search_term(std::string_view text);

}  // namespace mirrel::app
