/*
 * Keeps every vertex in one flat data array, each vertex taking vertex_buffer_stride(buffer)
 * elements. That width depends on the layer and influence counts set at creation, and adding a
 * vertex grows the array by one stride.
 */
#include "mirrel/model/vertex_buffer.hpp"

namespace mirrel::model {

VertexBuffer vertex_buffer_with_capacity(std::size_t vertex_count, std::uint32_t colour_layers,
                                         std::uint32_t uv_layers,
                                         std::uint32_t maximum_influence) {
    VertexBuffer buffer;
    buffer.colour_layers = colour_layers;
    buffer.uv_layers = uv_layers;
    buffer.maximum_influence = maximum_influence;
    buffer.data.reserve(vertex_count * vertex_buffer_stride(buffer));
    return buffer;
}

std::size_t vertex_buffer_create_vertex(VertexBuffer& buffer) {
    const std::size_t stride = vertex_buffer_stride(buffer);
    buffer.data.resize(buffer.data.size() + stride);
    // Example: with a stride of 12 and a size of 36 after the resize, the new vertex's index is 2.
    return buffer.data.size() / stride - 1;
}

std::size_t vertex_buffer_len(const VertexBuffer& buffer) {
    return buffer.data.size() / vertex_buffer_stride(buffer);
}

}  // namespace mirrel::model
