/*
 * Converts images between formats on the CPU where a plain byte operation suffices, and otherwise
 * on the GPU. image_convert is the entry point. It first expands packed or three-channel sources
 * through image_unpack, then tries a byte swizzle, and only then validates both formats and hands
 * each frame to the GPU converter. The expand and unpack steps build a new Image with image_new
 * and image_create_frame, then move its frames back into the caller's image and relabel it. Also
 * here are a clipped rectangle copy between two images of the same format and a relabel that
 * changes the format only when the chain size stays the same.
 */
#include "mirrel/texture/image_convert.hpp"

#include "mirrel/texture/texture_format.hpp"
#include "software_swizzle.hpp"

#ifdef MIRREL_HAVE_GPU
#include "mirrel/texture/gpu_converter.hpp"
#endif

#include <algorithm>
#include <array>
#include <cstring>

namespace mirrel::texture {
namespace {

using F = ImageFormat;

// These are the source numbers image_unpack rewrites before any other conversion step runs.
bool needs_unpack(ImageFormat format) {
    const auto n = format_number(format);
    return (n >= 5 && n <= 8) || n == 66 || n == 1024 || n == 1025;
}

ImageError write_overflow() {
    return image_error::Io{IoError{IoErrorKind::WriteZero, "failed to write whole buffer", 0}};
}

// Expands one bit per pixel into one byte per pixel: 255 where the bit is set, 0 where it is
// clear. Rows are padded to whole bytes and bits are read most significant first. The result keeps
// only the base level, so mip_count becomes 1.
Status<ImageError> unpack_r1(Image& image) {
    if (image.width == 0 || image.height == 0)
        return err(image_error::InvalidDimensions{image.width, image.height});
    MIRREL_TRY_ASSIGN(Image unpacked, image_new(F::R8Unorm, image.width, image.height, 1));
    // For example, width 10 gives 2 bytes per row, and pixel x=9 is tested in row[1] with mask
    // 0x80>>1.
    const std::size_t row_bytes = (std::size_t{image.width} + 7) / 8;
    for (const auto& source : image.frames) {
        MIRREL_TRY_ASSIGN(ImageFrame * frame, image_create_frame(unpacked));
        std::uint8_t* out = frame->data.data();
        for (std::size_t y = 0; y < image.height; ++y) {
            const std::size_t start = y * row_bytes;
            // A source frame shorter than height full rows is reported as an unexpected end of
            // file.
            if (start + row_bytes > source.data.size())
                return err(image_error::Io{io_error_unexpected_eof()});
            const std::uint8_t* row = source.data.data() + start;
            for (std::uint32_t x = 0; x < image.width; ++x)
                *out++ = (row[x / 8] & (0x80u >> (x % 8))) ? 255 : 0;
        }
    }
    // The image is changed only after every frame has unpacked. An error part way leaves it as it
    // was.
    image.frames = std::move(unpacked.frames);
    image.format = F::R8Unorm;
    image.mip_count = 1;
    return {};
}

enum class Reorder { None, SwapRb4, SwapRb3, RgbaToArgb, Reverse4, ArgbToRgba };

// Maps a format pair to an in-place byte reorder. The pair lambda matches both directions. The
// three ARGB cases are one-way, except 87 and 1026, which share a reversal in both directions.
Reorder reorder_for(ImageFormat source, ImageFormat target) {
    const auto s = format_number(source);
    const auto t = format_number(target);
    const auto pair = [&](std::uint32_t a, std::uint32_t b) {
        return (s == a && t == b) || (s == b && t == a);
    };
    if (pair(27, 90) || pair(28, 87) || pair(29, 91)) return Reorder::SwapRb4;
    if (pair(1024, 1025)) return Reorder::SwapRb3;
    if (s == 28 && t == 1026) return Reorder::RgbaToArgb;
    if ((s == 87 && t == 1026) || (s == 1026 && t == 87)) return Reorder::Reverse4;
    if (s == 1026 && t == 28) return Reorder::ArgbToRgba;
    return Reorder::None;
}

Status<ImageError> convert_on_gpu(Image& image, ImageFormat target) {
#ifdef MIRREL_HAVE_GPU
    // The instance is fetched before anything changes, so a machine without a GPU leaves the
    // image as it was.
    MIRREL_TRY_ASSIGN(const gpu::GpuInstance* instance, gpu_converter_instance());
    // Each frame is converted at the base width and height, so the converted image carries one
    // level per frame.
    image.mip_count = 1;
    for (auto& frame : image.frames) {
        MIRREL_TRY_ASSIGN(auto bytes, gpu_convert_frame(*instance, image.format, target,
                                                        image.width, image.height, frame.data));
        frame.data = std::move(bytes);
    }
    image.format = target;
    return {};
#else
    (void)image;
    (void)target;
    return err(image_error::Io{IoError{IoErrorKind::Unsupported, "built without GPU support", 0}});
#endif
}

}  // namespace

// Order matters. Unpacking first lets a three-channel or one-bit source reach a swizzle or GPU
// path. A target that unpacking already produced returns early.
Status<ImageError> image_convert(Image& image, ImageFormat target) {
    if (target == image.format) return {};
    if (image_format_is_block_compressed(target))
        return err(image_error::UnsupportedFormat{target});
    if (needs_unpack(image.format)) {
        MIRREL_TRY(image_unpack(image));
        if (image.format == target) return {};
    }
    // A swizzle only reorders bytes, so the relabel to target right after it is all that changes
    // the format.
    if (image_swizzle_supported(image.format, target)) {
        MIRREL_TRY(image_swizzle(image, target));
        image.format = target;
        return {};
    }
    if (image_format_refused_by_gpu(image.format))
        return err(image_error::UnsupportedFormat{target});
    // Both calls only validate that a TextureFormat exists for each side. Their values are
    // discarded, and failure returns UnsupportedFormat before the GPU is touched.
    MIRREL_TRY(image_format_to_texture_format(image.format));
    MIRREL_TRY(image_format_to_texture_format(target));
    return convert_on_gpu(image, target);
}

Status<ImageError> image_unpack(Image& image) {
    // Filler bytes are appended after each copied pixel to form the extra channel, with one filler
    // for each target format.
    static constexpr std::array<std::uint8_t, 1> kOpaque8 = {0xFF};
    static constexpr std::array<std::uint8_t, 4> kAllOnes = {0xFF, 0xFF, 0xFF, 0xFF};
    static constexpr std::array<std::uint8_t, 4> kFloatOne = {0x00, 0x00, 0x80, 0x3F};
    static constexpr std::array<std::uint8_t, 4> kSint = {0x80, 0x80, 0x80, 0x80};
    switch (image.format) {
        case F::R1Unorm: return unpack_r1(image);
        case F::R8G8B8: return image_expand_pixels(image, F::R8G8B8A8Unorm, 3, kOpaque8);
        case F::B8G8R8: return image_expand_pixels(image, F::B8G8R8A8Unorm, 3, kOpaque8);
        case F::R32G32B32Typeless:
            return image_expand_pixels(image, F::R32G32B32A32Typeless, 12, kAllOnes);
        case F::R32G32B32Float:
            return image_expand_pixels(image, F::R32G32B32A32Float, 12, kFloatOne);
        case F::R32G32B32Uint:
            return image_expand_pixels(image, F::R32G32B32A32Uint, 12, kAllOnes);
        case F::R32G32B32Sint:
            return image_expand_pixels(image, F::R32G32B32A32Sint, 12, kSint);
        default: return {};
    }
}

// Copies each source pixel of pixel_bytes bytes and appends filler, widening every pixel by
// filler.size() bytes. Output frames are sized for target's full mip chain, so the source's levels
// land at the same pixel positions.
Status<ImageError> image_expand_pixels(Image& image, ImageFormat target, std::uint32_t pixel_bytes,
                                       std::span<const std::uint8_t> filler) {
    if (image.width == 0 || image.height == 0)
        return err(image_error::InvalidDimensions{image.width, image.height});
    if (image.mip_count == 0) return err(image_error::InvalidMipCount{});
    if (pixel_bytes == 0) return err(image_error::InvalidFormat{image.format});
    MIRREL_TRY_ASSIGN(Image wide, image_new(target, image.width, image.height, image.mip_count));
    const std::size_t out_pixel = pixel_bytes + filler.size();
    for (const auto& source : image.frames) {
        MIRREL_TRY_ASSIGN(ImageFrame * frame, image_create_frame(wide));
        // Trailing bytes that do not fill a whole pixel are dropped.
        const std::size_t pixels = source.data.size() / pixel_bytes;
        // Refuses the frame if the source holds more pixels than target's chain can take, before
        // anything is written.
        if (pixels > frame->data.size() / out_pixel) return err(write_overflow());
        const std::uint8_t* in = source.data.data();
        std::uint8_t* out = frame->data.data();
        for (std::size_t i = 0; i < pixels; ++i) {
            std::memcpy(out, in, pixel_bytes);
            if (!filler.empty()) std::memcpy(out + pixel_bytes, filler.data(), filler.size());
            in += pixel_bytes;
            out += out_pixel;
        }
    }
    // As in unpack_r1, the image is replaced only once every frame is done.
    image.frames = std::move(wide.frames);
    image.format = target;
    return {};
}

bool image_swizzle_supported(ImageFormat source, ImageFormat target) {
    return reorder_for(source, target) != Reorder::None;
}

// Rewrites every frame in place but leaves image.format alone. image_convert relabels after this
// call.
Status<ImageError> image_swizzle(Image& image, ImageFormat target) {
    const Reorder reorder = reorder_for(image.format, target);
    if (reorder == Reorder::None) return err(image_error::InvalidFormat{target});
    for (auto& frame : image.frames) {
        const std::span<std::uint8_t> bytes(frame.data);
        switch (reorder) {
            case Reorder::SwapRb4: detail::swizzle_rgb_to_bgr(bytes, 4); break;
            case Reorder::SwapRb3: detail::swizzle_rgb_to_bgr(bytes, 3); break;
            case Reorder::RgbaToArgb: detail::swizzle_rgba_to_argb(bytes); break;
            case Reorder::Reverse4: detail::swizzle_bgra_to_argb(bytes); break;
            case Reorder::ArgbToRgba: detail::swizzle_argb_to_rgba(bytes); break;
            case Reorder::None: break;
        }
    }
    return {};
}

// Copies a width x height rectangle from (x, y) in source to (dest_x, dest_y) in destination,
// clipped to both images. Only the first frame of each is touched, and the format must match and
// use whole bytes per pixel.
Status<ImageError> image_copy_into(Image& destination, const Image& source, std::uint32_t x,
                                   std::uint32_t y, std::uint32_t width, std::uint32_t height,
                                   std::int32_t dest_x, std::int32_t dest_y) {
    const ImageFormat format = destination.format;
    const std::uint32_t bits = image_format_bits_per_pixel(format);
    if (format != source.format || image_format_is_block_compressed(format) || bits < 8 ||
        !image_format_is_known(format))
        return err(image_error::UnsupportedFormat{format});
    if (destination.frames.size() != source.frames.size() || source.frames.empty() ||
        x > source.width || y > source.height)
        return err(image_error::Unsupported{});

    // Clip in 64 bits: every operand is a 32-bit value from a caller or a file.
    struct Span1d {
        std::int64_t src;
        std::int64_t dst;
        std::int64_t len;
    };
    // A negative destination shifts the source start forward and shortens the span. For example,
    // src 0, len 10, dst -3, with dst_size 8 and src_size 10, gives src 3, dst 0 and len min(7, 8,
    // 7) = 7.
    const auto clip = [](std::int64_t src, std::int64_t len, std::int64_t dst, std::int64_t dst_size,
                         std::int64_t src_size) {
        if (dst < 0) {
            src -= dst;
            len += dst;
            dst = 0;
        }
        len = std::min({len, dst_size - dst, src_size - src});
        return Span1d{src, dst, len};
    };
    const Span1d cols = clip(x, width, dest_x, destination.width, source.width);
    const Span1d rows = clip(y, height, dest_y, destination.height, source.height);
    // A rectangle clipped away entirely, including a destination past either edge, succeeds
    // without copying.
    if (cols.len <= 0 || rows.len <= 0) return {};

    // 12-bit formats count as two bytes per pixel.
    const std::uint64_t bpp = bits / 8 + ((bits & 4) ? 1 : 0);
    // Clipping is done, so cols.len is positive here. For example, 7 columns at 12 bits with bpp 2
    // give 14 bytes per row.
    const std::uint64_t row_bytes = static_cast<std::uint64_t>(cols.len) * bpp;
    // Byte offset of a pixel in a tightly packed first level, with rows of image_width pixels.
    const auto offset = [&](std::int64_t row, std::int64_t col, std::uint32_t image_width) {
        return (static_cast<std::uint64_t>(row) * image_width + static_cast<std::uint64_t>(col)) *
               bpp;
    };
    const auto& src_bytes = source.frames.front().data;
    auto& dst_bytes = destination.frames.front().data;
    // The last row reaches furthest; a frame shorter than that is refused before any copy.
    const std::int64_t last = rows.len - 1;
    if (offset(rows.src + last, cols.src, source.width) + row_bytes > src_bytes.size() ||
        offset(rows.dst + last, cols.dst, destination.width) + row_bytes > dst_bytes.size())
        return err(image_error::NotEnoughData{});
    for (std::int64_t r = 0; r < rows.len; ++r) {
        std::memcpy(dst_bytes.data() + offset(rows.dst + r, cols.dst, destination.width),
                    src_bytes.data() + offset(rows.src + r, cols.src, source.width),
                    static_cast<std::size_t>(row_bytes));
    }
    return {};
}

// Changes only the label; frame bytes are untouched. It is allowed when both formats give the same
// chain size for the image's dimensions, or unconditionally when mip_count is 0.
Status<ImageError> image_reinterpret_format(Image& image, ImageFormat format) {
    if (!image_format_is_known(format)) return err(image_error::UnsupportedFormat{format});
    if (image.mip_count == 0) {
        image.format = format;
        return {};
    }
    // The comparison uses saturated sizes, so two formats that both overflow compare equal.
    const auto before = image_chain_size(image.format, image.width, image.height, image.mip_count);
    const auto after = image_chain_size(format, image.width, image.height, image.mip_count);
    if (before != after) return err(image_error::InvalidFormat{format});
    image.format = format;
    return {};
}

}  // namespace mirrel::texture
