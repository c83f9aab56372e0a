#pragma once
// The image record every reader, converter, writer and the preview share: frames of one pixel
// format, each frame holding its whole mip chain tightly packed.

#include "mirrel/core/io_error.hpp"
#include "mirrel/core/result.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace mirrel::texture {

// DXGI_FORMAT numbers 0-115, four further values, and three formats of our own. Any 32-bit value
// may arrive in the field; values that are not formats are refused where they matter.
enum class ImageFormat : std::uint32_t {
    Unknown = 0,
    R32G32B32A32Typeless = 1,
    R32G32B32A32Float = 2,
    R32G32B32A32Uint = 3,
    R32G32B32A32Sint = 4,
    R32G32B32Typeless = 5,
    R32G32B32Float = 6,
    R32G32B32Uint = 7,
    R32G32B32Sint = 8,
    R16G16B16A16Typeless = 9,
    R16G16B16A16Float = 10,
    R16G16B16A16Unorm = 11,
    R16G16B16A16Uint = 12,
    R16G16B16A16Snorm = 13,
    R16G16B16A16Sint = 14,
    R32G32Typeless = 15,
    R32G32Float = 16,
    R32G32Uint = 17,
    R32G32Sint = 18,
    R32G8X24Typeless = 19,
    D32FloatS8X24Uint = 20,
    R32FloatX8X24Typeless = 21,
    X32TypelessG8X24Uint = 22,
    R10G10B10A2Typeless = 23,
    R10G10B10A2Unorm = 24,
    R10G10B10A2Uint = 25,
    R11G11B10Float = 26,
    R8G8B8A8Typeless = 27,
    R8G8B8A8Unorm = 28,
    R8G8B8A8UnormSrgb = 29,
    R8G8B8A8Uint = 30,
    R8G8B8A8Snorm = 31,
    R8G8B8A8Sint = 32,
    R16G16Typeless = 33,
    R16G16Float = 34,
    R16G16Unorm = 35,
    R16G16Uint = 36,
    R16G16Snorm = 37,
    R16G16Sint = 38,
    R32Typeless = 39,
    D32Float = 40,
    R32Float = 41,
    R32Uint = 42,
    R32Sint = 43,
    R24G8Typeless = 44,
    D24UnormS8Uint = 45,
    R24UnormX8Typeless = 46,
    X24TypelessG8Uint = 47,
    R8G8Typeless = 48,
    R8G8Unorm = 49,
    R8G8Uint = 50,
    R8G8Snorm = 51,
    R8G8Sint = 52,
    R16Typeless = 53,
    R16Float = 54,
    D16Unorm = 55,
    R16Unorm = 56,
    R16Uint = 57,
    R16Snorm = 58,
    R16Sint = 59,
    R8Typeless = 60,
    R8Unorm = 61,
    R8Uint = 62,
    R8Snorm = 63,
    R8Sint = 64,
    A8Unorm = 65,
    R1Unorm = 66,
    R9G9B9E5SharedExp = 67,
    R8G8B8G8Unorm = 68,
    G8R8G8B8Unorm = 69,
    Bc1Typeless = 70,
    Bc1Unorm = 71,
    Bc1UnormSrgb = 72,
    Bc2Typeless = 73,
    Bc2Unorm = 74,
    Bc2UnormSrgb = 75,
    Bc3Typeless = 76,
    Bc3Unorm = 77,
    Bc3UnormSrgb = 78,
    Bc4Typeless = 79,
    Bc4Unorm = 80,
    Bc4Snorm = 81,
    Bc5Typeless = 82,
    Bc5Unorm = 83,
    Bc5Snorm = 84,
    B5G6R5Unorm = 85,
    B5G5R5A1Unorm = 86,
    B8G8R8A8Unorm = 87,
    B8G8R8X8Unorm = 88,
    R10G10B10XrBiasA2Unorm = 89,
    B8G8R8A8Typeless = 90,
    B8G8R8A8UnormSrgb = 91,
    B8G8R8X8Typeless = 92,
    B8G8R8X8UnormSrgb = 93,
    Bc6hTypeless = 94,
    Bc6hUf16 = 95,
    Bc6hSf16 = 96,
    Bc7Typeless = 97,
    Bc7Unorm = 98,
    Bc7UnormSrgb = 99,
    Ayuv = 100,
    Y410 = 101,
    Y416 = 102,
    Nv12 = 103,
    P010 = 104,
    P016 = 105,
    Opaque420 = 106,
    Yuy2 = 107,
    Y210 = 108,
    Y216 = 109,
    Nv11 = 110,
    Ai44 = 111,
    Ia44 = 112,
    P8 = 113,
    A8P8 = 114,
    B4G4R4A4Unorm = 115,
    P208 = 116,
    V208 = 117,
    V408 = 118,
    ForceUint = 119,
    R8G8B8 = 1024,    // 24-bit, bytes R, G, B
    B8G8R8 = 1025,    // 24-bit, bytes B, G, R
    A8R8G8B8 = 1026,  // 32-bit, bytes A, R, G, B
};

