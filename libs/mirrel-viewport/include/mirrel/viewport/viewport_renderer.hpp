#pragma once
// The preview viewport: a ground grid, a model's meshes and bones, one image or a material's
// images, drawn off screen with 4x multisampling and returned as RGBA8 frames. The renderer is a
// plain record of CPU state (view size, flags, camera, scene) over a backend that holds the GPU
// objects; the preview state reads and writes its fields directly and calls the operations
// below, all on the GUI thread.

#include "mirrel/core/io_error.hpp"
#include "mirrel/core/result.hpp"
#include "mirrel/model/model.hpp"
#include "mirrel/texture/image.hpp"
#include "mirrel/viewport/viewport_backend.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace mirrel::viewport {

// Column-major: element (row r, column c) is at [c * 4 + r].
using Matrix4 = std::array<float, 16>;
inline constexpr Matrix4 kIdentity4 = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The camera block of the preview shaders (set 0, binding 0), byte for byte.
struct CameraUniform {
    std::array<float, 3> target_c{0.0f, 0.0f, 0.0f};  // the orbit target
    float padding0 = 0.0f;
    Matrix4 view_matrix = kIdentity4;
    Matrix4 inverse_view_matrix = kIdentity4;
    Matrix4 projection_matrix = kIdentity4;
    Matrix4 model_matrix = kIdentity4;
    Matrix4 inverse_model_matrix = kIdentity4;
    std::uint32_t default_shaded = 0;  // 1: plain grey shading
    std::uint32_t srgb = 0;            // 1: re-encode sampled colours to sRGB
    std::array<std::uint32_t, 2> padding1{0, 0};
};
static_assert(offsetof(CameraUniform, view_matrix) == 16);
static_assert(offsetof(CameraUniform, inverse_view_matrix) == 80);
static_assert(offsetof(CameraUniform, projection_matrix) == 144);
static_assert(offsetof(CameraUniform, model_matrix) == 208);
static_assert(offsetof(CameraUniform, inverse_model_matrix) == 272);
static_assert(offsetof(CameraUniform, default_shaded) == 336);
static_assert(offsetof(CameraUniform, srgb) == 340);
static_assert(sizeof(CameraUniform) == 352);

// The orbit state a new renderer starts with and Reset View restores.
inline constexpr float kInitialYaw = 1.5707964f;    // pi / 2
inline constexpr float kInitialPitch = 1.4137167f;  // 0.45 pi, from +Y
inline constexpr float kInitialDistance = 100.0f;

struct ViewportCamera {
    std::uint32_t image_mode = 0;  // 1: orthographic image camera, 0: orbit camera
    float image_width = 0.0f;      // image mode: the shown image's size in pixels
    float image_height = 0.0f;
    float image_scale = 1.0f;  // displayed pixels per image pixel
    CameraUniform uniform;
    float yaw = kInitialYaw;
    float pitch = kInitialPitch;
    float distance = kInitialDistance;
    float up_sign = 1.0f;  // the up vector is (0, up_sign, 0)
};

// Why a scene operation failed; the renderer then keeps its previous scene.
namespace scene_error {
struct UnsupportedFormat {
    texture::ImageFormat format{};
    friend bool operator==(const UnsupportedFormat&, const UnsupportedFormat&) = default;
};
struct EmptyImage {
    friend bool operator==(const EmptyImage&, const EmptyImage&) = default;
};
// A bad extent or a frame shorter than its top level (InvalidDimensions, NotEnoughData), or the
// default texture's frame could not be made.
struct Image {
    texture::ImageError error;
    friend bool operator==(const Image&, const Image&) = default;
};
// Out of memory (data-sized allocations), or Unsupported when there is no GPU.
struct Io {
    IoError error;
    friend bool operator==(const Io&, const Io&) = default;
};
}  // namespace scene_error
using SceneError = std::variant<scene_error::UnsupportedFormat, scene_error::EmptyImage,
                                scene_error::Image, scene_error::Io>;

std::string describe(const SceneError& error);

// One image on a textured quad from (-1, -1) to (width, height) in image pixels.
struct RenderImage {
    BackendHandle quad;
    BackendHandle texture;
    bool grayscale = false;  // a single-channel format, shown grey and opaque
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    texture::ImageFormat format{};
};

// A material image as a preview job hands it over.
struct MaterialImage {
    model::MaterialTextureRefUsage usage = model::MaterialTextureRefUsage::Albedo;
    texture::Image image;
};

struct RenderMaterialImage {
    std::optional<RenderImage> image;  // none: the upload failed, only the clear colour shows
    texture::ImageFormat source_format{};
    std::uint32_t usage = 0;  // a MaterialTextureRefUsage
};

struct RenderMaterial {
    std::vector<RenderMaterialImage> images;  // sorted by usage, then largest first
    std::size_t current = 0;
};

