// The preview panel's update: loaded previews become the renderer's scene or the text and bytes
// of the Text and Binary tabs, and viewport input moves the camera. Every change stamps
// `pending_since`, which the viewport widget turns into one frame at its next paint.

#include "mirrel/app/preview_state.hpp"
#include "mirrel/app/settings_page.hpp"
#include "mirrel/app/update.hpp"
#include "mirrel/core/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <type_traits>
#include <utility>

namespace mirrel::app {

namespace {

using viewport::ViewportCamera;
using viewport::ViewportRenderer;

// Viewport messages go through apply_viewport_message, which reports whether a frame is needed,
// and only then does update_preview_state stamp pending_since. A FrameRendered message clears the
// stamp once a frame requested at or after it arrives. The camera orbits a target using yaw,
// pitch, distance and up_sign. Orbit, pan and the drag and wheel zooms change these values and
// then call update_viewport_camera to push them to the renderer. preview_loaded resets the text,
// bytes and name before filling in whatever its data kind supplies. The info, status and tab
// helpers then read the resulting flags, tab and scene.
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kEpsilon = 1.1920929e-7f;
constexpr float kOrbitPixels = 200.0f;    // pixels of drag per radian
constexpr float kDragZoom = 0.5f;         // distance per pixel
constexpr float kWheelZoom = 0.5f;        // distance per wheel unit, towards the target
// One pixel moves the target by kPanPerPixel × distance × kPanScale. At distance 30 that is 0.1 ×
// 0.3 = 0.03 units.
constexpr float kPanPerPixel = 0.1f;      // scaled by distance x kPanScale
constexpr float kPanScale = 0.01f;
// Used both as the distance after the camera passes its target and as the distance the target is
// pushed forward.
constexpr float kResetDistance = 30.0f;
// Image zoom is in percent: each wheel step changes it by 3 points, clamped to the range 0 to 200.
constexpr std::int64_t kImageZoomStep = 3;
constexpr std::int64_t kImageZoomMax = 200;

struct Vec3 {
    float x, y, z;
};
Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(float s, Vec3 a) { return {s * a.x, s * a.y, s * a.z}; }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// A vector of length at most kEpsilon is returned unchanged instead of divided, so a zero vector
// stays zero rather than becoming NaN.
Vec3 normalised(Vec3 v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > kEpsilon ? Vec3{v.x / length, v.y / length, v.z / length} : v;
}

Vec3 target_of(const ViewportCamera& camera) {
    const auto& t = camera.uniform.target_c;
    return {t[0], t[1], t[2]};
}
void set_target(ViewportCamera& camera, Vec3 t) { camera.uniform.target_c = {t.x, t.y, t.z}; }

// From the target towards the eye: the orbit's unit offset.
Vec3 eye_offset(const ViewportCamera& camera) {
    // Spherical coordinates with pitch measured from +Y and yaw turning about Y. Pitch 0 puts the
    // eye straight above the target, and pitch π/2 with yaw 0 gives (0, 0, 1).
    const float sp = std::sin(camera.pitch);
    return {sp * std::sin(camera.yaw), std::cos(camera.pitch), sp * std::cos(camera.yaw)};
}

// A distance at or below zero moves the target forward instead, so the camera passes through
// where the target was rather than turning round behind it.
void set_distance(ViewportCamera& camera, float distance) {
    camera.distance = distance;
    if (distance > 0.0f) return;
    // Example: at distance 5, a zoom to -1 sets the distance to 30 and moves the target 30 units
    // along the view direction. The eye, 30 units back along the same offset, then sits exactly
    // where the old target was.
    camera.distance = kResetDistance;
    const Vec3 target = target_of(camera);
    const Vec3 eye = target + kResetDistance * eye_offset(camera);
    set_target(camera, target + kResetDistance * normalised(target - eye));
}

void orbit(ViewportCamera& camera, float dx, float dy) {
    // Horizontal drag turns yaw, reversed while up_sign is negative so the motion keeps its
    // direction on screen. Vertical drag turns pitch.
    camera.yaw += camera.up_sign > 0.0f ? dx / kOrbitPixels : -dx / kOrbitPixels;
    camera.pitch += dy / kOrbitPixels;
    if (camera.pitch > kPi) {
        camera.pitch -= kTwoPi;
    } else if (camera.pitch < -kTwoPi) {
        camera.pitch += kTwoPi;
    }
    const float p = camera.pitch;
    // up_sign is +1 where sin(pitch) > 0, that is in (0, π) or (-2π, -π), and -1 elsewhere,
    // including exactly 0 and π. orbit and pan both read it to flip directions.
    camera.up_sign = (p > 0.0f && p < kPi) || (p > -kTwoPi && p < -kPi) ? 1.0f : -1.0f;
}

void pan(ViewportCamera& camera, float dx, float dy) {
    const float distance = camera.distance;
    const Vec3 target = target_of(camera);
    const Vec3 eye = target + distance * eye_offset(camera);
    const Vec3 f = normalised(target - eye);
    // right stays horizontal and perpendicular to the view direction, flipped by up_sign, and up
    // is f × right. Together they form a screen-aligned basis for the step.
    const Vec3 right{-camera.up_sign * f.z, 0.0f, camera.up_sign * f.x};
    const Vec3 up = cross(f, right);
    const Vec3 step = (kPanPerPixel * dx) * right + (kPanPerPixel * dy) * up;
    // The step scales with distance, so one pixel moves the target farther the farther the camera
    // is.
    set_target(camera, target + (distance * kPanScale) * step);
}

enum class DragAction : std::uint8_t { None, Orbit, Zoom, Pan };

// Blender controls use only the middle button: Shift pans, Alt or Ctrl zooms, and otherwise it
// orbits, with Shift winning over Alt. Other controls need Alt or Ctrl held and choose by button:
// left orbits, right zooms, middle pans. No button means no action.
DragAction drag_action(PreviewControls controls, const std::optional<MouseButton>& button, std::uint32_t modifiers) {
    const bool alt = (modifiers & (Modifiers::Alt | Modifiers::Ctrl)) != 0;
    const bool shift = (modifiers & Modifiers::Shift) != 0;
    if (!button) return DragAction::None;
    if (controls == PreviewControls::Blender) {
        if (button->kind != MouseButtonKind::Middle) return DragAction::None;
        if (shift) return DragAction::Pan;
        if (alt) return DragAction::Zoom;
        return DragAction::Orbit;
    }
    if (!alt) return DragAction::None;
    switch (button->kind) {
        case MouseButtonKind::Left: return DragAction::Orbit;
        case MouseButtonKind::Right: return DragAction::Zoom;
        case MouseButtonKind::Middle: return DragAction::Pan;
        default: return DragAction::None;
    }
}

// The next material image, fitted into the view at most at 100 %.
void cycle_image(ViewportRenderer& renderer) {
    auto* material = std::get_if<viewport::RenderMaterial>(&renderer.scene.value);
    if (!material) return;
    auto& images = material->images;
    // Wraps to 0 after the last image, so with 3 images current goes 0, 1, 2, 0. An empty list
    // leaves current unchanged, and width and height then stay 0.
    if (!images.empty()) material->current = material->current + 1 < images.size() ? material->current + 1 : 0;
    float width = 0.0f;
    float height = 0.0f;
    if (material->current < images.size() && images[material->current].image) {
        width = static_cast<float>(images[material->current].image->width);
        height = static_cast<float>(images[material->current].image->height);
    }
    renderer.zoom_percent = viewport::fit_zoom_percent(renderer.view_size, width, height);
    ViewportCamera& camera = renderer.camera;
    // Image mode switches the wheel to percent zoom and makes ResetView leave the camera alone.
    camera.image_mode = 1;
    camera.image_width = width;
    camera.image_height = height;
    camera.image_scale = static_cast<float>(renderer.zoom_percent) / 100.0f;
    viewport::update_viewport_camera(renderer);
}

void wheel(ViewportRenderer& renderer, float amount) {
    ViewportCamera& camera = renderer.camera;
    if (camera.image_mode == 1) {
        // Anything but a step up (0 and NaN too) zooms out.
        const std::int64_t step = amount > 0.0f ? kImageZoomStep : -kImageZoomStep;
        // Widening to int64 lets 2 − 3 go negative before the clamp, instead of wrapping the
        // unsigned percent.
        const std::int64_t zoom = std::clamp<std::int64_t>(std::int64_t{renderer.zoom_percent} + step, 0, kImageZoomMax);
        renderer.zoom_percent = static_cast<std::uint32_t>(zoom);
        camera.image_scale = static_cast<float>(zoom) / 100.0f;
    } else {
        set_distance(camera, camera.distance - kWheelZoom * amount);
    }
    viewport::update_viewport_camera(renderer);
}

// Applies one viewport message; false when it changed nothing that needs a new frame.
bool apply_viewport_message(ViewportState& state, ViewportMessage& message, float far_clip,
                            PreviewControls controls) {
    ViewportRenderer& renderer = state.renderer;
    ViewportCamera& camera = renderer.camera;
    return std::visit(
        [&](auto& m) -> bool {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, ViewportMessage::Resize>) {
                // The renderer is resized with the current far clip before the new bounds are
                // stored.
                viewport::resize_viewport(renderer, {m.bounds.width, m.bounds.height}, far_clip);
                state.bounds = m.bounds;
            } else if constexpr (std::is_same_v<T, ViewportMessage::FrameRendered>) {
                state.frame = std::move(m.frame);
                // The stamp is cleared only when the frame was requested at or after the latest
                // change. An older frame leaves it set, so another frame follows. Returning false
                // keeps this message from stamping a new change.
                if (state.pending_since && m.requested >= *state.pending_since) state.pending_since.reset();
                return false;
            } else if constexpr (std::is_same_v<T, ViewportMessage::ResetView>) {
                // In image mode the camera is left unchanged, but a frame is still requested.
                if (camera.image_mode == 1) return true;
                camera.yaw = viewport::kInitialYaw;
                camera.pitch = viewport::kInitialPitch;
                camera.distance = viewport::kInitialDistance;
                camera.up_sign = 1.0f;
                set_target(camera, {0.0f, 0.0f, 0.0f});
                viewport::update_viewport_camera(renderer);
            } else if constexpr (std::is_same_v<T, ViewportMessage::ToggleGrid>) {
                renderer.show_grid = !renderer.show_grid;
            } else if constexpr (std::is_same_v<T, ViewportMessage::ToggleBones>) {
                renderer.show_bones = !renderer.show_bones;
            } else if constexpr (std::is_same_v<T, ViewportMessage::ToggleWireframe>) {
                renderer.wireframe = !renderer.wireframe;
            } else if constexpr (std::is_same_v<T, ViewportMessage::ToggleShaded>) {
                camera.uniform.default_shaded = camera.uniform.default_shaded == 1 ? 0 : 1;
                viewport::update_viewport_camera(renderer);
            } else if constexpr (std::is_same_v<T, ViewportMessage::CycleImage>) {
                cycle_image(renderer);
            } else if constexpr (std::is_same_v<T, ViewportMessage::Wheel>) {
                wheel(renderer, m.amount);
            } else {
                static_assert(std::is_same_v<T, ViewportMessage::MouseDrag>);
                switch (drag_action(controls, m.button, m.modifiers)) {
                    // A drag that maps to no action, such as a left drag without Alt in the
                    // default controls, requests no frame.
                    case DragAction::None: return false;
                    case DragAction::Orbit: orbit(camera, m.delta_x, m.delta_y); break;
                    // Drag zoom uses only horizontal motion: dragging right by 10 pixels adds 5 to
                    // the distance.
                    case DragAction::Zoom: set_distance(camera, camera.distance + kDragZoom * m.delta_x); break;
                    case DragAction::Pan: pan(camera, m.delta_x, m.delta_y); break;
                }
                viewport::update_viewport_camera(renderer);
            }
            return true;
        },
        message.value);
}

// Wraps the text in a shared immutable string, so copies of the pointer all share one buffer.
std::shared_ptr<const std::string> document(std::string text) {
    return std::make_shared<const std::string>(std::move(text));
}

// A scene operation's outcome as the panel's flags: an unsupported format has no viewer, any
// other error is a failed load.
void set_scene_flags(PreviewState& preview, const Status<viewport::SceneError>& result) {
    preview.failed = false;
    preview.not_supported = false;
    if (result) return;
    if (std::holds_alternative<viewport::scene_error::UnsupportedFormat>(result.error())) {
        preview.not_supported = true;
    } else {
        preview.failed = true;
    }
}

// Resets the text, bytes and name and stamps a new frame before branching, so each data kind
// starts clean. Raw bytes switch to the Text or Binary tab and scroll the content to the top, and
// every other kind stays on the Viewport tab. The runtime drawable check only applies to images,
// models and materials, because the earlier kinds are handled in branches before it.
Task preview_loaded(PreviewState& preview, PreviewData data) {
    preview.text_content = document({});
    preview.raw_bytes.reset();
    preview.name.clear();
    ViewportRenderer& renderer = preview.viewport.renderer;
    preview.viewport.pending_since = PreviewClock::now();
    preview.tab = PreviewTab::Viewport;
    // Without a GPU nothing can be drawn: images, models and materials are failed loads.
    const bool drawable = renderer.backend->has_device();
    return std::visit(
        [&](auto& d) -> Task {
            using D = std::decay_t<decltype(d)>;
            if constexpr (std::is_same_v<D, PreviewData::NotPreviewable>) {
                preview.failed = false;
                preview.not_supported = true;
                viewport::clear_preview(renderer);
            } else if constexpr (std::is_same_v<D, PreviewData::LoadFailed>) {
                preview.failed = true;
                preview.not_supported = false;
                viewport::clear_preview(renderer);
            } else if constexpr (std::is_same_v<D, PreviewData::RawBytes>) {
                const bool text = bytes_are_text(d.bytes);
                // Text bytes are copied into the document unchanged. Anything else shows
                // kNotTextMessage, while the bytes are kept for the Binary tab.
                preview.text_content = document(text ? std::string(d.bytes.begin(), d.bytes.end())
                                                     : std::string(kNotTextMessage));
                preview.raw_bytes = std::move(d.bytes);
                preview.name = std::move(d.name);
                preview.failed = false;
                preview.not_supported = false;
                viewport::clear_preview(renderer);
                preview.tab = text ? PreviewTab::Text : PreviewTab::Binary;
                Task task;
                task.push_back(Command::ScrollTo{preview.content_scroll_id, 0.0f, 0.0f});
                return task;
            } else if (!drawable) {
                preview.failed = true;
                preview.not_supported = false;
            } else if constexpr (std::is_same_v<D, PreviewData::ImagePreview>) {
                set_scene_flags(preview, viewport::preview_image(renderer, std::move(d.name), std::move(d.image)));
            } else if constexpr (std::is_same_v<D, PreviewData::ModelPreview>) {
                set_scene_flags(preview, viewport::preview_model(renderer, std::move(d.name), std::move(d.model),
                                                                 std::move(d.images)));
            } else {
                static_assert(std::is_same_v<D, PreviewData::MaterialPreview>);
                // The material call returns no status, so both flags are cleared every time.
                viewport::preview_material(renderer, std::move(d.name), std::move(d.images));
                preview.failed = false;
                preview.not_supported = false;
            }
            return {};
        },
        data.value);
}

std::string decimal(std::uint64_t value) { return fmt::format("{}", value); }

// A scene without a name shows "N/A".
std::string scene_name(const ViewportRenderer& renderer) { return renderer.name ? *renderer.name : "N/A"; }

}  // namespace

