// Images and material images on textured quads, and the upload checks every texture passes.

#include "mirrel/texture/texture_format.hpp"
#include "viewport_internal.hpp"

#include <algorithm>
#include <cstring>

namespace mirrel::viewport {

// Two triangles of five floats each (x, y, z, u, v) that cover (-1, -1) to (w, h) at z 0. Texture
// coordinate (0, 0) sits at (-1, -1) and (1, 1) at (w, h). For a 4 x 2 image, x runs from -1 to 4
// and y from -1 to 2.
std::array<float, 30> image_quad_vertices(std::uint32_t width, std::uint32_t height) {
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    return {-1, -1, 0, 0, 0,  //
            w,  -1, 0, 1, 0,  //
            w,  h,  0, 1, 1,  //
            -1, -1, 0, 0, 0,  //
            w,  h,  0, 1, 1,  //
            -1, h,  0, 0, 1};
}

void sort_material_images(std::vector<RenderMaterialImage>& images) {
    // A failed entry counts as 0 x 0, below every uploaded one of its usage.
    const auto key = [](const RenderMaterialImage& e) {
        // Negated sides make larger images sort first. For example, with usage 0, a 1024 x 1024
        // image keys {0, -1024, -1024} and a 512 x 512 one keys {0, -512, -512}. A failed entry
        // keys {0, 1, 0}, so it comes after both and still before any entry of usage 1.
        return e.image ? std::array<std::int64_t, 3>{e.usage, -std::int64_t{e.image->width},
                                                     -std::int64_t{e.image->height}}
                       : std::array<std::int64_t, 3>{e.usage, 1, 0};
    };
    // Stability keeps entries with equal keys in the order they were uploaded.
    std::stable_sort(images.begin(), images.end(),
                     [&](const RenderMaterialImage& a, const RenderMaterialImage& b) {
                         return key(a) < key(b);
                     });
}

namespace detail {

SceneError io_failure(IoError error) { return scene_error::Io{std::move(error)}; }

// The byte count goes into the message so describe reports the size that did not fit.
SceneError out_of_memory(std::uint64_t bytes) {
    return scene_error::Io{IoError{
        IoErrorKind::OutOfMemory, "cannot hold " + std::to_string(bytes) + " bytes on the GPU", 0}};
}

Result<TextureUpload, SceneError> check_texture_upload(const ViewportBackend& backend,
                                                       const texture::Image& image,
                                                       SamplerAddress address) {
    // Each check below returns on its first failure, in this order: format, frames, extent, data
    // length, buffer limit. An image that fails several checks reports the earliest one.
    const scene_error::UnsupportedFormat unsupported{image.format};
    if (texture::image_format_refused_by_gpu(image.format)) return err(unsupported);
    auto mapped = texture::image_format_to_texture_format(image.format);
    if (!mapped) return err(unsupported);
    const texture::TextureFormat format = *mapped;
    // Typeless formats read as integer and depth-stencil ones cannot be sampled as float, and
    // every texture is drawn through a filtering sampler.
    if (!texture::texture_format_samples_as_float(format) || !backend.can_sample(format))
        return err(unsupported);
    if (image.frames.empty()) return err(scene_error::EmptyImage{});

    const BackendLimits limits = backend.limits();
    if (image.width == 0 || image.height == 0 || image.width > limits.max_image_dimension ||
        image.height > limits.max_image_dimension)
        return err(
            scene_error::Image{texture::image_error::InvalidDimensions{image.width, image.height}});
    // The byte size of level 0 for the mapped format, which is all an upload carries.
    const std::uint64_t surface = texture::texture_surface_bytes(format, image.width, image.height);
    const std::vector<std::uint8_t>& frame = image.frames.front().data;
    // A frame shorter than its top level is refused before its size is compared with the device's
    // buffer limit.
    if (frame.size() < surface)
        return err(scene_error::Image{texture::image_error::NotEnoughData{}});
    if (surface > limits.max_buffer_size) return err(out_of_memory(surface));
    // The span is cut to exactly the top level, so bytes past it in the first frame are never
    // handed to the backend.
    return TextureUpload{format, image.width, image.height,
                         std::span(frame.data(), static_cast<std::size_t>(surface)), address};
}

Result<RenderImage, SceneError> upload_render_image(ViewportBackend& backend,
                                                    const texture::Image& image) {
    MIRREL_TRY_ASSIGN(const TextureUpload upload,
                      check_texture_upload(backend, image, SamplerAddress::ClampToEdge));
    RenderImage made;
    made.width = image.width;
    made.height = image.height;
    made.format = image.format;
    // Decided by the mapped texture format, so any single-channel image is drawn grey and opaque.
    made.grayscale = texture::texture_format_info(upload.format).channels == 1;
    auto texture = backend.create_texture(upload);
    if (!texture) return err(io_failure(std::move(texture).error()));
    made.texture = std::move(texture).value();
    const std::array<float, 30> quad = image_quad_vertices(image.width, image.height);
    // Geometry without indices: the six quad vertices are drawn as they are.
    auto geometry = backend.create_geometry(
        {reinterpret_cast<const std::uint8_t*>(quad.data()), sizeof(quad)}, {});
    if (!geometry) return err(io_failure(std::move(geometry).error()));
    made.quad = std::move(geometry).value();
    return made;
}

}  // namespace detail
}  // namespace mirrel::viewport
