// The Vulkan backend: 4x multisampled colour and depth targets resolved into an RGBA8 image that
// is copied into a host-visible buffer with a 256-byte row pitch and read back. Pipelines are
// made once per renderer; textures and geometry per scene object. Every submit goes through the
// shared queue lock, and every frame and upload is waited for before the call returns.

#include "mirrel/gpu/gpu_instance.hpp"
#include "mirrel/gpu/gpu_pipeline.hpp"
#include "mirrel/gpu/gpu_resources.hpp"
#include "mirrel/texture/gpu_texture_format.hpp"
#include "mirrel/texture/texture_format.hpp"
#include "viewport_internal.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <optional>

namespace mirrel::viewport::detail {
namespace {

// Renders a viewport's draw lists offscreen with Vulkan and hands the finished pixels back to the
// caller. The constructor builds the fixed objects: render pass, descriptor and pipeline layouts,
// samplers, camera and grid buffers, one command buffer and fence, and the pipelines.
// resize_targets then builds the size-dependent targets. create_texture and create_geometry wrap
// per-object GPU resources in BackendHandles, which render later casts back by type. Texture
// uploads and frames share the one command pool, command buffer and fence; begin_commands resets
// them and submit waits, so each recording finishes before the next begins. If the fixed objects
// failed, both create calls fail and render returns empty frames.
constexpr vk::Format kColourFormat = vk::Format::eR8G8B8A8Unorm;
constexpr vk::Format kDepthFormat = vk::Format::eD32Sfloat;
// Used both for the pipelines and for the colour and depth targets; make_fixed_objects refuses
// devices whose framebuffer sample counts lack it.
constexpr vk::SampleCountFlagBits kSamples = vk::SampleCountFlagBits::e4;
// Each read-back row is rounded up to a multiple of this. For example, a 100-pixel-wide frame has
// 400-byte rows, and make_targets turns that into a 512-byte pitch.
constexpr std::uint32_t kRowAlignment = 256;  // the read-back's row pitch, as the converter's API
// The number of vertices draw() issues from grid_buffer_. It has to agree with what
// build_grid_vertices produces, because the draw does not read the buffer's size.
constexpr std::uint32_t kGridVertexCount = 244;

using PS = vk::PipelineStageFlagBits;
using A = vk::AccessFlagBits;
using L = vk::ImageLayout;

// Made by make_texture; draw() finds it again by static_cast from the BackendObject pointer a mesh
// or image carries. The pool is sized for exactly one set with one sampled image and one sampler.
struct VulkanTexture final : BackendObject {
    gpu::GpuTexture texture;
    vk::UniqueDescriptorPool pool;  // frees the set with it
    vk::DescriptorSet set;
};

// Made by create_geometry. indices is left empty when no index bytes were given; mesh draws bind
// and read it, while bone and image-quad draws use only vertices.
struct VulkanGeometry final : BackendObject {
    gpu::GpuBuffer vertices;
    std::optional<gpu::GpuBuffer> indices;
};

// Whatever stopped a scene object from being made, the scene operation fails as out of memory;
// the message keeps what Vulkan said.
IoError io_error_from(const gpu::GpuError& e) { return {IoErrorKind::OutOfMemory, e.message, 0}; }

// Returned by both create calls when the constructor's make_fixed_objects did not finish. This way
// a device without 4x sampling or the needed formats reports a failure at each creation instead of
// crashing later.
IoError no_fixed_objects() {
    return {IoErrorKind::OutOfMemory, "the preview's pipelines could not be made", 0};
}

// A pipeline of the viewport: one vertex buffer, 4 samples, a depth test.
struct PipelineDesc {
    vk::ShaderModule vertex;
    vk::ShaderModule fragment;
    std::uint32_t stride = 0;
    std::vector<vk::VertexInputAttributeDescription> attributes;
    vk::PrimitiveTopology topology = vk::PrimitiveTopology::eTriangleList;
    vk::CullModeFlags cull = vk::CullModeFlagBits::eNone;
    vk::FrontFace front_face = vk::FrontFace::eCounterClockwise;
    vk::PolygonMode polygon_mode = vk::PolygonMode::eFill;
    vk::CompareOp depth_compare = vk::CompareOp::eLess;
    vk::PipelineLayout layout;
};

// Gives each (format, offset) pair the next shader location, starting at 0, all on binding 0. For
// example, {{vec3, 0}, {vec3, 12}, {vec2, 24}} becomes locations 0, 1 and 2.
std::vector<vk::VertexInputAttributeDescription> attributes(
    std::initializer_list<std::pair<vk::Format, std::uint32_t>> list) {
    std::vector<vk::VertexInputAttributeDescription> out;
    std::uint32_t location = 0;
    for (const auto& [format, offset] : list)
        out.push_back({.location = location++, .binding = 0, .format = format, .offset = offset});
    return out;
}

class VulkanBackend final : public ViewportBackend {
public:
    // Vulkan and allocation failures leave fixed_ok_ false and the object usable, though inert;
    // any other exception propagates out of the constructor.
    explicit VulkanBackend(const gpu::GpuInstance& gpu) : gpu_(gpu), device_(gpu.device) {
        try {
            fixed_ok_ = make_fixed_objects();
        } catch (const vk::SystemError&) {
            fixed_ok_ = false;
        } catch (const std::bad_alloc&) {
            fixed_ok_ = false;
        }
    }

