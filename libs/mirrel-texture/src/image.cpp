/*
 * Describes image formats by their format numbers: which are known, block compressed or sRGB, and
 * how many bytes a surface and a whole mip chain take. It also builds Image values and their frame
 * buffers, and maps image formats to TextureFormat values and to the formats each file writer can
 * hold. Size arithmetic saturates at the 64-bit maximum, so an oversized request becomes a refusal
 * instead of wrapping. image_new only validates the header, and frames are added afterwards by
 * image_create_frame, which allocates one full mip chain per frame. describe turns any ImageError
 * alternative into a one-line string.
 */
#include "mirrel/texture/image.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>

namespace mirrel::texture {
namespace {

using F = ImageFormat;
using T = TextureFormat;

// Sentinel for "too large". Every size helper passes it through once it appears, so a single check
// at the end catches overflow anywhere in the chain.
constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max();

// Returns the exact product, or kSaturated if it does not fit in 64 bits. Feeding kSaturated back
// in keeps the result saturated unless the other factor is 0 or 1.
std::uint64_t mul_saturating(std::uint64_t a, std::uint64_t b) {
    std::uint64_t out = 0;
    return __builtin_mul_overflow(a, b, &out) ? kSaturated : out;
}

std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
    std::uint64_t out = 0;
    return __builtin_add_overflow(a, b, &out) ? kSaturated : out;
}

// Inclusive on both ends: in(70, 70, 84) and in(84, 70, 84) are both true.
bool in(std::uint32_t v, std::uint32_t lo, std::uint32_t hi) { return v >= lo && v <= hi; }

}  // namespace

// The known set is format numbers 0 through 119 plus 1024 to 1026. Numbers in between count as
// unknown.
bool image_format_is_known(ImageFormat format) {
    const auto n = format_number(format);
    return n <= 119 || in(n, 1024, 1026);
}

// The same two ranges are the ones given a nonzero block size by image_format_block_bytes. Keep
// the two functions in step.
bool image_format_is_block_compressed(ImageFormat format) {
    const auto n = format_number(format);
    return in(n, 70, 84) || in(n, 94, 99);
}

bool image_format_is_srgb(ImageFormat format) {
    switch (format) {
        case F::R8G8B8A8UnormSrgb:
        case F::Bc1UnormSrgb:
        case F::Bc2UnormSrgb:
        case F::Bc3UnormSrgb:
        case F::B8G8R8A8UnormSrgb:
        case F::B8G8R8X8UnormSrgb:
        case F::Bc7UnormSrgb:
            return true;
        default:
            return false;
    }
}

// Block sizes are for 4x4 pixel blocks: 8 or 16 bytes. A result of 0 means the format is not block
// compressed, and image_format_surface_size uses that to choose its path.
std::uint32_t image_format_block_bytes(ImageFormat format) {
    const auto n = format_number(format);
    if (in(n, 70, 72) || in(n, 79, 81)) return 8;
    if (in(n, 73, 78) || in(n, 82, 84) || in(n, 94, 99)) return 16;
    return 0;
}

// Returns 0 for unknown numbers and for block formats, whose size comes from
// image_format_block_bytes instead. A sub-byte result such as 1 is rounded up per surface, not per
// row.
std::uint32_t image_format_bits_per_pixel(ImageFormat format) {
    const auto n = format_number(format);
    if (in(n, 1, 4)) return 128;
    if (in(n, 5, 8)) return 96;
    if (in(n, 9, 22) || n == 102 || n == 108 || n == 109) return 64;
    if (in(n, 23, 47) || in(n, 67, 69) || in(n, 87, 93) || n == 100 || n == 101 || n == 107 ||
        n == 1026)
        return 32;
    if (n == 104 || n == 105 || n == 118 || n == 1024 || n == 1025) return 24;
    if (in(n, 48, 59) || n == 85 || n == 86 || in(n, 114, 117)) return 16;
    if (n == 103 || n == 106 || n == 110) return 12;
    if (in(n, 60, 65) || in(n, 111, 113)) return 8;
    if (n == 66) return 1;
    return 0;
}

std::uint64_t image_format_surface_size(ImageFormat format, std::uint32_t width,
                                        std::uint32_t height) {
    // Block formats round each side up to whole 4-pixel blocks. For example, 5x3 with 8-byte
    // blocks gives bw=2, bh=1 and 16 bytes.
    if (const auto block = image_format_block_bytes(format); block != 0) {
        const std::uint64_t bw = (std::uint64_t{width} + 3) / 4;
        const std::uint64_t bh = (std::uint64_t{height} + 3) / 4;
        return mul_saturating(mul_saturating(bw, bh), block);
    }
    // Bits are totalled over the whole surface and rounded up to bytes once. For example, 3x1 at
    // 12 bits is 36 bits, which rounds up to 5 bytes. A format with 0 bits yields 0.
    const std::uint64_t bits =
        mul_saturating(mul_saturating(width, height), image_format_bits_per_pixel(format));
    if (bits == kSaturated) return kSaturated;
    return (bits + 7) / 8;
}

