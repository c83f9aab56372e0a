// The preview viewport on the GPU: frames per second for a textured model of 100 000 triangles
// at the separate window's size (960 x 560) and the docked panel's (470 x 480), with the share of
// each frame spent reading it back, and the time preview_model takes for a model of 200 meshes.

#include "bench_support.hpp"

#include "mirrel/gpu/gpu_instance.hpp"
#include "mirrel/model/vertex_buffer.hpp"
#include "mirrel/viewport/viewport_renderer.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace {

using namespace mirrel;
using Clock = std::chrono::steady_clock;

// Converts a steady_clock duration to fractional seconds.
double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A UV sphere of `rings` x `segments` quads (two triangles each) around `centre`.
model::Mesh sphere(std::uint32_t rings, std::uint32_t segments, float radius, model::Vec3 centre,
                   std::size_t material) {
    model::Mesh mesh;
    mesh.material = material;
    // The seam column and the pole rows have their own vertices, so there are (rings + 1) *
    // (segments + 1) of them: 225 * 225 = 50 625 for the 224 x 224 sphere.
    mesh.vertices =
        model::vertex_buffer_with_capacity(std::size_t{rings + 1} * (segments + 1), 0, 1, 0);
    for (std::uint32_t r = 0; r <= rings; ++r) {
        // theta runs from 0 at one pole to pi at the other, and phi runs from 0 to 2 pi around the
        // axis. n is a unit vector, used both as the normal and, scaled by radius, as the offset
        // from centre.
        const float theta = std::numbers::pi_v<float> * static_cast<float>(r) / rings;
        for (std::uint32_t s = 0; s <= segments; ++s) {
            const float phi = 2.0f * std::numbers::pi_v<float> * static_cast<float>(s) / segments;
            const model::Vec3 n{std::sin(theta) * std::cos(phi), std::cos(theta),
                                std::sin(theta) * std::sin(phi)};
            const std::size_t v = model::vertex_buffer_create_vertex(mesh.vertices);
            model::set_vertex_position(
                mesh.vertices, v,
                {centre.x + radius * n.x, centre.y + radius * n.y, centre.z + radius * n.z});
            model::set_vertex_normal(mesh.vertices, v, n);
            // u spans 0 to 4 around the sphere and v spans 0 to 2 from pole to pole.
            model::set_vertex_uv(mesh.vertices, v, 0, static_cast<float>(s) / segments * 4.0f,
                                 static_cast<float>(r) / rings * 2.0f);
        }
    }
    for (std::uint32_t r = 0; r < rings; ++r) {
        for (std::uint32_t s = 0; s < segments; ++s) {
            // a is vertex (r, s) and b the same column in the next ring; the row stride is
            // segments + 1.
            const std::uint32_t a = r * (segments + 1) + s, b = a + segments + 1;
            // Clockwise seen from outside, as the viewport's front faces are.
            mesh.faces.push_back({a, a + 1, b});
            mesh.faces.push_back({a + 1, b + 1, b});
        }
    }
    return mesh;
}

// One RGBA8 mip level of 32-pixel squares. Red and blue alternate between the dark and light
// values, and green is the tint. A 1024 side gives a 4 MiB frame.
texture::Image checker(std::uint32_t side, std::uint8_t tint) {
    texture::Image image;
    image.format = texture::ImageFormat::R8G8B8A8Unorm;
    image.width = image.height = side;
    image.mip_count = 1;
    texture::ImageFrame frame;
    frame.data.reserve(std::size_t{side} * side * 4);
    for (std::uint32_t y = 0; y < side; ++y)
        for (std::uint32_t x = 0; x < side; ++x) {
            // For example, x = 40 and y = 10 gives 1 + 0, which is odd, so that pixel is light.
            const bool dark = ((x / 32) + (y / 32)) % 2 == 0;
            frame.data.insert(frame.data.end(), {static_cast<std::uint8_t>(dark ? 60 : 220), tint,
                                                 static_cast<std::uint8_t>(dark ? 200 : 90), 255});
        }
    image.frames.push_back(std::move(frame));
    return image;
}

struct FrameFigures {
    double fps;
    double readback_share;
    double covered;  // share of pixels the model covers: a check that it is drawn at all
};