    ~VulkanBackend() override {
        // Nothing is in flight (every submit is waited for); this only guards a failed wait. After
        // a failed submit the fence may never be signalled, so that wait is bounded.
        try {
            constexpr std::uint64_t kOneSecond = 1'000'000'000;
            // After a successful submit the fence is already signalled, so the unbounded wait
            // returns at once. The result is discarded because a destructor has nothing to do with
            // it.
            if (fence_) (void)device_.waitForFences(*fence_, VK_TRUE, last_submit_failed_ ? kOneSecond : UINT64_MAX);
        } catch (const vk::SystemError&) {
        }
    }

    // The first value is the largest 2D image. The next two are the smallest of the framebuffer,
    // image and viewport limits in each axis, since a target has to satisfy all three. The last is
    // the instance's buffer size cap.
    BackendLimits limits() const override {
        const auto& l = gpu_.limits;
        return {
            l.maxImageDimension2D,
            std::min({l.maxFramebufferWidth, l.maxImageDimension2D, l.maxViewportDimensions[0]}),
            std::min({l.maxFramebufferHeight, l.maxImageDimension2D, l.maxViewportDimensions[1]}),
            gpu_.max_buffer_size};
    }

    // A format passes only if it maps to a Vulkan format and supports three things: sampling,
    // being a copy destination (make_texture uploads by copy) and linear filtering (both samplers
    // filter linearly).
    bool can_sample(texture::TextureFormat format) const override {
        const vk::Format vk_format = texture::texture_format_vk(format);
        if (vk_format == vk::Format::eUndefined) return false;
        using FF = vk::FormatFeatureFlagBits;
        return gpu::gpu_format_has_features(
            gpu_, vk_format, FF::eSampledImage | FF::eTransferDst | FF::eSampledImageFilterLinear);
    }

    // If the new targets cannot be made, targets_ stays empty, and render returns empty frames
    // until a later resize succeeds.
    void resize_targets(std::uint32_t width, std::uint32_t height) override {
        targets_.reset();  // the old ones go first: two sets need not fit at once
        try {
            targets_ = make_targets(width, height);
        } catch (const vk::SystemError&) {
            targets_.reset();
        } catch (const std::bad_alloc&) {
            targets_.reset();
        }
    }

    // The uniform is written straight into the mapped buffer and flushed for non-coherent memory.
    // No GPU work can still be reading it, because every frame is waited for, so it only has to be
    // called before the render that should use it.
    void write_camera(const CameraUniform& uniform) override {
        if (!camera_buffer_.mapped) return;
        std::memcpy(camera_buffer_.mapped, &uniform, sizeof(CameraUniform));
        (void)gpu::gpu_flush(gpu_, camera_buffer_);
    }

    Result<BackendHandle, IoError> create_texture(const TextureUpload& upload) override {
        if (!fixed_ok_) return err(no_fixed_objects());
        try {
            return make_texture(upload);
        } catch (const vk::SystemError& e) {
            // The upload size goes along with the Vulkan error so the message can say how much was
            // being allocated.
            return err(io_error_from(gpu::gpu_error_from(e, upload.bytes.size())));
        } catch (const std::bad_alloc&) {
            return err(IoError{IoErrorKind::OutOfMemory, "texture", 0});
        }
    }

    Result<BackendHandle, IoError> create_geometry(std::span<const std::uint8_t> vertices,
                                                   std::span<const std::uint8_t> indices) override {
        if (!fixed_ok_) return err(no_fixed_objects());
        try {
            auto made = std::make_shared<VulkanGeometry>();
            // The bytes are copied into a host-mapped buffer and used in place by draw(); no
            // staging copy is made.
            auto buffer = host_buffer(vertices, vk::BufferUsageFlagBits::eVertexBuffer);
            if (!buffer) return err(io_error_from(buffer.error()));
            made->vertices = std::move(buffer).value();
            // With an empty index span the geometry has no index buffer, which suits bone lines
            // and image quads.
            if (!indices.empty()) {
                auto index_buffer = host_buffer(indices, vk::BufferUsageFlagBits::eIndexBuffer);
                if (!index_buffer) return err(io_error_from(index_buffer.error()));
                made->indices = std::move(index_buffer).value();
            }
            return BackendHandle(std::move(made));
        } catch (const std::bad_alloc&) {
            return err(IoError{IoErrorKind::OutOfMemory, "geometry", 0});
        }
    }

    Frame render(const DrawList& draws) override {
        // Cleared first so that a frame which fails or is skipped reports zero read-back time
        // rather than the previous frame's.
        readback_seconds_ = 0.0;
        // The targets must already match the draw list's size exactly; render never resizes, and
        // on a mismatch it returns an empty Frame.
        if (!fixed_ok_ || !targets_ || targets_->width != draws.width ||
            targets_->height != draws.height)
            return {};
        try {
            return draw(draws);
        } catch (const vk::SystemError&) {
            return {};
        } catch (const std::bad_alloc&) {
            return {};
        }
    }

    double last_readback_seconds() const override { return readback_seconds_; }

private:
    // Everything that depends on the frame size, rebuilt as a whole by make_targets. pitch is the
    // read-back row stride in bytes, a multiple of kRowAlignment and never less than width * 4.
    struct Targets {
        gpu::GpuTexture colour;   // 4 samples, drawn into
        gpu::GpuTexture depth;    // 4 samples
        gpu::GpuTexture resolve;  // 1 sample, copied out
        vk::UniqueFramebuffer framebuffer;
        gpu::GpuBuffer readback;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint32_t pitch = 0;
    };