// Starts with pending_since set so the first paint draws a frame, an empty text document, and a
// fresh widget id for the content scroller.
PreviewState new_preview_state(viewport::ViewportRenderer renderer) {
    PreviewState preview;
    preview.viewport.renderer = std::move(renderer);
    preview.viewport.pending_since = PreviewClock::now();
    preview.text_content = document({});
    preview.content_scroll_id = next_widget_id();
    return preview;
}

PreviewState new_preview_state(const App& app) {
    // Uses the app's renderer factory when one is set, and the default renderer otherwise.
    return new_preview_state(app.make_viewport_renderer ? app.make_viewport_renderer()
                                                        : viewport::create_viewport_renderer());
}

float preview_far_clip(const Settings& settings) {
    // Clamps the stored far clip to the range kFarClipMin to kFarClipMax before narrowing it to
    // float.
    return static_cast<float>(std::clamp(settings.far_clip, kFarClipMin, kFarClipMax));
}

void update_preview_state(ViewportState& state, ViewportMessage message, float far_clip, PreviewControls controls) {
    if (apply_viewport_message(state, message, far_clip, controls)) state.pending_since = PreviewClock::now();
}

Task update_preview_message(std::optional<PreviewState>& preview, const Settings& settings, PreviewMessage message) {
    // Does nothing while no preview exists. Tab switches only set the tab. RefreshSettings stamps
    // a frame and pushes the current far clip to the renderer without resizing it.
    if (!preview) return {};
    const float far_clip = preview_far_clip(settings);
    return std::visit(
        [&](auto& m) -> Task {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, PreviewMessage::ShowViewportTab>) {
                preview->tab = PreviewTab::Viewport;
            } else if constexpr (std::is_same_v<T, PreviewMessage::Viewport>) {
                update_preview_state(preview->viewport, std::move(m.message), far_clip, settings.preview_controls);
            } else if constexpr (std::is_same_v<T, PreviewMessage::ShowTextTab>) {
                preview->tab = PreviewTab::Text;
            } else if constexpr (std::is_same_v<T, PreviewMessage::TextEditorAction>) {
                // The read-only editor moves, selects and scrolls by itself and drops edits.
            } else if constexpr (std::is_same_v<T, PreviewMessage::ShowBinaryTab>) {
                preview->tab = PreviewTab::Binary;
            } else if constexpr (std::is_same_v<T, PreviewMessage::PreviewLoaded>) {
                return preview_loaded(*preview, std::move(m.data.data));
            } else if constexpr (std::is_same_v<T, PreviewMessage::PreviewSelection>) {
                return yield(Message::PreviewSelected{});
            } else {
                static_assert(std::is_same_v<T, PreviewMessage::RefreshSettings>);
                ViewportState& viewport_state = preview->viewport;
                viewport_state.pending_since = PreviewClock::now();
                viewport_state.renderer.far_clip = far_clip;
                viewport::update_viewport_camera(viewport_state.renderer);
            }
            return {};
        },
        message.value);
}