// Where an optional format must fit one 32-bit field, this value means "no format".
inline constexpr std::uint32_t kNoImageFormat = 1027;

constexpr std::uint32_t format_number(ImageFormat f) { return static_cast<std::uint32_t>(f); }

// The file types an image is saved as; the settings store the variant name.
enum class ImageFileType : std::uint8_t { Dds = 0, Png = 1, Tiff = 2, Tga = 3, Pvr = 4 };

// GPU texture formats, named after their WebGPU names (Rgba8UnormSrgb is "rgba8unorm-srgb").
// ASTC is left out: nothing here produces it.
enum class TextureFormat : std::uint8_t {
    R8Unorm, R8Snorm, R8Uint, R8Sint,
    R16Uint, R16Sint, R16Unorm, R16Snorm, R16Float,
    Rg8Unorm, Rg8Snorm, Rg8Uint, Rg8Sint,
    R32Uint, R32Sint, R32Float,
    Rg16Uint, Rg16Sint, Rg16Unorm, Rg16Snorm, Rg16Float,
    Rgba8Unorm, Rgba8UnormSrgb, Rgba8Snorm, Rgba8Uint, Rgba8Sint,
    Bgra8Unorm, Bgra8UnormSrgb,
    Rgb9e5Ufloat, Rgb10a2Uint, Rgb10a2Unorm, Rg11b10Ufloat,
    R64Uint, Rg32Uint, Rg32Sint, Rg32Float,
    Rgba16Uint, Rgba16Sint, Rgba16Unorm, Rgba16Snorm, Rgba16Float,
    Rgba32Uint, Rgba32Sint, Rgba32Float,
    Stencil8, Depth16Unorm, Depth24Plus, Depth24PlusStencil8, Depth32Float, Depth32FloatStencil8,
    Bc1RgbaUnorm, Bc1RgbaUnormSrgb, Bc2RgbaUnorm, Bc2RgbaUnormSrgb, Bc3RgbaUnorm, Bc3RgbaUnormSrgb,
    Bc4RUnorm, Bc4RSnorm, Bc5RgUnorm, Bc5RgSnorm, Bc6hRgbUfloat, Bc6hRgbFloat,
    Bc7RgbaUnorm, Bc7RgbaUnormSrgb,
    Etc2Rgb8Unorm, Etc2Rgb8UnormSrgb, Etc2Rgb8a1Unorm, Etc2Rgb8a1UnormSrgb,
    Etc2Rgba8Unorm, Etc2Rgba8UnormSrgb,
    EacR11Unorm, EacR11Snorm, EacRg11Unorm, EacRg11Snorm,
};

// The WebGPU name, e.g. "bc7-rgba-unorm-srgb".
std::string_view texture_format_name(TextureFormat format);

// One frame (array layer or cube face): level 0 first, then each smaller level, tightly packed.
struct ImageFrame {
    std::vector<std::uint8_t> data;
};

struct Image {
    std::vector<ImageFrame> frames;
    ImageFormat format = ImageFormat::Unknown;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t mip_count = 0;
};