    // Makes a mapped buffer of exactly bytes.size() with eDeviceLocal as the requested memory
    // property. It copies the bytes in and flushes them so non-coherent memory reaches the device,
    // and any GpuError is passed up unchanged.
    Result<gpu::GpuBuffer, gpu::GpuError> host_buffer(std::span<const std::uint8_t> bytes,
                                                      vk::BufferUsageFlags usage) {
        MIRREL_TRY_ASSIGN(gpu::GpuBuffer buffer,
                          gpu::gpu_make_host_buffer(gpu_, bytes.size(), usage,
                                                    vk::MemoryPropertyFlagBits::eDeviceLocal));
        std::memcpy(buffer.mapped, bytes.data(), bytes.size());
        MIRREL_TRY(gpu::gpu_flush(gpu_, buffer));
        return buffer;
    }

    // Order matters here. The render pass and layouts come first because make_pipeline and the
    // pipeline layouts use them, and the camera buffer is made before the descriptor write that
    // points at it. A false or thrown return can leave some objects built; fixed_ok_ then keeps
    // every later call from using them.
    bool make_fixed_objects() {
        using FF = vk::FormatFeatureFlagBits;
        const auto& l = gpu_.limits;
        // The checks cover 4x sampling for colour and depth attachments, depth-attachment support
        // for D32, and colour-attachment plus copy-source support for RGBA8. The last is needed
        // because the resolved image is copied into the read-back buffer.
        if (!(l.framebufferColorSampleCounts & kSamples) ||
            !(l.framebufferDepthSampleCounts & kSamples) ||
            !gpu::gpu_format_has_features(gpu_, kDepthFormat, FF::eDepthStencilAttachment) ||
            !gpu::gpu_format_has_features(gpu_, kColourFormat,
                                          FF::eColorAttachment | FF::eTransferSrc))
            return false;

        render_pass_ = make_render_pass();
        const vk::DescriptorSetLayoutBinding camera_binding{
            .binding = 0,
            .descriptorType = vk::DescriptorType::eUniformBuffer,
            .descriptorCount = 1,
            .stageFlags = vk::ShaderStageFlagBits::eVertex | vk::ShaderStageFlagBits::eFragment};
        // Set 0 of both pipeline layouts: one uniform buffer read by vertex and fragment stages.
        camera_layout_ = device_.createDescriptorSetLayoutUnique(
            vk::DescriptorSetLayoutCreateInfo{.bindingCount = 1, .pBindings = &camera_binding});
        // Set 1 of the textured layout. The image and the sampler are separate bindings, so one
        // sampler object can serve every texture.
        const std::array texture_bindings{
            vk::DescriptorSetLayoutBinding{.binding = 0,
                                           .descriptorType = vk::DescriptorType::eSampledImage,
                                           .descriptorCount = 1,
                                           .stageFlags = vk::ShaderStageFlagBits::eFragment},
            vk::DescriptorSetLayoutBinding{.binding = 1,
                                           .descriptorType = vk::DescriptorType::eSampler,
                                           .descriptorCount = 1,
                                           .stageFlags = vk::ShaderStageFlagBits::eFragment},
        };
        texture_layout_ = device_.createDescriptorSetLayoutUnique(vk::DescriptorSetLayoutCreateInfo{
            .bindingCount = static_cast<std::uint32_t>(texture_bindings.size()),
            .pBindings = texture_bindings.data()});
        camera_pipeline_layout_ = device_.createPipelineLayoutUnique(
            vk::PipelineLayoutCreateInfo{.setLayoutCount = 1, .pSetLayouts = &*camera_layout_});
        const std::array set_layouts{*camera_layout_, *texture_layout_};
        // Both layouts begin with camera_layout_ as set 0, so they are compatible for set 0. That
        // is why draw() can bind the camera set once and have grid and bone pipelines still see
        // it.
        textured_pipeline_layout_ = device_.createPipelineLayoutUnique(
            vk::PipelineLayoutCreateInfo{.setLayoutCount = 2, .pSetLayouts = set_layouts.data()});

        // Both samplers filter linearly, which is why can_sample asks for linear-filter support.
        // They differ only in how coordinates outside 0..1 are handled.
        const auto sampler = [this](vk::SamplerAddressMode address) {
            return device_.createSamplerUnique(
                vk::SamplerCreateInfo{.magFilter = vk::Filter::eLinear,
                                      .minFilter = vk::Filter::eLinear,
                                      .mipmapMode = vk::SamplerMipmapMode::eNearest,
                                      .addressModeU = address,
                                      .addressModeV = address,
                                      .addressModeW = address,
                                      .maxAnisotropy = 1.0f,
                                      .minLod = 0.0f,
                                      .maxLod = 32.0f});
        };
        repeat_sampler_ = sampler(vk::SamplerAddressMode::eRepeat);
        clamp_sampler_ = sampler(vk::SamplerAddressMode::eClampToEdge);

        // No eDeviceLocal is asked for here, unlike host_buffer. The buffer stays mapped for
        // write_camera.
        auto camera = gpu::gpu_make_host_buffer(gpu_, sizeof(CameraUniform),
                                                vk::BufferUsageFlagBits::eUniformBuffer);
        if (!camera) return false;
        camera_buffer_ = std::move(camera).value();
        const std::vector<float> grid = build_grid_vertices();
        auto grid_buffer = host_buffer(
            {reinterpret_cast<const std::uint8_t*>(grid.data()), grid.size() * sizeof(float)},
            vk::BufferUsageFlagBits::eVertexBuffer);
        if (!grid_buffer) return false;
        grid_buffer_ = std::move(grid_buffer).value();

        // Sized for the single camera set; nothing else is ever allocated from it.
        const vk::DescriptorPoolSize camera_size{vk::DescriptorType::eUniformBuffer, 1};
        camera_pool_ = device_.createDescriptorPoolUnique(vk::DescriptorPoolCreateInfo{
            .maxSets = 1, .poolSizeCount = 1, .pPoolSizes = &camera_size});
        camera_set_ = device_.allocateDescriptorSets(
            vk::DescriptorSetAllocateInfo{.descriptorPool = *camera_pool_,
                                          .descriptorSetCount = 1,
                                          .pSetLayouts = &*camera_layout_})[0];
        const vk::DescriptorBufferInfo camera_info{
            .buffer = *camera_buffer_.buffer, .offset = 0, .range = VK_WHOLE_SIZE};
        device_.updateDescriptorSets(
            vk::WriteDescriptorSet{.dstSet = camera_set_,
                                   .dstBinding = 0,
                                   .descriptorCount = 1,
                                   .descriptorType = vk::DescriptorType::eUniformBuffer,
                                   .pBufferInfo = &camera_info},
            nullptr);

        // Transient, because the pool is reset and the one buffer re-recorded before every upload
        // and every frame (begin_commands).
        command_pool_ = device_.createCommandPoolUnique(
            vk::CommandPoolCreateInfo{.flags = vk::CommandPoolCreateFlagBits::eTransient,
                                      .queueFamilyIndex = gpu_.queue_family});
        command_buffer_ = device_.allocateCommandBuffers(
            vk::CommandBufferAllocateInfo{.commandPool = *command_pool_,
                                          .level = vk::CommandBufferLevel::ePrimary,
                                          .commandBufferCount = 1})[0];
        // Signalled until the first submit resets it: a renderer dropped before it drew a frame
        // (a panel closed at once) must not wait on a fence nothing will signal.
        fence_ = device_.createFenceUnique({.flags = vk::FenceCreateFlagBits::eSignaled});
        // Timestamps are optional and never make this fail. Pipelines come last because they need
        // the render pass and layouts above.
        make_timestamps();
        make_pipelines();
        return true;
    }

