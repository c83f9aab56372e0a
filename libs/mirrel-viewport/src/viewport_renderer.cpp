/*
 * Turns a model, an image or a material's images into backend objects and keeps them as the
 * renderer's scene. render_viewport turns whatever scene is held into a draw list for the backend.
 * Each preview operation, clear_preview and each effective resize end in update_viewport_camera.
 * That call derives the sRGB flag and the matrices of the current camera mode from the renderer's
 * fields and writes the camera block. The preview operations build every object first and assign
 * the renderer's fields only after the last step succeeds, so a failure leaves the previous scene,
 * name and camera in place.
 */
#include "mirrel/viewport/viewport_renderer.hpp"

#include "viewport_internal.hpp"

#if MIRREL_HAVE_GPU
#include "mirrel/gpu/gpu_instance.hpp"
#endif

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace mirrel::viewport {
namespace {

// The float machine epsilon: vectors no longer than this are not normalised.
constexpr float kEpsilon = 1.1920929e-7f;
constexpr float kNear = 0.1f;
constexpr float kTop = 0.06370703f;    // near x tan(32.5 degrees): 65 degrees vertically
constexpr float kFocalY = 1.5696855f;  // near / top
// Matches view_size's default of 256 x 256, so the first targets agree with the view.
constexpr std::uint32_t kInitialSide = 256;

struct Vec3 {
    float x, y, z;
};
Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Too short a vector is kept as it is: with the eye straight above the target the right axis
// stays zero and the matrices go non-finite rather than pick an arbitrary direction.
Vec3 normalised(Vec3 v) {
    const float length = std::sqrt(dot(v, v));
    if (length > kEpsilon) return {v.x / length, v.y / length, v.z / length};
    return v;
}

// Builds a column-major matrix from four columns: column c fills elements [c x 4] to [c x 4 + 3].
Matrix4 columns(std::array<float, 4> c0, std::array<float, 4> c1, std::array<float, 4> c2,
                std::array<float, 4> c3) {
    Matrix4 m{};
    for (int r = 0; r < 4; ++r) {
        m[0 * 4 + r] = c0[r];
        m[1 * 4 + r] = c1[r];
        m[2 * 4 + r] = c2[r];
        m[3 * 4 + r] = c3[r];
    }
    return m;
}

// A material takes the flag from the source format of its current entry, even when that entry's
// upload failed. An empty scene is never sRGB.
bool scene_is_srgb(const PreviewScene& scene) {
    return std::visit(
        [](const auto& s) -> bool {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, RenderImage>) {
                return texture::image_format_is_srgb(s.format);
            } else if constexpr (std::is_same_v<T, RenderMaterial>) {
                return s.current < s.images.size() &&
                       texture::image_format_is_srgb(s.images[s.current].source_format);
            } else if constexpr (std::is_same_v<T, ModelScene>) {
                return s.srgb;
            } else {
                return false;
            }
        },
        scene.value);
}

// The target's side in pixels: the view size truncated, within what the device can draw.
std::array<std::uint32_t, 2> target_extent(const ViewportRenderer& renderer) {
    const BackendLimits limits = renderer.backend->limits();
    const auto side = [](float v, std::uint32_t limit) {
        // Truncates, then clamps between 1 and the device limit. For example, 300.7 gives 300. A
        // limit of 0 is treated as 1 so the clamp bounds stay ordered.
        return std::clamp(saturating_u32(v), std::uint32_t{1}, std::max(limit, std::uint32_t{1}));
    };
    return {side(renderer.view_size[0], limits.max_target_width),
            side(renderer.view_size[1], limits.max_target_height)};
}

// Shows an image or material scene of `width` x `height` pixels in image mode, zoomed to fit.
template <typename Scene>
void show_flat_scene(ViewportRenderer& renderer, std::string name, Scene scene, float width,
                     float height) {
    // The zoom is fixed from the view size at the time the scene is shown. Later resizes keep the
    // scale.
    renderer.zoom_percent = fit_zoom_percent(renderer.view_size, width, height);
    renderer.camera.image_mode = 1;
    renderer.camera.image_width = width;
    renderer.camera.image_height = height;
    // A zoom of 25 gives a scale of 0.25 displayed pixels per image pixel.
    renderer.camera.image_scale = static_cast<float>(renderer.zoom_percent) / 100.0f;
    renderer.scene.value = std::move(scene);
    renderer.name = std::move(name);
    update_viewport_camera(renderer);
}

}  // namespace

