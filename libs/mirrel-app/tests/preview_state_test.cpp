// The preview panel's state without a window: loaded previews, camera controls, image cycling,
// frames and the texts the panel shows, on the recording renderer (or the null one, which stands
// for a machine without a GPU).

#include "mirrel/app/preview_state.hpp"
#include "mirrel/app/update.hpp"
#include "mirrel/model/vertex_buffer.hpp"
#include "update_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace mirrel::app {

// Google Test finds this PrintTo by argument-dependent lookup in the row's namespace, which is why
// it sits outside the anonymous namespace; failures then print rows as key: value.
void PrintTo(const PreviewInfoRow& row, std::ostream* out) { *out << row.key << ": " << row.value; }

namespace {

using gui_test::commands_of;
using gui_test::Harness;
using viewport::RecordingBackend;

// Used to check that a NaN wheel amount still steps the zoom.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Builds the panel on a RecordingBackend, so tests can read back what reached the backend, such as
// the render target size.
PreviewState recording_preview() {
    return new_preview_state(viewport::create_viewport_renderer(std::make_unique<RecordingBackend>()));
}

// The cast holds only for previews made by recording_preview.
RecordingBackend& recorder(PreviewState& preview) {
    return static_cast<RecordingBackend&>(*preview.viewport.renderer.backend);
}

// Every frame is filled with 0x80 at four bytes a pixel, whatever format is named, and has a
// single mip level.
texture::Image rgba_image(std::uint32_t width, std::uint32_t height,
                          texture::ImageFormat format = texture::ImageFormat::R8G8B8A8Unorm) {
    texture::Image image;
    image.format = format;
    image.width = width;
    image.height = height;
    image.mip_count = 1;
    // The width is widened to size_t before the multiplication, so large sizes do not overflow 32
    // bits.
    image.frames.push_back({std::vector<std::uint8_t>(std::size_t{width} * height * 4, 0x80)});
    return image;
}

MaterialImage material_image(model::MaterialTextureRefUsage usage, texture::Image image) {
    return {usage, std::move(image)};
}

// Mirrors how the app owns a docked panel: an optional preview plus settings, with each message
// going through update_preview_message.
struct Panel {
    std::optional<PreviewState> preview = recording_preview();
    Settings settings = default_settings();

