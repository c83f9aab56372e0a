/*
 * Reorders bytes in place, a whole pixel at a time. Each loop stops at the largest multiple of the
 * pixel size, so a partial trailing pixel keeps its bytes.
 */
#include "software_swizzle.hpp"

#include <algorithm>
#include <utility>

namespace mirrel::texture::detail {

void swizzle_rgb_to_bgr(std::span<std::uint8_t> bytes, std::size_t pixel_bytes) {
    // Rounds down to whole pixels: 10 bytes of 3-byte pixels give end 9, and the last byte is left
    // alone.
    const std::size_t end = bytes.size() - bytes.size() % pixel_bytes;
    for (std::size_t i = 0; i < end; i += pixel_bytes) std::swap(bytes[i], bytes[i + 2]);
}

void swizzle_rgba_to_argb(std::span<std::uint8_t> bytes) {
    const std::size_t end = bytes.size() & ~std::size_t{3};
    for (std::size_t i = 0; i < end; i += 4)
        std::rotate(bytes.begin() + i, bytes.begin() + i + 3, bytes.begin() + i + 4);
}

void swizzle_bgra_to_argb(std::span<std::uint8_t> bytes) {
    const std::size_t end = bytes.size() & ~std::size_t{3};
    for (std::size_t i = 0; i < end; i += 4)
        std::reverse(bytes.begin() + i, bytes.begin() + i + 4);
}

void swizzle_argb_to_rgba(std::span<std::uint8_t> bytes) {
    const std::size_t end = bytes.size() & ~std::size_t{3};
    for (std::size_t i = 0; i < end; i += 4)
        std::rotate(bytes.begin() + i, bytes.begin() + i + 1, bytes.begin() + i + 4);
}

}  // namespace mirrel::texture::detail
