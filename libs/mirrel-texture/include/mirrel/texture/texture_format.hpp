#pragma once
// What the GPU paths need to know of each texture format without asking Vulkan: bytes per block,
// block side, normalisation, how a shader reads it and its colour channels. The converter and the
// preview check every upload against this before anything reaches the device.

#include "mirrel/texture/image.hpp"

#include <cstdint>

namespace mirrel::texture {

enum class TextureNorm : std::uint8_t { None, Unorm, Snorm };
// How a shader may read the format: as float, only as integer, or (depth) through the depth
// aspect as float. Combined depth-stencil formats cannot be sampled whole.
enum class TextureKind : std::uint8_t { Float, Integer, Depth, DepthStencil };

struct TextureFormatInfo {
    std::uint32_t copy_size;  // bytes of one block (texel); 0 when it cannot be copied whole
    std::uint32_t block;      // block side: 1, or 4 for the compressed formats
    TextureNorm norm;
    TextureKind kind;
    std::uint32_t channels;  // colour channels a shader sees (depth counts as one)
};

TextureFormatInfo texture_format_info(TextureFormat format);

// The integer image formats: a shader cannot sample them as float, so neither the GPU converter
// nor the preview reads them.
bool image_format_refused_by_gpu(ImageFormat format);

// True when a shader can sample the format as float and its texels can be uploaded by a copy.
bool texture_format_samples_as_float(TextureFormat format);

// Bytes of one width x height surface as a buffer-to-image copy reads it. 64-bit: sides come from
// game files.
std::uint64_t texture_surface_bytes(TextureFormat format, std::uint32_t width,
                                    std::uint32_t height);

// Bytes of one row of blocks (of texels, for uncompressed formats) of `width` texels; 0 for the
// formats that cannot be copied as a whole (depth24plus, the combined depth-stencil formats).
std::uint64_t texture_bytes_per_row(TextureFormat format, std::uint32_t width);

// Block width and height in texels: 4 x 4 for the BC, ETC2 and EAC formats, else 1 x 1.
struct TextureBlockDimensions {
    std::uint32_t width;
    std::uint32_t height;
};
TextureBlockDimensions texture_format_block_dimensions(TextureFormat format);

// Normalisation classes; the converter remaps between them (unorm 0..1 <-> snorm -1..1).
bool texture_format_is_unorm(TextureFormat format);
bool texture_format_is_snorm(TextureFormat format);

}  // namespace mirrel::texture
