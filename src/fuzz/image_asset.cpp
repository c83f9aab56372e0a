// Image entries as read from a container: format code, sizes and pixels.
#include "assets/image_asset.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)doom::image_from_entry_bytes({data, size});
    return 0;
}
