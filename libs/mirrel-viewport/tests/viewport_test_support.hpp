/*
 * Test helpers that pair a renderer with its recording backend and turn recorded output back into
 * typed values. `recorder` and `recorded` cast the backend and its handles back to their recording
 * types, and `values_of` and `uniform_of` reinterpret the captured bytes. `mesh_of` and `image_of`
 * build inputs whose every field has a known value to assert against.
 */
#pragma once
// Shared by the renderer's CPU tests: a renderer on the recording backend, and small models and
// images built field by field.

#include "mirrel/model/vertex_buffer.hpp"
#include "mirrel/viewport/viewport_renderer.hpp"

#include <cstring>
#include <initializer_list>
#include <vector>

namespace mirrel::viewport::testing {

inline ViewportRenderer recording_renderer() {
    return create_viewport_renderer(std::make_unique<RecordingBackend>());
}

inline RecordingBackend& recorder(ViewportRenderer& renderer) {
    // The static_cast is only valid for a renderer made by recording_renderer, whose backend is a
    // RecordingBackend.
    return static_cast<RecordingBackend&>(*renderer.backend);
}

template <typename T>
const T& recorded(const BackendHandle& handle) {
    // A reference dynamic_cast throws std::bad_cast when the handle holds another type, so a wrong
    // expectation fails the test instead of reading a foreign object.
    return dynamic_cast<const T&>(*handle);
}

template <typename T>
std::vector<T> values_of(const std::vector<std::uint8_t>& bytes) {
    // Integer division drops a trailing partial element: 10 bytes read as floats give 2 values and
    // the last 2 bytes are ignored.
    std::vector<T> out(bytes.size() / sizeof(T));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
    return out;
}

// A CameraUniform back from its recorded bytes.
inline CameraUniform uniform_of(const std::vector<std::uint8_t>& bytes) {
    CameraUniform u;
    // Copies sizeof(CameraUniform) bytes, so `bytes` must hold at least that many.
    std::memcpy(&u, bytes.data(), sizeof(u));
    return u;
}

struct TestVertex {
    model::Vec3 position;
    model::Vec3 normal;
    float u = 0.0f, v = 0.0f;
};

inline model::Mesh mesh_of(std::initializer_list<TestVertex> vertices, model::FaceBuffer faces,
                           std::uint32_t uv_layers = 1, std::uint32_t colour_layers = 0,
                           std::uint32_t influences = 0) {
    model::Mesh mesh;
    mesh.vertices =
        model::vertex_buffer_with_capacity(vertices.size(), colour_layers, uv_layers, influences);
    for (const TestVertex& t : vertices) {
        const std::size_t i = model::vertex_buffer_create_vertex(mesh.vertices);
        model::set_vertex_position(mesh.vertices, i, t.position);
        model::set_vertex_normal(mesh.vertices, i, t.normal);
        for (std::uint32_t layer = 0; layer < uv_layers; ++layer)
            model::set_vertex_uv(mesh.vertices, i, layer, t.u + layer * 10.0f, t.v + layer * 10.0f);
        for (std::uint32_t c = 0; c < colour_layers; ++c)
            model::set_vertex_colour(mesh.vertices, i, c, {9, 9, 9, 9});
        for (std::uint32_t s = 0; s < influences; ++s)
            model::set_vertex_influence(mesh.vertices, i, s, {7, 0.5f});
    }
    mesh.faces = std::move(faces);
    return mesh;
}

// An image of one frame whose level 0 holds `texel(x, y)` for every pixel, rows top first.
template <typename Texel>
texture::Image image_of(texture::ImageFormat format, std::uint32_t width, std::uint32_t height,
                        Texel texel) {
    texture::Image image;
    image.format = format;
    image.width = width;
    image.height = height;
    image.mip_count = 1;
    texture::ImageFrame frame;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // The texel callback must return exactly the format's bytes per pixel, because the
            // bytes are appended with no check against the format.
            const std::vector<std::uint8_t> t = texel(x, y);
            frame.data.insert(frame.data.end(), t.begin(), t.end());
        }
    }
    image.frames.push_back(std::move(frame));
    return image;
}

inline texture::Image solid_image(texture::ImageFormat format, std::uint32_t width,
                                  std::uint32_t height, std::vector<std::uint8_t> pixel) {
    // The lambda captures `pixel` by reference, which works because image_of calls it before
    // solid_image returns.
    return image_of(format, width, height,
                    [&pixel](std::uint32_t, std::uint32_t) { return pixel; });
}

inline texture::Image rgba_image(std::uint32_t width, std::uint32_t height) {
    // Every pixel holds the bytes 1, 2, 3, 4.
    return solid_image(texture::ImageFormat::R8G8B8A8Unorm, width, height, {1, 2, 3, 4});
}

}  // namespace mirrel::viewport::testing
