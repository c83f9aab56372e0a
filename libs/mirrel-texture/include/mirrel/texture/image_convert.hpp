#pragma once
// Changing an image's pixel format in place: packed formats are widened and pure byte reorders
// done in software, everything else is drawn on the GPU. Also rectangle copies between images
// and relabelling with a format of the same size.

#include "mirrel/texture/image.hpp"

#include <cstdint>
#include <span>

namespace mirrel::texture {

// Converts every frame to `target`. A failure part-way leaves what was done (the image may stay
// widened, or hold GPU-converted frames with mip count 1 under the old format); callers that go
// on must read the image's current format.
Status<ImageError> image_convert(Image& image, ImageFormat target);

// Widens R1, 24-bit RGB/BGR and the 96-bit formats; the first step of image_convert.
Status<ImageError> image_unpack(Image& image);

// Copies each whole source pixel of `pixel_bytes` bytes followed by `filler`, into new frames of
// `target` (same sides and mip count).
Status<ImageError> image_expand_pixels(Image& image, ImageFormat target, std::uint32_t pixel_bytes,
                                       std::span<const std::uint8_t> filler);

// True for exactly the format pairs that a byte reorder turns into each other.
bool image_swizzle_supported(ImageFormat source, ImageFormat target);

// Reorders the bytes of every whole pixel of every frame for the pair (format, target). Leaves
// the format field alone.
Status<ImageError> image_swizzle(Image& image, ImageFormat target);

// Copies the rectangle (x, y, width, height) of the first frame's top level of `source` into the
// first frame of `destination` at (dest_x, dest_y), clipped to both images.
Status<ImageError> image_copy_into(Image& destination, const Image& source, std::uint32_t x,
                                   std::uint32_t y, std::uint32_t width, std::uint32_t height,
                                   std::int32_t dest_x, std::int32_t dest_y);

// Relabels the image with `format` when its whole mip chain has the same size under both.
Status<ImageError> image_reinterpret_format(Image& image, ImageFormat format);

}  // namespace mirrel::texture