// The error of every image operation. The alternatives keep this order; none carries a text of
// its own beyond what a lower layer reported.
namespace image_error {
struct InvalidFormat {
    ImageFormat format{};
    friend bool operator==(const InvalidFormat&, const InvalidFormat&) = default;
};
struct UnsupportedFormat {
    ImageFormat format{};
    friend bool operator==(const UnsupportedFormat&, const UnsupportedFormat&) = default;
};
struct InvalidDimensions {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const InvalidDimensions&, const InvalidDimensions&) = default;
};
struct InvalidMipCount {
    friend bool operator==(const InvalidMipCount&, const InvalidMipCount&) = default;
};
struct UnsupportedFileFormat {
    ImageFileType file_type{};
    ImageFormat format{};
    friend bool operator==(const UnsupportedFileFormat&, const UnsupportedFileFormat&) = default;
};
struct NotEnoughData {
    friend bool operator==(const NotEnoughData&, const NotEnoughData&) = default;
};
struct Unsupported {
    friend bool operator==(const Unsupported&, const Unsupported&) = default;
};
struct Io {
    IoError error;
    friend bool operator==(const Io&, const Io&) = default;
};
struct PngEncoding {
    std::string message;  // the encoder's own report
    friend bool operator==(const PngEncoding&, const PngEncoding&) = default;
};
struct OutOfMemory {
    std::uint64_t size = 0;  // bytes asked for
    friend bool operator==(const OutOfMemory&, const OutOfMemory&) = default;
};
struct TiffEncoding {
    std::string message;  // the encoder's own report
    friend bool operator==(const TiffEncoding&, const TiffEncoding&) = default;
};
}  // namespace image_error

using ImageError = std::variant<image_error::InvalidFormat, image_error::UnsupportedFormat,
                                image_error::InvalidDimensions, image_error::InvalidMipCount,
                                image_error::UnsupportedFileFormat, image_error::NotEnoughData,
                                image_error::Unsupported, image_error::Io, image_error::PngEncoding,
                                image_error::OutOfMemory, image_error::TiffEncoding>;

// A short description for diagnostics (test output, debugging); never shown to users.
std::string describe(const ImageError& error);

// A new image with no frames. Refuses format 0, a zero side and zero levels, in that order.
Result<Image, ImageError> image_new(ImageFormat format, std::uint32_t width, std::uint32_t height,
                                    std::uint32_t mip_count);

// Bytes of one width x height surface. Computed in 64 bits: sides come from game files.
std::uint64_t image_format_surface_size(ImageFormat format, std::uint32_t width,
                                        std::uint32_t height);

// Bytes of one frame: the sum of the surface sizes of every level of the chain.
std::uint64_t image_chain_size(ImageFormat format, std::uint32_t width, std::uint32_t height,
                               std::uint32_t mip_count);

// Appends a zero-filled frame sized for the whole mip chain and returns it (never null; valid
// until the next frame is added). Fails only with OutOfMemory, leaving the image unchanged; a
// chain of 4 GiB or more is refused that way too.
Result<ImageFrame*, ImageError> image_create_frame(Image& image);

// The GPU texture format holding the same data, or UnsupportedFormat.
Result<TextureFormat, ImageError> image_format_to_texture_format(ImageFormat format);

// The format an image is converted to before it is saved as `file_type`.
ImageFormat image_file_type_target_format(ImageFormat format, ImageFileType file_type);

// The file-name extension of a file type, without the dot ("dds", "png", "tiff", "tga", "pvr").
std::string_view image_file_type_extension(ImageFileType file_type);

// Format properties.
bool image_format_is_block_compressed(ImageFormat format);
bool image_format_is_srgb(ImageFormat format);
// Bits per pixel of an uncompressed format; 0 for block-compressed formats and non-formats.
std::uint32_t image_format_bits_per_pixel(ImageFormat format);
// Bytes of one 4x4 block (8 or 16) of a block-compressed format, else 0.
std::uint32_t image_format_block_bytes(ImageFormat format);
// True for the values that name a format (0-119, 1024-1026).
bool image_format_is_known(ImageFormat format);

}  // namespace mirrel::texture
