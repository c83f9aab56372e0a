#pragma once
// Converts image frames between pixel formats by drawing them on the GPU: block decoding, sRGB
// decoding and encoding, float and packed formats, and the remap between unsigned and signed
// normalised ranges. Only built with Vulkan (MIRREL_HAVE_GPU).

#include "mirrel/core/result.hpp"
#include "mirrel/texture/image.hpp"
#include "mirrel/texture/texture_format.hpp"  // texture_bytes_per_row and the format classes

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

}  // namespace mirrel::texture