// Decodes the bytes as UTF-8 and rejects control characters below 0x20 except tab, LF, VT, FF, CR
// and 0x1F, and 0x7F through 0x9F except 0x85. An empty span counts as text. Bytes 48 00 fail on
// the NUL, and an invalid sequence fails when decode_utf8 returns the replacement character for
// it.
bool bytes_are_text(std::span<const std::uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        char32_t c = byte;
        if (byte < 0x80) {
            ++i;
        } else {
            const std::size_t start = i;
            c = decode_utf8(text, i);
            // A replacement character is only text when it was written as one.
            if (c == kReplacementCharacter && text.substr(start, i - start) != "\xEF\xBF\xBD") return false;
        }
        if (c < 0x20) {
            if (c != 0x09 && c != 0x0A && c != 0x0B && c != 0x0C && c != 0x0D && c != 0x1F) return false;
        } else if (c >= 0x7F && c <= 0x9F && c != 0x85) {
            return false;
        }
    }
    return true;
}

std::vector<PreviewInfoRow> preview_info_rows(const PreviewState& preview) {
    // A failed or unsupported preview shows only a status row. Otherwise the rows depend on the
    // current scene, and only images and materials get a scale row.
    if (preview.failed || preview.not_supported) {
        return {{"Status", preview.failed ? "<failed to load>" : "<not supported for preview>"}};
    }
    const ViewportRenderer& renderer = preview.viewport.renderer;
    const auto scale = [&] { return PreviewInfoRow{"Scale", decimal(renderer.zoom_percent) + "%"}; };
    return std::visit(
        [&](const auto& scene) -> std::vector<PreviewInfoRow> {
            using S = std::decay_t<decltype(scene)>;
            if constexpr (std::is_same_v<S, viewport::PreviewScene::None>) {
                return {{"Name", "N/A"}};
            } else if constexpr (std::is_same_v<S, viewport::RenderImage>) {
                return {{"Name", scene_name(renderer)},
                        {"Width", decimal(scene.width)},
                        {"Height", decimal(scene.height)},
                        scale()};
            } else if constexpr (std::is_same_v<S, viewport::RenderMaterial>) {
                const auto& images = scene.images;
                std::vector<PreviewInfoRow> rows{{"Name", scene_name(renderer)}};
                // The image index is shown 1-based: current 0 out of 4 images reads "1 of 4".
                rows.push_back({"Image", images.empty() ? std::string("0 of 0")
                                                        : fmt::format("{} of {}", scene.current + 1, images.size())});
                const bool present = scene.current < images.size();
                // An image slot without a loaded image ends the rows at a status line.
                if (present && !images[scene.current].image) {
                    rows.push_back({"Status", "Unable to preview this image"});
                    return rows;
                }
                // When current is past the end of the list, usage shows as Unknown and the size as
                // 0 × 0.
                const auto usage = present ? images[scene.current].usage
                                           : static_cast<std::uint32_t>(model::MaterialTextureRefUsage::Unknown);
                const std::uint32_t width = present ? images[scene.current].image->width : 0;
                const std::uint32_t height = present ? images[scene.current].image->height : 0;
                rows.push_back({"Usage", std::string(model::texture_usage_name(
                                             static_cast<model::MaterialTextureRefUsage>(usage)))});
                rows.push_back({"Width", decimal(width)});
                rows.push_back({"Height", decimal(height)});
                rows.push_back(scale());
                return rows;
            } else {
                static_assert(std::is_same_v<S, viewport::ModelScene>);
                std::uint64_t vertices = 0;
                std::uint64_t faces = 0;
                for (const auto& mesh : scene.meshes) {
                    vertices += mesh.vertex_count;
                    faces += mesh.face_count;
                }
                // Bones are counted only when a skeleton is present.
                const std::uint64_t bones = scene.skeleton.bones ? scene.skeleton.bone_count : 0;
                return {{"Name", scene_name(renderer)},
                        {"Meshes", decimal(scene.meshes.size())},
                        {"Verts", decimal(vertices)},
                        {"Tris", decimal(faces)},
                        {"Bones", decimal(bones)}};
            }
        },
        renderer.scene.value);
}

