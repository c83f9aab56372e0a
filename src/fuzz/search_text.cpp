// The search text parser, and matching its terms against a name and property values taken from
// the input too.
#include "mirrel/app/asset_store.hpp"
#include "mirrel/app/file_names.hpp"
#include "mirrel/app/search.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 14) return 0;
    const auto u16 = [&](std::size_t at) { return static_cast<std::uint16_t>(data[at] | data[at + 1] << 8); };
    mirrel::app::SearchValues values;
    values.bone_count = u16(0);
    values.mesh_count = u16(2);
    values.frame_count = u16(4);
    values.frame_rate = u16(6);
    values.width = u16(8);
    values.height = u16(10);
    values.channels = u16(12);
    const std::string_view rest(reinterpret_cast<const char*>(data + 14), size - 14);
    // The text up to the first NUL is the search; what follows, lower-cased, the asset's name.
    const std::size_t cut = std::min(rest.find('\0'), rest.size());
    const mirrel::app::SearchTerm term = mirrel::app::parse_search_term(rest.substr(0, cut));
    if (term.duration_min.nanoseconds >= 1000000000u || term.duration_max.nanoseconds >= 1000000000u) __builtin_trap();
    const std::string name = mirrel::app::to_lower_full(rest.substr(std::min(cut + 1, rest.size())));
    (void)mirrel::app::search_term_matches(term, name, values);
    return 0;
}
