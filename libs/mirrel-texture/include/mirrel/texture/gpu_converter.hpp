#pragma once
// Converts image frames between pixel formats by drawing them on the GPU: block decoding, sRGB
// decoding and encoding, float and packed formats, and the remap between unsigned and signed
// normalised ranges. Only built with Vulkan (MIRREL_HAVE_GPU).

#include "mirrel/core/result.hpp"
#include "mirrel/texture/image.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace mirrel::gpu {
struct GpuInstance;
}

namespace mirrel::texture {

// The process-wide GPU instance, created on first use. Without a usable Vulkan device this is an
// Io error of kind Unsupported whose message names the reason; a later call tries again.
Result<const gpu::GpuInstance*, ImageError> gpu_converter_instance();

// Converts the top level of one frame from `source` to `target` and returns it tightly packed:
// texture_bytes_per_row(target, width) x rows bytes. Only the first level of `frame` is read.
// Errors: a format without a GPU texture format, as image_format_to_texture_format reports it;
// UnsupportedFormat(target) for a source that cannot be sampled as float (integer formats) or a
// target that cannot be rendered to; InvalidDimensions for a zero side or one beyond the
// device; NotEnoughData for a frame shorter than its top level or a failed GPU run (lost device,
// failed wait); OutOfMemory when the host or the device cannot hold the buffers.
Result<std::vector<std::uint8_t>, ImageError> gpu_convert_frame(
    const gpu::GpuInstance& instance, ImageFormat source, ImageFormat target, std::uint32_t width,
    std::uint32_t height, std::span<const std::uint8_t> frame);

// Bytes of one row of blocks (of texels, for uncompressed formats) of `width` texels; 0 for the
// formats that cannot be copied as a whole (depth24plus, the combined depth-stencil formats).
// 64-bit: sides come from game files.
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
