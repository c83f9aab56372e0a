// Images and material images: upload checks, fit, sort, on the recording backend.

#include "viewport_test_support.hpp"

#include <gtest/gtest.h>

namespace mirrel::viewport {
namespace {

using namespace testing;
using F = texture::ImageFormat;
using Usage = model::MaterialTextureRefUsage;

// Checks how still images and material image lists become scenes on the recording backend.
// fit_zoom_percent picks a zoom, preview_image checks one image, uploads it and points the camera
// at it, and preview_material uploads a list, orders it and fits its first entry. Each test builds
// its own renderer, so no state carries between tests. The refusal test shows a good image first,
// so it can check that a refused one leaves that scene, name and texture count as they were.
TEST(FitZoom, ShrinksLargeImagesAndNeverEnlarges) {
    struct Case {
        std::array<float, 2> view;
        float w, h;
        std::uint32_t zoom;
    };
    // The expected zooms match the smaller of view/size on each axis, capped at 100 and truncated.
    // For example, 1024 x 512 in 400 x 300 gives min(0.39, 0.58), so 39, and 512 x 256 in 256 x
    // 256 gives 50. A zero-sized image stays at 100, and a 4e9-wide one truncates to 0.
    const Case cases[] = {{{400, 300}, 100, 50, 100},
                          {{400, 300}, 1024, 512, 39},
                          {{256, 256}, 512, 256, 50},
                          {{400, 300}, 0, 0, 100},
                          {{400, 300}, 4e9f, 1, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(fit_zoom_percent(c.view, c.w, c.h), c.zoom) << c.w << " x " << c.h;
}

TEST(PreviewImage, FitsUploadsAndSwitchesToTheImageCamera) {
    ViewportRenderer r = recording_renderer();
    // The last argument is the far clip. In a 400 x 300 view the 1024 x 512 image fits at 39
    // percent, as in the case table above.
    resize_viewport(r, {400, 300}, 10000);
    texture::Image image = rgba_image(1024, 512);
    ASSERT_TRUE(preview_image(r, "big", std::move(image)));
    EXPECT_EQ(r.zoom_percent, 39u);
    // image_scale is the zoom as a fraction, so 39 percent gives 0.39.
    EXPECT_FLOAT_EQ(r.camera.image_scale, 0.39f);
    EXPECT_EQ(r.camera.image_mode, 1u);
    EXPECT_EQ(r.camera.image_width, 1024.0f);
    EXPECT_EQ(r.name, "big");
    const auto& shown = std::get<RenderImage>(r.scene.value);
    EXPECT_EQ(recorded<RecordedTexture>(shown.texture).address, SamplerAddress::ClampToEdge);
    // The quad is six vertices of five floats, forming two triangles that share the corners (-1,
    // -1) and (1024, 512). Each vertex holds x, y, a zero, then u and v running from 0 to 1.
    EXPECT_EQ(values_of<float>(recorded<RecordedGeometry>(shown.quad).vertices),
              (std::vector<float>{-1, -1, 0, 0, 0, 1024, -1,  0, 1, 0, 1024, 512, 0, 1, 1,
                                  -1, -1, 0, 0, 0, 1024, 512, 0, 1, 1, -1,   512, 0, 0, 1}));

    // A second preview replaces the first, and an image smaller than the view is shown at 100
    // percent rather than enlarged.
    ASSERT_TRUE(preview_image(r, "small", rgba_image(100, 50)));
    EXPECT_EQ(r.zoom_percent, 100u);
    EXPECT_FLOAT_EQ(r.camera.image_scale, 1.0f);
}

TEST(PreviewImage, SingleChannelImagesAreDrawnGrey) {
    // Only the one-channel formats, plain R8 and block-compressed BC4, should set grayscale; the
    // two-channel format and BC7 stay in colour.
    const std::pair<F, bool> cases[] = {
        {F::R8Unorm, true}, {F::Bc4Unorm, true}, {F::R8G8Unorm, false}, {F::Bc7Unorm, false}};
    for (const auto& [format, grey] : cases) {
        ViewportRenderer r = recording_renderer();
        texture::Image image = solid_image(format, 4, 4, {});
        // 64 zero bytes cover a 4 x 4 image in each of these formats, so no case fails for short
        // data and only the flag is tested.
        image.frames[0].data.assign(64, 0);
        ASSERT_TRUE(preview_image(r, "i", std::move(image))) << texture::format_number(format);
        EXPECT_EQ(std::get<RenderImage>(r.scene.value).grayscale, grey);
    }
}

TEST(PreviewImage, RefusesWhatCannotBeShownAndKeepsTheScene) {
    texture::Image no_frames = rgba_image(4, 4);
    no_frames.frames.clear();
    texture::Image short_frame = rgba_image(4, 4);
    short_frame.frames[0].data.resize(63);
    texture::Image zero_width = rgba_image(4, 4);
    zero_width.width = 0;
    texture::Image too_wide = rgba_image(1, 1);
    too_wide.width = 16385;
    too_wide.frames[0].data.resize(16385 * 4);
    // This image fails only because the backend below marks Rgba16Float as unsampled.
    texture::Image not_sampled = solid_image(F::R16G16B16A16Float, 2, 2, {0, 0, 0, 0, 0, 0, 0, 0});

    struct Case {
        const char* what;
        texture::Image image;
        SceneError error;
    };
    // Each case gives the exact error variant preview_image must return, including the format or
    // dimensions it carries.
    const Case cases[] = {
        {"own 24-bit format", solid_image(F::R8G8B8, 2, 2, {1, 2, 3}),
         scene_error::UnsupportedFormat{F::R8G8B8}},
        {"integer", solid_image(F::R8G8B8A8Uint, 2, 2, {1, 2, 3, 4}),
         scene_error::UnsupportedFormat{F::R8G8B8A8Uint}},
        // Typeless formats that map to integer textures, and depth-stencil.
        {"typeless 1", solid_image(F::R32G32B32A32Typeless, 1, 1, std::vector<std::uint8_t>(16)),
         scene_error::UnsupportedFormat{F::R32G32B32A32Typeless}},
        {"typeless 15", solid_image(F::R32G32Typeless, 1, 1, std::vector<std::uint8_t>(8)),
         scene_error::UnsupportedFormat{F::R32G32Typeless}},
        {"typeless 39", solid_image(F::R32Typeless, 1, 1, {0, 0, 0, 0}),
         scene_error::UnsupportedFormat{F::R32Typeless}},
        {"depth-stencil", solid_image(F::D24UnormS8Uint, 1, 1, {0, 0, 0, 0}),
         scene_error::UnsupportedFormat{F::D24UnormS8Uint}},
        {"not sampled here", not_sampled, scene_error::UnsupportedFormat{F::R16G16B16A16Float}},
        {"no frames", no_frames, scene_error::EmptyImage{}},
        {"zero width", zero_width,
         scene_error::Image{texture::image_error::InvalidDimensions{0, 4}}},
        {"wider than the device", too_wide,
         scene_error::Image{texture::image_error::InvalidDimensions{16385, 1}}},
        {"short frame", short_frame, scene_error::Image{texture::image_error::NotEnoughData{}}},
    };
    for (const Case& c : cases) {
        auto backend = std::make_unique<RecordingBackend>();
        // Marking this format unsampled is what makes the R16G16B16A16Float case fail.
        backend->unsampled_formats.insert(texture::TextureFormat::Rgba16Float);
        ViewportRenderer r = create_viewport_renderer(std::move(backend));
        // A good image is shown first, so each refusal can be checked against an existing scene.
        ASSERT_TRUE(preview_image(r, "before", rgba_image(2, 2)));
        auto failed = preview_image(r, "after", c.image);
        ASSERT_FALSE(failed) << c.what;
        EXPECT_EQ(failed.error(), c.error) << c.what << ": " << describe(failed.error());
        EXPECT_EQ(r.name, "before") << c.what;
        EXPECT_EQ(std::get<RenderImage>(r.scene.value).width, 2u) << c.what;
        // The count stays at one, so a refused image creates no texture.
        EXPECT_EQ(recorder(r).textures_created, 1) << c.what;
    }

    // Larger than a buffer may be: refused before anything is read.
    auto backend = std::make_unique<RecordingBackend>();
    // A 1024 x 1024 RGBA image needs 4 MiB of data, above this 1 MiB limit. The refusal therefore
    // comes as an out-of-memory I/O error, not an image error.
    backend->device_limits.max_buffer_size = 1 << 20;
    ViewportRenderer r = create_viewport_renderer(std::move(backend));
    auto failed = preview_image(r, "huge", rgba_image(1024, 1024));
    ASSERT_FALSE(failed);
    EXPECT_EQ(std::get<scene_error::Io>(failed.error()).error.kind, IoErrorKind::OutOfMemory);
}

TEST(PreviewImage, UploadsExactlyTheTopLevelOfTheFirstFrame) {
    ViewportRenderer r = recording_renderer();
    texture::Image image = rgba_image(2, 2);
    // There are two mip levels, 16 bytes for the 2 x 2 top level plus 4 bytes for level 1, and
    // then a second frame. Only the first 16 bytes should be uploaded.
    image.mip_count = 2;
    image.frames[0].data.insert(image.frames[0].data.end(), {9, 9, 9, 9});  // level 1
    image.frames.push_back(image.frames[0]);
    ASSERT_TRUE(preview_image(r, "i", std::move(image)));
    const auto& t = recorded<RecordedTexture>(std::get<RenderImage>(r.scene.value).texture);
    EXPECT_EQ(t.bytes.size(), 16u);
}

MaterialImage material_image(Usage usage, std::uint32_t w, std::uint32_t h,
                             F format = F::R8G8B8A8Unorm) {
    return {usage, solid_image(format, w, h, {std::uint8_t(w), std::uint8_t(h), 0, 255})};
}

// Flattens a material scene into (usage, key) pairs. The key is width * 10000 + height, so 1024 x
// 1024 gives 10241024 and 512 x 600 gives 5120600; an entry whose image failed gives 0.
std::vector<std::pair<std::uint32_t, std::uint32_t>> order(const RenderMaterial& m) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (const auto& e : m.images)
        out.push_back(e.image ? std::pair{e.usage, e.image->width * 10000 + e.image->height}
                              : std::pair{e.usage, 0u});
    return out;
}

TEST(PreviewMaterial, SortsByUsageThenLargestFirstAndFitsTheFirst) {
    ViewportRenderer r = recording_renderer();
    resize_viewport(r, {400, 300}, 10000);
    std::vector<MaterialImage> images;
    images.push_back(material_image(Usage::Normal, 1024, 1024));
    images.push_back(material_image(Usage::Albedo, 512, 512));
    // An integer format cannot be sampled, so this entry stays in the list without an image.
    images.push_back(material_image(Usage::Albedo, 8, 3, F::R8G8B8A8Uint));  // failed entry
    images.push_back(material_image(Usage::Albedo, 1024, 1024));
    images.push_back(material_image(Usage::Albedo, 512, 600));
    preview_material(r, "mat", std::move(images));
    const auto& m = std::get<RenderMaterial>(r.scene.value);
    // Albedo (0) comes before Normal (3). Within Albedo, 1024 x 1024 leads, 512 x 600 comes before
    // 512 x 512, and the failed entry comes last.
    EXPECT_EQ(order(m), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                            {0, 10241024}, {0, 5120600}, {0, 5120512}, {0, 0}, {3, 10241024}}));
    // A failed entry still records the format it arrived in.
    EXPECT_EQ(m.images[3].source_format, F::R8G8B8A8Uint);
    // The first entry is current and is the one fitted: a 1024-pixel square in a 400 x 300 view is
    // limited by the height.
    EXPECT_EQ(m.current, 0u);
    EXPECT_EQ(r.zoom_percent, 29u);  // 300 / 1024
    EXPECT_EQ(r.camera.image_width, 1024.0f);
    EXPECT_EQ(r.name, "mat");
}

TEST(PreviewMaterial, EqualEntriesKeepTheirOrder) {
    ViewportRenderer r = recording_renderer();
    std::vector<MaterialImage> images;
    images.push_back({Usage::Albedo, solid_image(F::R8G8B8A8Unorm, 4, 4, {1, 0, 0, 0})});
    images.push_back({Usage::Albedo, solid_image(F::R8G8B8A8Unorm, 4, 4, {2, 0, 0, 0})});
    images.push_back({Usage::Albedo, solid_image(F::R8G8B8A8Unorm, 4, 4, {3, 0, 0, 0})});
    preview_material(r, "mat", std::move(images));
    const auto& m = std::get<RenderMaterial>(r.scene.value);
    // Three equal 4 x 4 Albedo images differ only in their first byte, which must read 1, 2, 3 in
    // input order, so the ordering has to keep equal entries stable.
    for (std::uint8_t i = 0; i < 3; ++i)
        EXPECT_EQ(recorded<RecordedTexture>(m.images[i].image->texture).bytes[0], i + 1);
}

TEST(PreviewMaterial, EmptyOrFailedFirstEntryShowsOnlyTheClearColour) {
    // The first input is empty; the second holds one image that fails to upload.
    std::vector<std::vector<MaterialImage>> inputs(2);
    inputs[1].push_back(material_image(Usage::Albedo, 8, 8, F::R8G8B8A8Uint));
    for (auto& input : inputs) {
        ViewportRenderer r = recording_renderer();
        const bool empty = input.empty();
        preview_material(r, "mat", std::move(input));
        // With nothing to fit, the zoom stays at 100 and the image size at zero, yet the camera is
        // still in image mode.
        EXPECT_EQ(r.zoom_percent, 100u);
        EXPECT_EQ(r.camera.image_width, 0.0f);
        EXPECT_EQ(r.camera.image_height, 0.0f);
        EXPECT_EQ(r.camera.image_mode, 1u);
        // A failed upload keeps its entry, so that case still has one image.
        EXPECT_EQ(std::get<RenderMaterial>(r.scene.value).images.size(), empty ? 0u : 1u);
        render_viewport(r);
        const DrawList& d = *recorder(r).last_draws;
        // Only the clear colour is drawn: no image, no grid and no meshes.
        EXPECT_FALSE(d.image);
        EXPECT_FALSE(d.grid);
        EXPECT_TRUE(d.meshes.empty());
    }
}

}  // namespace
}  // namespace mirrel::viewport