std::string describe(const SceneError& error) {
    return std::visit(
        [](const auto& e) -> std::string {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, scene_error::UnsupportedFormat>) {
                return fmt::format("unsupported format {}", texture::format_number(e.format));
            } else if constexpr (std::is_same_v<T, scene_error::EmptyImage>) {
                return "image without frames";
            } else if constexpr (std::is_same_v<T, scene_error::Image>) {
                return "image: " + texture::describe(e.error);
            } else {
                // The remaining alternative is Io.
                return "io: " + e.error.message;
            }
        },
        error);
}

std::uint32_t saturating_u32(float value) {
    // Comparisons with NaN are false, so NaN falls here together with zero and negatives.
    if (!(value > 0.0f)) return 0;  // NaN too
    // 2^32 is the first float too large for uint32. Every positive float below it truncates into
    // range.
    if (value >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(value);
}

std::uint32_t fit_zoom_percent(std::array<float, 2> view_size, float image_width,
                               float image_height) {
    // For a 256 x 256 view and a 1024 x 512 image, the ratios are 0.25 and 0.5, so the zoom is 25.
    // A 100 x 100 image gives 2.56, so 256, capped at 100. A zero image side gives an infinite
    // ratio.
    const float width_ratio = view_size[0] / image_width;
    const float height_ratio = view_size[1] / image_height;
    float f = std::min(width_ratio, height_ratio);
    // std::min returns its first argument when either is NaN, so a NaN ratio is replaced by the
    // other one here. If both are NaN the result is 0.
    if (std::isnan(width_ratio)) f = height_ratio;
    if (std::isnan(height_ratio)) f = width_ratio;
    return std::min(saturating_u32(f * 100.0f), std::uint32_t{100});
}

// Each inv entry is a signed cofactor of m, already transposed. The determinant is then expanded
// along m's first column from four of them, and every entry is divided by it. A zero determinant
// therefore gives infinities or NaN rather than an error.
Matrix4 matrix4_inverse(const Matrix4& m) {
    Matrix4 inv{};
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] +
             m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] -
             m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] +
             m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] -
              m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] -
             m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] +
             m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] -
             m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] +
              m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] -
             m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] +
              m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] -
              m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] -
             m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    const float determinant = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    for (float& e : inv) e /= determinant;
    return inv;
}

Matrix4 model_up_axis_matrix(std::uint8_t up_axis) {
    switch (up_axis) {
        // Up axis 0 turns a quarter turn about Z.
        case 0: return columns({0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1});
        // Up axis 2 sends +Z to +Y and +Y to -Z. Any other value, 1 included, keeps the identity.
        case 2: return columns({1, 0, 0, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}, {0, 0, 0, 1});
        default: return kIdentity4;
    }
}

std::vector<float> build_grid_vertices() {
    std::vector<float> v;
    v.reserve(244 * 6);
    // c runs over 61 values from -120 to 120. Each value adds one line along Z at x = c and one
    // along X at z = c, two vertices each: 61 x 4 = 244.
    for (int c = -120; c <= 120; c += 4) {
        const float f = static_cast<float>(c);
        const std::array<float, 3> colour =
            c == 0 ? std::array{0.153f, 0.608f, 0.831f} : std::array{0.7f, 0.7f, 0.7f};
        const float ends[4][3] = {{f, 0, 120}, {f, 0, -120}, {120, 0, f}, {-120, 0, f}};
        for (const auto& p : ends)
            v.insert(v.end(), {p[0], p[1], p[2], colour[0], colour[1], colour[2]});
    }
    return v;
}

