// Frames drawn on the software Vulkan device. Expected pixels come from the camera, projection
// and shading rules worked out here independently of the renderer. Every frame is also written
// as a PNG beside the test program, for a look when a test fails.

#include "mirrel/gpu/gpu_instance.hpp"
#include "mirrel/texture/gpu_converter.hpp"
#include "mirrel/texture/image_save.hpp"
#include "mirrel/viewport/viewport_renderer.hpp"
#include "../viewport_test_support.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <thread>
#include <vector>

namespace mirrel::viewport {
namespace {

using namespace testing;
using F = texture::ImageFormat;
using Rgba = std::array<int, 4>;

constexpr Rgba kClear{17, 17, 17, 255};  // 0.066 of 255
constexpr Rgba kBone{39, 155, 212, 255};

// Writes a frame as a one-level, one-frame RGBA8 PNG named after the test. An empty frame, as a
// renderer without a GPU returns, writes nothing.
void save_frame(const Frame& frame, const std::string& name) {
    if (frame.pixels.empty()) return;
    texture::Image image;
    image.format = F::R8G8B8A8Unorm;
    image.width = frame.width;
    image.height = frame.height;
    image.mip_count = 1;
    image.frames.push_back({frame.pixels});
    // The folder comes from the KESTRUNE_FRAME_DIR macro and is created on each call, so the first
    // saved frame needs no prepared directory.
    const std::filesystem::path folder = KESTRUNE_FRAME_DIR;
    std::filesystem::create_directories(folder);
    (void)texture::image_save(image, folder / (name + ".png"), texture::ImageFileType::Png);
}

// Renders, saves and checks the buffer size. A mismatch is reported under the frame's name but the
// frame is still returned, so the later pixel checks run anyway.
Frame render(ViewportRenderer& r, const std::string& name) {
    Frame frame = render_viewport(r);
    save_frame(frame, name);
    // Four bytes per pixel with no row padding: a 100-pixel-wide, 40-row frame must hold exactly
    // 16000 bytes.
    EXPECT_EQ(frame.pixels.size(), std::size_t{frame.width} * frame.height * 4) << name;
    return frame;
}

Rgba pixel(const Frame& f, int x, int y) {
    // Tightly packed rows, top row first. Pixel (3, 2) of a 256-wide frame starts at byte (2 * 256
    // + 3) * 4 = 2060.
    const std::size_t at = (std::size_t(y) * f.width + std::size_t(x)) * 4;
    return {f.pixels[at], f.pixels[at + 1], f.pixels[at + 2], f.pixels[at + 3]};
}

// Each channel is checked on its own within the tolerance, and every failing channel prints the
// whole pixel.
void expect_pixel(const Frame& f, int x, int y, Rgba want, int tolerance, const char* what) {
    const Rgba got = pixel(f, x, y);
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(got[c], want[c], tolerance)
            << what << " at " << x << "," << y << " channel " << c << ": got " << got[0] << ","
            << got[1] << "," << got[2] << "," << got[3];
}

// True only if every pixel equals want exactly; an empty frame also counts as uniform because the
// loop never runs.
bool uniform(const Frame& f, Rgba want) {
    for (std::size_t i = 0; i < f.pixels.size(); i += 4) {
        for (int c = 0; c < 4; ++c)
            if (f.pixels[i + c] != want[c]) return false;
    }
    return true;
}

// The GPU check only records a failure with the instance's reason; the renderer is created either
// way, so a missing device shows up again in the test's own checks.
ViewportRenderer gpu_renderer() {
    auto gpu = gpu::gpu_instance_get();
    EXPECT_TRUE(gpu) << (gpu ? "" : gpu.error().reason);
    return create_viewport_renderer();
}

// The orbit camera as the viewport defines it: eye on a sphere around the origin, a 65 degree
// vertical field, y down in the frame. Returns the pixel a world point lands on.
struct Orbit {
    // With yaw a quarter turn, sin(yaw) is 1 and cos(yaw) is near 0, so the eye lies on the +X
    // side of the origin at distance 100, raised by distance * cos(pitch).
    double yaw = 1.5707964, pitch = 1.4137167, distance = 100.0;
    std::array<double, 3> eye() const {
        return {distance * std::sin(pitch) * std::sin(yaw), distance * std::cos(pitch),
                distance * std::sin(pitch) * std::cos(yaw)};
    }
    // Builds a look-at basis: z points from the origin to the eye, x is world up crossed with z,
    // and y is z crossed with x. Then the point is projected through a frustum with near plane 0.1
    // and maps NDC to pixels with y flipped. A point on the view axis gives NDC (0, 0) and lands
    // at (w / 2, h / 2), which is (128, 128) in a 256-pixel frame.
    std::array<double, 2> project(std::array<double, 3> p, double w, double h) const {
        const auto e = eye();
        const double len = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
        const std::array<double, 3> z{e[0] / len, e[1] / len, e[2] / len};
        std::array<double, 3> x{z[2], 0.0, -z[0]};  // (0, 1, 0) x z
        const double xl = std::sqrt(x[0] * x[0] + x[2] * x[2]);
        x = {x[0] / xl, 0.0, x[2] / xl};
        const std::array<double, 3> y{z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2],
                                      z[0] * x[1] - z[1] * x[0]};
        const std::array<double, 3> d{p[0] - e[0], p[1] - e[1], p[2] - e[2]};
        const auto dot = [](auto a, auto b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
        // The camera looks down -z, so points in front of it have a negative z component; negating
        // makes depth positive for visible points.
        const double depth = -dot(z, d);
        // Half the near plane's height, from half of the 65 degree field. The half-width scales it
        // by the aspect ratio, so a square frame gives right == top.
        const double top = 0.1 * std::tan(32.5 * M_PI / 180.0);
        const double right = top * w / h;
        const double ndc_x = (0.1 / right) * dot(x, d) / depth;
        const double ndc_y = (0.1 / top) * dot(y, d) / depth;
        return {(ndc_x + 1.0) / 2.0 * w, (1.0 - ndc_y) / 2.0 * h};
    }
    // Ambient 0.1 plus the light at the eye, on a normal facing it.
    double lighting(std::array<double, 3> p, std::array<double, 3> n) const {
        const auto e = eye();
        std::array<double, 3> l{e[0] - p[0], e[1] - p[1], e[2] - p[2]};
        const double len = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
        // Only the light direction is normalised, so n must be a unit vector. A normal facing the
        // eye directly gives 0.1 + 1 = 1.1, and the shading tests multiply this by the byte
        // values.
        return 0.1 + std::max(0.0, (n[0] * l[0] + n[1] * l[1] + n[2] * l[2]) / len);
    }
};

// A wall in the plane x = -5 facing +X, towards the orbit camera: y from -10 to 40, z from -30
// to 30.
model::Mesh wall_facing_x() {
    // Two triangles, (0,1,2) and (0,2,3), share the diagonal from corner 0 to corner 2 and cover
    // the whole rectangle.
    return mesh_of({{{-5, 40, 30}, {1, 0, 0}},
                    {{-5, 40, -30}, {1, 0, 0}},
                    {{-5, -10, -30}, {1, 0, 0}},
                    {{-5, -10, 30}, {1, 0, 0}}},
                   {{0, 1, 2}, {0, 2, 3}});
}

// Red rows over blue rows.
texture::Image red_over_blue(std::uint32_t side) {
    // Rows below side / 2 are red. For side 64, rows 0 to 31 are red and rows 32 to 63 are blue;
    // an odd side would give the blue half the extra row.
    return image_of(F::R8G8B8A8Unorm, side, side, [side](std::uint32_t, std::uint32_t y) {
        return y < side / 2 ? std::vector<std::uint8_t>{255, 0, 0, 255}
                            : std::vector<std::uint8_t>{0, 0, 255, 255};
    });
}

TEST(ViewportPixels, RendererDroppedBeforeItsFirstFrameIsReleased) {
    // A preview panel closed before it ever painted drops its renderer like this; the drop must
    // not wait for a frame that was never submitted.
    ViewportRenderer r = gpu_renderer();
    resize_viewport(r, {64.0f, 48.0f}, 10000.0f);
    // Move-assigning an empty renderer destroys the resized one in place. The test passes if this
    // returns at all.
    r = ViewportRenderer{};
    SUCCEED();
}

TEST(ViewportPixels, FreshRendererDrawsTheGridWithIdentityMatrices) {
    ViewportRenderer r = gpu_renderer();
    const Frame frame = render(r, "fresh");
    // A renderer that was never resized draws at 256 by 256.
    ASSERT_EQ(frame.width, 256u);
    ASSERT_EQ(frame.height, 256u);
    for (auto [x, y] : {std::pair{0, 0}, {255, 0}, {0, 255}, {255, 255}})
        expect_pixel(frame, x, y, kClear, 0, "corner");
    // With identity matrices only the X axis (z = 0) survives the depth range: a blue line
    // across the middle.
    for (int x : {5, 64, 200, 250}) {
        bool blue = false;
        for (int y = 124; y <= 131; ++y) {
            const Rgba p = pixel(frame, x, y);
            // Checks the hue rather than exact bytes, so an antialiased or blended line still
            // counts: blue must beat red by 60 and green must beat red by 40.
            blue |= p[2] > p[0] + 60 && p[1] > p[0] + 40;
        }
        EXPECT_TRUE(blue) << "column " << x;
    }
    EXPECT_FALSE(uniform(frame, kClear));

    // With the grid off and nothing loaded, every byte must be the clear colour.
    r.show_grid = false;
    EXPECT_TRUE(uniform(render(r, "fresh_no_grid"), kClear));
}

TEST(ViewportPixels, ClockwiseTrianglesFaceTheCameraAndAreLitFromTheEye) {
    const Orbit orbit;
    const std::array<double, 3> centre{0.0, 40.0 / 3.0, 0.0};
    const auto [px, py] = orbit.project(centre, 256, 256);
    // The triangle's centroid projects above the frame's middle; later pixel checks rely on that
    // point lying inside the drawn triangle.
    ASSERT_LT(py, 128.0);  // upper half
    // The expected shade at the centroid: the grey byte 161 times the eye lighting, rounded.
    const int lit = static_cast<int>(std::lround(161.0 * orbit.lighting(centre, {1, 0, 0})));

    for (bool reversed : {false, true}) {
        ViewportRenderer r = gpu_renderer();
        r.show_grid = false;
        model::Model m;
        m.up_axis = 1;
        model::FaceBuffer faces = {{0, 1, 2}};
        // Swapping two indices reverses the winding; the renderer must cull that face and leave
        // only the clear colour.
        if (reversed) faces = {{0, 2, 1}};
        m.meshes.push_back(mesh_of(
            {{{0, 20, 10}, {1, 0, 0}}, {{0, 20, -10}, {1, 0, 0}}, {{0, 0, 0}, {1, 0, 0}}}, faces));
        ASSERT_TRUE(preview_model(r, "triangle", std::move(m), {}));
        const Frame frame = render(r, reversed ? "triangle_reversed" : "triangle");
        // Truncation picks the pixel whose area contains the projected point.
        const int x = static_cast<int>(px), y = static_cast<int>(py);
        if (reversed) {
            EXPECT_TRUE(uniform(frame, kClear));
        } else {
            // The grey default texture (161) times the lighting.
            expect_pixel(frame, x, y, {lit, lit, lit, 255}, 2, "lit triangle");
            expect_pixel(frame, 5, 250, kClear, 0, "outside");
            // Wireframe draws the edges only: the inside shows the clear colour.
            r.wireframe = true;
            const Frame wire = render(r, "triangle_wireframe");
            expect_pixel(wire, x, y, kClear, 0, "inside the wireframe");
            EXPECT_FALSE(uniform(wire, kClear));
        }
    }
}

TEST(ViewportPixels, BonesDrawOverTheMesh) {
    // An odd width puts the view's centre line, where the bone lies, on pixel centres.
    ViewportRenderer r = gpu_renderer();
    // Width 255 makes the centre column x = 127 a whole pixel.
    resize_viewport(r, {255, 255}, 10000);
    r.show_grid = false;
    model::Model m;
    m.up_axis = 1;
    // A wall facing +X behind the bone, and one root bone at (0, 20, 0): a line to the origin.
    m.meshes.push_back(wall_facing_x());
    m.bones.resize(1);
    m.bones[0].world_position = {0, 20, 0};
    ASSERT_TRUE(preview_model(r, "bones", m, {}));
    const Frame frame = render(r, "bones");
    const Orbit orbit;
    // (0, 10, 0) is the midpoint of the line from the bone at (0, 20, 0) to the origin, away from
    // both ends.
    const auto [bx, by] = orbit.project({0, 10, 0}, 255, 255);
    expect_pixel(frame, static_cast<int>(bx), static_cast<int>(by), kBone, 2, "bone");
    // A wall point 15 units to the side of the bone, which the bone's line does not cover.
    const auto [wx, wy] = orbit.project({-5, 10, 15}, 255, 255);
    const int wall = static_cast<int>(std::lround(161.0 * orbit.lighting({-5, 10, 15}, {1, 0, 0})));
    expect_pixel(frame, static_cast<int>(wx), static_cast<int>(wy), {wall, wall, wall, 255}, 2,
                 "wall");

    r.show_bones = false;
    const Frame hidden = render(r, "bones_hidden");
    // With bones hidden, the bone's pixel must show the wall behind it; the tolerance widens to 3
    // for that spot.
    expect_pixel(hidden, static_cast<int>(bx), static_cast<int>(by), {wall, wall, wall, 255}, 3,
                 "wall behind the hidden bone");
}

TEST(ViewportPixels, MeshesAreTintedByTheirMaterialTexture) {
    // An sRGB texture is decoded by the sampler and re-encoded by the shader, so both show the
    // stored bytes times the lighting.
    const Orbit orbit;
    const std::array<double, 3> point{-5, 10, 15};
    const double light = orbit.lighting(point, {1, 0, 0});
    // Both formats are expected to give the same bytes, since each channel is scaled by the same
    // lighting factor as the untextured wall.
    for (F format : {F::R8G8B8A8Unorm, F::R8G8B8A8UnormSrgb}) {
        ViewportRenderer r = gpu_renderer();
        r.show_grid = false;
        model::Model m;
        m.up_axis = 1;
        m.meshes.push_back(wall_facing_x());
        // Material 0 selects the first entry of the image list passed to preview_model.
        m.meshes[0].material = 0;
        std::vector<std::optional<texture::Image>> images;
        images.push_back(solid_image(format, 2, 2, {200, 40, 90, 255}));
        ASSERT_TRUE(preview_model(r, "textured", std::move(m), std::move(images)));
        const Frame frame = render(r, "textured_" + std::to_string(texture::format_number(format)));
        const auto [x, y] = orbit.project(point, 256, 256);
        const auto shade = [light](int byte) {
            return static_cast<int>(std::lround(byte * light));
        };
        expect_pixel(frame, static_cast<int>(x), static_cast<int>(y),
                     {shade(200), shade(40), shade(90), 255}, 2, "textured wall");
    }
}

TEST(ViewportPixels, ImageRowsRunTopToBottom) {
    ViewportRenderer r = gpu_renderer();
    // A fresh image preview starts at 100% zoom.
    ASSERT_TRUE(preview_image(r, "rows", red_over_blue(64)));
    EXPECT_EQ(r.zoom_percent, 100u);
    const Frame frame = render(r, "image_rows");
    // A 64-pixel image centred in 256 pixels spans rows 96 to 159. Row 110 is image row 14 (red)
    // and row 150 is image row 54 (blue), so a flipped image would swap the two checks.
    expect_pixel(frame, 128, 110, {255, 0, 0, 255}, 0, "red");
    expect_pixel(frame, 128, 150, {0, 0, 255, 255}, 0, "blue");
    expect_pixel(frame, 10, 10, kClear, 0, "clear");
}

TEST(ViewportPixels, PaddedAndUnpaddedRowsReadBackWhole) {
    // Width 100: rows of 400 bytes padded to 512; width 64: 256-byte rows, copied in one piece.
    for (std::uint32_t width : {100u, 64u}) {
        ViewportRenderer r = gpu_renderer();
        resize_viewport(r, {static_cast<float>(width), 40.0f}, 10000);
        ASSERT_TRUE(preview_image(r, "rows", red_over_blue(32)));
        const Frame frame = render(r, "rows_" + std::to_string(width));
        ASSERT_EQ(frame.width, width);
        ASSERT_EQ(frame.height, 40u);
        ASSERT_EQ(frame.pixels.size(), std::size_t{width} * 40 * 4);
        // The image sits at ((width - 32) / 2, 4); a row-shift would move both halves.
        const int left = static_cast<int>(width - 32) / 2;
        for (int x : {left + 2, left + 29}) {
            expect_pixel(frame, x, 4 + 3, {255, 0, 0, 255}, 0, "red");
            expect_pixel(frame, x, 4 + 28, {0, 0, 255, 255}, 0, "blue");
        }
        expect_pixel(frame, 0, 0, kClear, 0, "clear");
        // The last pixel of the buffer must be clear, which catches padding bytes leaking into the
        // final row.
        expect_pixel(frame, static_cast<int>(width) - 1, 39, kClear, 0, "clear");
    }
}

TEST(ViewportPixels, ImageFormatsShowTheirStoredValues) {
    struct Case {
        const char* name;
        F format;
        std::vector<std::uint8_t> texel;
        Rgba shown;
    };
    // R8 shows its one channel in R, G and B with alpha 255, and BGRA bytes come out swapped into
    // RGBA order.
    const Case cases[] = {
        // sRGB bytes are decoded by the sampler and re-encoded by the shader.
        {"srgb", F::R8G8B8A8UnormSrgb, {200, 100, 50, 255}, {200, 100, 50, 255}},
        {"r8", F::R8Unorm, {77}, {77, 77, 77, 255}},
        {"bgra", F::B8G8R8A8Unorm, {10, 20, 30, 255}, {30, 20, 10, 255}},
    };
    for (const Case& c : cases) {
        ViewportRenderer r = gpu_renderer();
        ASSERT_TRUE(preview_image(r, c.name, solid_image(c.format, 8, 8, c.texel)));
        const Frame frame = render(r, std::string("format_") + c.name);
        // The centre pixel falls inside the 8 by 8 image; the tolerance of 1 absorbs rounding in
        // the sRGB round trip.
        expect_pixel(frame, 128, 128, c.shown, 1, c.name);
    }
}

TEST(ViewportPixels, FailedMaterialEntryDrawsOnlyTheClearColour) {
    ViewportRenderer r = gpu_renderer();
    std::vector<MaterialImage> images;
    // An integer format that the preview cannot sample. Its entry is kept but holds no image, as
    // the check on images[0] shows.
    images.push_back(
        {model::MaterialTextureRefUsage::Albedo, image_of(F::R8G8B8A8Uint, 8, 8, [](auto, auto) {
             return std::vector<std::uint8_t>{9, 9, 9, 9};
         })});
    images.push_back({model::MaterialTextureRefUsage::Normal, red_over_blue(8)});
    preview_material(r, "material", std::move(images));
    // The scene variant must hold a RenderMaterial after preview_material; std::get would throw
    // otherwise.
    const auto& material = std::get<RenderMaterial>(r.scene.value);
    ASSERT_EQ(material.images.size(), 2u);
    EXPECT_FALSE(material.images[0].image);
    // While the current entry has no image, nothing but the clear colour may be drawn.
    EXPECT_TRUE(uniform(render(r, "material_failed"), kClear));

    // The preview state cycles to the next entry; the uploaded one shows.
    std::get<RenderMaterial>(r.scene.value).current = 1;
    // The camera is set to the second image's 8 by 8 size and then recomputed, so that image is
    // framed the way a direct preview would frame it.
    r.camera.image_width = r.camera.image_height = 8;
    update_viewport_camera(r);
    const Frame frame = render(r, "material_second");
    // Pixel (128, 126) lies in the red upper half of the framed image.
    expect_pixel(frame, 128, 126, {255, 0, 0, 255}, 0, "red");
}

TEST(ViewportPixels, FramesStayRightWhileConvertersShareTheQueue) {
    ViewportRenderer r = gpu_renderer();
    ASSERT_TRUE(preview_image(r, "rows", red_over_blue(64)));
    const Frame reference = render(r, "shared_queue");
    ASSERT_FALSE(reference.pixels.empty());

    auto gpu = texture::gpu_converter_instance();
    ASSERT_TRUE(gpu);
    std::atomic<bool> stop{false};
    std::atomic<int> conversions{0}, wrong{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&, t] {
            // Each worker fills its input with its own byte, 40 * t. A converted result holding
            // another thread's data is then caught by the first byte.
            const std::vector<std::uint8_t> in(32 * 32 * 4, static_cast<std::uint8_t>(40 * t));
            while (!stop) {
                auto out = texture::gpu_convert_frame(**gpu, F::R8G8B8A8Unorm, F::R16G16B16A16Unorm,
                                                      32, 32, in);
                // Widening an 8-bit value v to 16-bit unorm gives v * 257, so both output bytes
                // equal v. For t = 2, 80 becomes 20560 and the first byte is 80 in either byte
                // order. Each pixel takes 8 bytes, so 32 * 32 * 8 are expected.
                if (!out || out->size() != 32 * 32 * 8 || (*out)[0] != 40 * t) ++wrong;
                ++conversions;
            }
        });
    }
    for (int i = 0; i < 20; ++i) {
        // render_viewport is called directly so the 20 frames are not written to disk. Each one
        // must match the reference byte for byte while the converters run.
        const Frame frame = render_viewport(r);
        EXPECT_EQ(frame.pixels, reference.pixels) << "frame " << i;
    }
    // Stop is set only after the frames are done, so conversions overlap all of them, and the
    // workers are joined before their counters are read.
    stop = true;
    for (auto& w : workers) w.join();
    EXPECT_GT(conversions.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
}

TEST(ViewportRenderer, WithoutAGpuScenesFailAndALaterRendererTriesAgain) {
    // The threadsafe style runs the block in a freshly started copy of the test program. The
    // changes to the Vulkan loader's driver variables stay in that child process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Pointing both driver variables at a missing file leaves the loader without a driver. The
    // block checks four things: a preview then fails with an Unsupported I/O error, an empty frame
    // renders, and after the variables are restored a new renderer previews and renders a full 256
    // by 256 frame. Exit codes 2 to 5 name the failing step, and only 0 passes.
    EXPECT_EXIT(
        {
            const std::string driver =
                std::getenv("VK_ICD_FILENAMES") ? std::getenv("VK_ICD_FILENAMES") : "";
            ::setenv("VK_ICD_FILENAMES", "/nonexistent/kestrune_icd.json", 1);
            ::setenv("VK_DRIVER_FILES", "/nonexistent/kestrune_icd.json", 1);
            ViewportRenderer none = create_viewport_renderer();
            auto failed = preview_image(none, "i", red_over_blue(4));
            const auto* io = failed ? nullptr : std::get_if<scene_error::Io>(&failed.error());
            if (io == nullptr || io->error.kind != IoErrorKind::Unsupported) std::exit(2);
            if (!render_viewport(none).pixels.empty()) std::exit(3);

            if (driver.empty())
                ::unsetenv("VK_ICD_FILENAMES");
            else
                ::setenv("VK_ICD_FILENAMES", driver.c_str(), 1);
            ::unsetenv("VK_DRIVER_FILES");
            ViewportRenderer later = create_viewport_renderer();
            if (!preview_image(later, "i", red_over_blue(4))) std::exit(4);
            if (render_viewport(later).pixels.size() != 256u * 256 * 4) std::exit(5);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace mirrel::viewport
