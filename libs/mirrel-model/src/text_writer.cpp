/*
 * Holds helpers shared by the text model writers. They map I/O failures into ModelWriteError,
 * create atomic files and commit them in pairs, and check face and influence indices. They also
 * merge a vertex's influences per bone, turn a quaternion into Euler angles and resolve a mesh's
 * material. Each check stops at the first bad index with a message naming the mesh and the
 * element. write_text_model runs check_faces before any file is created.
 */
#include "text_writer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace mirrel::model::detail {

ModelWriteError io_error(IoError e) { return {ModelWriteErrorKind::Io, std::move(e), {}}; }

Status<ModelWriteError> io(Status<IoError> status) {
    // The error is moved out of the status, which is not used afterwards.
    if (!status) return err(io_error(std::move(status).error()));
    return {};
}

Result<AtomicFile, ModelWriteError> create_file(const std::filesystem::path& target) {
    auto file = AtomicFile::create(target);
    if (!file) return err(io_error(std::move(file).error()));
    return std::move(*file);
}

Status<ModelWriteError> commit_together(AtomicFile& first, AtomicFile& second) {
    // Both flushes come before either commit, so a failed write of the second file returns before
    // the first is renamed.
    MIRREL_TRY(io(first.flush()));
    MIRREL_TRY(io(second.flush()));
    MIRREL_TRY(io(first.commit()));
    return io(second.commit());
}

Status<ModelWriteError> check_faces(const Model& model) {
    for (std::size_t m = 0; m < model.meshes.size(); ++m) {
        const Mesh& mesh = model.meshes[m];
        const std::size_t vertices = vertex_buffer_len(mesh.vertices);
        // Every index of every face is checked; an index equal to the vertex count is already out
        // of range.
        for (std::size_t f = 0; f < mesh.faces.size(); ++f)
            for (std::uint32_t index : mesh.faces[f])
                if (index >= vertices)
                    return err(ModelWriteError{
                        ModelWriteErrorKind::IndexOutOfRange, {},
                        fmt::format("mesh {} face {} uses vertex {} of {}", m, f, index, vertices)});
    }
    return {};
}

Status<ModelWriteError> check_influence_bones(const Model& model) {
    for (std::size_t m = 0; m < model.meshes.size(); ++m) {
        const VertexBuffer& vb = model.meshes[m].vertices;
        const std::size_t vertices = vertex_buffer_len(vb);
        for (std::size_t v = 0; v < vertices; ++v)
            for (std::uint32_t k = 0; k < vb.maximum_influence; ++k) {
                const Influence influence = vertex_influence(vb, v, k);
                if (influence.bone >= model.bones.size())
                    return err(ModelWriteError{ModelWriteErrorKind::IndexOutOfRange, {},
                                               fmt::format("mesh {} vertex {} is weighted to bone {} of {}",
                                                           m, v, influence.bone, model.bones.size())});
            }
    }
    return {};
}

void vertex_links(const VertexBuffer& buffer, std::size_t vertex, std::vector<Link>& links) {
    links.clear();
    for (std::uint32_t k = 0; k < buffer.maximum_influence; ++k) {
        const Influence influence = vertex_influence(buffer, vertex, k);
        // A binary search keeps links sorted by bone, and a repeated bone adds to its weight.
        // Slots (3,0.5), (1,0.25), (3,0.25) give [(1,0.25), (3,0.75)].
        auto at = std::lower_bound(links.begin(), links.end(), influence.bone,
                                   [](const Link& link, std::uint16_t bone) { return link.bone < bone; });
        if (at == links.end() || at->bone != influence.bone) at = links.insert(at, Link{influence.bone, 0.0f});
        at->weight += influence.weight;
    }
}

Vec3 euler_angles(const Quat& rotation) {
    const Mat4 r = quaternion_to_matrix(rotation);
    // c is the length of the first row's x and y, the cosine of the y rotation.
    const float c = std::sqrt(r[0][0] * r[0][0] + r[0][1] * r[0][1]);
    // Below the threshold the matrix is near gimbal lock, and x and z cannot be told apart.
    if (c > 1.6e-4f)
        return {std::atan2(r[1][2], r[2][2]), std::atan2(-r[0][2], c), std::atan2(r[0][1], r[0][0])};
    return {std::atan2(-r[2][1], r[1][1]), std::atan2(-r[0][2], c), 0.0f};
}

Vec3 euler_degrees(const Quat& rotation) {
    // 180/π rounded to f32.
    constexpr float kDegrees = 57.29578f;
    const Vec3 r = euler_angles(rotation);
    return {r.x * kDegrees, r.y * kDegrees, r.z * kDegrees};
}

const Material* mesh_material(const Model& model, const Mesh& mesh) {
    // A missing index and one past the material list both yield null.
    if (!mesh.material || *mesh.material >= model.materials.size()) return nullptr;
    return &model.materials[*mesh.material];
}

}  // namespace mirrel::model::detail