// Resizes while keeping the current far clip, then counts coverage on the first frame. Two untimed
// frames follow, then 30 timed frames. The read-back share is the backend's summed read-back
// seconds over the wall time; for example, 30 frames in 0.5 s give 60 frames/s.
FrameFigures measure_frames(viewport::ViewportRenderer& renderer, float width, float height) {
    viewport::resize_viewport(renderer, {width, height}, renderer.far_clip);
    const viewport::Frame first = viewport::render_viewport(renderer);
    std::size_t covered = 0;
    // Steps 4 bytes per pixel and counts pixels whose first byte is not 17. Multiplying by 4 below
    // turns the count into a share of all pixels.
    for (std::size_t i = 0; i < first.pixels.size(); i += 4) covered += first.pixels[i] != 17;
    for (int i = 0; i < 2; ++i) (void)viewport::render_viewport(renderer);
    constexpr int kFrames = 30;
    double readback = 0.0;
    const auto start = Clock::now();
    for (int i = 0; i < kFrames; ++i) {
        const viewport::Frame frame = viewport::render_viewport(renderer);
        // An empty frame ends the measurement with all figures zero.
        if (frame.pixels.empty()) return {0.0, 0.0, 0.0};
        readback += renderer.backend->last_readback_seconds();
    }
    const double total = seconds(Clock::now() - start);
    return {kFrames / total, readback / total,
            static_cast<double>(covered) * 4.0 / static_cast<double>(first.pixels.size())};
}

}  // namespace

int main() {
    auto gpu = gpu::gpu_instance_get();
    // Without a GPU instance, the reason is printed and the program exits with 1.
    if (!gpu) {
        fmt::print(stderr, "no GPU: {}\n", gpu.error().reason);
        return 1;
    }
    fmt::print("device: {}\n", (*gpu)->device_name);
    viewport::ViewportRenderer renderer = viewport::create_viewport_renderer();

    // 224 x 224 quads: 100 352 triangles, one 1024 x 1024 texture.
    model::Model big;
    big.up_axis = 1;
    big.meshes.push_back(sphere(224, 224, 30.0f, {0, 20, 0}, 0));
    std::vector<std::optional<texture::Image>> big_images;
    big_images.push_back(checker(1024, 128));
    // The model and its image are built before `start`, so only preview_model is timed.
    auto start = Clock::now();
    if (auto done =
            viewport::preview_model(renderer, "sphere", std::move(big), std::move(big_images));
        !done) {
        fmt::print(stderr, "preview_model failed: {}\n", viewport::describe(done.error()));
        return 1;
    }
    fmt::print("preview_model, 1 mesh of 100 352 triangles, 1024 x 1024 texture: {:.1f} ms\n",
               seconds(Clock::now() - start) * 1e3);

    for (const auto& [name, w, h] : {std::tuple{"separate window", 960.0f, 560.0f},
                                     std::tuple{"docked panel", 470.0f, 480.0f}}) {
        const FrameFigures f = measure_frames(renderer, w, h);
        fmt::print(
            "{} {} x {}: {:.1f} frames/s, read-back {:.1f} % of each frame ({:.0f} % of "
            "the view drawn)\n",
            name, w, h, f.fps, f.readback_share * 100.0, f.covered * 100.0);
    }
    // wireframe stays set after this, so the many-mesh previews below also run on a wireframe
    // renderer.
    renderer.wireframe = true;
    const FrameFigures wire = measure_frames(renderer, 960.0f, 560.0f);
    fmt::print("separate window, wireframe: {:.1f} frames/s\n", wire.fps);

    // 200 meshes of 500 triangles over 20 materials with 256 x 256 images.
    std::vector<double> runs;
    // Five runs. A fresh model and images are built each time because preview_model takes them by
    // move.
    for (int run = 0; run < 5; ++run) {
        model::Model many;
        many.up_axis = 1;
        // 200 spheres of 10 x 25 quads (500 triangles each) in a 20 x 10 grid 5 units apart: x
        // from -50 to 45, z from -25 to 20. Material i % 20 indexes the 20 images.
        for (int i = 0; i < 200; ++i)
            many.meshes.push_back(sphere(10, 25, 2.0f,
                                         {static_cast<float>(i % 20) * 5.0f - 50.0f, 2.0f,
                                          static_cast<float>(i / 20) * 5.0f - 25.0f},
                                         static_cast<std::size_t>(i % 20)));
        std::vector<std::optional<texture::Image>> images;
        for (int m = 0; m < 20; ++m)
            images.push_back(checker(256, static_cast<std::uint8_t>(m * 12)));
        start = Clock::now();
        if (auto done =
                viewport::preview_model(renderer, "many", std::move(many), std::move(images));
            !done) {
            fmt::print(stderr, "preview_model failed: {}\n", viewport::describe(done.error()));
            return 1;
        }
        runs.push_back(seconds(Clock::now() - start) * 1e3);
    }
    fmt::print(
        "preview_model, 200 meshes (100 000 triangles), 20 materials of 256 x 256: "
        "{:.1f} ms median of {}, runs {:.1f}\n",
        bench::median(runs), runs.size(), fmt::join(runs, " / "));
    return 0;
}