std::string preview_status_name(const PreviewState& preview) {
    // A failed preview shows a failure marker in place of its name.
    return "Name: " + (preview.failed ? std::string("<failed to load>") : preview.name);
}

std::string preview_status_info(const PreviewState& preview, std::uint64_t text_lines) {
    if (preview.failed) return "(Error)";
    if (preview.not_supported) return "(Unsupported)";
    switch (preview.tab) {
        case PreviewTab::Binary:
            // The size is printed in hex with at least two digits: 255 bytes gives 0xFF and 5
            // gives 0x05. The Viewport tab shows nothing.
            return fmt::format("Size: 0x{:02X}", preview.raw_bytes ? preview.raw_bytes->size() : 0);
        case PreviewTab::Text: return fmt::format("Lines: {}", text_lines);
        case PreviewTab::Viewport: break;
    }
    return {};
}

bool preview_tab_enabled(const PreviewState& preview, PreviewTab tab) {
    // Raw bytes disable Viewport and enable Text and Binary. Without bytes, Text and Binary are
    // enabled only while the current tab is not Viewport.
    if (tab == PreviewTab::Viewport) return !preview.raw_bytes;
    return preview.raw_bytes || preview.tab != PreviewTab::Viewport;
}

std::optional<ViewportMessage> viewport_key_message(std::string_view text) {
    // Only single-character text maps to a viewport action; empty, longer or unlisted text gives
    // nothing.
    if (text.size() != 1) return std::nullopt;
    switch (text[0]) {
        case 'r': return ViewportMessage{ViewportMessage::ResetView{}};
        case 'g': return ViewportMessage{ViewportMessage::ToggleGrid{}};
        case 'b': return ViewportMessage{ViewportMessage::ToggleBones{}};
        case 'w': return ViewportMessage{ViewportMessage::ToggleWireframe{}};
        case 'm': return ViewportMessage{ViewportMessage::ToggleShaded{}};
        case 'n': return ViewportMessage{ViewportMessage::CycleImage{}};
        default: return std::nullopt;
    }
}

}  // namespace mirrel::app