void update_viewport_camera(ViewportRenderer& renderer) {
    ViewportCamera& camera = renderer.camera;
    CameraUniform& u = camera.uniform;
    // Computed from the scene as it is now, so callers must store the new scene before calling
    // this.
    const std::uint32_t srgb = scene_is_srgb(renderer.scene) ? 1u : 0u;
    const float vw = renderer.view_size[0];
    const float vh = renderer.view_size[1];
    if (camera.image_mode == 1) {
        // Pixels with the origin at the top left, y down; z flattened.
        const float s = camera.image_scale;
        // Centres the scaled image. For a 256-pixel-wide view showing a 128-pixel image at scale
        // 1, ox is 64.
        const float ox = (vw - camera.image_width * s) / 2.0f;
        const float oy = (vh - camera.image_height * s) / 2.0f;
        // Maps x from 0..vw to -1..1 and y from 0..vh to 1..-1, so pixel rows run downward.
        u.projection_matrix = columns({2.0f / vw, 0, 0, 0}, {0, -2.0f / vh, 0, 0}, {0, 0, -0.5f, 0},
                                      {-1, 1, 0.5f, 1});
        // The zero third column drops every vertex's z, so the quad lies flat whatever the model
        // matrix.
        u.view_matrix = columns({s, 0, 0, 0}, {0, s, 0, 0}, {0, 0, 0, 0}, {ox, oy, 0, 1});
    } else {
        const float far = renderer.far_clip;
        // Widens the frustum by the aspect ratio. A 512 x 256 view gives right = 2 x kTop, with
        // the vertical field unchanged.
        const float right = kTop * (vw / vh);
        const float left = -right;
        // A symmetric perspective with w = -z in view space. Depth maps kNear to -1 and far_clip
        // to 1.
        u.projection_matrix =
            columns({2.0f * kNear / (2.0f * right), 0, 0, 0}, {0, kFocalY, 0, 0},
                    {(right + left) / (right - left), 0, -(far + kNear) / (far - kNear), -1},
                    {0, 0, 2.0f * far * -kNear / (far - kNear), 0});
        const Vec3 target{u.target_c[0], u.target_c[1], u.target_c[2]};
        const float sp = std::sin(camera.pitch);
        // Pitch is measured from +Y and yaw about Y. The initial 100, 0.45 pi and pi / 2 put the
        // eye about 98.8 along +X and 15.6 up from the target.
        const Vec3 eye{target.x + camera.distance * sp * std::sin(camera.yaw),
                       target.y + camera.distance * std::cos(camera.pitch),
                       target.z + camera.distance * sp * std::cos(camera.yaw)};
        const Vec3 up{0.0f, camera.up_sign, 0.0f};
        // Look-at basis: z points from the target to the eye, so the camera looks down -z. x is
        // right and y is up.
        const Vec3 z = normalised(sub(eye, target));
        const Vec3 x = normalised(cross(up, z));
        const Vec3 y = cross(z, x);
        u.view_matrix = columns({x.x, y.x, z.x, 0}, {x.y, y.y, z.y, 0}, {x.z, y.z, z.z, 0},
                                {-dot(x, eye), -dot(y, eye), -dot(z, eye), 1});
    }
    // Both inverses are recomputed on every update, since preview_model changes model_matrix
    // before calling this.
    u.inverse_view_matrix = matrix4_inverse(u.view_matrix);
    u.inverse_model_matrix = matrix4_inverse(u.model_matrix);
    u.srgb = srgb;
    renderer.backend->write_camera(u);
}

ViewportRenderer create_viewport_renderer(std::unique_ptr<ViewportBackend> backend) {
    ViewportRenderer renderer;
    renderer.backend = std::move(backend);
    // The first targets are created here, at the size the default view_size truncates to.
    renderer.backend->resize_targets(kInitialSide, kInitialSide);
    // The block starts as identity matrices; the first camera update fills it.
    renderer.backend->write_camera(renderer.camera.uniform);
    return renderer;
}

