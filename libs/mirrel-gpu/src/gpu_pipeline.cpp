/*
 * Turns a GpuPipelineDesc into a graphics pipeline with one vertex and one fragment stage. The
 * description supplies shaders, vertex layout, topology, polygon mode, culling, sample count,
 * optional depth compare, layout and render pass. Every pipeline made here shares the rest of the
 * fixed state: one colour attachment written without blending, viewport and scissor set at record
 * time, and no depth bias or stencil.
 */
#include "mirrel/gpu/gpu_pipeline.hpp"

#include <array>

namespace mirrel::gpu {

vk::UniquePipeline gpu_make_pipeline(const GpuInstance& gpu, const GpuPipelineDesc& d) {
    const std::array stages{
        vk::PipelineShaderStageCreateInfo{.stage = vk::ShaderStageFlagBits::eVertex,
                                          .module = d.vertex,
                                          .pName = kShaderEntryPoint},
        vk::PipelineShaderStageCreateInfo{.stage = vk::ShaderStageFlagBits::eFragment,
                                          .module = d.fragment,
                                          .pName = kShaderEntryPoint},
    };
    const vk::PipelineVertexInputStateCreateInfo vertex_input{
        .vertexBindingDescriptionCount = static_cast<std::uint32_t>(d.bindings.size()),
        .pVertexBindingDescriptions = d.bindings.data(),
        .vertexAttributeDescriptionCount = static_cast<std::uint32_t>(d.attributes.size()),
        .pVertexAttributeDescriptions = d.attributes.data()};
    const vk::PipelineInputAssemblyStateCreateInfo input_assembly{.topology = d.topology};
    // Counts of one with null arrays: the real viewport and scissor come from the dynamic states
    // below, so a command buffer must set both before drawing with this pipeline.
    const vk::PipelineViewportStateCreateInfo viewport{.viewportCount = 1, .scissorCount = 1};
    // A line polygon_mode relies on fillModeNonSolid, which instance creation enables; lineWidth
    // stays 1 because wider lines need a feature that is not enabled.
    const vk::PipelineRasterizationStateCreateInfo rasterization{.polygonMode = d.polygon_mode,
                                                                 .cullMode = d.cull,
                                                                 .frontFace = d.front_face,
                                                                 .depthBiasEnable = VK_FALSE,
                                                                 .lineWidth = 1.0f};
    const vk::PipelineMultisampleStateCreateInfo multisample{.rasterizationSamples = d.samples};
    const vk::StencilOpState keep{.failOp = vk::StencilOp::eKeep,
                                  .passOp = vk::StencilOp::eKeep,
                                  .depthFailOp = vk::StencilOp::eKeep,
                                  .compareOp = vk::CompareOp::eAlways};
    // Depth testing and writing are both on whenever depth_compare is given; without it,
    // pDepthStencilState below is null and the pipeline has no depth-stencil state.
    const vk::PipelineDepthStencilStateCreateInfo depth{
        .depthTestEnable = VK_TRUE,
        .depthWriteEnable = VK_TRUE,
        .depthCompareOp = d.depth_compare.value_or(vk::CompareOp::eAlways),
        .stencilTestEnable = VK_FALSE,
        .front = keep,
        .back = keep};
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
    // Builds for subpass 0 of render_pass, and the single blend attachment above must match that
    // subpass's one colour attachment.
    const vk::GraphicsPipelineCreateInfo info{
        .stageCount = static_cast<std::uint32_t>(stages.size()),
        .pStages = stages.data(),
        .pVertexInputState = &vertex_input,
        .pInputAssemblyState = &input_assembly,
        .pViewportState = &viewport,
        .pRasterizationState = &rasterization,
        .pMultisampleState = &multisample,
        .pDepthStencilState = d.depth_compare ? &depth : nullptr,
        .pColorBlendState = &colour_blend,
        .pDynamicState = &dynamic,
        .layout = d.layout,
        .renderPass = d.render_pass,
        .subpass = 0};
    // vulkan.hpp throws vk::SystemError for failure codes, so only a returned result reaches here,
    // and its pipeline is moved out of the result-value pair.
    return std::move(gpu.device.createGraphicsPipelineUnique(nullptr, info).value);
}

}  // namespace mirrel::gpu