// Sums every mip level, halving each side per level and flooring at 1. For example, a 4x2 surface
// at 32 bits over 5 levels gives 32, 8 and 4 bytes. The shortcut then adds 2 more levels of 4
// bytes each, for 52 in all.
std::uint64_t image_chain_size(ImageFormat format, std::uint32_t width, std::uint32_t height,
                               std::uint32_t mip_count) {
    std::uint64_t total = 0;
    for (std::uint32_t level = 0; level < mip_count; ++level) {
        total = add_saturating(total, image_format_surface_size(format, width, height));
        // Once both sides are 1 every further level has the same size.
        if (width == 1 && height == 1) {
            const auto rest = mip_count - level - 1;
            total = add_saturating(total,
                                   mul_saturating(rest, image_format_surface_size(format, 1, 1)));
            break;
        }
        // max(..., 2)/2 keeps a side of 1 at 1 instead of dropping it to 0.
        width = std::max(width, 2u) / 2;
        height = std::max(height, 2u) / 2;
    }
    return total;
}

// Only validates and records the header. The returned image has no frames until image_create_frame
// is called.
Result<Image, ImageError> image_new(ImageFormat format, std::uint32_t width, std::uint32_t height,
                                    std::uint32_t mip_count) {
    if (format == F::Unknown) return err(image_error::InvalidFormat{format});
    if (width == 0 || height == 0) return err(image_error::InvalidDimensions{width, height});
    if (mip_count == 0) return err(image_error::InvalidMipCount{});
    Image image;
    image.format = format;
    image.width = width;
    image.height = height;
    image.mip_count = mip_count;
    return image;
}

// Each call appends one frame sized for the full mip chain, zero-filled by resize. It returns a
// pointer to that new last element of image.frames.
Result<ImageFrame*, ImageError> image_create_frame(Image& image) {
    const auto size = image_chain_size(image.format, image.width, image.height, image.mip_count);
    // Frames are addressed with 32-bit sizes elsewhere (file headers, GPU uploads); a larger
    // chain is refused rather than wrapped.
    if (size > std::numeric_limits<std::uint32_t>::max())
        return err(image_error::OutOfMemory{size});
    // Both allocation failures are reported as OutOfMemory with the requested byte count. In that
    // case the frame is not appended and image is left unchanged.
    try {
        ImageFrame frame;
        frame.data.resize(static_cast<std::size_t>(size));
        image.frames.push_back(std::move(frame));
    } catch (const std::bad_alloc&) {
        return err(image_error::OutOfMemory{size});
    } catch (const std::length_error&) {
        return err(image_error::OutOfMemory{size});
    }
    return &image.frames.back();
}

