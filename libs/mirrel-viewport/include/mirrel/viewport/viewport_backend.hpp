#pragma once
// What the preview renderer asks of a GPU: targets, the camera block, textures, vertex and index
// buffers, and one frame drawn from a draw list and read back. The renderer keeps every rule on
// the CPU side (sizes, checks, draw order); a backend only makes objects and draws. Vulkan is one
// backend, the recording backend (tests) and the null backend (no GPU) are the others.

#include "mirrel/core/io_error.hpp"
#include "mirrel/core/result.hpp"
#include "mirrel/texture/image.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace mirrel::viewport {

struct CameraUniform;

// A GPU object the scene holds: a texture with its sampler and bind group, or a geometry (vertex
// buffer, optional index buffer). Shared: the meshes of a model share their material's texture.
// Objects are only drawn by the backend that made them.
class BackendObject {
public:
    virtual ~BackendObject() = default;
};
using BackendHandle = std::shared_ptr<const BackendObject>;

// The device's limits the renderer checks requests against before asking for anything.
struct BackendLimits {
    std::uint32_t max_image_dimension = 0;  // sides of a sampled texture
    std::uint32_t max_target_width = 0;     // framebuffer, viewport and image limits together
    std::uint32_t max_target_height = 0;
    std::uint64_t max_buffer_size = 0;  // largest buffer or allocation
};

// Models repeat their textures; images and material images clamp to the edge.
enum class SamplerAddress : std::uint8_t { Repeat, ClampToEdge };

struct TextureUpload {
    texture::TextureFormat format{};
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::uint8_t> bytes;  // exactly the level-0 surface
    SamplerAddress address = SamplerAddress::Repeat;
};

// One frame's draws, in order: grid, meshes, bones, or a single image quad.
struct DrawList {
    struct Mesh {
        const BackendObject* geometry = nullptr;  // 32-byte vertices, 32-bit indices
        const BackendObject* texture = nullptr;
        std::uint32_t index_count = 0;
        bool culled = true;  // false: both sides lit, no culling (hair)
    };
    struct Image {
        const BackendObject* quad = nullptr;  // 6 vertices of 20 bytes
        const BackendObject* texture = nullptr;
        bool grayscale = false;
    };
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool grid = false;
    bool wireframe = false;
    std::vector<Mesh> meshes;
    const BackendObject* bones = nullptr;  // 12-byte vertices, line list
    std::uint32_t bone_vertex_count = 0;
    std::optional<Image> image;
};

// RGBA8 rows top to bottom without padding; (0, 0, empty) when the frame failed.
struct Frame {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

class ViewportBackend {
public:
    virtual ~ViewportBackend() = default;
    // False for the null backend: nothing can be drawn on this machine.
    virtual bool has_device() const { return true; }
    virtual BackendLimits limits() const = 0;
    // Sampled, copied into and linearly filtered on this device.
    virtual bool can_sample(texture::TextureFormat format) const = 0;

    // Makes the colour, depth and resolve targets and the read-back buffer anew. A failure is
    // kept by the backend: frames fail until a later resize succeeds.
    virtual void resize_targets(std::uint32_t width, std::uint32_t height) = 0;
    // Writes the 352-byte camera block read by the next frame.
    virtual void write_camera(const CameraUniform& uniform) = 0;

    virtual Result<BackendHandle, IoError> create_texture(const TextureUpload& upload) = 0;
    // `indices` may be empty (quads, bone lines); vertices never are.
    virtual Result<BackendHandle, IoError> create_geometry(
        std::span<const std::uint8_t> vertices, std::span<const std::uint8_t> indices) = 0;

    virtual Frame render(const DrawList& draws) = 0;

    // Seconds the last frame spent on its read-back (the copy into the read-back buffer on the
    // device, where it can time it, and the copy out on the CPU); 0 where unknown. Benchmarks.
    virtual double last_readback_seconds() const { return 0.0; }
};

// For machines without a usable GPU: every object creation fails with Io (Unsupported, naming
// `reason`) and every frame is the failed one.
std::unique_ptr<ViewportBackend> make_null_backend(std::string reason);

// Records what the renderer asks for, for tests of its rules without a GPU. Objects are
// RecordedTexture or RecordedGeometry; frames are `width` x `height` of the clear colour.
struct RecordedTexture final : BackendObject {
    texture::TextureFormat format{};
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> bytes;
    SamplerAddress address = SamplerAddress::Repeat;
};
struct RecordedGeometry final : BackendObject {
    std::vector<std::uint8_t> vertices;
    std::vector<std::uint8_t> indices;
};

class RecordingBackend final : public ViewportBackend {
public:
    BackendLimits device_limits{16384, 16384, 16384, std::uint64_t{1} << 31};
    std::set<texture::TextureFormat> unsampled_formats;  // can_sample refuses these
    bool refuse_objects = false;                         // creations fail with OutOfMemory

    int resize_count = 0;
    int frames_rendered = 0;
    std::array<std::uint32_t, 2> target_size{0, 0};
    std::vector<std::vector<std::uint8_t>> camera_writes;  // every written block, in order
    int textures_created = 0;
    int geometries_created = 0;
    std::optional<DrawList> last_draws;

    BackendLimits limits() const override { return device_limits; }
    bool can_sample(texture::TextureFormat format) const override;
    void resize_targets(std::uint32_t width, std::uint32_t height) override;
    void write_camera(const CameraUniform& uniform) override;
    Result<BackendHandle, IoError> create_texture(const TextureUpload& upload) override;
    Result<BackendHandle, IoError> create_geometry(std::span<const std::uint8_t> vertices,
                                                   std::span<const std::uint8_t> indices) override;
    Frame render(const DrawList& draws) override;
};

}  // namespace mirrel::viewport