    Task send(PreviewMessage message) { return update_preview_message(preview, settings, std::move(message)); }
    // Wraps the data the way a finished background load arrives.
    Task load(PreviewData data) { return send(PreviewMessage::PreviewLoaded{MovedPreviewData{std::move(data)}}); }
    // The task that viewport messages return is not needed by these tests, so it is dropped.
    void viewport(ViewportMessage message) { send(PreviewMessage::Viewport{std::move(message)}); }
    viewport::ViewportRenderer& renderer() { return preview->viewport.renderer; }
    viewport::ViewportCamera& camera() { return renderer().camera; }
    std::vector<PreviewInfoRow> rows() const { return preview_info_rows(*preview); }
};

// ---- loaded data ----

TEST(PreviewState, LoadedDataSetsTabFlagsTextAndScrollsRawPreviewsToTheTop) {
    Panel p;
    // Kept so the ScrollTo command can be matched to the panel's content scroll.
    const WidgetId scroll_id = p.preview->content_scroll_id;

    // Bytes that pass bytes_are_text select the Text tab and scroll the content back to the top.
    Task task = p.load({PreviewData::RawBytes{"c.txt", {'a', 'b', 'c'}}});
    EXPECT_EQ(p.preview->tab, PreviewTab::Text);
    EXPECT_EQ(*p.preview->text_content, "abc");
    EXPECT_EQ(p.preview->name, "c.txt");
    ASSERT_EQ(commands_of<Command::ScrollTo>(task).size(), 1u);
    EXPECT_EQ(commands_of<Command::ScrollTo>(task)[0].widget, scroll_id);
    EXPECT_FALSE(preview_tab_enabled(*p.preview, PreviewTab::Viewport));
    EXPECT_TRUE(preview_tab_enabled(*p.preview, PreviewTab::Text));
    EXPECT_TRUE(preview_tab_enabled(*p.preview, PreviewTab::Binary));

    // A NUL byte makes the data binary: the Binary tab is chosen, the text side shows a
    // placeholder, and the raw bytes are kept for the hex view.
    p.load({PreviewData::RawBytes{"blob", {'a', 0, 'b'}}});
    EXPECT_EQ(p.preview->tab, PreviewTab::Binary);
    EXPECT_EQ(*p.preview->text_content, "<This asset can't be represented as text>");
    ASSERT_TRUE(p.preview->raw_bytes);
    EXPECT_EQ(p.preview->raw_bytes->size(), 3u);

    // Every other result empties the text side and shows the viewport.
    const auto before = p.preview->text_content;
    // A failed load issues no commands.
    EXPECT_TRUE(p.load({PreviewData::LoadFailed{}}).empty());
    EXPECT_TRUE(p.preview->failed);
    EXPECT_FALSE(p.preview->not_supported);
    EXPECT_EQ(p.preview->tab, PreviewTab::Viewport);
    EXPECT_FALSE(p.preview->raw_bytes);
    EXPECT_TRUE(p.preview->name.empty());
    EXPECT_NE(p.preview->text_content, before) << "a new document, so the editor refills";
    EXPECT_TRUE(p.preview->text_content->empty());
    // A failed load has a single status row instead of the scene rows.
    EXPECT_EQ(p.rows(), (std::vector<PreviewInfoRow>{{"Status", "<failed to load>"}}));
    EXPECT_FALSE(preview_tab_enabled(*p.preview, PreviewTab::Text));
    EXPECT_FALSE(preview_tab_enabled(*p.preview, PreviewTab::Binary));

    p.load({PreviewData::NotPreviewable{}});
    EXPECT_FALSE(p.preview->failed);
    EXPECT_TRUE(p.preview->not_supported);
    EXPECT_EQ(p.rows(), (std::vector<PreviewInfoRow>{{"Status", "<not supported for preview>"}}));
}

TEST(PreviewState, SceneResultsSetTheFlagsAndTheInformationRows) {
    Panel p;
    // The scale is 50% because the 512-pixel width is fitted into the panel's default 256 by 256
    // view, as in the CycleImage test.
    p.load({PreviewData::ImagePreview{"logo", rgba_image(512, 256)}});
    EXPECT_FALSE(p.preview->failed || p.preview->not_supported);
    EXPECT_EQ(p.rows(), (std::vector<PreviewInfoRow>{
                            {"Name", "logo"}, {"Width", "512"}, {"Height", "256"}, {"Scale", "50%"}}));

    // A format the viewport cannot sample has no viewer; the previous scene stays.
    p.load({PreviewData::ImagePreview{"ints", rgba_image(4, 4, texture::ImageFormat::R32G32B32A32Uint)}});
    EXPECT_TRUE(p.preview->not_supported);
    EXPECT_FALSE(p.preview->failed);
    // The scene still holds the previous image.
    EXPECT_TRUE(std::holds_alternative<viewport::RenderImage>(p.renderer().scene.value));

    // Any other scene error is a failed load.
    texture::Image no_frames = rgba_image(4, 4);
    // An image with no frames fails with an error other than an unsupported format, so it counts
    // as a failed load.
    no_frames.frames.clear();
    p.load({PreviewData::ImagePreview{"empty", std::move(no_frames)}});
    EXPECT_TRUE(p.preview->failed);

    model::Model model;
    model.meshes.push_back({});
    model.meshes[0].vertices = model::vertex_buffer_with_capacity(3, 0, 1, 0);
    // Three vertices and one face give the Verts 3 and Tris 1 rows.
    for (int i = 0; i < 3; ++i) model::vertex_buffer_create_vertex(model.meshes[0].vertices);
    model.meshes[0].faces.push_back({0, 1, 2});
    p.load({PreviewData::ModelPreview{"imp", std::move(model), {}}});
    EXPECT_EQ(p.rows(), (std::vector<PreviewInfoRow>{
                            {"Name", "imp"}, {"Meshes", "1"}, {"Verts", "3"}, {"Tris", "1"}, {"Bones", "0"}}));

    // An empty material still reports its rows: no image, usage Unknown, size 0 and full scale.
    p.load({PreviewData::MaterialPreview{"crate", {}}});
    EXPECT_EQ(p.rows(), (std::vector<PreviewInfoRow>{{"Name", "crate"},
                                                     {"Image", "0 of 0"},
                                                     {"Usage", "Unknown"},
                                                     {"Width", "0"},
                                                     {"Height", "0"},
                                                     {"Scale", "100%"}}));
}

TEST(PreviewState, MaterialImagesAreCountedAndAFailedEntrySaysSo) {
    Panel p;
    std::vector<MaterialImage> images;
    images.push_back(material_image(model::MaterialTextureRefUsage::Normal, rgba_image(8, 8)));
    images.push_back(material_image(model::MaterialTextureRefUsage::Albedo, rgba_image(16, 8)));
    // A default-constructed image has no data; it is listed as the entry that cannot be previewed.
    images.push_back(material_image(model::MaterialTextureRefUsage::Specular, texture::Image{}));
    p.load({PreviewData::MaterialPreview{"crate", std::move(images)}});
    // Albedo is shown first although it was added second, so the first image is 1 of 3, at 16 by
    // 8.
    EXPECT_EQ(p.rows(), (std::vector<PreviewInfoRow>{{"Name", "crate"},
                                                     {"Image", "1 of 3"},
                                                     {"Usage", "Albedo"},
                                                     {"Width", "16"},
                                                     {"Height", "8"},
                                                     {"Scale", "100%"}}));
    // Sorted by usage: albedo, the specular that failed, normal.
    p.viewport(ViewportMessage::CycleImage{});
    // The failed entry replaces its usage and size rows with one status row.
    EXPECT_EQ(p.rows(), (std::vector<PreviewInfoRow>{
                            {"Name", "crate"}, {"Image", "2 of 3"}, {"Status", "Unable to preview this image"}}));
    p.viewport(ViewportMessage::CycleImage{});
    // Two cycles reach the third image, the normal map.
    EXPECT_EQ(p.rows()[2], (PreviewInfoRow{"Usage", "Normal"}));
}

// With the null backend no scene can be built, so every decoded preview becomes a failed load,
// even the integer-format image that a working renderer reports only as not supported.
TEST(PreviewState, WithoutAGpuDecodedPreviewsAreFailedLoads) {
    std::optional<PreviewState> preview = new_preview_state(
        viewport::create_viewport_renderer(viewport::make_null_backend("no device in this test")));
    const Settings settings = default_settings();
    const auto load = [&](PreviewData data) {
        return update_preview_message(preview, settings, PreviewMessage::PreviewLoaded{MovedPreviewData{std::move(data)}});
    };
    std::vector<MaterialImage> images;
    images.push_back(material_image(model::MaterialTextureRefUsage::Albedo, rgba_image(8, 8)));
    std::vector<PreviewData> decoded;
    decoded.push_back({PreviewData::ImagePreview{"logo", rgba_image(8, 8, texture::ImageFormat::R32G32B32A32Uint)}});
    decoded.push_back({PreviewData::ModelPreview{"imp", model::Model{}, {}}});
    decoded.push_back({PreviewData::MaterialPreview{"crate", std::move(images)}});
    for (auto& data : decoded) {
        load(std::move(data));
        EXPECT_TRUE(preview->failed);
        // The failure shows the single status row here too.
        EXPECT_EQ(preview_info_rows(*preview), (std::vector<PreviewInfoRow>{{"Status", "<failed to load>"}}));
    }
    // The text side works as anywhere.
    load({PreviewData::RawBytes{"a.txt", {'h', 'i'}}});
    EXPECT_FALSE(preview->failed);
    EXPECT_EQ(preview->tab, PreviewTab::Text);
}

TEST(PreviewState, TextTestAcceptsUtf8WithoutControlCharacters) {
    struct Case {
        std::string bytes;
        bool text;
    };
    // Empty input counts as text, and so do tab, line feed, vertical tab, form feed, carriage
    // return, 0x1F and U+0085; NUL, escape, delete, U+0080 and U+009F fail, as does any malformed
    // UTF-8.
    const Case cases[] = {
        {"", true},
        {"abc", true},
        {"tab\tline\nvt\vff\fcr\r", true},
        {"\x1F", true},
        {"\xC2\x85", true},            // U+0085
        {"\t\xC2\x85", true},
        {"caf\xC3\xA9 \xE2\x82\xAC", true},
        {"\xEF\xBF\xBD", true},        // a replacement character written as one
        {std::string("a\0b", 3), false},
        {"\x1B[0m", false},
        {"\x7F", false},
        {"\xC2\x80", false},           // U+0080
        {"\xC2\x9F", false},           // U+009F
        {"\xC3", false},               // cut short
        {"\xC0\xAF", false},           // overlong
        {"\xED\xA0\x80", false},       // a surrogate
        {"ok\xFF", false},
    };
    for (const Case& c : cases) {
        // bytes_are_text takes unsigned bytes, so the string's chars are viewed as uint8_t.
        const std::span bytes(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size());
        // PrintToString escapes the bytes in a failure message.
        EXPECT_EQ(bytes_are_text(bytes), c.text) << testing::PrintToString(c.bytes);
    }
}

TEST(PreviewState, StatusStripShowsNameAndSizeOrLines) {
    Panel p;
    struct Case {
        std::size_t size;
        const char* info;
    };
    // Sizes print in upper-case hex with at least two digits: 10 is 0x0A, 0 is 0x00 and 4096 is
    // 0x1000.
    for (const Case& c : {Case{255, "Size: 0xFF"}, Case{10, "Size: 0x0A"}, Case{4096, "Size: 0x1000"},
                          Case{0, "Size: 0x00"}}) {
        p.load({PreviewData::RawBytes{"blob.bin", std::vector<std::uint8_t>(c.size, 0)}});
        p.send(PreviewMessage::ShowBinaryTab{});
        EXPECT_EQ(preview_status_name(*p.preview), "Name: blob.bin");
        // On the Binary tab the info shows the byte size and ignores the number passed.
        EXPECT_EQ(preview_status_info(*p.preview, 0), c.info);
    }
    p.send(PreviewMessage::ShowTextTab{});
    // On the Text tab the number passed is shown as the line count.
    EXPECT_EQ(preview_status_info(*p.preview, 3), "Lines: 3");
    // The text tabs stay usable after a failure while one shows, and say so.
    p.load({PreviewData::LoadFailed{}});
    p.send(PreviewMessage::ShowTextTab{});
    EXPECT_TRUE(preview_tab_enabled(*p.preview, PreviewTab::Binary));
    EXPECT_EQ(preview_status_name(*p.preview), "Name: <failed to load>");
    EXPECT_EQ(preview_status_info(*p.preview, 1), "(Error)");
}

// ---- camera and viewport messages ----

TEST(PreviewState, WheelStepsTheImageZoomByThreeWithinZeroAndTwoHundred) {
    struct Case {
        std::uint32_t zoom;
        float amount;
        std::uint32_t expected;
    };
    // The wheel moves the zoom by 3 percent in the direction of the amount's sign and clamps it to
    // 0..200. For example, 2 - 3 stops at 0 and 199 + 3 stops at 200; an amount of 0 or NaN steps
    // down from 50 to 47, and 0.25 steps up to 53.
    const Case cases[] = {
        {2, -1.0f, 0}, {0, -1.0f, 0},     {199, 1.0f, 200}, {200, 1.0f, 200},
        {50, 0.0f, 47}, {50, kNaN, 47},   {50, 0.25f, 53},
    };
    for (const Case& c : cases) {
        Panel p;
        p.load({PreviewData::ImagePreview{"logo", rgba_image(8, 8)}});
        p.renderer().zoom_percent = c.zoom;
        p.viewport(ViewportMessage::Wheel{c.amount});
        EXPECT_EQ(p.renderer().zoom_percent, c.expected) << c.zoom << " " << c.amount;
        // The camera's image scale is the zoom percent divided by 100.
        EXPECT_FLOAT_EQ(p.camera().image_scale, c.expected / 100.0f);
    }
}

TEST(PreviewState, WheelPastTheTargetMovesTheTargetForward) {
    Panel p;
    viewport::ViewportCamera& camera = p.camera();
    camera.distance = 40.0f;
    p.viewport(ViewportMessage::Wheel{2.0f});
    // A wheel amount of 2 moves the eye from 40 to 39 units from the target.
    EXPECT_FLOAT_EQ(camera.distance, 39.0f);

    camera.distance = 0.4f;
    p.viewport(ViewportMessage::Wheel{1.0f});  // 0.4 - 0.5 is below zero
    // Rather than passing the target, the eye resets to 30 units away and the target moves ahead.
    EXPECT_FLOAT_EQ(camera.distance, 30.0f);
    // 30 units from the old target along the view direction, away from the eye.
    const float sp = std::sin(camera.pitch);
    // Each component is -30 times the eye's direction from the target, worked out from the yaw and
    // pitch.
    const float expected[3] = {-30.0f * sp * std::sin(camera.yaw), -30.0f * std::cos(camera.pitch),
                               -30.0f * sp * std::cos(camera.yaw)};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(camera.uniform.target_c[i], expected[i], 1e-4f) << i;
}

TEST(PreviewState, MouseSchemesChooseOrbitZoomOrPanByButtonAndModifiers) {
    // The action is read off from which camera field changed.
    enum class Action { None, Orbit, Zoom, Pan };
    using Kind = MouseButtonKind;
    struct Case {
        PreviewControls controls;
        std::optional<Kind> button;
        std::uint32_t modifiers;
        Action action;
    };
    // One scheme needs Ctrl or Alt, and then Left orbits, Right zooms and Middle pans. The other
    // uses only Middle: it orbits with no modifier, zooms with Ctrl, and pans with Shift, which
    // wins when Ctrl is also held. Any other button, or none, does nothing.
    const Case cases[] = {
        {PreviewControls::Maya, Kind::Left, Modifiers::Ctrl, Action::Orbit},
        {PreviewControls::Maya, Kind::Left, Modifiers::Alt, Action::Orbit},
        {PreviewControls::Maya, Kind::Right, Modifiers::Ctrl, Action::Zoom},
        {PreviewControls::Maya, Kind::Middle, Modifiers::Alt, Action::Pan},
        {PreviewControls::Maya, Kind::Left, 0, Action::None},
        {PreviewControls::Maya, Kind::Left, Modifiers::Shift, Action::None},
        {PreviewControls::Maya, Kind::Back, Modifiers::Alt, Action::None},
        {PreviewControls::Maya, std::nullopt, Modifiers::Alt, Action::None},
        {PreviewControls::Blender, Kind::Middle, 0, Action::Orbit},
        {PreviewControls::Blender, Kind::Middle, Modifiers::Ctrl, Action::Zoom},
        {PreviewControls::Blender, Kind::Middle, Modifiers::Shift | Modifiers::Ctrl, Action::Pan},
        {PreviewControls::Blender, Kind::Left, 0, Action::None},
        {PreviewControls::Blender, Kind::Left, Modifiers::Alt, Action::None},
        {PreviewControls::Blender, std::nullopt, 0, Action::None},
    };
    for (const Case& c : cases) {
        Panel p;
        p.settings.preview_controls = c.controls;
        const viewport::ViewportCamera before = p.camera();
        // A known time one hour after the epoch, so a requested redraw shows up as a changed
        // value.
        const auto pending = PreviewClock::time_point{} + std::chrono::hours(1);
        p.preview->viewport.pending_since = pending;
        std::optional<MouseButton> button;
        if (c.button) button = MouseButton{*c.button, 0};
        p.viewport(ViewportMessage::MouseDrag{button, 20.0f, 10.0f, c.modifiers});

        const viewport::ViewportCamera& after = p.camera();
        Action seen = Action::None;
        // Yaw is checked first because the drag's horizontal 20 pixels change it during an orbit.
        if (after.yaw != before.yaw) seen = Action::Orbit;
        else if (after.distance != before.distance) seen = Action::Zoom;
        else if (after.uniform.target_c != before.uniform.target_c) seen = Action::Pan;
        const std::string what = std::to_string(static_cast<int>(c.controls)) + " button " +
                                 std::to_string(c.button ? static_cast<int>(*c.button) : -1) + " modifiers " +
                                 std::to_string(c.modifiers);
        EXPECT_EQ(seen, c.action) << what;
        // Ignored drags must not ask for a redraw, while any camera move must.
        if (c.action == Action::None) {
            EXPECT_EQ(p.preview->viewport.pending_since, pending) << what << ": nothing to draw";
        } else {
            EXPECT_NE(p.preview->viewport.pending_since, pending) << what;
        }
        if (c.action == Action::Zoom) {
            // The drag of (20, 10) moves the eye 10 units farther away.
            EXPECT_FLOAT_EQ(after.distance, before.distance + 10.0f);
        }
    }
}

TEST(PreviewState, OrbitWrapsThePitchAndFlipsTheUpVector) {
    Panel p;
    // Starting just below pi, a vertical drag of 20 pixels adds 0.1 to the pitch: 3.2 passes pi
    // and wraps to 3.2 - 2pi, about -3.0831855, and the camera turns upside down.
    p.camera().pitch = 3.1f;
    const float yaw = p.camera().yaw;
    p.viewport(ViewportMessage::MouseDrag{MouseButton{MouseButtonKind::Left, 0}, 0.0f, 20.0f, Modifiers::Alt});
    EXPECT_NEAR(p.camera().pitch, -3.0831855f, 1e-6f);
    EXPECT_EQ(p.camera().up_sign, -1.0f);
    // Upside down, horizontal drags turn the other way.
    p.viewport(ViewportMessage::MouseDrag{MouseButton{MouseButtonKind::Left, 0}, 40.0f, 0.0f, Modifiers::Alt});
    // A drag of 40 pixels turns the yaw by 0.2, which is subtracted instead of added while up_sign
    // is -1.
    EXPECT_FLOAT_EQ(p.camera().yaw, yaw - 0.2f);

    // Reset View restores the initial pitch and an upright camera.
    p.viewport(ViewportMessage::ResetView{});
    EXPECT_FLOAT_EQ(p.camera().pitch, viewport::kInitialPitch);
    EXPECT_EQ(p.camera().up_sign, 1.0f);
}

TEST(PreviewState, PanMovesTheTargetAcrossTheView) {
    Panel p;
    p.settings.preview_controls = PreviewControls::Blender;
    p.viewport(ViewportMessage::MouseDrag{MouseButton{MouseButtonKind::Middle, 0}, 10.0f, 0.0f, Modifiers::Shift});
    // The eye starts on the +X side (yaw pi/2): a drag to the right moves the target along -Z by
    // 0.1 x 10 x (distance 100 x 0.01) times the length of the right axis, sin(pitch).
    const auto& t = p.camera().uniform.target_c;
    EXPECT_NEAR(t[0], 0.0f, 1e-5f);
    EXPECT_NEAR(t[1], 0.0f, 1e-6f);
    EXPECT_NEAR(t[2], -std::sin(viewport::kInitialPitch), 1e-5f);
}

TEST(PreviewState, CycleImageWrapsAndFitsTheImageAtMostAtFullSize) {
    Panel p;
    std::vector<MaterialImage> three;
    for (std::uint32_t side : {32u, 16u, 8u})
        three.push_back(material_image(model::MaterialTextureRefUsage::Albedo, rgba_image(side, side)));
    p.load({PreviewData::MaterialPreview{"three", std::move(three)}});
    auto& material = std::get<viewport::RenderMaterial>(p.renderer().scene.value);
    // From the last of three images, a cycle wraps to the first, which is 32 pixels wide.
    material.current = 2;
    p.viewport(ViewportMessage::CycleImage{});
    EXPECT_EQ(material.current, 0u);
    EXPECT_EQ(p.camera().image_width, 32.0f);

    // A 512 x 256 image in a 256 x 256 view: half size.
    std::vector<MaterialImage> wide;
    wide.push_back(material_image(model::MaterialTextureRefUsage::Albedo, rgba_image(512, 256)));
    p.load({PreviewData::MaterialPreview{"wide", std::move(wide)}});
    // The stale zoom shows that cycling refits the image: halving the 512-pixel width into the
    // 256-pixel view gives 50.
    p.renderer().zoom_percent = 7;
    p.viewport(ViewportMessage::CycleImage{});
    EXPECT_EQ(p.renderer().zoom_percent, 50u);
    EXPECT_FLOAT_EQ(p.camera().image_scale, 0.5f);

    // With no images, the index stays 0, the zoom returns to 100 and the image size is zero.
    p.load({PreviewData::MaterialPreview{"none", {}}});
    p.renderer().zoom_percent = 7;
    p.viewport(ViewportMessage::CycleImage{});
    EXPECT_EQ(std::get<viewport::RenderMaterial>(p.renderer().scene.value).current, 0u);
    EXPECT_EQ(p.renderer().zoom_percent, 100u);
    EXPECT_EQ(p.camera().image_mode, 1u);
    EXPECT_EQ(p.camera().image_width, 0.0f);
    EXPECT_EQ(p.camera().image_height, 0.0f);

    // Outside a material nothing cycles, and Reset View leaves an image alone.
    p.load({PreviewData::ImagePreview{"logo", rgba_image(64, 64)}});
    p.renderer().zoom_percent = 7;
    p.viewport(ViewportMessage::CycleImage{});
    p.viewport(ViewportMessage::ResetView{});
    // The image preview keeps the hand-set zoom of 7 through both messages.
    EXPECT_EQ(p.renderer().zoom_percent, 7u);
    EXPECT_EQ(p.camera().image_width, 64.0f);
}

TEST(PreviewState, TogglesFlipTheRendererFlags) {
    Panel p;
    // Each toggle flips once: grid and bones start shown, and wireframe starts off.
    p.viewport(ViewportMessage::ToggleGrid{});
    p.viewport(ViewportMessage::ToggleBones{});
    p.viewport(ViewportMessage::ToggleWireframe{});
    p.viewport(ViewportMessage::ToggleShaded{});
    EXPECT_FALSE(p.renderer().show_grid);
    EXPECT_FALSE(p.renderer().show_bones);
    EXPECT_TRUE(p.renderer().wireframe);
    // Shading is kept as 0 or 1 in the camera uniform and flips on each toggle.
    EXPECT_EQ(p.camera().uniform.default_shaded, 1u);
    p.viewport(ViewportMessage::ToggleShaded{});
    EXPECT_EQ(p.camera().uniform.default_shaded, 0u);
}

TEST(PreviewState, FrameClearsThePendingChangeOnlyWhenRequestedAfterIt) {
    Panel p;
    ViewportState& state = p.preview->viewport;
    // A new panel starts with a pending change, so it draws a first frame.
    ASSERT_TRUE(state.pending_since) << "a new panel draws its first frame";
    const auto changed = *state.pending_since;
    auto frame = std::make_shared<const RgbaImage>(RgbaImage{1, 1, {1, 2, 3, 4}});

    // A frame requested 1 ms before the change is shown, but the change stays pending.
    p.viewport(ViewportMessage::FrameRendered{frame, changed - std::chrono::milliseconds(1)});
    EXPECT_EQ(state.frame, frame) << "the frame shows even when it is stale";
    EXPECT_EQ(state.pending_since, changed) << "so the next paint renders again";

    // A request made at the moment of the change counts as after it and clears the pending change.
    p.viewport(ViewportMessage::FrameRendered{frame, changed});
    EXPECT_FALSE(state.pending_since);

    // Any later change marks the view pending again.
    p.viewport(ViewportMessage::ToggleGrid{});
    EXPECT_TRUE(state.pending_since);
}

TEST(PreviewState, ResizeAndSettingsReachTheRendererWithTheFarClipClamped) {
    Panel p;
    // A far clip of 5 is raised to the 10000 floor; 5000000 is later lowered to the 1000000
    // ceiling.
    p.settings.far_clip = 5;
    // The rect's 470 by 480 size reaches both the renderer and the backend's render target.
    p.viewport(ViewportMessage::Resize{Rect{8, 40, 470, 480}});
    EXPECT_EQ(p.preview->viewport.bounds.width, 470.0f);
    EXPECT_EQ(p.renderer().view_size, (std::array<float, 2>{470.0f, 480.0f}));
    EXPECT_EQ(p.renderer().far_clip, 10000.0f);
    EXPECT_EQ(recorder(*p.preview).target_size, (std::array<std::uint32_t, 2>{470, 480}));

    p.settings.far_clip = 5000000;
    // Cleared so the check below shows that RefreshSettings asks for a redraw.
    p.preview->viewport.pending_since.reset();
    p.send(PreviewMessage::RefreshSettings{});
    EXPECT_EQ(p.renderer().far_clip, 1000000.0f);
    EXPECT_TRUE(p.preview->viewport.pending_since);
}

TEST(PreviewState, ViewportKeysAreSixLowerCaseLetters) {
    // g maps to a message, and n maps to CycleImage.
    EXPECT_TRUE(viewport_key_message("g"));
    EXPECT_TRUE(std::holds_alternative<ViewportMessage::CycleImage>(viewport_key_message("n")->value));
    // Upper case, letters without a binding, empty text, two letters and non-ASCII text all give
    // no message.
    for (const char* other : {"G", "p", "", "gg", "\xC3\xA9"}) EXPECT_FALSE(viewport_key_message(other)) << other;
}

// ---- the panel's lifetime in the app ----

TEST(PreviewState, MessagesForAHiddenPanelDoNothing) {
    Harness h(3);
    // Showing the docked panel creates a preview that wants its first frame.
    h.send(Message::MainWindow{MainWindowMessage::Body{AssetListMessage::ShowPreviewPanel{}}});
    ASSERT_TRUE(h.state.preview_panel.preview);
    EXPECT_TRUE(h.state.preview_panel.preview->viewport.pending_since);
    // TogglePreview here hides the panel and drops its state.
    h.send(Message::MainWindow{MainWindowMessage::Body{AssetListMessage::TogglePreview{}}});
    ASSERT_FALSE(h.state.preview_panel.preview);

    // With no panel, preview messages are dropped: nothing recreates the panel, and no commands
    // are recorded.
    h.send(Message::Preview{PreviewMessage::Viewport{ViewportMessage::ToggleGrid{}}});
    h.send(Message::Preview{PreviewMessage::PreviewLoaded{MovedPreviewData{PreviewData{PreviewData::LoadFailed{}}}}});
    EXPECT_FALSE(h.state.preview_panel.preview);
    EXPECT_TRUE(h.commands.empty());
}

TEST(PreviewState, PopOutMovesThePreviewIntoAFreshWindow) {
    Harness h(3);
    h.send(Message::MainWindow{MainWindowMessage::Body{AssetListMessage::ShowPreviewPanel{}}});
    // Popping out moves the preview state out of the dock and into the detached window.
    h.send(Message::MainWindow{MainWindowMessage::Body{AssetListMessage::PopOutPreview{}}});
    EXPECT_FALSE(h.state.preview_panel.preview);
    ASSERT_TRUE(h.state.detached_preview);
    ASSERT_TRUE(h.state.detached_preview->component.preview);
    const WindowId first = h.state.detached_preview->window_id;

    // Opening it again closes the old window first.
    const auto commands = h.send(Message::OpenPreviewWindow{});
    ASSERT_EQ(commands_of<Command::CloseWindow>(commands).size(), 1u);
    EXPECT_EQ(commands_of<Command::CloseWindow>(commands)[0].window, first);
    EXPECT_NE(h.state.detached_preview->window_id, first);

    // Its messages go to the window's panel.
    h.send(Message::Preview{PreviewMessage::ShowBinaryTab{}});
    EXPECT_EQ(h.state.detached_preview->component.preview->tab, PreviewTab::Binary);
    // Closing the window drops its preview.
    h.send(Message::PreviewWindowClosed{});
    EXPECT_FALSE(h.state.detached_preview);
}

}  // namespace
}  // namespace mirrel::app
