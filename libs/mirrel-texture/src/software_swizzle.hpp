#pragma once
// In-place byte reorders over whole pixels; trailing bytes that make no whole pixel are left.

#include <cstdint>
#include <span>

namespace mirrel::texture::detail {

// Swaps bytes 0 and 2 of every pixel of `pixel_bytes` (3 or 4) bytes: RGB(A) <-> BGR(A).
void swizzle_rgb_to_bgr(std::span<std::uint8_t> bytes, std::size_t pixel_bytes);
// R,G,B,A -> A,R,G,B.
void swizzle_rgba_to_argb(std::span<std::uint8_t> bytes);
// Reverses the four bytes: B,G,R,A -> A,R,G,B (and A,R,G,B -> B,G,R,A).
void swizzle_bgra_to_argb(std::span<std::uint8_t> bytes);
// A,R,G,B -> R,G,B,A.
void swizzle_argb_to_rgba(std::span<std::uint8_t> bytes);

}  // namespace mirrel::texture::detail
