#pragma once
// Graphics pipelines as the converter and the preview draw them: the shaders' `main` entry
// points, one colour target written without blending, viewport and scissor set per draw.

#include "mirrel/gpu/gpu_instance.hpp"

#include <vulkan/vulkan.hpp>

#include <optional>
#include <span>

namespace mirrel::gpu {

struct GpuPipelineDesc {
    vk::ShaderModule vertex;
    vk::ShaderModule fragment;
    std::span<const vk::VertexInputBindingDescription> bindings = {};
    std::span<const vk::VertexInputAttributeDescription> attributes = {};
    vk::PrimitiveTopology topology = vk::PrimitiveTopology::eTriangleList;
    vk::CullModeFlags cull = vk::CullModeFlagBits::eNone;
    vk::FrontFace front_face = vk::FrontFace::eCounterClockwise;
    vk::PolygonMode polygon_mode = vk::PolygonMode::eFill;
    vk::SampleCountFlagBits samples = vk::SampleCountFlagBits::e1;
    // Depth test and writes with this comparison, no stencil; none: no depth attachment.
    std::optional<vk::CompareOp> depth_compare = std::nullopt;
    vk::PipelineLayout layout;
    vk::RenderPass render_pass;
};

// Throws vk::SystemError as vulkan.hpp does: pipelines are made inside the callers' guards,
// with the other fixed objects they go with.
vk::UniquePipeline gpu_make_pipeline(const GpuInstance& gpu, const GpuPipelineDesc& desc);

}  // namespace mirrel::gpu