// Several source numbers collapse onto one TextureFormat, for instance 27 and 28. Numbers with no
// case, including every one above 99, give UnsupportedFormat.
Result<TextureFormat, ImageError> image_format_to_texture_format(ImageFormat format) {
    switch (format_number(format)) {
        case 1: case 3: return T::Rgba32Uint;
        case 2: return T::Rgba32Float;
        case 4: return T::Rgba32Sint;
        case 9: case 11: return T::Rgba16Unorm;
        case 10: return T::Rgba16Float;
        case 12: return T::Rgba16Uint;
        case 13: return T::Rgba16Snorm;
        case 14: return T::Rgba16Sint;
        case 15: case 17: return T::Rg32Uint;
        case 16: return T::Rg32Float;
        case 18: return T::Rg32Sint;
        case 23: case 24: return T::Rgb10a2Unorm;
        case 26: return T::Rg11b10Ufloat;
        case 27: case 28: return T::Rgba8Unorm;
        case 29: return T::Rgba8UnormSrgb;
        case 30: return T::Rgba8Uint;
        case 31: return T::Rgba8Snorm;
        case 32: return T::Rgba8Sint;
        case 33: case 35: return T::Rg16Unorm;
        case 34: return T::Rg16Float;
        case 36: return T::Rg16Uint;
        case 37: return T::Rg16Snorm;
        case 38: return T::Rg16Sint;
        case 39: case 42: return T::R32Uint;
        case 40: return T::Depth32Float;
        case 41: return T::R32Float;
        case 43: return T::R32Sint;
        case 45: return T::Depth24PlusStencil8;
        case 48: case 49: return T::Rg8Unorm;
        case 50: return T::Rg8Uint;
        case 51: return T::Rg8Snorm;
        case 52: return T::Rg8Sint;
        case 53: case 56: return T::R16Unorm;
        case 54: return T::R16Float;
        case 55: return T::Depth16Unorm;
        case 57: return T::R16Uint;
        case 58: return T::R16Snorm;
        case 59: return T::R16Sint;
        case 60: case 61: return T::R8Unorm;
        case 62: return T::R8Uint;
        case 63: return T::R8Snorm;
        case 64: return T::R8Sint;
        case 67: return T::Rgb9e5Ufloat;
        case 70: case 71: return T::Bc1RgbaUnorm;
        case 72: return T::Bc1RgbaUnormSrgb;
        case 73: case 74: return T::Bc2RgbaUnorm;
        case 75: return T::Bc2RgbaUnormSrgb;
        case 76: case 77: return T::Bc3RgbaUnorm;
        case 78: return T::Bc3RgbaUnormSrgb;
        case 79: case 80: return T::Bc4RUnorm;
        case 81: return T::Bc4RSnorm;
        case 82: case 83: return T::Bc5RgUnorm;
        case 84: return T::Bc5RgSnorm;
        case 87: case 90: return T::Bgra8Unorm;
        case 91: return T::Bgra8UnormSrgb;
        case 94: case 95: return T::Bc6hRgbUfloat;
        case 96: return T::Bc6hRgbFloat;
        case 97: case 98: return T::Bc7RgbaUnorm;
        case 99: return T::Bc7RgbaUnormSrgb;
        default: return err(image_error::UnsupportedFormat{format});
    }
}

// Picks the format that a writer for file_type will be handed. Within each file type the tests run
// top to bottom, so an earlier range wins over a later sRGB or single-channel test. PVR keeps
// every format, and DDS keeps all but two.
ImageFormat image_file_type_target_format(ImageFormat format, ImageFileType file_type) {
    const auto n = format_number(format);
    const bool srgb = image_format_is_srgb(format);
    switch (file_type) {
        case ImageFileType::Png:
            // For PNG the wide-channel ranges are checked before the sRGB test, so a format in
            // them becomes 16-bit RGBA even if it is also sRGB.
            if (in(n, 9, 14) || in(n, 33, 38) || in(n, 94, 96)) return F::R16G16B16A16Unorm;
            if (srgb) return F::R8G8B8A8UnormSrgb;
            if (in(n, 53, 54) || in(n, 56, 59)) return F::R16Unorm;
            if (in(n, 60, 62) || n == 64 || in(n, 79, 81)) return F::R8Unorm;
            if (n == 66) return F::R1Unorm;
            return F::R8G8B8A8Unorm;
        case ImageFileType::Tiff:
            if (n == 2 || n == 6 || n == 10 || n == 16 || n == 34 || in(n, 94, 96))
                return F::R32G32B32A32Float;
            if (n == 9 || in(n, 11, 14) || n == 33 || in(n, 35, 38)) return F::R16G16B16A16Unorm;
            if (srgb) return F::R8G8B8A8UnormSrgb;
            if (n == 41 || n == 54) return F::R32Float;
            if (n == 53 || in(n, 56, 59)) return F::R16Unorm;
            if (in(n, 60, 62) || n == 64 || in(n, 79, 81)) return F::R8Unorm;
            return F::R8G8B8A8Unorm;
        case ImageFileType::Tga:
            if (srgb) return F::B8G8R8A8UnormSrgb;
            if (in(n, 53, 54) || in(n, 56, 62) || n == 64 || n == 66 || in(n, 79, 81))
                return F::R8Unorm;
            return F::B8G8R8A8Unorm;
        case ImageFileType::Pvr:
            return format;
        case ImageFileType::Dds:
            // DDS keeps the input format except for numbers 1025 and 1026, which are written as
            // 8-bit RGBA.
            if (n == 1025 || n == 1026) return F::R8G8B8A8Unorm;
            return format;
    }
    return format;
}

std::string_view image_file_type_extension(ImageFileType file_type) {
    switch (file_type) {
        case ImageFileType::Dds: return "dds";
        case ImageFileType::Png: return "png";
        case ImageFileType::Tiff: return "tiff";
        case ImageFileType::Tga: return "tga";
        case ImageFileType::Pvr: return "pvr";
    }
    return "";
}

