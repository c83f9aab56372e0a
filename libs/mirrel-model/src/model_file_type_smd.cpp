// SMD reference file: the bone hierarchy, one bind frame of local transforms, and the triangles
// with per-corner normal, one UV set and bone links.

#include "mirrel/model/model_writer.hpp"
#include "text_writer.hpp"

#include <fmt/format.h>

namespace mirrel::model {
namespace {

using detail::TextOutput;

std::string smd_bone_name(const Bone& bone, std::size_t index) {
    if (!bone.name) return fmt::format("mirrel_bone_{}", index);
    std::string name(detail::trim_white_space(*bone.name));
    for (char& c : name) {
        switch (c) {
            case '\n': case '\r': case '"': case '*': case '/': case ':':
            case '<': case '>': case '?': case '\\': case '|': c = '_'; break;
            default: break;
        }
    }
    return name;
}

// One skeleton frame line: the bone index, its position, then its rotation turned into Euler
// angles by euler_angles.
void skeleton_line(TextOutput& out, std::size_t index, const Vec3& position, const Quat& rotation) {
    const Vec3 r = detail::euler_angles(rotation);
    out.uint(index).ch(' ').fixed6(position.x).ch(' ').fixed6(position.y).ch(' ').fixed6(position.z);
    out.ch(' ').fixed6(r.x).ch(' ').fixed6(r.y).ch(' ').fixed6(r.z).ch('\n');
}

Status<ModelWriteError> write_smd(const Model& model, TextOutput& out) {
    out.text("version 1\n// Exported by MirrelLib\n// Please credit Halvenstok for use of this asset!\nnodes\n");
    // Every corner names node 0 as its parent, so a model without bones gets one root node at
    // the origin; without it readers find every vertex on a missing node.
    if (model.bones.empty()) out.text("0 \"mirrel_bone_0\" -1\n");
    const std::vector<std::int32_t> parents = bone_tree_parents(model.bones);
    for (std::size_t i = 0; i < model.bones.size(); ++i) {
        out.uint(i).text(" \"").text(smd_bone_name(model.bones[i], i)).text("\" ");
        out.integer(parents[i]).ch('\n');
    }
    out.text("end\nskeleton\ntime 0\n");
    // Matches the placeholder node: with no bones, node 0 still needs a bind pose, built from a
    // default-constructed position and rotation.
    if (model.bones.empty()) skeleton_line(out, 0, {}, {});
    for (std::size_t i = 0; i < model.bones.size(); ++i)
        skeleton_line(out, i, model.bones[i].local_position, model.bones[i].local_rotation);
    out.text("end\n");

    // Passed to vertex_links for each corner; its contents become that corner's link list.
    std::vector<detail::Link> links;
    for (const Mesh& mesh : model.meshes) {
        const Material* material = detail::mesh_material(model, mesh);
        const std::string material_line =
            (material ? sanitize_identifier(material->name) : std::string("default_material")) + '\n';
        const VertexBuffer& vb = mesh.vertices;
        out.text("triangles\n");
        for (const Face& face : mesh.faces) {
            // Every triangle begins with its mesh's material line, repeated for each face.
            out.text(material_line);
            for (std::size_t k = 3; k-- > 0;) {  // reversed winding
                const std::uint32_t v = face[k];
                const Vec3 p = vertex_position(vb, v);
                const Vec3 n = vertex_normal(vb, v);
                // A mesh without UV layers writes 0 0, which the V flip below turns into 0 1.
                const auto uv = vb.uv_layers > 0 ? vertex_uv(vb, v, 0) : std::array<float, 2>{0.0f, 0.0f};
                out.text("0 ").fixed6(p.x).ch(' ').fixed6(p.y).ch(' ').fixed6(p.z);
                out.ch(' ').fixed6(n.x).ch(' ').fixed6(n.y).ch(' ').fixed6(n.z);
                out.ch(' ').fixed6(uv[0]).ch(' ').fixed6(1.0f - uv[1]);
                detail::vertex_links(vb, v, links);
                // The corner line ends with the link count, followed by bone and weight pairs.
                out.ch(' ').uint(links.size());
                for (const detail::Link& link : links) out.ch(' ').uint(link.bone).ch(' ').fixed6(link.weight);
                out.ch('\n');
            }
            MIRREL_TRY(detail::io(out.maybe_flush()));
        }
        // Each mesh gets its own triangles block, closed here.
        out.text("end\n");
    }
    return detail::io(out.flush());
}

}  // namespace

Status<ModelWriteError> write_model_smd(const Model& model, const std::filesystem::path& path) {
    return detail::write_text_model(model, path, "smd", write_smd);
}

}  // namespace mirrel::model
