/*
 * Creates and prepares the GPU memory objects the rest of the code uses: mapped host-visible
 * buffers, device-local 2D textures with views, and the recording and submitting of texture
 * uploads. gpu_allocate picks a memory type with gpu_find_memory_type and allocates it. The buffer
 * and texture makers query their requirements, allocate and bind at offset 0. Each entry point
 * catches Vulkan exceptions and gpu_error_from turns them into GpuError with the bytes involved.
 * Non-coherent mappings need gpu_flush after host writes and gpu_invalidate before host reads.
 */
#include "mirrel/gpu/gpu_resources.hpp"

#include <fmt/format.h>

#include <new>

namespace mirrel::gpu {

// Out-of-host and out-of-device memory both become OutOfMemory, device loss becomes DeviceLost,
// and every other code becomes Failed; bytes is carried along as the caller passes it.
GpuError gpu_error_from(const vk::SystemError& error, std::uint64_t bytes) {
    const auto code = static_cast<vk::Result>(error.code().value());
    switch (code) {
        case vk::Result::eErrorOutOfHostMemory:
        case vk::Result::eErrorOutOfDeviceMemory:
            return {GpuError::Kind::OutOfMemory, bytes, error.what()};
        case vk::Result::eErrorDeviceLost: return {GpuError::Kind::DeviceLost, bytes, error.what()};
        default: return {GpuError::Kind::Failed, bytes, error.what()};
    }
}

Result<GpuAllocation, GpuError> gpu_allocate(const GpuInstance& gpu,
                                             const vk::MemoryRequirements& needs,
                                             vk::MemoryPropertyFlags required,
                                             vk::MemoryPropertyFlags preferred) {
    // First search: required and preferred flags together, on a heap large enough for needs.size.
    const auto type = gpu_find_memory_type(gpu, needs.memoryTypeBits, required, preferred, needs.size);
    // When that fails, a search given only the required flags tells two failures apart: with no
    // type of the kind at all the result is NoMemoryType, and with a type that exists but could
    // not serve the request it is OutOfMemory.
    if (!type && !gpu_find_memory_type(gpu, needs.memoryTypeBits, required))
        return err(GpuError{GpuError::Kind::NoMemoryType, needs.size,
                            "the GPU has no memory of the kind asked for"});
    // A request above max_buffer_size is refused before allocating, even when a type fits.
    if (!type || needs.size > gpu.max_buffer_size)
        return err(
            GpuError{GpuError::Kind::OutOfMemory, needs.size, "larger than the device allows"});
    try {
        GpuAllocation a;
        a.memory = gpu.device.allocateMemoryUnique(
            vk::MemoryAllocateInfo{.allocationSize = needs.size, .memoryTypeIndex = *type});
        // The chosen type's flags are kept so callers can see, for example, whether the memory is
        // host-coherent.
        a.properties = gpu.memory.memoryTypes[*type].propertyFlags;
        return a;
    } catch (const vk::SystemError& e) {
        return err(gpu_error_from(e, needs.size));
    }
}

Result<GpuBuffer, GpuError> gpu_make_host_buffer(const GpuInstance& gpu, vk::DeviceSize size,
                                                 vk::BufferUsageFlags usage,
                                                 vk::MemoryPropertyFlags preferred) {
    // Zero-sized buffers are invalid in Vulkan, so size 0 is rejected here with the same kind as
    // an oversized request.
    if (size == 0 || size > gpu.max_buffer_size)
        return err(GpuError{GpuError::Kind::OutOfMemory, size, "buffer size out of range"});
    try {
        vk::UniqueBuffer buffer =
            gpu.device.createBufferUnique(vk::BufferCreateInfo{.size = size, .usage = usage});
        // The requirements can ask for more than size because of alignment, and the allocation is
        // made for the requirements' size.
        const auto needs = gpu.device.getBufferMemoryRequirements(*buffer);
        MIRREL_TRY_ASSIGN(
            GpuAllocation allocation,
            gpu_allocate(gpu, needs, vk::MemoryPropertyFlagBits::eHostVisible, preferred));
        gpu.device.bindBufferMemory(*buffer, *allocation.memory, 0);
        GpuBuffer b;
        // The whole allocation is mapped once and stays mapped; b.size records the requested size,
        // not the allocation's.
        b.mapped = gpu.device.mapMemory(*allocation.memory, 0, VK_WHOLE_SIZE);
        b.size = size;
        // Coherent memory lets sync_range skip flushes and invalidates for this buffer.
        b.coherent =
            static_cast<bool>(allocation.properties & vk::MemoryPropertyFlagBits::eHostCoherent);
        b.allocation = std::move(allocation);
        b.buffer = std::move(buffer);
        return b;
    } catch (const vk::SystemError& e) {
        return err(gpu_error_from(e, size));
    }
}

namespace {

Status<GpuError> sync_range(const GpuInstance& gpu, const GpuBuffer& buffer, bool flush) {
    // Coherent mappings need no explicit sync, so both directions return at once. Otherwise the
    // whole mapped range is flushed (host writes made visible to the device) or invalidated
    // (device writes made visible to the host).
    if (buffer.coherent) return {};
    const vk::MappedMemoryRange range{
        .memory = *buffer.allocation.memory, .offset = 0, .size = VK_WHOLE_SIZE};
    try {
        if (flush)
            gpu.device.flushMappedMemoryRanges(range);
        else
            gpu.device.invalidateMappedMemoryRanges(range);
    } catch (const vk::SystemError& e) {
        return err(gpu_error_from(e, buffer.size));
    }
    return {};
}

}  // namespace

Status<GpuError> gpu_flush(const GpuInstance& gpu, const GpuBuffer& buffer) {
    return sync_range(gpu, buffer, true);
}

Status<GpuError> gpu_invalidate(const GpuInstance& gpu, const GpuBuffer& buffer) {
    return sync_range(gpu, buffer, false);
}

Result<GpuTexture, GpuError> gpu_make_texture(const GpuInstance& gpu, const GpuTextureDesc& desc) {
    std::uint64_t bytes = 0;  // known once the image states what it needs
    try {
        GpuTexture t;
        t.image = gpu.device.createImageUnique(
            vk::ImageCreateInfo{.imageType = vk::ImageType::e2D,
                                .format = desc.format,
                                .extent = {desc.width, desc.height, 1},
                                .mipLevels = 1,
                                .arrayLayers = 1,
                                .samples = desc.samples,
                                .tiling = vk::ImageTiling::eOptimal,
                                .usage = desc.usage,
                                .sharingMode = vk::SharingMode::eExclusive,
                                .initialLayout = vk::ImageLayout::eUndefined});
        const auto needs = gpu.device.getImageMemoryRequirements(*t.image);
        // From here a failure reports the image's byte need; a failure in createImageUnique
        // reports 0.
        bytes = needs.size;
        MIRREL_TRY_ASSIGN(t.allocation,
                          gpu_allocate(gpu, needs, {}, vk::MemoryPropertyFlagBits::eDeviceLocal));
        gpu.device.bindImageMemory(*t.image, *t.allocation.memory, 0);
        // The view covers the image's single mip level and layer, with desc.aspect choosing which
        // aspect is viewed.
        t.view = gpu.device.createImageViewUnique(
            vk::ImageViewCreateInfo{.image = *t.image,
                                    .viewType = vk::ImageViewType::e2D,
                                    .format = desc.format,
                                    .subresourceRange = {desc.aspect, 0, 1, 0, 1}});
        return t;
    } catch (const vk::SystemError& e) {
        return err(gpu_error_from(e, bytes));
    }
}

namespace {

// A layout transition of the one level and layer of `image`.
vk::ImageMemoryBarrier image_barrier(vk::Image image, vk::ImageAspectFlags aspect,
                                     vk::AccessFlags from_access, vk::AccessFlags to_access,
                                     vk::ImageLayout from, vk::ImageLayout to) {
    return vk::ImageMemoryBarrier{.srcAccessMask = from_access,
                                  .dstAccessMask = to_access,
                                  .oldLayout = from,
                                  .newLayout = to,
                                  .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                                  .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                                  .image = image,
                                  .subresourceRange = {aspect, 0, 1, 0, 1}};
}

}  // namespace

// Records the upload of mip 0, layer 0: a transition from Undefined, which discards old contents,
// to transfer destination, the copy, then a transition to shader-read for fragment shaders. Row
// length and image height of 0 mean the source is tightly packed at width by height texels from
// offset 0. Nothing happens until the command buffer is submitted, for example by
// gpu_submit_and_wait.
void gpu_record_texture_upload(vk::CommandBuffer commands, vk::Buffer source, vk::Image image,
                               vk::ImageAspectFlags aspect, std::uint32_t width,
                               std::uint32_t height) {
    using PS = vk::PipelineStageFlagBits;
    using A = vk::AccessFlagBits;
    using L = vk::ImageLayout;
    commands.pipelineBarrier(
        PS::eTopOfPipe, PS::eTransfer, {}, nullptr, nullptr,
        image_barrier(image, aspect, {}, A::eTransferWrite, L::eUndefined, L::eTransferDstOptimal));
    commands.copyBufferToImage(source, image, L::eTransferDstOptimal,
                               vk::BufferImageCopy{.bufferOffset = 0,
                                                   .bufferRowLength = 0,
                                                   .bufferImageHeight = 0,
                                                   .imageSubresource = {aspect, 0, 0, 1},
                                                   .imageOffset = {0, 0, 0},
                                                   .imageExtent = {width, height, 1}});
    // This barrier makes the copy's writes visible to fragment-shader reads and moves the image
    // into the layout sampling expects.
    commands.pipelineBarrier(PS::eTransfer, PS::eFragmentShader, {}, nullptr, nullptr,
                             image_barrier(image, aspect, A::eTransferWrite, A::eShaderRead,
                                           L::eTransferDstOptimal, L::eShaderReadOnlyOptimal));
}

Status<GpuError> gpu_submit_and_wait(const GpuInstance& gpu, vk::CommandBuffer commands,
                                     vk::Fence fence) {
    // Submits one command buffer and blocks until fence signals. Vulkan requires the fence to be
    // unsignalled at submit, and it is left signalled on return.
    const vk::SubmitInfo submit{.commandBufferCount = 1, .pCommandBuffers = &commands};
    try {
        const vk::Result submitted = gpu_queue_submit(gpu, submit, fence);
        if (submitted != vk::Result::eSuccess)
            return err(GpuError{GpuError::Kind::Failed, 0,
                                fmt::format("submit failed: {}", vk::to_string(submitted))});
        // UINT64_MAX is an unbounded timeout, so success here means the submitted work has
        // finished.
        const vk::Result waited = gpu.device.waitForFences(fence, VK_TRUE, UINT64_MAX);
        if (waited != vk::Result::eSuccess)
            return err(GpuError{GpuError::Kind::Failed, 0,
                                fmt::format("wait failed: {}", vk::to_string(waited))});
    } catch (const vk::SystemError& e) {
        // No byte count applies to a submit, so 0 is reported.
        return err(gpu_error_from(e, 0));
    }
    return {};
}

bool gpu_format_has_features(const GpuInstance& gpu, vk::Format format,
                             vk::FormatFeatureFlags need) {
    // Optimal-tiling features are checked because gpu_make_texture creates optimally tiled images;
    // every bit of need must be present.
    const auto have = gpu.physical_device.getFormatProperties(format).optimalTilingFeatures;
    return (have & need) == need;
}

}  // namespace mirrel::gpu
