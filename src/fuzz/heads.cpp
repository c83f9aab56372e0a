// The list fields read from the start of image, model and animation entries.
#include "asset_kind.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    (void)doom::parse_image_head(bytes);
    (void)doom::parse_static_model_head(bytes);
    (void)doom::parse_skinned_model_head(bytes);
    (void)doom::parse_animation_head(bytes);
    return 0;
}
