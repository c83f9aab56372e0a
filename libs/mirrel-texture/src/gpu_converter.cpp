#include "mirrel/texture/gpu_converter.hpp"

#include "mirrel/gpu/gpu_instance.hpp"

#include <fmt/format.h>

#include <array>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

namespace mirrel::texture {
namespace {

enum class Norm : std::uint8_t { None, Unorm, Snorm };
// How a shader may read the format: as float, only as integer, or (depth) through the depth
// aspect as float.
enum class Kind : std::uint8_t { Float, Integer, Depth, DepthStencil };

struct FormatInfo {
    vk::Format vk;
    std::uint32_t copy_size;  // bytes of one block (texel); 0 when it cannot be copied whole
    std::uint32_t block;      // block side: 1, or 4 for the compressed formats
    Norm norm;
    Kind kind;
};

FormatInfo format_info(TextureFormat f) {
    using F = vk::Format;
    using T = TextureFormat;
    constexpr Norm U = Norm::Unorm, S = Norm::Snorm, N = Norm::None;
    constexpr Kind Fl = Kind::Float, In = Kind::Integer, De = Kind::Depth, DS = Kind::DepthStencil;
    switch (f) {
        case T::R8Unorm: return {F::eR8Unorm, 1, 1, U, Fl};
        case T::R8Snorm: return {F::eR8Snorm, 1, 1, S, Fl};
        case T::R8Uint: return {F::eR8Uint, 1, 1, N, In};
        case T::R8Sint: return {F::eR8Sint, 1, 1, N, In};
        case T::R16Uint: return {F::eR16Uint, 2, 1, N, In};
        case T::R16Sint: return {F::eR16Sint, 2, 1, N, In};
        case T::R16Unorm: return {F::eR16Unorm, 2, 1, U, Fl};
        case T::R16Snorm: return {F::eR16Snorm, 2, 1, S, Fl};
        case T::R16Float: return {F::eR16Sfloat, 2, 1, N, Fl};
        case T::Rg8Unorm: return {F::eR8G8Unorm, 2, 1, U, Fl};
        case T::Rg8Snorm: return {F::eR8G8Snorm, 2, 1, S, Fl};
        case T::Rg8Uint: return {F::eR8G8Uint, 2, 1, N, In};
        case T::Rg8Sint: return {F::eR8G8Sint, 2, 1, N, In};
        case T::R32Uint: return {F::eR32Uint, 4, 1, N, In};
        case T::R32Sint: return {F::eR32Sint, 4, 1, N, In};
        case T::R32Float: return {F::eR32Sfloat, 4, 1, N, Fl};
        case T::Rg16Uint: return {F::eR16G16Uint, 4, 1, N, In};
        case T::Rg16Sint: return {F::eR16G16Sint, 4, 1, N, In};
        case T::Rg16Unorm: return {F::eR16G16Unorm, 4, 1, U, Fl};
        case T::Rg16Snorm: return {F::eR16G16Snorm, 4, 1, S, Fl};
        case T::Rg16Float: return {F::eR16G16Sfloat, 4, 1, N, Fl};
        case T::Rgba8Unorm: return {F::eR8G8B8A8Unorm, 4, 1, U, Fl};
        case T::Rgba8UnormSrgb: return {F::eR8G8B8A8Srgb, 4, 1, U, Fl};
        case T::Rgba8Snorm: return {F::eR8G8B8A8Snorm, 4, 1, S, Fl};
        case T::Rgba8Uint: return {F::eR8G8B8A8Uint, 4, 1, N, In};
        case T::Rgba8Sint: return {F::eR8G8B8A8Sint, 4, 1, N, In};
        case T::Bgra8Unorm: return {F::eB8G8R8A8Unorm, 4, 1, U, Fl};
        case T::Bgra8UnormSrgb: return {F::eB8G8R8A8Srgb, 4, 1, U, Fl};
        // The packed formats list their channels from the high bits down: red is in the low
        // bits, as in the DXGI formats they stand for.
        case T::Rgb9e5Ufloat: return {F::eE5B9G9R9UfloatPack32, 4, 1, N, Fl};
        case T::Rgb10a2Uint: return {F::eA2B10G10R10UintPack32, 4, 1, N, In};
        case T::Rgb10a2Unorm: return {F::eA2B10G10R10UnormPack32, 4, 1, U, Fl};
        case T::Rg11b10Ufloat: return {F::eB10G11R11UfloatPack32, 4, 1, N, Fl};
        case T::R64Uint: return {F::eR64Uint, 8, 1, N, In};
        case T::Rg32Uint: return {F::eR32G32Uint, 8, 1, N, In};
        case T::Rg32Sint: return {F::eR32G32Sint, 8, 1, N, In};
        case T::Rg32Float: return {F::eR32G32Sfloat, 8, 1, N, Fl};
        case T::Rgba16Uint: return {F::eR16G16B16A16Uint, 8, 1, N, In};
        case T::Rgba16Sint: return {F::eR16G16B16A16Sint, 8, 1, N, In};
        case T::Rgba16Unorm: return {F::eR16G16B16A16Unorm, 8, 1, U, Fl};
        case T::Rgba16Snorm: return {F::eR16G16B16A16Snorm, 8, 1, S, Fl};
        case T::Rgba16Float: return {F::eR16G16B16A16Sfloat, 8, 1, N, Fl};
        case T::Rgba32Uint: return {F::eR32G32B32A32Uint, 16, 1, N, In};
        case T::Rgba32Sint: return {F::eR32G32B32A32Sint, 16, 1, N, In};
        case T::Rgba32Float: return {F::eR32G32B32A32Sfloat, 16, 1, N, Fl};
        case T::Stencil8: return {F::eS8Uint, 1, 1, N, In};
        case T::Depth16Unorm: return {F::eD16Unorm, 2, 1, U, De};
        case T::Depth24Plus: return {F::eX8D24UnormPack32, 0, 1, N, De};
        case T::Depth24PlusStencil8: return {F::eD24UnormS8Uint, 0, 1, N, DS};
        case T::Depth32Float: return {F::eD32Sfloat, 4, 1, N, De};
        case T::Depth32FloatStencil8: return {F::eD32SfloatS8Uint, 0, 1, N, DS};
        case T::Bc1RgbaUnorm: return {F::eBc1RgbaUnormBlock, 8, 4, U, Fl};
        case T::Bc1RgbaUnormSrgb: return {F::eBc1RgbaSrgbBlock, 8, 4, U, Fl};
        case T::Bc2RgbaUnorm: return {F::eBc2UnormBlock, 16, 4, U, Fl};
        case T::Bc2RgbaUnormSrgb: return {F::eBc2SrgbBlock, 16, 4, U, Fl};
        case T::Bc3RgbaUnorm: return {F::eBc3UnormBlock, 16, 4, U, Fl};
        case T::Bc3RgbaUnormSrgb: return {F::eBc3SrgbBlock, 16, 4, U, Fl};
        case T::Bc4RUnorm: return {F::eBc4UnormBlock, 8, 4, U, Fl};
        case T::Bc4RSnorm: return {F::eBc4SnormBlock, 8, 4, S, Fl};
        case T::Bc5RgUnorm: return {F::eBc5UnormBlock, 16, 4, U, Fl};
        case T::Bc5RgSnorm: return {F::eBc5SnormBlock, 16, 4, S, Fl};
        // The unsigned BC6H format counts as unsigned-normalised for the range remap.
        case T::Bc6hRgbUfloat: return {F::eBc6HUfloatBlock, 16, 4, U, Fl};
        case T::Bc6hRgbFloat: return {F::eBc6HSfloatBlock, 16, 4, N, Fl};
        case T::Bc7RgbaUnorm: return {F::eBc7UnormBlock, 16, 4, U, Fl};
        case T::Bc7RgbaUnormSrgb: return {F::eBc7SrgbBlock, 16, 4, U, Fl};
        case T::Etc2Rgb8Unorm: return {F::eEtc2R8G8B8UnormBlock, 8, 4, U, Fl};
        case T::Etc2Rgb8UnormSrgb: return {F::eEtc2R8G8B8SrgbBlock, 8, 4, U, Fl};
        case T::Etc2Rgb8a1Unorm: return {F::eEtc2R8G8B8A1UnormBlock, 8, 4, U, Fl};
        case T::Etc2Rgb8a1UnormSrgb: return {F::eEtc2R8G8B8A1SrgbBlock, 8, 4, U, Fl};
        case T::Etc2Rgba8Unorm: return {F::eEtc2R8G8B8A8UnormBlock, 16, 4, U, Fl};
        case T::Etc2Rgba8UnormSrgb: return {F::eEtc2R8G8B8A8SrgbBlock, 16, 4, U, Fl};
        case T::EacR11Unorm: return {F::eEacR11UnormBlock, 8, 4, U, Fl};
        case T::EacR11Snorm: return {F::eEacR11SnormBlock, 8, 4, S, Fl};
        case T::EacRg11Unorm: return {F::eEacR11G11UnormBlock, 16, 4, U, Fl};
        case T::EacRg11Snorm: return {F::eEacR11G11SnormBlock, 16, 4, S, Fl};
    }
    return {F::eUndefined, 0, 1, N, In};
}

std::uint64_t surface_bytes(const FormatInfo& info, std::uint32_t width, std::uint32_t height) {
    const std::uint64_t columns = (std::uint64_t{width} + info.block - 1) / info.block;
    const std::uint64_t rows = (std::uint64_t{height} + info.block - 1) / info.block;
    return columns * info.copy_size * rows;
}

// The options block as the fragment shader reads it: four flags, then constants it ignores.
struct Options {
    std::uint32_t input_unorm;
    std::uint32_t input_snorm;
    std::uint32_t output_unorm;
    std::uint32_t output_snorm;
    std::uint32_t invert_y = 0;
    float scale = 1.0f;
    float bias = 0.0f;
};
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
    std::map<vk::Format, Target> targets;
};

std::mutex converter_mutex;
ConverterObjects* converter_objects = nullptr;  // never released, as the device is not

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

vk::Pipeline make_pipeline(const gpu::GpuInstance& gpu, vk::PipelineLayout layout,
                           vk::RenderPass render_pass) {
    const std::array stages{
        vk::PipelineShaderStageCreateInfo{.stage = vk::ShaderStageFlagBits::eVertex,
                                          .module = gpu.converter_shader.vs_main,
                                          .pName = gpu::kShaderEntryPoint},
        vk::PipelineShaderStageCreateInfo{.stage = vk::ShaderStageFlagBits::eFragment,
                                          .module = gpu.converter_shader.fs_main,
                                          .pName = gpu::kShaderEntryPoint},
    };
    const vk::PipelineVertexInputStateCreateInfo vertex_input{};
    const vk::PipelineInputAssemblyStateCreateInfo input_assembly{
        .topology = vk::PrimitiveTopology::eTriangleList};
    const vk::PipelineViewportStateCreateInfo viewport{.viewportCount = 1, .scissorCount = 1};
    // With the negative-height viewport clip space has y up, so the quad's triangles are
    // clockwise on screen and survive back-face culling.
    const vk::PipelineRasterizationStateCreateInfo rasterization{
        .polygonMode = vk::PolygonMode::eFill,
        .cullMode = vk::CullModeFlagBits::eBack,
        .frontFace = vk::FrontFace::eClockwise,
        .lineWidth = 1.0f};
    const vk::PipelineMultisampleStateCreateInfo multisample{.rasterizationSamples =
                                                                 vk::SampleCountFlagBits::e1};
    // Writing without blending is the replace blend, and needs no blend support of the format.
    const vk::PipelineColorBlendAttachmentState blend{
        .blendEnable = VK_FALSE,
        .colorWriteMask = vk::ColorComponentFlagBits::eR | vk::ColorComponentFlagBits::eG |
                          vk::ColorComponentFlagBits::eB | vk::ColorComponentFlagBits::eA};
    const vk::PipelineColorBlendStateCreateInfo colour_blend{.attachmentCount = 1,
                                                             .pAttachments = &blend};
    const std::array dynamic_states{vk::DynamicState::eViewport, vk::DynamicState::eScissor};
    const vk::PipelineDynamicStateCreateInfo dynamic{
        .dynamicStateCount = static_cast<std::uint32_t>(dynamic_states.size()),
        .pDynamicStates = dynamic_states.data()};
    const vk::GraphicsPipelineCreateInfo info{
        .stageCount = static_cast<std::uint32_t>(stages.size()),
        .pStages = stages.data(),
        .pVertexInputState = &vertex_input,
        .pInputAssemblyState = &input_assembly,
        .pViewportState = &viewport,
        .pRasterizationState = &rasterization,
        .pMultisampleState = &multisample,
        .pColorBlendState = &colour_blend,
        .pDynamicState = &dynamic,
        .layout = layout,
        .renderPass = render_pass,
        .subpass = 0};
    return gpu.device.createGraphicsPipeline(nullptr, info).value;
}

// The shared objects and the target format's pipeline, built on first use.
std::pair<const ConverterObjects*, ConverterObjects::Target> converter_for(
    const gpu::GpuInstance& gpu, vk::Format target) {
    std::lock_guard lock(converter_mutex);
    if (converter_objects == nullptr) {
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
        try {
            made.pipeline =
                make_pipeline(gpu, converter_objects->pipeline_layout, made.render_pass);
        } catch (...) {
            gpu.device.destroyRenderPass(made.render_pass);
            throw;
        }
        found = converter_objects->targets.emplace(target, made).first;
    }
    return {converter_objects, found->second};
}

ImageError io_error(std::string message) {
    return image_error::Io{IoError{IoErrorKind::Other, std::move(message), 0}};
}

// A buffer or image with its own memory, released together.
struct Allocation {
    vk::UniqueDeviceMemory memory;
    vk::MemoryPropertyFlags properties;
};

// What the conversion asks of the device, for the error when the device refuses it.
struct Request {
    std::uint64_t bytes = 0;
};

Result<Allocation, ImageError> allocate(const gpu::GpuInstance& gpu,
                                        const vk::MemoryRequirements& needs,
                                        vk::MemoryPropertyFlags required,
                                        vk::MemoryPropertyFlags preferred, Request& request) {
    auto type = gpu_find_memory_type(gpu, needs.memoryTypeBits, required, preferred);
    if (!type) return err(io_error("the GPU has no memory type for the conversion"));
    const auto heap = gpu.memory.memoryTypes[*type].heapIndex;
    request.bytes = needs.size;
    if (needs.size > gpu.memory.memoryHeaps[heap].size || needs.size > gpu.max_buffer_size)
        return err(image_error::OutOfMemory{needs.size});
    Allocation a;
    a.memory = gpu.device.allocateMemoryUnique(
        vk::MemoryAllocateInfo{.allocationSize = needs.size, .memoryTypeIndex = *type});
    a.properties = gpu.memory.memoryTypes[*type].propertyFlags;
    return a;
}

struct Buffer {
    Allocation allocation;
    vk::UniqueBuffer buffer;  // destroyed before its memory is freed
    void* mapped = nullptr;
    bool coherent = true;
};

Result<Buffer, ImageError> make_buffer(const gpu::GpuInstance& gpu, vk::DeviceSize size,
                                       vk::BufferUsageFlags usage,
                                       vk::MemoryPropertyFlags preferred, Request& request) {
    request.bytes = size;
    vk::UniqueBuffer buffer =
        gpu.device.createBufferUnique(vk::BufferCreateInfo{.size = size, .usage = usage});
    const auto needs = gpu.device.getBufferMemoryRequirements(*buffer);
    const auto host = vk::MemoryPropertyFlagBits::eHostVisible;
    MIRREL_TRY_ASSIGN(Allocation allocation, allocate(gpu, needs, host, preferred, request));
    gpu.device.bindBufferMemory(*buffer, *allocation.memory, 0);
    Buffer b;
    b.mapped = gpu.device.mapMemory(*allocation.memory, 0, VK_WHOLE_SIZE);
    b.coherent =
        static_cast<bool>(allocation.properties & vk::MemoryPropertyFlagBits::eHostCoherent);
    b.allocation = std::move(allocation);
    b.buffer = std::move(buffer);
    return b;
}

struct Texture {
    Allocation allocation;
    vk::UniqueImage image;
    vk::UniqueImageView view;
};

Result<Texture, ImageError> make_texture(const gpu::GpuInstance& gpu, vk::Format format,
                                         vk::ImageAspectFlags aspect, std::uint32_t width,
                                         std::uint32_t height, vk::ImageUsageFlags usage,
                                         Request& request) {
    Texture t;
    t.image = gpu.device.createImageUnique(
        vk::ImageCreateInfo{.imageType = vk::ImageType::e2D,
                            .format = format,
                            .extent = {width, height, 1},
                            .mipLevels = 1,
                            .arrayLayers = 1,
                            .samples = vk::SampleCountFlagBits::e1,
                            .tiling = vk::ImageTiling::eOptimal,
                            .usage = usage,
                            .sharingMode = vk::SharingMode::eExclusive,
                            .initialLayout = vk::ImageLayout::eUndefined});
    const auto needs = gpu.device.getImageMemoryRequirements(*t.image);
    MIRREL_TRY_ASSIGN(t.allocation,
                      allocate(gpu, needs, {}, vk::MemoryPropertyFlagBits::eDeviceLocal, request));
    gpu.device.bindImageMemory(*t.image, *t.allocation.memory, 0);
    t.view = gpu.device.createImageViewUnique(
        vk::ImageViewCreateInfo{.image = *t.image,
                                .viewType = vk::ImageViewType::e2D,
                                .format = format,
                                .subresourceRange = {aspect, 0, 1, 0, 1}});
    return t;
}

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

bool has_features(vk::FormatFeatureFlags have, vk::FormatFeatureFlags need) {
    return (have & need) == need;
}

Result<std::vector<std::uint8_t>, ImageError> convert(const gpu::GpuInstance& gpu,
                                                      ImageFormat source, ImageFormat target,
                                                      std::uint32_t width, std::uint32_t height,
                                                      std::span<const std::uint8_t> frame,
                                                      Request& request) {
    if (width == 0 || height == 0) return err(image_error::InvalidDimensions{width, height});
    MIRREL_TRY_ASSIGN(const TextureFormat source_format, image_format_to_texture_format(source));
    MIRREL_TRY_ASSIGN(const TextureFormat target_format, image_format_to_texture_format(target));
    const FormatInfo in = format_info(source_format);
    const FormatInfo out = format_info(target_format);

    // Vulkan does not refuse what it cannot do; everything it would need is checked here. The
    // source must read as float (integer formats, typeless ones read as integer, and stencil
    // cannot), the target must be a colour format this device renders to.
    const ImageError refused = image_error::UnsupportedFormat{target};
    if (in.kind == Kind::Integer || in.kind == Kind::DepthStencil || in.copy_size == 0 ||
        in.vk == vk::Format::eUndefined)
        return err(refused);
    if (out.kind != Kind::Float || out.block != 1 || out.copy_size == 0 ||
        out.vk == vk::Format::eUndefined)
        return err(refused);
    using FF = vk::FormatFeatureFlagBits;
    const auto in_features = gpu.physical_device.getFormatProperties(in.vk).optimalTilingFeatures;
    const auto out_features = gpu.physical_device.getFormatProperties(out.vk).optimalTilingFeatures;
    if (!has_features(in_features, FF::eSampledImage | FF::eTransferDst)) return err(refused);
    if (!has_features(out_features, FF::eColorAttachment | FF::eTransferSrc)) return err(refused);

    const auto& limits = gpu.limits;
    if (width > limits.maxImageDimension2D || height > limits.maxImageDimension2D ||
        width > limits.maxFramebufferWidth || height > limits.maxFramebufferHeight ||
        width > limits.maxViewportDimensions[0] || height > limits.maxViewportDimensions[1])
        return err(image_error::InvalidDimensions{width, height});

    const std::uint64_t upload_size = surface_bytes(in, width, height);
    if (frame.size() < upload_size) return err(image_error::NotEnoughData{});
    const std::uint64_t result_size = surface_bytes(out, width, height);
    for (std::uint64_t size : {upload_size, result_size}) {
        if (size > gpu.max_buffer_size) return err(image_error::OutOfMemory{size});
    }

    const vk::ImageAspectFlags in_aspect =
        in.kind == Kind::Depth ? vk::ImageAspectFlagBits::eDepth : vk::ImageAspectFlagBits::eColor;
    const vk::ImageAspectFlags out_aspect = vk::ImageAspectFlagBits::eColor;
    const auto [objects, pipeline] = converter_for(gpu, out.vk);
    const vk::Device device = gpu.device;

    MIRREL_TRY_ASSIGN(Buffer upload,
                      make_buffer(gpu, upload_size, vk::BufferUsageFlagBits::eTransferSrc,
                                  vk::MemoryPropertyFlagBits::eHostCoherent, request));
    std::memcpy(upload.mapped, frame.data(), upload_size);
    if (!upload.coherent)
        device.flushMappedMemoryRanges(vk::MappedMemoryRange{
            .memory = *upload.allocation.memory, .offset = 0, .size = VK_WHOLE_SIZE});

    using IU = vk::ImageUsageFlagBits;
    MIRREL_TRY_ASSIGN(Texture input, make_texture(gpu, in.vk, in_aspect, width, height,
                                                  IU::eTransferDst | IU::eSampled, request));
    MIRREL_TRY_ASSIGN(Texture output,
                      make_texture(gpu, out.vk, out_aspect, width, height,
                                   IU::eColorAttachment | IU::eTransferSrc, request));
    // Read back through cached memory where the device has it: the CPU reads every byte.
    MIRREL_TRY_ASSIGN(Buffer readback,
                      make_buffer(gpu, result_size, vk::BufferUsageFlagBits::eTransferDst,
                                  vk::MemoryPropertyFlagBits::eHostCached, request));

    vk::UniqueFramebuffer framebuffer =
        device.createFramebufferUnique(vk::FramebufferCreateInfo{.renderPass = pipeline.render_pass,
                                                                 .attachmentCount = 1,
                                                                 .pAttachments = &*output.view,
                                                                 .width = width,
                                                                 .height = height,
                                                                 .layers = 1});
    const vk::DescriptorPoolSize pool_sizes[] = {{vk::DescriptorType::eSampledImage, 1},
                                                 {vk::DescriptorType::eSampler, 1}};
    vk::UniqueDescriptorPool pool = device.createDescriptorPoolUnique(
        vk::DescriptorPoolCreateInfo{.maxSets = 1, .poolSizeCount = 2, .pPoolSizes = pool_sizes});
    const vk::DescriptorSet set = device.allocateDescriptorSets(vk::DescriptorSetAllocateInfo{
        .descriptorPool = *pool, .descriptorSetCount = 1, .pSetLayouts = &objects->set_layout})[0];
    const vk::DescriptorImageInfo image_info{
        .imageView = *input.view, .imageLayout = vk::ImageLayout::eShaderReadOnlyOptimal};
    device.updateDescriptorSets(
        vk::WriteDescriptorSet{.dstSet = set,
                               .dstBinding = 1,
                               .descriptorCount = 1,
                               .descriptorType = vk::DescriptorType::eSampledImage,
                               .pImageInfo = &image_info},
        nullptr);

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
    cmd.pipelineBarrier(PS::eTopOfPipe, PS::eTransfer, {}, nullptr, nullptr,
                        image_barrier(*input.image, in_aspect, {}, A::eTransferWrite, L::eUndefined,
                                      L::eTransferDstOptimal));
    const vk::Extent3D extent{width, height, 1};
    cmd.copyBufferToImage(*upload.buffer, *input.image, L::eTransferDstOptimal,
                          vk::BufferImageCopy{.bufferOffset = 0,
                                              .bufferRowLength = 0,
                                              .bufferImageHeight = 0,
                                              .imageSubresource = {in_aspect, 0, 0, 1},
                                              .imageOffset = {0, 0, 0},
                                              .imageExtent = extent});
    cmd.pipelineBarrier(PS::eTransfer, PS::eFragmentShader, {}, nullptr, nullptr,
                        image_barrier(*input.image, in_aspect, A::eTransferWrite, A::eShaderRead,
                                      L::eTransferDstOptimal, L::eShaderReadOnlyOptimal));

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
    const Options options{
        .input_unorm = in.norm == Norm::Unorm ? 1u : 0u,
        .input_snorm = in.norm == Norm::Snorm ? 1u : 0u,
        .output_unorm = out.norm == Norm::Unorm ? 1u : 0u,
        .output_snorm = out.norm == Norm::Snorm ? 1u : 0u,
    };
    cmd.pushConstants(objects->pipeline_layout, vk::ShaderStageFlagBits::eFragment, 0,
                      sizeof(Options), &options);
    // Negative height: clip-space y points up, so row 0 of the source is row 0 of the target.
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    cmd.setViewport(
        0, vk::Viewport{
               .x = 0.0f, .y = h, .width = w, .height = -h, .minDepth = 0.0f, .maxDepth = 1.0f});
    cmd.setScissor(0, area);
    cmd.draw(6, 1, 0, 0);
    cmd.endRenderPass();

    cmd.copyImageToBuffer(*output.image, L::eTransferSrcOptimal, *readback.buffer,
                          vk::BufferImageCopy{.bufferOffset = 0,
                                              .bufferRowLength = 0,
                                              .bufferImageHeight = 0,
                                              .imageSubresource = {out_aspect, 0, 0, 1},
                                              .imageOffset = {0, 0, 0},
                                              .imageExtent = extent});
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
    const vk::SubmitInfo submit{.commandBufferCount = 1, .pCommandBuffers = &cmd};
    // A lost device or a failed wait leaves the read-back unknown: an error, never the bytes.
    if (gpu::gpu_queue_submit(gpu, submit, *fence) != vk::Result::eSuccess)
        return err(image_error::NotEnoughData{});
    if (device.waitForFences(*fence, VK_TRUE, UINT64_MAX) != vk::Result::eSuccess)
        return err(image_error::NotEnoughData{});
    if (!readback.coherent)
        device.invalidateMappedMemoryRanges(vk::MappedMemoryRange{
            .memory = *readback.allocation.memory, .offset = 0, .size = VK_WHOLE_SIZE});

    std::vector<std::uint8_t> result;
    request.bytes = result_size;
    result.resize(result_size);
    std::memcpy(result.data(), readback.mapped, result_size);
    return result;
}

}  // namespace

Result<const gpu::GpuInstance*, ImageError> gpu_converter_instance() {
    auto instance = gpu::gpu_instance_get();
    if (!instance)
        return err(image_error::Io{
            IoError{IoErrorKind::Unsupported, "no usable GPU: " + instance.error().reason, 0}});
    return *instance;
}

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

std::uint64_t texture_bytes_per_row(TextureFormat format, std::uint32_t width) {
    const FormatInfo info = format_info(format);
    return (std::uint64_t{width} + info.block - 1) / info.block * info.copy_size;
}

TextureBlockDimensions texture_format_block_dimensions(TextureFormat format) {
    const std::uint32_t side = format_info(format).block;
    return {side, side};
}

bool texture_format_is_unorm(TextureFormat format) {
    return format_info(format).norm == Norm::Unorm;
}

bool texture_format_is_snorm(TextureFormat format) {
    return format_info(format).norm == Norm::Snorm;
}

}  // namespace mirrel::texture
