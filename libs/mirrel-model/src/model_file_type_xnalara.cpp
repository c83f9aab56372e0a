// XNALara ASCII mesh: bones with parent and world position, then per mesh its textures, its
// vertices with colour, UVs and four normalised bone weights, and its triangles.

#include "mirrel/model/model_writer.hpp"
#include "text_writer.hpp"

#include <fmt/format.h>

#include <array>
#include <utility>

namespace mirrel::model {
namespace {

using detail::TextOutput;

// The four heaviest influences, earlier slots first among equal weights; weights of 0 or less
// (and NaN) never enter. Normalised to sum 1 unless the sum is about zero.
std::array<Influence, 4> four_weights(const VertexBuffer& vb, std::size_t v) {
    std::array<Influence, 4> top{};
    for (std::uint32_t k = 0; k < vb.maximum_influence; ++k) {
        Influence carried = vertex_influence(vb, v, k);
        // Insertion by swapping: the carried influence takes the first slot it beats and pushes
        // that slot's old entry further down, so top stays sorted by weight. Weights 0.2, 0.5, 0.3
        // end as 0.5, 0.3, 0.2, 0.
        for (Influence& entry : top)
            if (carried.weight > entry.weight) std::swap(carried, entry);
    }
    const float sum = top[0].weight + top[1].weight + top[2].weight + top[3].weight;
    // The threshold is single-precision machine epsilon. Weights 0.6 and 0.2 sum to 0.8 and become
    // 0.75 and 0.25.
    if (sum > 1.1920929e-7f)
        for (Influence& entry : top) entry.weight /= sum;
    return top;
}

// Texture names stand on lines of their own.
std::string texture_line(std::string_view file_name) {
    std::string line(file_name);
    for (char& c : line)
        if (c == '\n' || c == '\r') c = '_';
    return line;
}

// Writes one mesh: its name, the UV layer count twice, then a texture name and layer index per UV
// layer. After that come the vertices and the triangles, each preceded by its count.
Status<ModelWriteError> write_mesh(const Model& model, std::size_t index, TextOutput& out) {
    const Mesh& mesh = model.meshes[index];
    const VertexBuffer& vb = mesh.vertices;
    out.text(mesh.name ? sanitize_text_line(*mesh.name) : fmt::format("MirrelMesh{}", index)).ch('\n');
    out.uint(vb.uv_layers).ch('\n').uint(vb.uv_layers).ch('\n');
    const Material* material = detail::mesh_material(model, mesh);
    const MaterialTextureRef* texture = material ? colour_texture(*material) : nullptr;
    // Every UV layer names the same colour texture. It is default_material when the mesh has no
    // material or the material has no colour texture.
    const std::string texture_name = texture ? texture_line(texture->file_name) : "default_material";
    for (std::uint32_t l = 0; l < vb.uv_layers; ++l) out.text(texture_name).ch('\n').uint(l).ch('\n');

    const std::size_t vertices = vertex_buffer_len(vb);
    out.uint(vertices).ch('\n');
    for (std::size_t v = 0; v < vertices; ++v) {
        const Vec3 p = vertex_position(vb, v);
        const Vec3 n = vertex_normal(vb, v);
        const std::array<std::uint8_t, 4> colour =
            vb.colour_layers > 0 ? vertex_colour(vb, v, 0) : std::array<std::uint8_t, 4>{255, 255, 255, 255};
        out.fixed6(p.x).ch(' ').fixed6(p.y).ch(' ').fixed6(p.z).ch('\n');
        out.fixed6(n.x).ch(' ').fixed6(n.y).ch(' ').fixed6(n.z).ch('\n');
        out.uint(colour[0]).ch(' ').uint(colour[1]).ch(' ').uint(colour[2]).ch(' ').uint(colour[3]).ch('\n');
        for (std::uint32_t l = 0; l < vb.uv_layers; ++l) {
            const auto uv = vertex_uv(vb, v, l);
            // UVs are written as stored, without the V flip that the SMD writer applies.
            out.fixed6(uv[0]).ch(' ').fixed6(uv[1]).ch('\n');
        }
        const std::array<Influence, 4> w = four_weights(vb, v);
        // Four bone indices, then the four matching normalised weights.
        out.uint(w[0].bone).ch(' ').uint(w[1].bone).ch(' ').uint(w[2].bone).ch(' ').uint(w[3].bone).ch('\n');
        out.fixed6(w[0].weight).ch(' ').fixed6(w[1].weight).ch(' ').fixed6(w[2].weight).ch(' ');
        out.fixed6(w[3].weight).ch('\n');
        MIRREL_TRY(detail::io(out.maybe_flush()));
    }
    out.uint(mesh.faces.size()).ch('\n');
    for (const Face& face : mesh.faces) {
        // Corners keep their stored order and mesh-local indices.
        out.uint(face[0]).ch(' ').uint(face[1]).ch(' ').uint(face[2]).ch('\n');
        MIRREL_TRY(detail::io(out.maybe_flush()));
    }
    return {};
}

Status<ModelWriteError> write_xnalara(const Model& model, TextOutput& out) {
    // Bone count, then each bone's name, parent index and world position, each on its own line.
    out.uint(model.bones.size()).ch('\n');
    const std::vector<std::int32_t> parents = bone_tree_parents(model.bones);
    for (std::size_t i = 0; i < model.bones.size(); ++i) {
        const Bone& bone = model.bones[i];
        out.text(bone.name ? sanitize_text_line(*bone.name) : fmt::format("mirrel_bone_{}", i)).ch('\n');
        out.integer(parents[i]).ch('\n');
        out.fixed6(bone.world_position.x).ch(' ').fixed6(bone.world_position.y).ch(' ');
        out.fixed6(bone.world_position.z).ch('\n');
    }
    out.uint(model.meshes.size()).ch('\n');
    for (std::size_t i = 0; i < model.meshes.size(); ++i) MIRREL_TRY(write_mesh(model, i, out));
    return detail::io(out.flush());
}

}  // namespace

Status<ModelWriteError> write_model_xnalara(const Model& model, const std::filesystem::path& path) {
    return detail::write_text_model(model, path, "mesh.ascii", write_xnalara);
}

}  // namespace mirrel::model
