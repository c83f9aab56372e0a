// The backends without a GPU: the null one for machines that have none, the recording one for
// tests of the renderer's rules.

#include "mirrel/viewport/viewport_backend.hpp"
#include "mirrel/viewport/viewport_renderer.hpp"

#include <cstring>
#include <limits>

namespace mirrel::viewport {
namespace {

// Backend for a process without a usable GPU. It reports no device and accepts every size and
// format. Every texture or geometry it is asked for fails with Unsupported, carrying the reason
// given at construction. Scene operations on it therefore fail, while resizes and camera writes do
// nothing.
class NullBackend final : public ViewportBackend {
public:
    explicit NullBackend(std::string reason) : reason_(std::move(reason)) {}

    bool has_device() const override { return false; }

    // Limits that refuse nothing, so that a scene fails on the missing GPU, not on a size.
    BackendLimits limits() const override {
        constexpr auto most = std::numeric_limits<std::uint32_t>::max();
        return {most, most, most, std::numeric_limits<std::uint64_t>::max()};
    }
    bool can_sample(texture::TextureFormat) const override { return true; }
    void resize_targets(std::uint32_t, std::uint32_t) override {}
    void write_camera(const CameraUniform&) override {}
    Result<BackendHandle, IoError> create_texture(const TextureUpload&) override {
        return err(unsupported());
    }
    Result<BackendHandle, IoError> create_geometry(std::span<const std::uint8_t>,
                                                   std::span<const std::uint8_t>) override {
        return err(unsupported());
    }
    // A default frame, with no size and no pixels, which render_viewport returns unchanged.
    Frame render(const DrawList&) override { return {}; }

private:
    IoError unsupported() const {
        // The reason passed to make_null_backend follows this prefix, so describe shows why no GPU
        // was used.
        return {IoErrorKind::Unsupported, "no usable GPU: " + reason_, 0};
    }
    std::string reason_;
};

}  // namespace

std::unique_ptr<ViewportBackend> make_null_backend(std::string reason) {
    return std::make_unique<NullBackend>(std::move(reason));
}

// Formats a test puts in unsampled_formats are refused here, which drives check_texture_upload
// into UnsupportedFormat.
bool RecordingBackend::can_sample(texture::TextureFormat format) const {
    return !unsampled_formats.contains(format);
}

void RecordingBackend::resize_targets(std::uint32_t width, std::uint32_t height) {
    // Counts every call and keeps only the last extent, so tests can see whether resize_viewport
    // skipped an unchanged size.
    ++resize_count;
    target_size = {width, height};
}

void RecordingBackend::write_camera(const CameraUniform& uniform) {
    // Keeps each write as raw bytes of the fixed 352-byte layout, in call order, so tests can
    // compare against the shader block.
    std::vector<std::uint8_t> bytes(sizeof(CameraUniform));
    std::memcpy(bytes.data(), &uniform, sizeof(CameraUniform));
    camera_writes.push_back(std::move(bytes));
}

Result<BackendHandle, IoError> RecordingBackend::create_texture(const TextureUpload& upload) {
    // With refuse_objects set, every creation fails with OutOfMemory, which exercises the
    // renderer's failure paths.
    if (refuse_objects) return err(IoError{IoErrorKind::OutOfMemory, "refused", 0});
    auto made = std::make_shared<RecordedTexture>();
    made->format = upload.format;
    made->width = upload.width;
    made->height = upload.height;
    // The bytes are copied out of the upload's span, since the span points into the caller's
    // image.
    made->bytes.assign(upload.bytes.begin(), upload.bytes.end());
    made->address = upload.address;
    ++textures_created;
    return BackendHandle(std::move(made));
}

Result<BackendHandle, IoError> RecordingBackend::create_geometry(
    std::span<const std::uint8_t> vertices, std::span<const std::uint8_t> indices) {
    if (refuse_objects) return err(IoError{IoErrorKind::OutOfMemory, "refused", 0});
    auto made = std::make_shared<RecordedGeometry>();
    made->vertices.assign(vertices.begin(), vertices.end());
    made->indices.assign(indices.begin(), indices.end());
    ++geometries_created;
    return BackendHandle(std::move(made));
}

// Keeps the last draw list and answers with a frame of the requested size, every pixel set to one
// fixed opaque clear colour.
Frame RecordingBackend::render(const DrawList& draws) {
    ++frames_rendered;
    last_draws = draws;
    Frame frame{draws.width, draws.height, {}};
    // The size is computed in size_t, four bytes per pixel.
    frame.pixels.resize(std::size_t{draws.width} * draws.height * 4);
    for (std::size_t i = 0; i < frame.pixels.size(); i += 4) {
        const std::uint8_t clear[4] = {17, 17, 17, 255};
        std::memcpy(frame.pixels.data() + i, clear, 4);
    }
    return frame;
}

}  // namespace mirrel::viewport
