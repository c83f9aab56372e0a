#pragma once
// The per-format writers behind image_write_to.

#include "mirrel/texture/image_save.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

namespace mirrel::texture::detail {

Status<ImageError> write_image_dds(const Image& image, ImageSink& sink);
Status<ImageError> write_image_tga(const Image& image, ImageSink& sink);

// The PNG row filters, by their filter-type byte.
enum class PngFilter : std::uint8_t { None = 0, Sub = 1, Up = 2, Average = 3, Paeth = 4 };

// Without `filter` the writer chooses one from the pixels; tests name one to cover each.
Status<ImageError> write_image_png(const Image& image, ImageSink& sink,
                                   std::optional<PngFilter> filter = std::nullopt);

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
