#pragma once
// The per-format writers behind image_write_to.

#include "mirrel/texture/image_save.hpp"

#include <algorithm>
#include <limits>

namespace mirrel::texture::detail {

Status<ImageError> write_image_dds(const Image& image, ImageSink& sink);
Status<ImageError> write_image_tga(const Image& image, ImageSink& sink);
Status<ImageError> write_image_png(const Image& image, ImageSink& sink);

// PNG, TIFF and TGA stack at most six frames top to bottom.
inline constexpr std::size_t kMaxStackedFrames = 6;

inline std::size_t stacked_frame_count(const Image& image) {
    return std::min(image.frames.size(), kMaxStackedFrames);
}

// Height of the stacked picture, computed without wrapping; saturates at the 32-bit maximum,
// which no file type here can hold.
inline std::uint32_t stacked_height(const Image& image) {
    const std::uint64_t h = std::uint64_t{image.height} * stacked_frame_count(image);
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(h, std::numeric_limits<std::uint32_t>::max()));
}

inline ImageError io(IoError e) { return image_error::Io{std::move(e)}; }

}  // namespace mirrel::texture::detail
