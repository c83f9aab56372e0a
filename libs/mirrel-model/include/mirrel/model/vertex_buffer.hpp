#pragma once
// Sizing of and access to the interleaved vertices of a VertexBuffer. Readers create a
// vertex, then fill its fields through the setters; writers walk the buffer by stride.

#include "mirrel/model/model.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace mirrel::model {

// The vertex bytes are little-endian and accessed by plain copies.
static_assert(std::endian::native == std::endian::little);

struct Influence {
    std::uint16_t bone = 0;
    float weight = 0.0f;
};

// 24 + 4 × colour layers + 8 × UV layers + 6 × influences; never below 24.
inline std::size_t vertex_buffer_stride(const VertexBuffer& buffer) {
    return 24 + 4 * std::size_t{buffer.colour_layers} + 8 * std::size_t{buffer.uv_layers} +
           6 * std::size_t{buffer.maximum_influence};
}
inline std::size_t vertex_uv_offset(const VertexBuffer& buffer, std::size_t layer) {
    (void)buffer;
    return 24 + 8 * layer;
}
inline std::size_t vertex_influence_offset(const VertexBuffer& buffer, std::size_t slot) {
    return 24 + 8 * std::size_t{buffer.uv_layers} + 6 * slot;
}
inline std::size_t vertex_colour_offset(const VertexBuffer& buffer, std::size_t layer) {
    return 24 + 8 * std::size_t{buffer.uv_layers} + 6 * std::size_t{buffer.maximum_influence} +
           4 * layer;
}

// An empty buffer with the layer counts set and room for `vertex_count` vertices.
VertexBuffer vertex_buffer_with_capacity(std::size_t vertex_count, std::uint32_t colour_layers,
                                         std::uint32_t uv_layers,
                                         std::uint32_t maximum_influence);
// Appends one zero-filled vertex and returns its index.
std::size_t vertex_buffer_create_vertex(VertexBuffer& buffer);
// Whole vertices only: a trailing partial vertex is not counted.
std::size_t vertex_buffer_len(const VertexBuffer& buffer);

// Field access by vertex index; the index (and layer or slot) must be in range.
namespace detail {
template <typename T>
T load(const VertexBuffer& buffer, std::size_t offset) {
    T value;
    std::memcpy(&value, buffer.data.data() + offset, sizeof(T));
    return value;
}
template <typename T>
void store(VertexBuffer& buffer, std::size_t offset, const T& value) {
    std::memcpy(buffer.data.data() + offset, &value, sizeof(T));
}
}  // namespace detail

inline Vec3 vertex_position(const VertexBuffer& b, std::size_t v) {
    const std::size_t at = v * vertex_buffer_stride(b);
    return {detail::load<float>(b, at), detail::load<float>(b, at + 4),
            detail::load<float>(b, at + 8)};
}
inline Vec3 vertex_normal(const VertexBuffer& b, std::size_t v) {
    const std::size_t at = v * vertex_buffer_stride(b) + 12;
    return {detail::load<float>(b, at), detail::load<float>(b, at + 4),
            detail::load<float>(b, at + 8)};
}
inline std::array<float, 2> vertex_uv(const VertexBuffer& b, std::size_t v, std::size_t layer) {
    const std::size_t at = v * vertex_buffer_stride(b) + vertex_uv_offset(b, layer);
    return {detail::load<float>(b, at), detail::load<float>(b, at + 4)};
}
inline Influence vertex_influence(const VertexBuffer& b, std::size_t v, std::size_t slot) {
    const std::size_t at = v * vertex_buffer_stride(b) + vertex_influence_offset(b, slot);
    return {detail::load<std::uint16_t>(b, at), detail::load<float>(b, at + 2)};
}
inline std::array<std::uint8_t, 4> vertex_colour(const VertexBuffer& b, std::size_t v,
                                                 std::size_t layer) {
    const std::size_t at = v * vertex_buffer_stride(b) + vertex_colour_offset(b, layer);
    return detail::load<std::array<std::uint8_t, 4>>(b, at);
}

inline void set_vertex_position(VertexBuffer& b, std::size_t v, const Vec3& p) {
    const std::size_t at = v * vertex_buffer_stride(b);
    detail::store(b, at, p.x);
    detail::store(b, at + 4, p.y);
    detail::store(b, at + 8, p.z);
}
inline void set_vertex_normal(VertexBuffer& b, std::size_t v, const Vec3& n) {
    const std::size_t at = v * vertex_buffer_stride(b) + 12;
    detail::store(b, at, n.x);
    detail::store(b, at + 4, n.y);
    detail::store(b, at + 8, n.z);
}
inline void set_vertex_uv(VertexBuffer& b, std::size_t v, std::size_t layer, float u, float w) {
    const std::size_t at = v * vertex_buffer_stride(b) + vertex_uv_offset(b, layer);
    detail::store(b, at, u);
    detail::store(b, at + 4, w);
}
inline void set_vertex_influence(VertexBuffer& b, std::size_t v, std::size_t slot,
                                 Influence influence) {
    const std::size_t at = v * vertex_buffer_stride(b) + vertex_influence_offset(b, slot);
    detail::store(b, at, influence.bone);
    detail::store(b, at + 2, influence.weight);
}
inline void set_vertex_colour(VertexBuffer& b, std::size_t v, std::size_t layer,
                              std::array<std::uint8_t, 4> rgba) {
    const std::size_t at = v * vertex_buffer_stride(b) + vertex_colour_offset(b, layer);
    detail::store(b, at, rgba);
}

}  // namespace mirrel::model