struct RenderMesh {
    BackendHandle geometry;  // none when the mesh has no vertices or no drawable faces
    BackendHandle texture;
    bool culled = true;  // meshes: front side lit, back faces culled; hair: both sides, no culling
    std::size_t vertex_count = 0;
    std::size_t face_count = 0;  // faces drawn: those with an index past the vertices are left out
};

struct RenderSkeleton {
    BackendHandle bones;  // two positions per bone; none without bones
    std::size_t bone_count = 0;
};

struct ModelScene {
    std::vector<RenderMesh> meshes;  // the model's meshes, then its hairs
    RenderSkeleton skeleton;
    bool srgb = false;
};

struct PreviewScene {
    struct None {};
    using Value = std::variant<None, RenderImage, RenderMaterial, ModelScene>;
    Value value;
};

struct ViewportRenderer {
    std::unique_ptr<ViewportBackend> backend;
    ViewportCamera camera;
    PreviewScene scene;
    std::optional<std::string> name;
    std::array<float, 2> view_size{256.0f, 256.0f};
    float far_clip = 10000.0f;
    std::uint32_t grid_vertex_count = 244;
    std::uint32_t zoom_percent = 100;
    bool wireframe = false;
    bool show_bones = true;
    bool show_grid = true;
};

// On the process's GPU; without one, on the null backend (scene operations then fail with Io
// Unsupported and frames are empty), and the next renderer tries the GPU again. Makes no GPU
// object before it is called.
ViewportRenderer create_viewport_renderer();
// On a backend of the caller's choosing (tests, benchmarks).
ViewportRenderer create_viewport_renderer(std::unique_ptr<ViewportBackend> backend);

// Sides below 1 (and NaN) become 1. Re-creates the targets and updates the camera only when the
// size or the far clip changed.
void resize_viewport(ViewportRenderer& renderer, std::array<float, 2> size, float far_clip);

void clear_preview(ViewportRenderer& renderer);

// Renders one frame and reads it back; (0, 0, empty) when anything on the way failed.
Frame render_viewport(ViewportRenderer& renderer);

// Recomputes the sRGB flag and the matrices from the scene, view size, far clip and camera, and
// writes the camera block. Leaves target_c, model_matrix and default_shaded alone.
void update_viewport_camera(ViewportRenderer& renderer);

// `images[i]` is the texture of material i; absent, failed or missing entries draw grey.
Status<SceneError> preview_model(ViewportRenderer& renderer, std::string name, model::Model model,
                                 std::vector<std::optional<texture::Image>> images);
Status<SceneError> preview_image(ViewportRenderer& renderer, std::string name,
                                 texture::Image image);
// Never fails: an image that cannot be shown becomes a failed entry.
void preview_material(ViewportRenderer& renderer, std::string name,
                      std::vector<MaterialImage> images);

// --- The rules the operations above follow, public for the preview state and for tests. ---

// Float to unsigned 32-bit by truncation: NaN and negatives give 0; 2^32 and beyond (and +inf)
// give the maximum.
std::uint32_t saturating_u32(float value);

// The zoom that fits an image into the view, never above 100: truncate(min(vw / iw, vh / ih) x
// 100), a NaN minimum taking the width ratio.
std::uint32_t fit_zoom_percent(std::array<float, 2> view_size, float image_width,
                               float image_height);

// The general inverse by cofactors; a singular matrix gives non-finite elements.
Matrix4 matrix4_inverse(const Matrix4& m);

// The model matrix for an up axis (0 x, 1 y, 2 z): +Z up becomes +Y up.
Matrix4 model_up_axis_matrix(std::uint8_t up_axis);

// The grid's 244 vertices: position and colour, 24 bytes each.
std::vector<float> build_grid_vertices();

// Position, normal and first UV layer (or 0, 0) of every whole vertex, 32 bytes each. An
// allocation that fails (or whose size overflows) is Io OutOfMemory.
Result<std::vector<float>, IoError> build_render_vertices(const model::VertexBuffer& vertices);

// The faces whose three indices are below `vertex_count`, in order.
std::vector<model::Face> drawable_faces(const model::FaceBuffer& faces, std::size_t vertex_count);

// Two positions per bone, last bone first: the bone's world position and its parent's, or the
// origin for a root or a parent index past the bones.
std::vector<float> build_bone_lines(const std::vector<model::Bone>& bones);

// The six vertices (position, uv; 20 bytes each) of an image of `width` x `height`.
std::array<float, 30> image_quad_vertices(std::uint32_t width, std::uint32_t height);

// Sorts material images by usage, then width and height, largest first; failed entries last
// among their usage. Stable.
void sort_material_images(std::vector<RenderMaterialImage>& images);

}  // namespace mirrel::viewport