// The table is indexed by the enumerator's integer value, so its order must match TextureFormat's
// declaration order exactly.
std::string_view texture_format_name(TextureFormat format) {
    static constexpr std::string_view kNames[] = {
        "r8unorm", "r8snorm", "r8uint", "r8sint",
        "r16uint", "r16sint", "r16unorm", "r16snorm", "r16float",
        "rg8unorm", "rg8snorm", "rg8uint", "rg8sint",
        "r32uint", "r32sint", "r32float",
        "rg16uint", "rg16sint", "rg16unorm", "rg16snorm", "rg16float",
        "rgba8unorm", "rgba8unorm-srgb", "rgba8snorm", "rgba8uint", "rgba8sint",
        "bgra8unorm", "bgra8unorm-srgb",
        "rgb9e5ufloat", "rgb10a2uint", "rgb10a2unorm", "rg11b10ufloat",
        "r64uint", "rg32uint", "rg32sint", "rg32float",
        "rgba16uint", "rgba16sint", "rgba16unorm", "rgba16snorm", "rgba16float",
        "rgba32uint", "rgba32sint", "rgba32float",
        "stencil8", "depth16unorm", "depth24plus", "depth24plus-stencil8", "depth32float",
        "depth32float-stencil8",
        "bc1-rgba-unorm", "bc1-rgba-unorm-srgb", "bc2-rgba-unorm", "bc2-rgba-unorm-srgb",
        "bc3-rgba-unorm", "bc3-rgba-unorm-srgb",
        "bc4-r-unorm", "bc4-r-snorm", "bc5-rg-unorm", "bc5-rg-snorm", "bc6h-rgb-ufloat",
        "bc6h-rgb-float", "bc7-rgba-unorm", "bc7-rgba-unorm-srgb",
        "etc2-rgb8unorm", "etc2-rgb8unorm-srgb", "etc2-rgb8a1unorm", "etc2-rgb8a1unorm-srgb",
        "etc2-rgba8unorm", "etc2-rgba8unorm-srgb",
        "eac-r11unorm", "eac-r11snorm", "eac-rg11unorm", "eac-rg11snorm",
    };
    // Catches a length mismatch at compile time, but not a reordering. A value past the table
    // returns an empty view.
    static_assert(std::size(kNames) == static_cast<std::size_t>(T::EacRg11Snorm) + 1);
    const auto i = static_cast<std::size_t>(format);
    return i < std::size(kNames) ? kNames[i] : std::string_view{};
}

namespace {

std::string_view file_type_name(ImageFileType t) {
    switch (t) {
        case ImageFileType::Dds: return "Dds";
        case ImageFileType::Png: return "Png";
        case ImageFileType::Tiff: return "Tiff";
        case ImageFileType::Tga: return "Tga";
        case ImageFileType::Pvr: return "Pvr";
    }
    return "?";
}

// Visitor with one overload per ImageError alternative. std::visit fails to compile if an
// alternative is added without an overload here.
struct Describe {
    std::string operator()(const image_error::InvalidFormat& e) const {
        return fmt::format("InvalidFormat({})", format_number(e.format));
    }
    std::string operator()(const image_error::UnsupportedFormat& e) const {
        return fmt::format("UnsupportedFormat({})", format_number(e.format));
    }
    std::string operator()(const image_error::InvalidDimensions& e) const {
        return fmt::format("InvalidDimensions({}, {})", e.width, e.height);
    }
    std::string operator()(const image_error::InvalidMipCount&) const { return "InvalidMipCount"; }
    std::string operator()(const image_error::UnsupportedFileFormat& e) const {
        return fmt::format("UnsupportedFileFormat({}, {})", file_type_name(e.file_type),
                           format_number(e.format));
    }
    std::string operator()(const image_error::NotEnoughData&) const { return "NotEnoughData"; }
    std::string operator()(const image_error::Unsupported&) const { return "Unsupported"; }
    std::string operator()(const image_error::Io& e) const {
        return fmt::format("Io(kind {}, {}, os {})", static_cast<int>(e.error.kind),
                           e.error.message, e.error.os_code);
    }
    std::string operator()(const image_error::PngEncoding& e) const {
        return fmt::format("PngEncoding({})", e.message);
    }
    std::string operator()(const image_error::OutOfMemory& e) const {
        return fmt::format("OutOfMemory({})", e.size);
    }
    std::string operator()(const image_error::TiffEncoding& e) const {
        return fmt::format("TiffEncoding({})", e.message);
    }
};

}  // namespace

// Produces text such as "InvalidDimensions(0, 4)" or "OutOfMemory(5368709120)", with formats shown
// by number.
std::string describe(const ImageError& error) { return std::visit(Describe{}, error); }

}  // namespace mirrel::texture