ViewportRenderer create_viewport_renderer() {
    std::string reason = "built without Vulkan";
#if MIRREL_HAVE_GPU
    auto gpu = gpu::gpu_instance_get();
    // A GPU instance that is available gets the Vulkan backend. Otherwise its error's reason is
    // passed to the null backend.
    if (gpu) return create_viewport_renderer(detail::make_vulkan_backend(**gpu));
    reason = gpu.error().reason;
#endif
    return create_viewport_renderer(make_null_backend(std::move(reason)));
}

void resize_viewport(ViewportRenderer& renderer, std::array<float, 2> size, float far_clip) {
    for (float& side : size) {
        // Sides below 1, and NaN, become 1, so the aspect and projection divisions never divide by
        // zero.
        if (!(side >= 1.0f)) side = 1.0f;  // NaN too
    }
    // Compared exactly, so any change to a side or to the far clip re-creates the targets.
    if (size == renderer.view_size && far_clip == renderer.far_clip) return;
    renderer.view_size = size;
    renderer.far_clip = far_clip;
    // The target may be smaller than view_size when the device limits it, while the camera keeps
    // using view_size.
    const auto [width, height] = target_extent(renderer);
    renderer.backend->resize_targets(width, height);
    update_viewport_camera(renderer);
}

void clear_preview(ViewportRenderer& renderer) {
    // model_matrix and target_c keep their values. Only the scene, name and camera mode go back to
    // their empty state.
    renderer.scene.value = PreviewScene::None{};
    renderer.name.reset();
    renderer.camera.image_mode = 0;
    update_viewport_camera(renderer);
}

Frame render_viewport(ViewportRenderer& renderer) {
    DrawList draws;
    // The draw list is sized from the current view and limits on every frame.
    const auto extent = target_extent(renderer);
    draws.width = extent[0];
    draws.height = extent[1];
    draws.wireframe = renderer.wireframe;
    const auto draw_image = [&draws](const RenderImage& image) {
        draws.image = DrawList::Image{image.quad.get(), image.texture.get(), image.grayscale};
    };
    std::visit(
        [&](const auto& scene) {
            using T = std::decay_t<decltype(scene)>;
            if constexpr (std::is_same_v<T, PreviewScene::None>) {
                // The grid is drawn only for an empty scene and for models. Images and materials
                // never show it.
                draws.grid = renderer.show_grid;
            } else if constexpr (std::is_same_v<T, RenderImage>) {
                draw_image(scene);
            } else if constexpr (std::is_same_v<T, RenderMaterial>) {
                // A current entry that is out of range or failed adds no image, so only the clear
                // colour shows.
                if (scene.current < scene.images.size() && scene.images[scene.current].image)
                    draw_image(*scene.images[scene.current].image);
            } else {
                draws.grid = renderer.show_grid;
                for (const RenderMesh& mesh : scene.meshes) {
                    if (!mesh.geometry) continue;  // no vertices or no drawable faces
                    draws.meshes.push_back({mesh.geometry.get(), mesh.texture.get(),
                                            static_cast<std::uint32_t>(mesh.face_count * 3),
                                            mesh.culled});
                }
                // Bones are drawn only when enabled and when the model has any.
                if (renderer.show_bones && scene.skeleton.bones) {
                    draws.bones = scene.skeleton.bones.get();
                    draws.bone_vertex_count =
                        static_cast<std::uint32_t>(scene.skeleton.bone_count * 2);
                }
            }
        },
        renderer.scene.value);
    return renderer.backend->render(draws);
}

Status<SceneError> preview_image(ViewportRenderer& renderer, std::string name,
                                 texture::Image image) {
    // The upload comes before any field is written, so a failure leaves the previous scene
    // showing.
    MIRREL_TRY_ASSIGN(RenderImage uploaded, detail::upload_render_image(*renderer.backend, image));
    const float width = static_cast<float>(uploaded.width);
    const float height = static_cast<float>(uploaded.height);
    show_flat_scene(renderer, std::move(name), std::move(uploaded), width, height);
    return {};
}

