/*
 * Maps each texture format to a fixed record of copy-block bytes, block side in texels,
 * normalisation, sampling kind and a per-texel count, and derives every other texture query in the
 * file from that record. Block-compressed formats use a block side of 4 and all other listed
 * formats use 1, so the byte helpers round width and height up to whole blocks before multiplying
 * by the block's bytes. A copy size of 0 makes both byte helpers return 0 and keeps
 * texture_format_samples_as_float false. Depth24Plus, the two combined depth-stencil formats and
 * unlisted values all get that zero size. The GPU refusal check stands apart and works on image
 * format numbers.
 */
#include "mirrel/texture/texture_format.hpp"

namespace mirrel::texture {

// The record order is copy size, block side, norm, kind, then a count that matches the channels in
// the name: 1 for R and depth formats, 2 for Rg, 3 for the packed RGB formats and 4 for RGBA and
// BGRA. sRGB variants share their linear twin's record, so nothing here tells them apart.
TextureFormatInfo texture_format_info(TextureFormat f) {
    using T = TextureFormat;
    // Short aliases keep each table row to one line.
    constexpr TextureNorm U = TextureNorm::Unorm, S = TextureNorm::Snorm, N = TextureNorm::None;
    constexpr TextureKind Fl = TextureKind::Float, In = TextureKind::Integer,
                          De = TextureKind::Depth, DS = TextureKind::DepthStencil;
    // The switch has no default, so a value outside the listed enumerators reaches the fallback
    // record after it.
    switch (f) {
        case T::R8Unorm: return {1, 1, U, Fl, 1};
        case T::R8Snorm: return {1, 1, S, Fl, 1};
        case T::R8Uint: return {1, 1, N, In, 1};
        case T::R8Sint: return {1, 1, N, In, 1};
        case T::R16Uint: return {2, 1, N, In, 1};
        case T::R16Sint: return {2, 1, N, In, 1};
        case T::R16Unorm: return {2, 1, U, Fl, 1};
        case T::R16Snorm: return {2, 1, S, Fl, 1};
        case T::R16Float: return {2, 1, N, Fl, 1};
        case T::Rg8Unorm: return {2, 1, U, Fl, 2};
        case T::Rg8Snorm: return {2, 1, S, Fl, 2};
        case T::Rg8Uint: return {2, 1, N, In, 2};
        case T::Rg8Sint: return {2, 1, N, In, 2};
        case T::R32Uint: return {4, 1, N, In, 1};
        case T::R32Sint: return {4, 1, N, In, 1};
        case T::R32Float: return {4, 1, N, Fl, 1};
        case T::Rg16Uint: return {4, 1, N, In, 2};
        case T::Rg16Sint: return {4, 1, N, In, 2};
        case T::Rg16Unorm: return {4, 1, U, Fl, 2};
        case T::Rg16Snorm: return {4, 1, S, Fl, 2};
        case T::Rg16Float: return {4, 1, N, Fl, 2};
        case T::Rgba8Unorm: return {4, 1, U, Fl, 4};
        case T::Rgba8UnormSrgb: return {4, 1, U, Fl, 4};
        case T::Rgba8Snorm: return {4, 1, S, Fl, 4};
        case T::Rgba8Uint: return {4, 1, N, In, 4};
        case T::Rgba8Sint: return {4, 1, N, In, 4};
        case T::Bgra8Unorm: return {4, 1, U, Fl, 4};
        case T::Bgra8UnormSrgb: return {4, 1, U, Fl, 4};
        // Rgb9e5 and Rg11b10 pack three channels into one 4-byte texel, so their count is 3 and
        // they carry no normalisation flag.
        case T::Rgb9e5Ufloat: return {4, 1, N, Fl, 3};
        case T::Rgb10a2Uint: return {4, 1, N, In, 4};
        case T::Rgb10a2Unorm: return {4, 1, U, Fl, 4};
        case T::Rg11b10Ufloat: return {4, 1, N, Fl, 3};
        case T::R64Uint: return {8, 1, N, In, 1};
        case T::Rg32Uint: return {8, 1, N, In, 2};
        case T::Rg32Sint: return {8, 1, N, In, 2};
        case T::Rg32Float: return {8, 1, N, Fl, 2};
        case T::Rgba16Uint: return {8, 1, N, In, 4};
        case T::Rgba16Sint: return {8, 1, N, In, 4};
        case T::Rgba16Unorm: return {8, 1, U, Fl, 4};
        case T::Rgba16Snorm: return {8, 1, S, Fl, 4};
        case T::Rgba16Float: return {8, 1, N, Fl, 4};
        case T::Rgba32Uint: return {16, 1, N, In, 4};
        case T::Rgba32Sint: return {16, 1, N, In, 4};
        case T::Rgba32Float: return {16, 1, N, Fl, 4};
        // Stencil8 is given the Integer kind, not Depth or DepthStencil.
        case T::Stencil8: return {1, 1, N, In, 1};
        case T::Depth16Unorm: return {2, 1, U, De, 1};
        // Depth24Plus gets copy size 0, so its byte counts come out as 0. It also does not sample
        // as float, despite its Depth kind.
        case T::Depth24Plus: return {0, 1, N, De, 1};
        case T::Depth24PlusStencil8: return {0, 1, N, DS, 1};
        case T::Depth32Float: return {4, 1, N, De, 1};
        case T::Depth32FloatStencil8: return {0, 1, N, DS, 1};
        // A BC1 4x4 block is 8 bytes, so a level 256 texels wide has 64 blocks per block row,
        // which is 512 bytes.
        case T::Bc1RgbaUnorm: return {8, 4, U, Fl, 4};
        case T::Bc1RgbaUnormSrgb: return {8, 4, U, Fl, 4};
        case T::Bc2RgbaUnorm: return {16, 4, U, Fl, 4};
        case T::Bc2RgbaUnormSrgb: return {16, 4, U, Fl, 4};
        case T::Bc3RgbaUnorm: return {16, 4, U, Fl, 4};
        case T::Bc3RgbaUnormSrgb: return {16, 4, U, Fl, 4};
        case T::Bc4RUnorm: return {8, 4, U, Fl, 1};
        case T::Bc4RSnorm: return {8, 4, S, Fl, 1};
        case T::Bc5RgUnorm: return {16, 4, U, Fl, 2};
        case T::Bc5RgSnorm: return {16, 4, S, Fl, 2};
        // The unsigned BC6H format counts as unsigned-normalised for the range remap.
        case T::Bc6hRgbUfloat: return {16, 4, U, Fl, 3};
        case T::Bc6hRgbFloat: return {16, 4, N, Fl, 3};
        case T::Bc7RgbaUnorm: return {16, 4, U, Fl, 4};
        case T::Bc7RgbaUnormSrgb: return {16, 4, U, Fl, 4};
        case T::Etc2Rgb8Unorm: return {8, 4, U, Fl, 3};
        case T::Etc2Rgb8UnormSrgb: return {8, 4, U, Fl, 3};
        case T::Etc2Rgb8a1Unorm: return {8, 4, U, Fl, 4};
        case T::Etc2Rgb8a1UnormSrgb: return {8, 4, U, Fl, 4};
        case T::Etc2Rgba8Unorm: return {16, 4, U, Fl, 4};
        case T::Etc2Rgba8UnormSrgb: return {16, 4, U, Fl, 4};
        case T::EacR11Unorm: return {8, 4, U, Fl, 1};
        case T::EacR11Snorm: return {8, 4, S, Fl, 1};
        case T::EacRg11Unorm: return {16, 4, U, Fl, 2};
        case T::EacRg11Snorm: return {16, 4, S, Fl, 2};
    }
    // This is the fallback for any value not listed: zero bytes and an Integer kind with a count
    // of 0. The block side stays 1 so the divisions in the byte helpers stay defined.
    return {0, 1, N, In, 0};
}

// Compares the number returned by format_number against a fixed list. Only those listed numbers
// count as refused, and every other number returns false.
bool image_format_refused_by_gpu(ImageFormat format) {
    switch (format_number(format)) {
        case 3: case 4: case 7: case 8: case 12: case 14: case 17: case 18: case 20: case 22:
        case 25: case 30: case 32: case 36: case 38: case 42: case 43: case 45: case 47: case 50:
        case 52: case 57: case 59: case 62: case 64:
            return true;
        default:
            return false;
    }
}

// True for the Float and Depth kinds with a nonzero copy size. Depth16Unorm and Depth32Float
// qualify and Depth24Plus does not, while the DepthStencil and Integer kinds never do.
bool texture_format_samples_as_float(TextureFormat format) {
    const TextureFormatInfo info = texture_format_info(format);
    return (info.kind == TextureKind::Float || info.kind == TextureKind::Depth) &&
           info.copy_size != 0;
}

std::uint64_t texture_surface_bytes(TextureFormat format, std::uint32_t width,
                                    std::uint32_t height) {
    const TextureFormatInfo info = texture_format_info(format);
    // Height is counted in block rows, rounded up: a BC format 6 texels high has (6 + 3) / 4 = 2
    // block rows. Widening to 64 bits stops a height near the 32-bit maximum from wrapping when
    // block - 1 is added.
    const std::uint64_t rows = (std::uint64_t{height} + info.block - 1) / info.block;
    return texture_bytes_per_row(format, width) * rows;
}

std::uint64_t texture_bytes_per_row(TextureFormat format, std::uint32_t width) {
    const TextureFormatInfo info = texture_format_info(format);
    // The result is whole blocks across times bytes per block. For example, 5 texels of BC1 give
    // (5 + 3) / 4 = 2 blocks, or 16 bytes, and 5 texels of Rgba8Unorm give 5 * 4 = 20 bytes. No
    // row alignment padding is added.
    return (std::uint64_t{width} + info.block - 1) / info.block * info.copy_size;
}

TextureBlockDimensions texture_format_block_dimensions(TextureFormat format) {
    // Blocks are square, so one side from the record serves both dimensions.
    const std::uint32_t side = texture_format_info(format).block;
    return {side, side};
}

bool texture_format_is_unorm(TextureFormat format) {
    // Follows the table's norm column, so Bc6hRgbUfloat reports true while packed float formats
    // such as Rgb9e5Ufloat report false.
    return texture_format_info(format).norm == TextureNorm::Unorm;
}

bool texture_format_is_snorm(TextureFormat format) {
    return texture_format_info(format).norm == TextureNorm::Snorm;
}

}  // namespace mirrel::texture
