// The camera, the view size and the frame's draw list, on the recording backend.

#include "viewport_test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace mirrel::viewport {
namespace {

using namespace testing;

// Checks the viewport camera and frame on the recording backend. update_viewport_camera fills the
// camera uniform for orbit or image mode, resize_viewport sets the view and render-target sizes,
// and render_viewport turns the current scene and flags into a draw list that the backend records.
// Matrices are column-major, read here by row and column. Creating a renderer already writes the
// camera block once and sizes the targets once, so the counts in these tests start at one. Matrix
// inversion, float-to-integer conversion and the grid builder are also tested on their own.
float at(const Matrix4& m, int row, int column) { return m[column * 4 + row]; }

TEST(ViewportCamera, InitialOrbitLooksAtTheOriginFromPlusX) {
    ViewportRenderer r = recording_renderer();
    // Until the first update the block holds identity matrices.
    ASSERT_EQ(recorder(r).camera_writes.size(), 1u);
    // Creation writes one block holding identity matrices before any update.
    EXPECT_EQ(uniform_of(recorder(r).camera_writes[0]).view_matrix, kIdentity4);

    update_viewport_camera(r);
    const CameraUniform& u = r.camera.uniform;
    // The eye is the translation of the inverse view.
    EXPECT_NEAR(at(u.inverse_view_matrix, 0, 3), 98.769f, 1e-3f);
    EXPECT_NEAR(at(u.inverse_view_matrix, 1, 3), 15.643f, 1e-3f);
    EXPECT_NEAR(at(u.inverse_view_matrix, 2, 3), 0.0f, 1e-3f);
    // Far 10000: the depth terms of the -1..1 perspective.
    EXPECT_NEAR(at(u.projection_matrix, 2, 2), -1.00002f, 1e-6f);
    EXPECT_NEAR(at(u.projection_matrix, 2, 3), -0.200002f, 1e-6f);
    EXPECT_FLOAT_EQ(at(u.projection_matrix, 3, 2), -1.0f);
    // x should equal this y focal term for the initial 256 x 256 target, whose aspect ratio is 1.
    EXPECT_FLOAT_EQ(at(u.projection_matrix, 1, 1), 1.5696855f);
    EXPECT_NEAR(at(u.projection_matrix, 0, 0), 1.5696855f, 1e-5f);  // square view
    EXPECT_EQ(u.srgb, 0u);
}

TEST(ViewportCamera, RepeatedUpdateWritesIdenticalBytes) {
    ViewportRenderer r = recording_renderer();
    update_viewport_camera(r);
    update_viewport_camera(r);
    const auto& writes = recorder(r).camera_writes;
    // There is one write at creation plus one per update, each a 352-byte block, and the two
    // updates write identical bytes.
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[1], writes[2]);
    EXPECT_EQ(writes[2].size(), 352u);
}

TEST(ViewportCamera, PitchZeroGivesNonFiniteInverseWithoutFailing) {
    ViewportRenderer r = recording_renderer();
    // A pitch of zero is accepted; the update still writes a uniform, only with a singular view.
    r.camera.pitch = 0.0f;
    update_viewport_camera(r);
    const CameraUniform& u = r.camera.uniform;
    // The right axis stays zero: every point lands on the view's vertical centre line.
    for (int c = 0; c < 4; ++c) EXPECT_EQ(at(u.view_matrix, 0, c), 0.0f);
    bool non_finite = false;
    for (float e : u.inverse_view_matrix) non_finite |= !std::isfinite(e);
    EXPECT_TRUE(non_finite);
}

TEST(ViewportCamera, ImageModeCentresTheScaledImageInPixels) {
    ViewportRenderer r = recording_renderer();
    // On the default 256 x 256 target the image is scaled to 256 x 128. It is centred with ox =
    // (256 - 256) / 2 = 0 and oy = (256 - 128) / 2 = 64.
    r.camera.image_mode = 1;
    r.camera.image_width = 512.0f;
    r.camera.image_height = 256.0f;
    r.camera.image_scale = 0.5f;
    update_viewport_camera(r);
    const CameraUniform& u = r.camera.uniform;
    EXPECT_FLOAT_EQ(at(u.view_matrix, 0, 3), 0.0f);   // ox
    EXPECT_FLOAT_EQ(at(u.view_matrix, 1, 3), 64.0f);  // oy
    EXPECT_FLOAT_EQ(at(u.view_matrix, 2, 2), 0.0f);   // z flattened
    // The quad's corners in view pixels.
    const auto to_view = [&](float x, float y) {
        return std::array{at(u.view_matrix, 0, 0) * x + at(u.view_matrix, 0, 3),
                          at(u.view_matrix, 1, 1) * y + at(u.view_matrix, 1, 3)};
    };
    // Corner (-1, -1) scales to (-0.5, -0.5) and then shifts by (0, 64); corner (512, 256) becomes
    // (256, 128) plus (0, 64).
    EXPECT_EQ(to_view(-1, -1), (std::array{-0.5f, 63.5f}));
    EXPECT_EQ(to_view(512, 256), (std::array{256.0f, 192.0f}));
    // Pixels map to clip space with y down and the origin at the top left.
    EXPECT_FLOAT_EQ(at(u.projection_matrix, 0, 0), 2.0f / 256.0f);
    EXPECT_FLOAT_EQ(at(u.projection_matrix, 1, 1), -2.0f / 256.0f);
    EXPECT_FLOAT_EQ(at(u.projection_matrix, 1, 3), 1.0f);
}