void preview_material(ViewportRenderer& renderer, std::string name,
                      std::vector<MaterialImage> images) {
    RenderMaterial material;
    material.images.reserve(images.size());
    for (const MaterialImage& entry : images) {
        // Each entry is uploaded on its own. A failed one is kept as an empty image with its
        // source format and usage.
        auto uploaded = detail::upload_render_image(*renderer.backend, entry.image);
        material.images.push_back(
            {uploaded ? std::optional<RenderImage>(std::move(uploaded).value()) : std::nullopt,
             entry.image.format, static_cast<std::uint32_t>(entry.usage)});
    }
    images.clear();  // the pixels are on the GPU now
    // After sorting, the current index 0 points at the largest image of the lowest usage.
    sort_material_images(material.images);

    float width = 0.0f;
    float height = 0.0f;
    // Only a successfully uploaded first entry sets the size the zoom is fitted to.
    if (!material.images.empty() && material.images.front().image) {
        width = static_cast<float>(material.images.front().image->width);
        height = static_cast<float>(material.images.front().image->height);
    }
    // An empty list or a failed first entry gives infinite ratios, so 100 %.
    show_flat_scene(renderer, std::move(name), std::move(material), width, height);
}

Status<SceneError> preview_model(ViewportRenderer& renderer, std::string name, model::Model model,
                                 std::vector<std::optional<texture::Image>> images) {
    ViewportBackend& backend = *renderer.backend;
    ModelScene scene;
    // Any sRGB image turns the flag on, even one whose upload fails later and is drawn grey.
    scene.srgb = std::any_of(images.begin(), images.end(), [](const auto& image) {
        return image && texture::image_format_is_srgb(image->format);
    });

    // One texture per material entry; one that cannot be shown is drawn with the grey default,
    // which also closes the list for meshes without a usable material.
    MIRREL_TRY_ASSIGN(const BackendHandle default_texture,
                      detail::create_preview_texture(backend, nullptr));
    std::vector<BackendHandle> textures;
    textures.reserve(images.size() + 1);
    for (const auto& image : images) {
        // An absent entry shares the default texture's handle rather than creating another.
        auto made = image ? detail::create_preview_texture(backend, &*image)
                          : Result<BackendHandle, SceneError>(default_texture);
        textures.push_back(made ? std::move(made).value() : default_texture);
    }
    // The default closes the list, which create_render_mesh relies on for materials out of range.
    textures.push_back(default_texture);
    // The images are by value, so clearing them releases their pixels before the meshes are built.
    images.clear();

    scene.meshes.reserve(model.meshes.size() + model.hairs.size());
    for (const model::Mesh& mesh : model.meshes) {
        // The first mesh that fails aborts the preview, and the objects made so far are dropped
        // with the local scene.
        MIRREL_TRY_ASSIGN(RenderMesh made,
                          detail::create_render_mesh(backend, mesh, textures, true));
        scene.meshes.push_back(std::move(made));
    }
    for (const model::Hair& hair : model.hairs) {
        // Hair is converted to a mesh and drawn from both sides, without culling.
        const model::Mesh mesh = model::hair_to_mesh(hair);
        MIRREL_TRY_ASSIGN(RenderMesh made,
                          detail::create_render_mesh(backend, mesh, textures, false));
        scene.meshes.push_back(std::move(made));
    }
    MIRREL_TRY_ASSIGN(scene.skeleton, detail::create_render_skeleton(backend, model.bones));

    // Every renderer field is written only here, after every object was made.
    renderer.camera.uniform.model_matrix = model_up_axis_matrix(model.up_axis);
    renderer.camera.image_mode = 0;
    renderer.scene.value = std::move(scene);
    renderer.name = std::move(name);
    update_viewport_camera(renderer);
    return {};
}

}  // namespace mirrel::viewport