    // Two timestamps around the read-back copy, where the queue can take them.
    void make_timestamps() {
        const auto families = gpu_.physical_device.getQueueFamilyProperties();
        // Timestamps are skipped when the queue family index is out of range, the family's
        // timestamps carry no valid bits, or the tick period is not positive. timestamps_ then
        // stays empty, and draw() measures only the CPU side of the read-back.
        if (gpu_.queue_family >= families.size() ||
            families[gpu_.queue_family].timestampValidBits == 0 ||
            gpu_.limits.timestampPeriod <= 0.0f)
            return;
        timestamps_ = device_.createQueryPoolUnique(
            vk::QueryPoolCreateInfo{.queryType = vk::QueryType::eTimestamp, .queryCount = 2});
    }

    // Attachment 0 is the multisampled colour, 1 the multisampled depth and 2 the single-sample
    // resolve target. make_targets builds the framebuffer views in this same order. The resolve
    // attachment ends in transfer-source layout, so the copy in draw() can read it without its own
    // layout transition.
    vk::UniqueRenderPass make_render_pass() {
        using Load = vk::AttachmentLoadOp;
        using Store = vk::AttachmentStoreOp;
        const auto attachment = [](vk::Format format, vk::SampleCountFlagBits samples, Load load,
                                   Store store, vk::ImageLayout final_layout) {
            return vk::AttachmentDescription{.format = format,
                                             .samples = samples,
                                             .loadOp = load,
                                             .storeOp = store,
                                             .stencilLoadOp = Load::eDontCare,
                                             .stencilStoreOp = Store::eDontCare,
                                             .initialLayout = L::eUndefined,
                                             .finalLayout = final_layout};
        };
        // Only the resolved colour outlives the pass.
        const std::array attachments{
            attachment(kColourFormat, kSamples, Load::eClear, Store::eDontCare,
                       L::eColorAttachmentOptimal),
            attachment(kDepthFormat, kSamples, Load::eClear, Store::eDontCare,
                       L::eDepthStencilAttachmentOptimal),
            attachment(kColourFormat, vk::SampleCountFlagBits::e1, Load::eDontCare, Store::eStore,
                       L::eTransferSrcOptimal),
        };
        const vk::AttachmentReference colour{.attachment = 0, .layout = L::eColorAttachmentOptimal};
        const vk::AttachmentReference depth{.attachment = 1,
                                            .layout = L::eDepthStencilAttachmentOptimal};
        // Named while the subpass runs; the render pass moves it to transfer-source layout only at
        // the end.
        const vk::AttachmentReference resolve{.attachment = 2,
                                              .layout = L::eColorAttachmentOptimal};
        const vk::SubpassDescription subpass{.pipelineBindPoint = vk::PipelineBindPoint::eGraphics,
                                             .colorAttachmentCount = 1,
                                             .pColorAttachments = &colour,
                                             .pResolveAttachments = &resolve,
                                             .pDepthStencilAttachment = &depth};
        const auto attachment_stages =
            PS::eColorAttachmentOutput | PS::eEarlyFragmentTests | PS::eLateFragmentTests;
        const std::array dependencies{
            // The last frame's copy has finished reading the resolve image before it is drawn.
            vk::SubpassDependency{
                .srcSubpass = VK_SUBPASS_EXTERNAL,
                .dstSubpass = 0,
                .srcStageMask = attachment_stages | PS::eTransfer,
                .dstStageMask = attachment_stages,
                .srcAccessMask = {},
                .dstAccessMask = A::eColorAttachmentWrite | A::eDepthStencilAttachmentWrite},
            vk::SubpassDependency{.srcSubpass = 0,
                                  .dstSubpass = VK_SUBPASS_EXTERNAL,
                                  .srcStageMask = PS::eColorAttachmentOutput,
                                  .dstStageMask = PS::eTransfer,
                                  .srcAccessMask = A::eColorAttachmentWrite,
                                  .dstAccessMask = A::eTransferRead},
        };
        return device_.createRenderPassUnique(vk::RenderPassCreateInfo{
            .attachmentCount = static_cast<std::uint32_t>(attachments.size()),
            .pAttachments = attachments.data(),
            .subpassCount = 1,
            .pSubpasses = &subpass,
            .dependencyCount = static_cast<std::uint32_t>(dependencies.size()),
            .pDependencies = dependencies.data()});
    }

