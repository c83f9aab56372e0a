/*
 * Converts one frame between image formats on the GPU. It checks the formats against the texture
 * table and the device, uploads the frame into a sampled texture, draws one quad through a
 * fragment shader into a colour attachment of the target format, and copies that attachment to a
 * host-cached buffer whose bytes become the result. The sampler, descriptor-set layout, pipeline
 * layout and each target format's render pass and pipeline are built on first use and kept for the
 * process under one mutex. The per-call objects are released when convert returns. Device errors
 * and Vulkan exceptions become ImageError values, and a Request records the byte size that
 * OutOfMemory reports.
 */
#include "mirrel/texture/gpu_converter.hpp"

#include "mirrel/gpu/gpu_instance.hpp"
#include "mirrel/gpu/gpu_pipeline.hpp"
#include "mirrel/gpu/gpu_resources.hpp"
#include "mirrel/texture/gpu_texture_format.hpp"
#include "mirrel/texture/texture_format.hpp"

#include <fmt/format.h>

#include <array>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <type_traits>

namespace mirrel::texture {
namespace {

// A texture format as the converter uses it: its description and its Vulkan format.
struct FormatInfo {
    TextureFormatInfo info;
    vk::Format vk;
};

FormatInfo format_info(TextureFormat f) { return {texture_format_info(f), texture_format_vk(f)}; }

// The options block as the fragment shader reads it: four flags, then constants it ignores.
struct Options {
    // Only the four normalisation flags are set per call; invert_y, scale and bias always keep
    // these defaults.
    std::uint32_t input_unorm;
    std::uint32_t input_snorm;
    std::uint32_t output_unorm;
    std::uint32_t output_snorm;
    std::uint32_t invert_y = 0;
    float scale = 1.0f;
    float bias = 0.0f;
};
// The push-constant range is sizeof(Options), so a change to this struct changes what the shader
// reads.
static_assert(sizeof(Options) == 28);

// What every conversion into one target format draws with. Built once per format and kept for
// the process, like the instance; rebuilding them per call cost most of a small page's time.
struct ConverterObjects {
    vk::Sampler sampler;
    vk::DescriptorSetLayout set_layout;
    vk::PipelineLayout pipeline_layout;
    struct Target {
        vk::RenderPass render_pass;
        vk::Pipeline pipeline;
    };
    // Keyed by Vulkan target format. Entries are only ever added, and std::map keeps existing
    // elements in place as it grows.
    std::map<vk::Format, Target> targets;
};

// Guards both the pointer below and the targets map behind it.
std::mutex converter_mutex;
ConverterObjects* converter_objects = nullptr;  // never released, as the device is not

// The attachment is cleared on load, so an undefined initial layout is enough. Its final layout is
// transfer-source, which is what copyImageToBuffer after the pass expects.
vk::RenderPass make_render_pass(vk::Device device, vk::Format format) {
    const vk::AttachmentDescription attachment{.format = format,
                                               .samples = vk::SampleCountFlagBits::e1,
                                               .loadOp = vk::AttachmentLoadOp::eClear,
                                               .storeOp = vk::AttachmentStoreOp::eStore,
                                               .stencilLoadOp = vk::AttachmentLoadOp::eDontCare,
                                               .stencilStoreOp = vk::AttachmentStoreOp::eDontCare,
                                               .initialLayout = vk::ImageLayout::eUndefined,
                                               .finalLayout = vk::ImageLayout::eTransferSrcOptimal};
    const vk::AttachmentReference colour{.attachment = 0,
                                         .layout = vk::ImageLayout::eColorAttachmentOptimal};
    const vk::SubpassDescription subpass{.pipelineBindPoint = vk::PipelineBindPoint::eGraphics,
                                         .colorAttachmentCount = 1,
                                         .pColorAttachments = &colour};
    // The first dependency orders the attachment writes after the implicit layout transition. The
    // second makes the colour writes visible to the transfer read of the copy that follows the
    // pass.
    const std::array dependencies{
        vk::SubpassDependency{.srcSubpass = VK_SUBPASS_EXTERNAL,
                              .dstSubpass = 0,
                              .srcStageMask = vk::PipelineStageFlagBits::eColorAttachmentOutput,
                              .dstStageMask = vk::PipelineStageFlagBits::eColorAttachmentOutput,
                              .srcAccessMask = {},
                              .dstAccessMask = vk::AccessFlagBits::eColorAttachmentWrite},
        vk::SubpassDependency{.srcSubpass = 0,
                              .dstSubpass = VK_SUBPASS_EXTERNAL,
                              .srcStageMask = vk::PipelineStageFlagBits::eColorAttachmentOutput,
                              .dstStageMask = vk::PipelineStageFlagBits::eTransfer,
                              .srcAccessMask = vk::AccessFlagBits::eColorAttachmentWrite,
                              .dstAccessMask = vk::AccessFlagBits::eTransferRead},
    };
    return device.createRenderPass(
        vk::RenderPassCreateInfo{.attachmentCount = 1,
                                 .pAttachments = &attachment,
                                 .subpassCount = 1,
                                 .pSubpasses = &subpass,
                                 .dependencyCount = static_cast<std::uint32_t>(dependencies.size()),
                                 .pDependencies = dependencies.data()});
}

// With the negative-height viewport clip space has y up, so the quad's triangles are clockwise
// on screen and survive back-face culling.
vk::Pipeline make_pipeline(const gpu::GpuInstance& gpu, vk::PipelineLayout layout,
                           vk::RenderPass render_pass) {
    // release() takes the pipeline out of its owning wrapper; the cache keeps it for the process
    // and never destroys it.
    return gpu::gpu_make_pipeline(gpu, {.vertex = gpu.converter_shader.vs_main,
                                        .fragment = gpu.converter_shader.fs_main,
                                        .cull = vk::CullModeFlagBits::eBack,
                                        .front_face = vk::FrontFace::eClockwise,
                                        .layout = layout,
                                        .render_pass = render_pass})
        .release();
}

// The shared objects and the target format's pipeline, built on first use.
std::pair<const ConverterObjects*, ConverterObjects::Target> converter_for(
    const gpu::GpuInstance& gpu, vk::Format target) {
    // Held across all creation, so two threads cannot both build the shared objects or the same
    // target's pipeline.
    std::lock_guard lock(converter_mutex);
    if (converter_objects == nullptr) {
        // converter_objects is set only after the sampler and both layouts were made, so a throw
        // leaves it null and the next call tries again.
        auto objects = std::make_unique<ConverterObjects>();
        // Nearest filtering: the quad maps source and target texels one to one.
        objects->sampler = gpu.device.createSampler(
            vk::SamplerCreateInfo{.magFilter = vk::Filter::eNearest,
                                  .minFilter = vk::Filter::eNearest,
                                  .mipmapMode = vk::SamplerMipmapMode::eNearest,
                                  .addressModeU = vk::SamplerAddressMode::eClampToEdge,
                                  .addressModeV = vk::SamplerAddressMode::eClampToEdge,
                                  .addressModeW = vk::SamplerAddressMode::eClampToEdge,
                                  .maxAnisotropy = 1.0f,
                                  .minLod = 0.0f,
                                  .maxLod = 32.0f});
        // Binding numbers 1 and 2 must match the shader. The sampler is immutable, so convert
        // writes only binding 1.
        const std::array bindings{
            vk::DescriptorSetLayoutBinding{.binding = 1,
                                           .descriptorType = vk::DescriptorType::eSampledImage,
                                           .descriptorCount = 1,
                                           .stageFlags = vk::ShaderStageFlagBits::eFragment},
            vk::DescriptorSetLayoutBinding{.binding = 2,
                                           .descriptorType = vk::DescriptorType::eSampler,
                                           .descriptorCount = 1,
                                           .stageFlags = vk::ShaderStageFlagBits::eFragment,
                                           .pImmutableSamplers = &objects->sampler},
        };
        objects->set_layout =
            gpu.device.createDescriptorSetLayout(vk::DescriptorSetLayoutCreateInfo{
                .bindingCount = static_cast<std::uint32_t>(bindings.size()),
                .pBindings = bindings.data()});
        const vk::PushConstantRange options{
            .stageFlags = vk::ShaderStageFlagBits::eFragment, .offset = 0, .size = sizeof(Options)};
        objects->pipeline_layout = gpu.device.createPipelineLayout(
            vk::PipelineLayoutCreateInfo{.setLayoutCount = 1,
                                         .pSetLayouts = &objects->set_layout,
                                         .pushConstantRangeCount = 1,
                                         .pPushConstantRanges = &options});
        converter_objects = objects.release();
    }
    auto found = converter_objects->targets.find(target);
    if (found == converter_objects->targets.end()) {
        ConverterObjects::Target made;
        made.render_pass = make_render_pass(gpu.device, target);
        // When pipeline creation throws, the new render pass is destroyed and nothing is cached;
        // the exception goes on to gpu_convert_frame.
        try {
            made.pipeline =
                make_pipeline(gpu, converter_objects->pipeline_layout, made.render_pass);
        } catch (...) {
            gpu.device.destroyRenderPass(made.render_pass);
            throw;
        }
        found = converter_objects->targets.emplace(target, made).first;
    }
    // Returns a copy of the handles, which stay valid for the process because nothing is removed
    // from the cache.
    return {converter_objects, found->second};
}

ImageError io_error(std::string message) {
    return image_error::Io{IoError{IoErrorKind::Other, std::move(message), 0}};
}

// What the conversion asks of the device, for the error when the device refuses it.
struct Request {
    std::uint64_t bytes = 0;
};

// A lost device is reported as NotEnoughData, as convert does for a failed wait. Failed, and any
// kind not listed, becomes an Io error carrying the message.
ImageError image_error_from(const gpu::GpuError& e) {
    switch (e.kind) {
        case gpu::GpuError::Kind::OutOfMemory: return image_error::OutOfMemory{e.bytes};
        case gpu::GpuError::Kind::DeviceLost: return image_error::NotEnoughData{};
        case gpu::GpuError::Kind::NoMemoryType:
            return io_error("the GPU has no memory type for the conversion");
        case gpu::GpuError::Kind::Failed: break;
    }
    return io_error(fmt::format("GPU conversion failed: {}", e.message));
}

template <typename T>
Result<T, ImageError> lift(Result<T, gpu::GpuError> made, Request& request) {
    if (!made) {
        request.bytes = made.error().bytes;
        return err(image_error_from(made.error()));
    }
    if constexpr (std::is_void_v<T>)
        return {};
    else
        return std::move(made).value();
}

Result<std::vector<std::uint8_t>, ImageError> convert(const gpu::GpuInstance& gpu,
                                                      ImageFormat source, ImageFormat target,
                                                      std::uint32_t width, std::uint32_t height,
                                                      std::span<const std::uint8_t> frame,
                                                      Request& request) {
    // A zero side is refused before any format lookup.
    if (width == 0 || height == 0) return err(image_error::InvalidDimensions{width, height});
    MIRREL_TRY_ASSIGN(const TextureFormat source_format, image_format_to_texture_format(source));
    MIRREL_TRY_ASSIGN(const TextureFormat target_format, image_format_to_texture_format(target));
    const FormatInfo in = format_info(source_format);
    const FormatInfo out = format_info(target_format);

    // Vulkan does not refuse what it cannot do; everything it would need is checked here. The
    // source must read as float (integer formats, typeless ones read as integer, and stencil
    // cannot), the target must be a colour format this device renders to.
    const ImageError refused = image_error::UnsupportedFormat{target};
    // Everything the device could not sample as float is refused here with UnsupportedFormat for
    // the target.
    if (!texture_format_samples_as_float(source_format) || in.vk == vk::Format::eUndefined)
        return err(refused);
    // The target must be a float format that is uncompressed (block 1), copies whole and has a
    // Vulkan format.
    if (out.info.kind != TextureKind::Float || out.info.block != 1 || out.info.copy_size == 0 ||
        out.vk == vk::Format::eUndefined)
        return err(refused);
    using FF = vk::FormatFeatureFlagBits;
    if (!gpu::gpu_format_has_features(gpu, in.vk, FF::eSampledImage | FF::eTransferDst))
        return err(refused);
    if (!gpu::gpu_format_has_features(gpu, out.vk, FF::eColorAttachment | FF::eTransferSrc))
        return err(refused);

    const auto& limits = gpu.limits;
    // A side above any of these limits is reported as InvalidDimensions, like a zero side.
    if (width > limits.maxImageDimension2D || height > limits.maxImageDimension2D ||
        width > limits.maxFramebufferWidth || height > limits.maxFramebufferHeight ||
        width > limits.maxViewportDimensions[0] || height > limits.maxViewportDimensions[1])
        return err(image_error::InvalidDimensions{width, height});

    // A shorter frame is refused. Of a longer frame, only the first upload_size bytes are used.
    const std::uint64_t upload_size = texture_surface_bytes(source_format, width, height);
    if (frame.size() < upload_size) return err(image_error::NotEnoughData{});
    const std::uint64_t result_size = texture_surface_bytes(target_format, width, height);
    // Either buffer larger than the device allows is refused up front as OutOfMemory with that
    // size.
    for (std::uint64_t size : {upload_size, result_size}) {
        if (size > gpu.max_buffer_size) return err(image_error::OutOfMemory{size});
    }

    // Depth sources are read through the depth aspect; the output is always a colour attachment.
    const vk::ImageAspectFlags in_aspect = in.info.kind == TextureKind::Depth
                                               ? vk::ImageAspectFlagBits::eDepth
                                               : vk::ImageAspectFlagBits::eColor;
    const vk::ImageAspectFlags out_aspect = vk::ImageAspectFlagBits::eColor;
    const auto [objects, pipeline] = converter_for(gpu, out.vk);
    const vk::Device device = gpu.device;

    MIRREL_TRY_ASSIGN(gpu::GpuBuffer upload,
                      lift(gpu::gpu_make_host_buffer(gpu, upload_size,
                                                     vk::BufferUsageFlagBits::eTransferSrc,
                                                     vk::MemoryPropertyFlagBits::eHostCoherent),
                           request));
    // Copies exactly upload_size bytes, which the check above keeps within the frame.
    std::memcpy(upload.mapped, frame.data(), upload_size);
    MIRREL_TRY(lift(gpu::gpu_flush(gpu, upload), request));

    using IU = vk::ImageUsageFlagBits;
    MIRREL_TRY_ASSIGN(gpu::GpuTexture input,
                      lift(gpu::gpu_make_texture(gpu, {.format = in.vk,
                                                       .aspect = in_aspect,
                                                       .width = width,
                                                       .height = height,
                                                       .usage = IU::eTransferDst | IU::eSampled}),
                           request));
    MIRREL_TRY_ASSIGN(
        gpu::GpuTexture output,
        lift(gpu::gpu_make_texture(gpu, {.format = out.vk,
                                         .aspect = out_aspect,
                                         .width = width,
                                         .height = height,
                                         .usage = IU::eColorAttachment | IU::eTransferSrc}),
             request));
    // Read back through cached memory where the device has it: the CPU reads every byte.
    MIRREL_TRY_ASSIGN(gpu::GpuBuffer readback,
                      lift(gpu::gpu_make_host_buffer(gpu, result_size,
                                                     vk::BufferUsageFlagBits::eTransferDst,
                                                     vk::MemoryPropertyFlagBits::eHostCached),
                           request));

    // The Unique handles in this function are destroyed on every return, after the fence wait or
    // after an early error.
    vk::UniqueFramebuffer framebuffer =
        device.createFramebufferUnique(vk::FramebufferCreateInfo{.renderPass = pipeline.render_pass,
                                                                 .attachmentCount = 1,
                                                                 .pAttachments = &*output.view,
                                                                 .width = width,
                                                                 .height = height,
                                                                 .layers = 1});
    // One set per call, holding one sampled image and the immutable sampler.
    const vk::DescriptorPoolSize pool_sizes[] = {{vk::DescriptorType::eSampledImage, 1},
                                                 {vk::DescriptorType::eSampler, 1}};
    vk::UniqueDescriptorPool pool = device.createDescriptorPoolUnique(
        vk::DescriptorPoolCreateInfo{.maxSets = 1, .poolSizeCount = 2, .pPoolSizes = pool_sizes});
    const vk::DescriptorSet set = device.allocateDescriptorSets(vk::DescriptorSetAllocateInfo{
        .descriptorPool = *pool, .descriptorSetCount = 1, .pSetLayouts = &objects->set_layout})[0];
    // Declares the shader-read layout that the input texture must be in when the quad samples it.
    const vk::DescriptorImageInfo image_info{
        .imageView = *input.view, .imageLayout = vk::ImageLayout::eShaderReadOnlyOptimal};
    device.updateDescriptorSets(
        vk::WriteDescriptorSet{.dstSet = set,
                               .dstBinding = 1,
                               .descriptorCount = 1,
                               .descriptorType = vk::DescriptorType::eSampledImage,
                               .pImageInfo = &image_info},
        nullptr);

    // A transient pool for the single command buffer recorded once below.
    vk::UniqueCommandPool command_pool = device.createCommandPoolUnique(vk::CommandPoolCreateInfo{
        .flags = vk::CommandPoolCreateFlagBits::eTransient, .queueFamilyIndex = gpu.queue_family});
    const vk::CommandBuffer cmd = device.allocateCommandBuffers(
        vk::CommandBufferAllocateInfo{.commandPool = *command_pool,
                                      .level = vk::CommandBufferLevel::ePrimary,
                                      .commandBufferCount = 1})[0];

    using PS = vk::PipelineStageFlagBits;
    using A = vk::AccessFlagBits;
    using L = vk::ImageLayout;
    cmd.begin(vk::CommandBufferBeginInfo{.flags = vk::CommandBufferUsageFlagBits::eOneTimeSubmit});
    gpu::gpu_record_texture_upload(cmd, *upload.buffer, *input.image, in_aspect, width, height);

    // Cleared to opaque black, then fully overwritten by the quad, since the viewport and scissor
    // cover the whole area.
    const vk::ClearValue clear{.color = vk::ClearColorValue{std::array{0.0f, 0.0f, 0.0f, 1.0f}}};
    const vk::Rect2D area{{0, 0}, {width, height}};
    cmd.beginRenderPass(vk::RenderPassBeginInfo{.renderPass = pipeline.render_pass,
                                                .framebuffer = *framebuffer,
                                                .renderArea = area,
                                                .clearValueCount = 1,
                                                .pClearValues = &clear},
                        vk::SubpassContents::eInline);
    cmd.bindPipeline(vk::PipelineBindPoint::eGraphics, pipeline.pipeline);
    cmd.bindDescriptorSets(vk::PipelineBindPoint::eGraphics, objects->pipeline_layout, 0, set,
                           nullptr);
    // The shader uses these flags to remap between unorm 0..1 and snorm -1..1 when the two classes
    // differ.
    const Options options{
        .input_unorm = in.info.norm == TextureNorm::Unorm ? 1u : 0u,
        .input_snorm = in.info.norm == TextureNorm::Snorm ? 1u : 0u,
        .output_unorm = out.info.norm == TextureNorm::Unorm ? 1u : 0u,
        .output_snorm = out.info.norm == TextureNorm::Snorm ? 1u : 0u,
    };
    cmd.pushConstants(objects->pipeline_layout, vk::ShaderStageFlagBits::eFragment, 0,
                      sizeof(Options), &options);
    // Negative height: clip-space y points up, so row 0 of the source is row 0 of the target.
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    // With y = 4 and height = -4, clip y = +1 maps to framebuffer row 0 and clip y = -1 to row 4.
    cmd.setViewport(
        0, vk::Viewport{
               .x = 0.0f, .y = h, .width = w, .height = -h, .minDepth = 0.0f, .maxDepth = 1.0f});
    cmd.setScissor(0, area);
    // Six vertices and no vertex buffer: the vertex shader forms the quad's two triangles from the
    // vertex index.
    cmd.draw(6, 1, 0, 0);
    cmd.endRenderPass();

    // Zero row length and image height mean tightly packed rows, matching the result_size computed
    // for the target.
    cmd.copyImageToBuffer(*output.image, L::eTransferSrcOptimal, *readback.buffer,
                          vk::BufferImageCopy{.bufferOffset = 0,
                                              .bufferRowLength = 0,
                                              .bufferImageHeight = 0,
                                              .imageSubresource = {out_aspect, 0, 0, 1},
                                              .imageOffset = {0, 0, 0},
                                              .imageExtent = {width, height, 1}});
    // Makes the copy's writes available to host reads once the fence signals.
    cmd.pipelineBarrier(PS::eTransfer, PS::eHost, {}, nullptr,
                        vk::BufferMemoryBarrier{.srcAccessMask = A::eTransferWrite,
                                                .dstAccessMask = A::eHostRead,
                                                .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                                                .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                                                .buffer = *readback.buffer,
                                                .offset = 0,
                                                .size = VK_WHOLE_SIZE},
                        nullptr);
    cmd.end();

    vk::UniqueFence fence = device.createFenceUnique({});
    // A lost device or a failed wait leaves the read-back unknown: an error, never the bytes.
    if (!gpu::gpu_submit_and_wait(gpu, cmd, *fence)) return err(image_error::NotEnoughData{});
    // Invalidates the host-cached mapping so the CPU reads what the device wrote and not stale
    // cache lines.
    MIRREL_TRY(lift(gpu::gpu_invalidate(gpu, readback), request));

    std::vector<std::uint8_t> result;
    // Set before resize, so a bad_alloc from the resize is reported with result_size.
    request.bytes = result_size;
    result.resize(result_size);
    std::memcpy(result.data(), readback.mapped, result_size);
    return result;
}

}  // namespace

// Reports a missing GPU as an Io error of kind Unsupported that carries the instance's reason.
Result<const gpu::GpuInstance*, ImageError> gpu_converter_instance() {
    auto instance = gpu::gpu_instance_get();
    if (!instance)
        return err(image_error::Io{
            IoError{IoErrorKind::Unsupported, "no usable GPU: " + instance.error().reason, 0}});
    return *instance;
}

// Converts Vulkan and allocation exceptions thrown anywhere in convert into errors. OutOfMemory
// carries request.bytes, which is 0 when, for example, the framebuffer creation runs out of memory
// before any lift failed.
Result<std::vector<std::uint8_t>, ImageError> gpu_convert_frame(
    const gpu::GpuInstance& instance, ImageFormat source, ImageFormat target, std::uint32_t width,
    std::uint32_t height, std::span<const std::uint8_t> frame) {
    Request request;
    try {
        return convert(instance, source, target, width, height, frame, request);
    } catch (const vk::OutOfDeviceMemoryError&) {
        return err(image_error::OutOfMemory{request.bytes});
    } catch (const vk::OutOfHostMemoryError&) {
        return err(image_error::OutOfMemory{request.bytes});
    } catch (const vk::DeviceLostError&) {
        return err(image_error::NotEnoughData{});
    } catch (const vk::SystemError& e) {
        return err(io_error(fmt::format("GPU conversion failed: {}", e.what())));
    } catch (const std::bad_alloc&) {
        return err(image_error::OutOfMemory{request.bytes});
    }
}

}  // namespace mirrel::texture