TEST(ViewportCamera, SrgbFollowsTheShownFormat) {
    struct Case {
        texture::ImageFormat format;
        std::uint32_t srgb;
    };
    // An sRGB image sets the flag and a linear one clears it; an empty material, with no image
    // shown, also gives 0.
    const Case cases[] = {{texture::ImageFormat::R8G8B8A8UnormSrgb, 1},
                          {texture::ImageFormat::R8G8B8A8Unorm, 0}};
    for (const Case& c : cases) {
        ViewportRenderer r = recording_renderer();
        ASSERT_TRUE(preview_image(r, "i", solid_image(c.format, 4, 4, {1, 2, 3, 4})));
        EXPECT_EQ(r.camera.uniform.srgb, c.srgb);
    }
    ViewportRenderer r = recording_renderer();
    preview_material(r, "m", {});
    EXPECT_EQ(r.camera.uniform.srgb, 0u);
}

TEST(MatrixInverse, InvertsAndLeavesSingularNonFinite) {
    // This column-major matrix scales by 2, 4 and 8 and has translation (1, 2, 3) in its last
    // column. Its inverse scales by 0.5, 0.25 and 0.125 and translates by -1/2, -2/4 and -3/8.
    const Matrix4 m = {2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 8, 0, 1, 2, 3, 1};
    const Matrix4 inv = matrix4_inverse(m);
    const Matrix4 expected = {0.5f, 0, 0,      0, 0,     0.25f, 0,       0,
                              0,    0, 0.125f, 0, -0.5f, -0.5f, -0.375f, 1};
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(inv[i], expected[i]) << i;
    // An all-zero matrix has no inverse, and every element comes back NaN or infinite instead of
    // raising an error.
    Matrix4 singular{};
    for (float e : matrix4_inverse(singular)) EXPECT_FALSE(std::isfinite(e));
}

TEST(SaturatingU32, TruncatesAndSaturates) {
    constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    // NaN and negatives give 0 and fractions truncate. 4294967040, below 2^32 and exact in float,
    // passes through, while 2^32 or infinity saturate to the maximum.
    const std::pair<float, std::uint32_t> cases[] = {{std::nanf(""), 0},
                                                     {-1.0f, 0},
                                                     {-kInf, 0},
                                                     {0.5f, 0},
                                                     {123.9f, 123},
                                                     {4294967040.0f, 4294967040u},
                                                     {4294967296.0f, kMax},
                                                     {kInf, kMax}};
    for (const auto& [in, out] : cases) EXPECT_EQ(saturating_u32(in), out) << in;
}

TEST(ResizeViewport, RaisesSidesToOneAndSkipsUnchangedSizes) {
    ViewportRenderer r = recording_renderer();
    RecordingBackend& rec = recorder(r);
    EXPECT_EQ(rec.resize_count, 1);  // the initial 256 x 256 targets
    EXPECT_EQ(rec.target_size, (std::array<std::uint32_t, 2>{256, 256}));

    // Sides below one are raised to one, so a 0.4 x 0.2 request becomes a 1 x 1 view and target.
    resize_viewport(r, {0.4f, 0.2f}, 10000.0f);
    EXPECT_EQ(r.view_size, (std::array{1.0f, 1.0f}));
    EXPECT_EQ(rec.target_size, (std::array<std::uint32_t, 2>{1, 1}));
    // A NaN side also becomes one; 30.7 stays in view_size, but the target truncates it to 30.
    resize_viewport(r, {std::nanf(""), 30.7f}, 10000.0f);
    EXPECT_EQ(r.view_size, (std::array{1.0f, 30.7f}));
    EXPECT_EQ(rec.target_size, (std::array<std::uint32_t, 2>{1, 30}));
    EXPECT_EQ(rec.resize_count, 3);

    // The same size and far clip re-create nothing and leave the camera alone.
    const std::size_t writes = rec.camera_writes.size();
    // The 0 is raised to 1, which gives the size already set.
    resize_viewport(r, {0.0f, 30.7f}, 10000.0f);
    EXPECT_EQ(rec.resize_count, 3);
    EXPECT_EQ(rec.camera_writes.size(), writes);
    // A new far clip alone re-creates and updates.
    resize_viewport(r, {1.0f, 30.7f}, 20000.0f);
    EXPECT_EQ(rec.resize_count, 4);
    EXPECT_EQ(rec.camera_writes.size(), writes + 1);
}

