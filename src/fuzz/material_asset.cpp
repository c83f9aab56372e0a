// Material decl texts.
#include "assets/material_asset.hpp"

#include <cstddef>
#include <cstdint>

// The same bytes go to both calls, once as decl text and once as a name whose last component is
// taken.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)doom::parse_material_text(std::span<const std::uint8_t>(data, size));
    (void)doom::last_name_component(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