    // Every pipeline reads a single per-vertex buffer at binding 0, and is made against the one
    // render pass with 4 samples, so it is only valid inside that pass.
    vk::UniquePipeline make_pipeline(const PipelineDesc& d) {
        const vk::VertexInputBindingDescription binding{
            .binding = 0, .stride = d.stride, .inputRate = vk::VertexInputRate::eVertex};
        return gpu::gpu_make_pipeline(gpu_, {.vertex = d.vertex,
                                             .fragment = d.fragment,
                                             .bindings = {&binding, 1},
                                             .attributes = d.attributes,
                                             .topology = d.topology,
                                             .cull = d.cull,
                                             .front_face = d.front_face,
                                             .polygon_mode = d.polygon_mode,
                                             .samples = kSamples,
                                             .depth_compare = d.depth_compare,
                                             .layout = d.layout,
                                             .render_pass = *render_pass_});
    }

    // Every pipeline the scenes draw with, made once: per-mesh pipelines would cost hundreds of
    // compiles for one model on a software device.
    void make_pipelines() {
        // The strides follow the attribute lists: the grid's 24 is two vec3s, a mesh's 32 is 12 +
        // 12 + 8, a bone's 12 is one vec3, and an image's 20 is a vec3 and a vec2.
        const gpu::PreviewShaders& s = gpu_.preview_shader;
        using F = vk::Format;
        using Cull = vk::CullModeFlagBits;
        const auto vec3 = F::eR32G32B32Sfloat;
        const auto vec2 = F::eR32G32Sfloat;
        grid_pipeline_ = make_pipeline({.vertex = s.vs_grid_main,
                                        .fragment = s.fs_grid_main,
                                        .stride = 24,
                                        .attributes = attributes({{vec3, 0}, {vec3, 12}}),
                                        .topology = vk::PrimitiveTopology::eLineList,
                                        .cull = Cull::eBack,
                                        .front_face = vk::FrontFace::eCounterClockwise,
                                        .polygon_mode = vk::PolygonMode::eLine,
                                        .depth_compare = vk::CompareOp::eLess,
                                        .layout = *camera_pipeline_layout_});
        // Four mesh pipelines, indexed [culled][wireframe]. Back-face culling chooses fs_main,
        // while no culling chooses fs_main_nocull; wireframe changes only the polygon mode.
        for (int culled = 0; culled < 2; ++culled) {
            for (int wire = 0; wire < 2; ++wire) {
                mesh_pipelines_[culled][wire] = make_pipeline(
                    {.vertex = s.vs_main,
                     .fragment = culled ? s.fs_main : s.fs_main_nocull,
                     .stride = 32,
                     .attributes = attributes({{vec3, 0}, {vec3, 12}, {vec2, 24}}),
                     .topology = vk::PrimitiveTopology::eTriangleList,
                     .cull =
                         culled ? vk::CullModeFlags(Cull::eBack) : vk::CullModeFlags(Cull::eNone),
                     .front_face = vk::FrontFace::eClockwise,
                     .polygon_mode = wire ? vk::PolygonMode::eLine : vk::PolygonMode::eFill,
                     .depth_compare = vk::CompareOp::eLess,
                     .layout = *textured_pipeline_layout_});
            }
        }
        // eAlways passes every depth test, so bone lines, drawn after the meshes, show through
        // them.
        bone_pipeline_ = make_pipeline({.vertex = s.vs_bone_main,
                                        .fragment = s.fs_bone_main,
                                        .stride = 12,
                                        .attributes = attributes({{vec3, 0}}),
                                        .topology = vk::PrimitiveTopology::eLineList,
                                        .cull = Cull::eBack,
                                        .front_face = vk::FrontFace::eCounterClockwise,
                                        .polygon_mode = vk::PolygonMode::eLine,
                                        .depth_compare = vk::CompareOp::eAlways,
                                        .layout = *camera_pipeline_layout_});
        // Index 1 uses the grayscale fragment shader; everything else matches index 0.
        for (int grayscale = 0; grayscale < 2; ++grayscale) {
            image_pipelines_[grayscale] =
                make_pipeline({.vertex = s.vs_image_main,
                               .fragment = grayscale ? s.fs_image_grayscale : s.fs_image_main,
                               .stride = 20,
                               .attributes = attributes({{vec3, 0}, {vec2, 12}}),
                               .topology = vk::PrimitiveTopology::eTriangleList,
                               .cull = Cull::eNone,
                               .front_face = vk::FrontFace::eCounterClockwise,
                               .polygon_mode = vk::PolygonMode::eFill,
                               .depth_compare = vk::CompareOp::eLess,
                               .layout = *textured_pipeline_layout_});
        }
    }

