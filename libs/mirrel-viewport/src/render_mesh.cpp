// A model's meshes (and hair) as render vertices and checked faces, and their textures.

#include "mirrel/model/vertex_buffer.hpp"
#include "viewport_internal.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <span>

namespace mirrel::viewport {
namespace {

// Eight floats, 32 bytes, per render vertex: position, normal and one UV pair.
constexpr std::size_t kRenderVertexFloats = 8;  // position, normal, uv
constexpr std::size_t kRenderVertexBytes = kRenderVertexFloats * sizeof(float);

// True only when every index of the face is below vertex_count.
bool face_in_range(const model::Face& face, std::size_t vertex_count) {
    return std::all_of(face.begin(), face.end(),
                       [vertex_count](std::uint32_t i) { return i < vertex_count; });
}

}  // namespace

Result<std::vector<float>, IoError> build_render_vertices(const model::VertexBuffer& vertices) {
    const std::size_t count = model::vertex_buffer_len(vertices);
    // Keeps count x 32 from overflowing size_t before the resize multiplies it.
    if (count > std::numeric_limits<std::size_t>::max() / kRenderVertexBytes)
        return err(IoError{IoErrorKind::OutOfMemory, "render vertices overflow", 0});
    std::vector<float> out;
    try {
        // Resizing zero-fills the buffer, so vertices without UV layers keep (0, 0) as their UV.
        out.resize(count * kRenderVertexFloats);
    } catch (const std::bad_alloc&) {
        return err(IoError{IoErrorKind::OutOfMemory, "render vertices", 0});
    }
    // Input is read at the buffer's own stride, so any extra layers are skipped.
    const std::size_t stride = model::vertex_buffer_stride(vertices);
    const bool has_uv = vertices.uv_layers > 0;
    const std::uint8_t* in = vertices.data.data();
    for (std::size_t v = 0; v < count; ++v, in += stride) {
        float* o = out.data() + v * kRenderVertexFloats;
        // Copies the first 24 bytes of each input vertex as six floats: position, then normal.
        std::memcpy(o, in, 24);  // position and normal, packed alike
        // Only the first UV layer is read, at its offset within the vertex.
        if (has_uv) std::memcpy(o + 6, in + model::vertex_uv_offset(vertices, 0), 8);
    }
    return out;
}

std::vector<model::Face> drawable_faces(const model::FaceBuffer& faces, std::size_t vertex_count) {
    std::vector<model::Face> kept;
    // Reserves for every face, since usually all of them are kept.
    kept.reserve(faces.size());
    std::copy_if(faces.begin(), faces.end(), std::back_inserter(kept),
                 [vertex_count](const model::Face& f) { return face_in_range(f, vertex_count); });
    return kept;
}

namespace detail {

Result<RenderMesh, SceneError> create_render_mesh(ViewportBackend& backend, const model::Mesh& mesh,
                                                  const std::vector<BackendHandle>& textures,
                                                  bool culled) {
    RenderMesh made;
    made.culled = culled;
    // A material index past the list, or no material at all, takes the last entry.
    // create_preview_texture's caller puts the default texture there. With two materials the list
    // has three entries, so material 3 falls back to the default.
    made.texture = mesh.material && *mesh.material < textures.size() ? textures[*mesh.material]
                                                                     : textures.back();
    made.vertex_count = model::vertex_buffer_len(mesh.vertices);

    // Faces that reach past the vertices are left out; the copy is made only when there are any.
    const std::size_t bad = static_cast<std::size_t>(
        std::count_if(mesh.faces.begin(), mesh.faces.end(),
                      [&](const model::Face& f) { return !face_in_range(f, made.vertex_count); }));
    std::vector<model::Face> kept;
    if (bad > 0) {
        try {
            kept = drawable_faces(mesh.faces, made.vertex_count);
        } catch (const std::bad_alloc&) {
            // The message reports the size of the whole face list.
            return err(out_of_memory(mesh.faces.size() * sizeof(model::Face)));
        }
    }
    const std::span<const model::Face> faces =
        bad > 0 ? std::span<const model::Face>(kept) : std::span<const model::Face>(mesh.faces);
    // face_count counts only the faces actually drawn. render_viewport multiplies it by 3 to get
    // the index count.
    made.face_count = faces.size();
    // Nothing to draw: no buffers, and the draw skips the mesh.
    if (made.vertex_count == 0 || faces.empty()) return made;

    const std::uint64_t limit = backend.limits().max_buffer_size;
    const std::uint64_t vertex_bytes = std::uint64_t{made.vertex_count} * kRenderVertexBytes;
    const std::uint64_t index_bytes = std::uint64_t{faces.size()} * sizeof(model::Face);
    if (vertex_bytes > limit) return err(out_of_memory(vertex_bytes));
    // Faces are capped at a third of the uint32 range so that render_viewport's face_count x 3
    // index count cannot wrap.
    if (index_bytes > limit || faces.size() > std::numeric_limits<std::uint32_t>::max() / 3)
        return err(out_of_memory(index_bytes));

    // The vertex conversion runs only after the size checks, so an oversized mesh fails before
    // anything is allocated.
    auto vertices = build_render_vertices(mesh.vertices);
    if (!vertices) return err(io_failure(std::move(vertices).error()));
    const auto* vertex_data = reinterpret_cast<const std::uint8_t*>(vertices->data());
    const auto* index_data = reinterpret_cast<const std::uint8_t*>(faces.data());
    auto geometry = backend.create_geometry({vertex_data, static_cast<std::size_t>(vertex_bytes)},
                                            {index_data, static_cast<std::size_t>(index_bytes)});
    if (!geometry) return err(io_failure(std::move(geometry).error()));
    made.geometry = std::move(geometry).value();
    return made;
}

Result<BackendHandle, SceneError> create_preview_texture(ViewportBackend& backend,
                                                         const texture::Image* image) {
    // Declared outside the branch so that the upload's span into its frame stays valid through
    // create_texture below.
    texture::Image grey;
    if (image == nullptr) {
        grey.format = texture::ImageFormat::R8G8B8A8Unorm;
        grey.width = 4;
        grey.height = 4;
        grey.mip_count = 1;
        auto frame = texture::image_create_frame(grey);
        if (!frame) return err(scene_error::Image{std::move(frame).error()});
        // Writes whole 4-byte pixels only. The i + 3 bound stops before a partial pixel at the
        // end.
        for (std::size_t i = 0; i + 3 < (*frame)->data.size(); i += 4) {
            const std::uint8_t pixel[4] = {161, 161, 161, 255};
            std::memcpy((*frame)->data.data() + i, pixel, 4);
        }
        image = &grey;
    }
    MIRREL_TRY_ASSIGN(const TextureUpload upload,
                      check_texture_upload(backend, *image, SamplerAddress::Repeat));
    auto made = backend.create_texture(upload);
    if (!made) return err(io_failure(std::move(made).error()));
    return std::move(made).value();
}

}  // namespace detail
}  // namespace mirrel::viewport
