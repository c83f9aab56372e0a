#pragma once
// The Vulkan plumbing the converter and the preview share: memory, host-visible buffers, 2D
// textures and their uploads, and submit-and-wait. Every helper reports a refusal or a Vulkan
// failure as a GpuError instead of throwing, and checks sizes against the device before asking.

#include "mirrel/core/result.hpp"
#include "mirrel/gpu/gpu_instance.hpp"

#include <vulkan/vulkan.hpp>

#include <cstdint>
#include <string>

namespace mirrel::gpu {

struct GpuError {
    enum class Kind : std::uint8_t {
        OutOfMemory,   // host or device memory, or a size beyond what the device allows
        DeviceLost,    // the device is gone; nothing it was doing can be trusted
        NoMemoryType,  // the device has no memory of the kind asked for
        Failed,        // any other Vulkan failure
    };
    Kind kind = Kind::Failed;
    std::uint64_t bytes = 0;  // what was asked for, where it applies
    std::string message;
};

// The GpuError for an exception that vulkan.hpp threw while `bytes` were being asked for.
GpuError gpu_error_from(const vk::SystemError& error, std::uint64_t bytes);

// Memory of its own for one buffer or image, freed when dropped.
struct GpuAllocation {
    vk::UniqueDeviceMemory memory;
    vk::MemoryPropertyFlags properties;
};

// Memory for `needs` with all of `required`, preferably `preferred` too. Sizes beyond the heap
// or the device's largest allocation are refused before Vulkan sees them.
Result<GpuAllocation, GpuError> gpu_allocate(const GpuInstance& gpu,
                                             const vk::MemoryRequirements& needs,
                                             vk::MemoryPropertyFlags required,
                                             vk::MemoryPropertyFlags preferred);

// A buffer in host-visible memory, mapped for its whole life.
struct GpuBuffer {
    GpuAllocation allocation;
    vk::UniqueBuffer buffer;  // destroyed before its memory is freed
    void* mapped = nullptr;
    vk::DeviceSize size = 0;
    bool coherent = true;
};

Result<GpuBuffer, GpuError> gpu_make_host_buffer(const GpuInstance& gpu, vk::DeviceSize size,
                                                 vk::BufferUsageFlags usage,
                                                 vk::MemoryPropertyFlags preferred = {});

// Makes CPU writes visible to the device, and device writes visible to the CPU, for memory that
// is not coherent.
Status<GpuError> gpu_flush(const GpuInstance& gpu, const GpuBuffer& buffer);
Status<GpuError> gpu_invalidate(const GpuInstance& gpu, const GpuBuffer& buffer);

struct GpuTextureDesc {
    vk::Format format = vk::Format::eUndefined;
    vk::ImageAspectFlags aspect = vk::ImageAspectFlagBits::eColor;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    vk::ImageUsageFlags usage;
    vk::SampleCountFlagBits samples = vk::SampleCountFlagBits::e1;
};

// A one-level 2D image in device memory with its default view.
struct GpuTexture {
    GpuAllocation allocation;
    vk::UniqueImage image;
    vk::UniqueImageView view;
};

Result<GpuTexture, GpuError> gpu_make_texture(const GpuInstance& gpu, const GpuTextureDesc& desc);

// Records the copy of a tightly packed `width` x `height` surface from `source` into the one
// level of `image` (whose contents are dropped), left ready for fragment shaders to sample.
void gpu_record_texture_upload(vk::CommandBuffer commands, vk::Buffer source, vk::Image image,
                               vk::ImageAspectFlags aspect, std::uint32_t width,
                               std::uint32_t height);

// Submits one command buffer through gpu_queue_submit and waits for `fence` outside the queue
// lock. A failed submit, a failed wait or a lost device is an error: what the commands wrote is
// then unknown.
Status<GpuError> gpu_submit_and_wait(const GpuInstance& gpu, vk::CommandBuffer commands,
                                     vk::Fence fence);

// True when the device offers every one of `need` for optimally tiled images of `format`.
bool gpu_format_has_features(const GpuInstance& gpu, vk::Format format,
                             vk::FormatFeatureFlags need);

}  // namespace mirrel::gpu