    // Returns nullopt, freeing nothing that was kept, when the fixed objects are missing or any of
    // the four resources fails to build. Vulkan errors from the framebuffer creation are thrown to
    // resize_targets instead.
    std::optional<Targets> make_targets(std::uint32_t width, std::uint32_t height) {
        using IU = vk::ImageUsageFlagBits;
        if (!fixed_ok_) return std::nullopt;
        Targets t;
        t.width = width;
        t.height = height;
        // Rounds the 4-byte-per-pixel row up to kRowAlignment. Width 100 gives 400 bytes and a
        // 512-byte pitch, while width 64 gives exactly 256, so draw() can copy it in one piece.
        t.pitch = (width * 4 + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
        auto colour =
            gpu::gpu_make_texture(gpu_, {.format = kColourFormat,
                                         .width = width,
                                         .height = height,
                                         .usage = IU::eColorAttachment | IU::eTransientAttachment,
                                         .samples = kSamples});
        auto depth = gpu::gpu_make_texture(gpu_, {.format = kDepthFormat,
                                                  .aspect = vk::ImageAspectFlagBits::eDepth,
                                                  .width = width,
                                                  .height = height,
                                                  .usage = IU::eDepthStencilAttachment,
                                                  .samples = kSamples});
        auto resolve =
            gpu::gpu_make_texture(gpu_, {.format = kColourFormat,
                                         .width = width,
                                         .height = height,
                                         .usage = IU::eColorAttachment | IU::eTransferSrc});
        // Read back through cached memory where the device has it: the CPU reads every byte.
        auto readback = gpu::gpu_make_host_buffer(gpu_, std::uint64_t{t.pitch} * height,
                                                  vk::BufferUsageFlagBits::eTransferDst,
                                                  vk::MemoryPropertyFlagBits::eHostCached);
        if (!colour || !depth || !resolve || !readback) return std::nullopt;
        t.colour = std::move(colour).value();
        t.depth = std::move(depth).value();
        t.resolve = std::move(resolve).value();
        t.readback = std::move(readback).value();
        // Same order as the render pass attachments: colour 0, depth 1, resolve 2.
        const std::array views{*t.colour.view, *t.depth.view, *t.resolve.view};
        t.framebuffer = device_.createFramebufferUnique(
            vk::FramebufferCreateInfo{.renderPass = *render_pass_,
                                      .attachmentCount = static_cast<std::uint32_t>(views.size()),
                                      .pAttachments = views.data(),
                                      .width = width,
                                      .height = height,
                                      .layers = 1});
        return t;
    }

    Result<BackendHandle, IoError> make_texture(const TextureUpload& upload) {
        const texture::TextureFormatInfo info = texture::texture_format_info(upload.format);
        // Depth-kind formats are copied and viewed through the depth aspect, and all other kinds
        // through colour.
        const vk::ImageAspectFlags aspect = info.kind == texture::TextureKind::Depth
                                                ? vk::ImageAspectFlagBits::eDepth
                                                : vk::ImageAspectFlagBits::eColor;
        // The staging buffer lives until this function returns. submit() waits for the copy first,
        // so the buffer is never freed while the GPU is still reading it.
        auto staging = host_buffer(upload.bytes, vk::BufferUsageFlagBits::eTransferSrc);
        if (!staging) return err(io_error_from(staging.error()));
        using IU = vk::ImageUsageFlagBits;
        auto made = std::make_shared<VulkanTexture>();
        auto texture =
            gpu::gpu_make_texture(gpu_, {.format = texture::texture_format_vk(upload.format),
                                         .aspect = aspect,
                                         .width = upload.width,
                                         .height = upload.height,
                                         .usage = IU::eTransferDst | IU::eSampled});
        if (!texture) return err(io_error_from(texture.error()));
        made->texture = std::move(texture).value();

        // The upload uses the shared command buffer and fence, the same ones render uses, and is
        // complete when submit returns.
        const vk::CommandBuffer cmd = begin_commands();
        gpu::gpu_record_texture_upload(cmd, *staging->buffer, *made->texture.image, aspect,
                                       upload.width, upload.height);
        cmd.end();
        // On a failed submit, the texture and staging buffer are released on return and no handle
        // is produced.
        auto done = submit();
        if (!done) return err(io_error_from(done.error()));

        const std::array sizes{vk::DescriptorPoolSize{vk::DescriptorType::eSampledImage, 1},
                               vk::DescriptorPoolSize{vk::DescriptorType::eSampler, 1}};
        made->pool = device_.createDescriptorPoolUnique(
            vk::DescriptorPoolCreateInfo{.maxSets = 1,
                                         .poolSizeCount = static_cast<std::uint32_t>(sizes.size()),
                                         .pPoolSizes = sizes.data()});
        made->set = device_.allocateDescriptorSets(
            vk::DescriptorSetAllocateInfo{.descriptorPool = *made->pool,
                                          .descriptorSetCount = 1,
                                          .pSetLayouts = &*texture_layout_})[0];
        // The layout named here is the one the image must be in whenever it is sampled.
        const vk::DescriptorImageInfo view_info{.imageView = *made->texture.view,
                                                .imageLayout = L::eShaderReadOnlyOptimal};
        const vk::DescriptorImageInfo sampler_info{
            .sampler =
                upload.address == SamplerAddress::Repeat ? *repeat_sampler_ : *clamp_sampler_};
        const std::array writes{
            vk::WriteDescriptorSet{.dstSet = made->set,
                                   .dstBinding = 0,
                                   .descriptorCount = 1,
                                   .descriptorType = vk::DescriptorType::eSampledImage,
                                   .pImageInfo = &view_info},
            vk::WriteDescriptorSet{.dstSet = made->set,
                                   .dstBinding = 1,
                                   .descriptorCount = 1,
                                   .descriptorType = vk::DescriptorType::eSampler,
                                   .pImageInfo = &sampler_info},
        };
        device_.updateDescriptorSets(writes, nullptr);
        return BackendHandle(std::move(made));
    }

    // Resetting the whole pool returns the one command buffer to its initial state, so it needs no
    // per-buffer reset flag. The previous submit was waited for, so nothing still uses it.
    vk::CommandBuffer begin_commands() {
        device_.resetCommandPool(*command_pool_);
        command_buffer_.begin(
            vk::CommandBufferBeginInfo{.flags = vk::CommandBufferUsageFlagBits::eOneTimeSubmit});
        return command_buffer_;
    }

    Status<gpu::GpuError> submit() {
        // The fence is created signalled and each wait leaves it signalled, so it must be reset
        // before every submit. Otherwise the wait would return at once.
        device_.resetFences(*fence_);
        Status<gpu::GpuError> done = gpu::gpu_submit_and_wait(gpu_, command_buffer_, *fence_);
        // Kept for the destructor, which then bounds its wait to one second.
        last_submit_failed_ = !done;
        return done;
    }

    Frame draw(const DrawList& draws) {
        Targets& t = *targets_;
        const vk::CommandBuffer cmd = begin_commands();
        // Both query slots are reset inside the command buffer before they are written again this
        // frame.
        if (timestamps_) cmd.resetQueryPool(*timestamps_, 0, 2);

        // One value per attachment, in attachment order. Only the first two are used, since the
        // resolve attachment's load op is don't-care.
        const std::array clears{
            vk::ClearValue{.color = vk::ClearColorValue{std::array{0.066f, 0.066f, 0.066f, 1.0f}}},
            vk::ClearValue{.depthStencil = vk::ClearDepthStencilValue{1.0f, 0}},
            vk::ClearValue{.color = vk::ClearColorValue{std::array{0.0f, 0.0f, 0.0f, 0.0f}}},
        };
        const vk::Rect2D area{{0, 0}, {t.width, t.height}};
        cmd.beginRenderPass(
            vk::RenderPassBeginInfo{.renderPass = *render_pass_,
                                    .framebuffer = *t.framebuffer,
                                    .renderArea = area,
                                    .clearValueCount = static_cast<std::uint32_t>(clears.size()),
                                    .pClearValues = clears.data()},
            vk::SubpassContents::eInline);
        // Negative height: clip-space y points up, and row 0 of the frame is the top of the view.
        const float w = static_cast<float>(t.width);
        const float h = static_cast<float>(t.height);
        cmd.setViewport(
            0,
            vk::Viewport{
                .x = 0.0f, .y = h, .width = w, .height = -h, .minDepth = 0.0f, .maxDepth = 1.0f});
        cmd.setScissor(0, area);
        // Bound once through the textured layout. Because set 0 is compatible with the camera-only
        // layout, the grid and bone pipelines bound later still see it.
        cmd.bindDescriptorSets(vk::PipelineBindPoint::eGraphics, *textured_pipeline_layout_, 0,
                               camera_set_, nullptr);
        // Assumes the pointer refers to a VulkanTexture made by make_texture; the cast is not
        // checked.
        const auto bind_texture = [&](const BackendObject* texture) {
            const auto& tex = static_cast<const VulkanTexture&>(*texture);
            cmd.bindDescriptorSets(vk::PipelineBindPoint::eGraphics, *textured_pipeline_layout_, 1,
                                   tex.set, nullptr);
        };
        const auto bind_vertices = [&](const BackendObject* geometry) -> const VulkanGeometry& {
            const auto& g = static_cast<const VulkanGeometry&>(*geometry);
            cmd.bindVertexBuffers(0, *g.vertices.buffer, vk::DeviceSize{0});
            return g;
        };

        if (draws.grid) {
            cmd.bindPipeline(vk::PipelineBindPoint::eGraphics, *grid_pipeline_);
            cmd.bindVertexBuffers(0, *grid_buffer_.buffer, vk::DeviceSize{0});
            cmd.draw(kGridVertexCount, 1, 0, 0);
        }
        // The last pipeline bound. Consecutive meshes with the same culled flag skip the rebind;
        // wireframe is fixed for the whole draw list, so only culled can change between meshes.
        vk::Pipeline bound;
        for (const DrawList::Mesh& mesh : draws.meshes) {
            const vk::Pipeline pipeline =
                *mesh_pipelines_[mesh.culled ? 1 : 0][draws.wireframe ? 1 : 0];
            if (pipeline != bound) {
                cmd.bindPipeline(vk::PipelineBindPoint::eGraphics, pipeline);
                bound = pipeline;
            }
            bind_texture(mesh.texture);
            const VulkanGeometry& g = bind_vertices(mesh.geometry);
            // Indices are read as 32-bit values starting at offset 0, and mesh.index_count of them
            // are drawn.
            cmd.bindIndexBuffer(*g.indices->buffer, 0, vk::IndexType::eUint32);
            cmd.drawIndexed(mesh.index_count, 1, 0, 0, 0);
        }
        if (draws.bones != nullptr) {
            cmd.bindPipeline(vk::PipelineBindPoint::eGraphics, *bone_pipeline_);
            bind_vertices(draws.bones);
            cmd.draw(draws.bone_vertex_count, 1, 0, 0);
        }
        if (draws.image) {
            cmd.bindPipeline(vk::PipelineBindPoint::eGraphics,
                             *image_pipelines_[draws.image->grayscale ? 1 : 0]);
            bind_texture(draws.image->texture);
            bind_vertices(draws.image->quad);
            // Six vertices of the image's quad geometry, drawn as two triangles.
            cmd.draw(6, 1, 0, 0);
        }
        cmd.endRenderPass();

        // The two timestamps bracket only the copy: slot 0 before it and slot 1 after it finishes.
        if (timestamps_) cmd.writeTimestamp(PS::eTopOfPipe, *timestamps_, 0);
        cmd.copyImageToBuffer(
            *t.resolve.image, L::eTransferSrcOptimal, *t.readback.buffer,
            vk::BufferImageCopy{.bufferOffset = 0,
                                .bufferRowLength = t.pitch / 4,
                                .bufferImageHeight = 0,
                                .imageSubresource = {vk::ImageAspectFlagBits::eColor, 0, 0, 1},
                                .imageOffset = {0, 0, 0},
                                .imageExtent = {t.width, t.height, 1}});
        if (timestamps_) cmd.writeTimestamp(PS::eBottomOfPipe, *timestamps_, 1);
        // Makes the copy's writes available to host reads. Together with the fence wait in submit,
        // this is what allows the mapped bytes to be read below.
        cmd.pipelineBarrier(PS::eTransfer, PS::eHost, {}, nullptr,
                            vk::BufferMemoryBarrier{.srcAccessMask = A::eTransferWrite,
                                                    .dstAccessMask = A::eHostRead,
                                                    .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                                                    .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                                                    .buffer = *t.readback.buffer,
                                                    .offset = 0,
                                                    .size = VK_WHOLE_SIZE},
                            nullptr);
        cmd.end();
        if (!submit()) return {};

        // CPU read-back time covers the invalidate and the row copies. The GPU copy time from the
        // timestamps is added afterwards.
        const auto start = std::chrono::steady_clock::now();
        if (!gpu::gpu_invalidate(gpu_, t.readback)) return {};
        Frame frame{t.width, t.height, {}};
        const std::size_t row = std::size_t{t.width} * 4;
        frame.pixels.resize(row * t.height);
        const auto* mapped = static_cast<const std::uint8_t*>(t.readback.mapped);
        // When the pitch equals the tight row size (width a multiple of 64), one memcpy suffices.
        // Otherwise each row is copied from its padded offset: at width 100, row y starts at y *
        // 512 in the buffer and at y * 400 in the frame.
        if (t.pitch == row) {
            std::memcpy(frame.pixels.data(), mapped, frame.pixels.size());
        } else {
            for (std::uint32_t y = 0; y < t.height; ++y)
                std::memcpy(frame.pixels.data() + y * row, mapped + std::size_t{y} * t.pitch, row);
        }
        readback_seconds_ =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (timestamps_) {
            std::array<std::uint64_t, 2> ticks{};
            // The submit has already waited, so the results should be available. Any other
            // outcome, or a second tick earlier than the first, leaves only the CPU time.
            const vk::Result got =
                device_.getQueryPoolResults(*timestamps_, 0, 2, sizeof(ticks), ticks.data(),
                                            sizeof(std::uint64_t), vk::QueryResultFlagBits::e64);
            if (got == vk::Result::eSuccess && ticks[1] >= ticks[0])
                readback_seconds_ +=
                    static_cast<double>(ticks[1] - ticks[0]) * gpu_.limits.timestampPeriod * 1e-9;
        }
        return frame;
    }

    // Held by reference: the instance must outlive this backend.
    const gpu::GpuInstance& gpu_;
    vk::Device device_;
    // Set once by the constructor and checked by every public call that needs the fixed objects.
    bool fixed_ok_ = false;
    // Seconds of host read-back plus, when timestamps exist, GPU copy time for the last render.
    double readback_seconds_ = 0.0;

    vk::UniqueRenderPass render_pass_;
    vk::UniqueDescriptorSetLayout camera_layout_;
    vk::UniqueDescriptorSetLayout texture_layout_;
    vk::UniquePipelineLayout camera_pipeline_layout_;
    vk::UniquePipelineLayout textured_pipeline_layout_;
    vk::UniqueSampler repeat_sampler_;
    vk::UniqueSampler clamp_sampler_;
    gpu::GpuBuffer camera_buffer_;
    gpu::GpuBuffer grid_buffer_;
    vk::UniqueDescriptorPool camera_pool_;
    vk::DescriptorSet camera_set_;
    vk::UniqueCommandPool command_pool_;  // the renderer's own; the queue is shared
    vk::CommandBuffer command_buffer_;
    vk::UniqueFence fence_;
    bool last_submit_failed_ = false;
    vk::UniqueQueryPool timestamps_;
    vk::UniquePipeline grid_pipeline_;
    std::array<std::array<vk::UniquePipeline, 2>, 2> mesh_pipelines_;  // [culled][wireframe]
    vk::UniquePipeline bone_pipeline_;
    std::array<vk::UniquePipeline, 2> image_pipelines_;  // [grayscale]
    // Empty until resize_targets succeeds, and again after a failed resize.
    std::optional<Targets> targets_;
};

}  // namespace

// Never returns null. A device that cannot host the viewport still yields a backend, one whose
// create calls fail and whose frames are empty.
std::unique_ptr<ViewportBackend> make_vulkan_backend(const gpu::GpuInstance& gpu) {
    return std::make_unique<VulkanBackend>(gpu);
}

}  // namespace mirrel::viewport::detail