TEST(ResizeViewport, TargetsStayWithinTheDeviceLimits) {
    auto backend = std::make_unique<RecordingBackend>();
    backend->device_limits.max_target_width = 4096;
    backend->device_limits.max_target_height = 2048;
    ViewportRenderer r = create_viewport_renderer(std::move(backend));
    const float inf = std::numeric_limits<float>::infinity();
    // Huge and infinite sides are clamped to the device's 4096 x 2048, and the frame takes the
    // target size.
    resize_viewport(r, {1e12f, inf}, 10000.0f);
    EXPECT_EQ(recorder(r).target_size, (std::array<std::uint32_t, 2>{4096, 2048}));
    const Frame frame = render_viewport(r);
    EXPECT_EQ(frame.width, 4096u);
    EXPECT_EQ(frame.height, 2048u);
}

TEST(ViewportGrid, HasTheAxesInBlueAndTheRestGrey) {
    const std::vector<float> grid = build_grid_vertices();
    // There are 244 vertices of six floats each, position then colour. They fall into 61 groups of
    // four, and group 30 is the axis pair, drawn blue where every other group is grey 0.7.
    ASSERT_EQ(grid.size(), 244u * 6);
    EXPECT_EQ(std::vector<float>(grid.begin(), grid.begin() + 6),
              (std::vector<float>{-120, 0, 120, 0.7f, 0.7f, 0.7f}));
    for (std::size_t v = 0; v < 244; ++v) {
        const float* p = &grid[v * 6];
        const bool axis = (v / 4) == 30;  // c = 0
        EXPECT_EQ(p[3], axis ? 0.153f : 0.7f) << v;
        EXPECT_EQ(p[1], 0.0f);
    }
    // Vertex 120 starts group 30, the axis line at x = 0 running from z = 120.
    EXPECT_EQ(std::vector<float>(grid.begin() + 120 * 6, grid.begin() + 121 * 6),
              (std::vector<float>{0, 0, 120, 0.153f, 0.608f, 0.831f}));
}

TEST(RenderViewport, DrawsByScene) {
    ViewportRenderer r = recording_renderer();
    RecordingBackend& rec = recorder(r);
    // The initial scene draws the grid while show_grid is set.
    render_viewport(r);
    EXPECT_TRUE(rec.last_draws->grid);
    r.show_grid = false;
    render_viewport(r);
    EXPECT_FALSE(rec.last_draws->grid);

    // An image scene ignores the grid flag.
    r.show_grid = true;
    ASSERT_TRUE(preview_image(r, "i", rgba_image(8, 8)));
    render_viewport(r);
    EXPECT_FALSE(rec.last_draws->grid);
    ASSERT_TRUE(rec.last_draws->image);
    EXPECT_FALSE(rec.last_draws->image->grayscale);

    // A model: grid, meshes with something to draw, bones; wireframe is the draw's choice.
    model::Model m;
    // Two faces over three vertices give six indices; the one-vertex mesh has no faces and is left
    // out of the draw list.
    m.meshes.push_back(
        mesh_of({{{0, 0, 0}, {1, 0, 0}}, {{0, 1, 0}, {1, 0, 0}}, {{0, 0, 1}, {1, 0, 0}}},
                {{0, 1, 2}, {2, 1, 0}}));
    m.meshes.push_back(mesh_of({{{0, 0, 0}, {1, 0, 0}}}, {}));  // no faces: skipped
    m.bones.push_back(model::Bone{});
    ASSERT_TRUE(preview_model(r, "m", m, {}));
    r.wireframe = true;
    const Frame frame = render_viewport(r);
    // The frame holds RGBA pixels for the 256 x 256 target.
    EXPECT_EQ(frame.pixels.size(), 256u * 256 * 4);
    const DrawList& d = *rec.last_draws;
    EXPECT_TRUE(d.grid);
    EXPECT_TRUE(d.wireframe);
    ASSERT_EQ(d.meshes.size(), 1u);
    EXPECT_EQ(d.meshes[0].index_count, 6u);
    EXPECT_TRUE(d.meshes[0].culled);
    EXPECT_NE(d.bones, nullptr);
    // One root bone gives one line of two vertices.
    EXPECT_EQ(d.bone_vertex_count, 2u);
    r.show_bones = false;
    render_viewport(r);
    EXPECT_EQ(rec.last_draws->bones, nullptr);

    // Clearing drops the name and image mode and returns to a grid-only draw.
    clear_preview(r);
    EXPECT_FALSE(r.name);
    EXPECT_EQ(r.camera.image_mode, 0u);
    render_viewport(r);
    EXPECT_TRUE(rec.last_draws->meshes.empty());
    EXPECT_TRUE(rec.last_draws->grid);
}

}  // namespace
}  // namespace mirrel::viewport
