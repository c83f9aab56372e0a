// XModel export text, version 6: bones with their bind pose, vertices with bone links,
// triangles with per-corner normal, colour and UVs, one object per mesh and Phong materials.

#include "mirrel/model/model_writer.hpp"
#include "text_writer.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace mirrel::model {
namespace {

using detail::TextOutput;

// The image field holds at most this many bytes of a texture name; longer names leave it empty.
constexpr std::size_t kMaxImageName = 121;

// A fixed Phong block appended after every material line, the default material's included.
constexpr std::string_view kPhong =
    "COLOR 0.000000 0.000000 0.000000 1.000000\n"
    "TRANSPARENCY 0.000000 0.000000 0.000000 1.000000\n"
    "AMBIENTCOLOR 1.000000 1.000000 1.000000 1.000000\n"
    "INCANDESCENCE 0.000000 0.000000 0.000000 1.000000\n"
    "COEFFS 0.800000 0.000000\n"
    "GLOW 0.000000 0\n"
    "REFRACTIVE 6 1.000000\n"
    "SPECULARCOLOR 0.500000 0.500000 0.500000 1.000000\n"
    "REFLECTIVECOLOR 0.000000 0.000000 0.000000 1.000000\n"
    "REFLECTIVE 1 0.500000\n"
    "BLINN -1.000000 -1.000000\n"
    "PHONG 20.000000\n";

// Writes the bone count and one BONE line per bone with its parent and quoted name. A second block
// per bone then gives its world position, local scale and three rows of the world rotation matrix.
void write_bones(const Model& model, TextOutput& out) {
    out.text("MODEL\nVERSION 6\nNUMBONES ").uint(model.bones.size()).ch('\n');
    const std::vector<std::int32_t> parents = bone_tree_parents(model.bones);
    for (std::size_t i = 0; i < model.bones.size(); ++i) {
        const Bone& bone = model.bones[i];
        out.text("BONE ").uint(i).ch(' ').integer(parents[i]).text(" \"");
        out.text(bone.name ? sanitize_identifier(*bone.name) : fmt::format("mirrel_bone_{}", i)).text("\"\n");
    }
    out.ch('\n');
    for (std::size_t i = 0; i < model.bones.size(); ++i) {
        const Bone& bone = model.bones[i];
        // The X, Y and Z lines take r[0], r[1] and r[2], the first three entries of each.
        const Mat4 r = quaternion_to_matrix(bone.world_rotation);
        const auto triple = [&](std::string_view key, float x, float y, float z) {
            out.text(key).fixed6(x).text(", ").fixed6(y).text(", ").fixed6(z).ch('\n');
        };
        out.text("BONE ").uint(i).ch('\n');
        triple("OFFSET ", bone.world_position.x, bone.world_position.y, bone.world_position.z);
        // Scale comes from the local scale, while offset and axes come from the world transform.
        triple("SCALE ", bone.local_scale.x, bone.local_scale.y, bone.local_scale.z);
        triple("X ", r[0][0], r[0][1], r[0][2]);
        triple("Y ", r[1][0], r[1][1], r[1][2]);
        triple("Z ", r[2][0], r[2][1], r[2][2]);
        out.ch('\n');
    }
}

Status<ModelWriteError> write_xmodel(const Model& model, TextOutput& out) {
    out.text("// Exported by MirrelLib\n// Please credit Halvenstok for use of this asset!\n");
    write_bones(model, out);

    const std::size_t total_vertices = model_vertex_count(model.meshes);
    // At 65536 vertices or more, the 32-bit keywords are used; 65535 vertices still get VERT and
    // NUMVERTS.
    const bool wide = total_vertices >= 65536;
    const std::string_view vert = wide ? "VERT32 " : "VERT ";
    out.text(wide ? "NUMVERTS32 " : "NUMVERTS ").uint(total_vertices).ch('\n');
    std::vector<detail::Link> links;
    // Vertex numbers run across all meshes. Vertex v of a mesh is written as running + v, where
    // running sums the earlier meshes' vertex counts. With meshes of 10 and 5 vertices, vertex 2
    // of the second is VERT 12.
    std::size_t running = 0;
    for (const Mesh& mesh : model.meshes) {
        const VertexBuffer& vb = mesh.vertices;
        const std::size_t vertices = vertex_buffer_len(vb);
        for (std::size_t v = 0; v < vertices; ++v) {
            const Vec3 p = vertex_position(vb, v);
            out.text(vert).uint(running + v).text("\nOFFSET ");
            out.fixed6(p.x).text(", ").fixed6(p.y).text(", ").fixed6(p.z).ch('\n');
            detail::vertex_links(vb, v, links);
            out.text("BONES ").uint(links.size()).ch('\n');
            for (const detail::Link& link : links) out.text("BONE ").uint(link.bone).ch(' ').fixed6(link.weight).ch('\n');
            MIRREL_TRY(detail::io(out.maybe_flush()));
        }
        running += vertices;
    }

    std::size_t triangles = 0;
    bool default_material = false;
    for (const Mesh& mesh : model.meshes) {
        triangles += mesh.faces.size();
        // Any mesh without a material calls for a default material, which is added after the real
        // ones.
        default_material = default_material || !mesh.material;
    }
    out.text("NUMFACES ").uint(triangles).ch('\n');
    running = 0;
    for (std::size_t i = 0; i < model.meshes.size(); ++i) {
        const Mesh& mesh = model.meshes[i];
        const VertexBuffer& vb = mesh.vertices;
        // A mesh without a material points at index materials.size(), the slot the default
        // material takes at the end.
        const std::size_t material = mesh.material.value_or(model.materials.size());
        // The UV count is at least 1; a mesh without UV layers writes one pair of zeros.
        const std::uint32_t uv_count = std::max<std::uint32_t>(vb.uv_layers, 1);
        for (const Face& face : mesh.faces) {
            // The object number is the mesh index, matching the OBJECT list below. Numbers up to
            // 255 use TRI and larger ones TRI16.
            out.text(i <= 255 ? "TRI " : "TRI16 ").uint(i).ch(' ').uint(material).text(" 0 0\n");
            // Corners go out in the order 2, 0, 1.
            for (const std::uint32_t v : {face[2], face[0], face[1]}) {
                const Vec3 n = vertex_normal(vb, v);
                out.text(vert).uint(running + v).text("\nNORMAL ");
                out.fixed6(n.x).ch(' ').fixed6(n.y).ch(' ').fixed6(n.z).text("\nCOLOR ");
                if (vb.colour_layers > 0) {
                    const auto c = vertex_colour(vb, v, 0);
                    for (std::size_t k = 0; k < 4; ++k)
                        out.fixed6(static_cast<float>(c[k]) / 255.0f).text(k < 3 ? " " : "");
                } else {
                    out.text("1.000000 1.000000 1.000000 1.000000");
                }
                out.text("\nUV ").uint(uv_count);
                if (vb.uv_layers == 0) out.text(" 0.000000 0.000000");
                for (std::uint32_t l = 0; l < vb.uv_layers; ++l) {
                    const auto uv = vertex_uv(vb, v, l);
                    // UVs are written as stored, with no V flip.
                    out.ch(' ').fixed6(uv[0]).ch(' ').fixed6(uv[1]);
                }
                out.ch('\n');
            }
            MIRREL_TRY(detail::io(out.maybe_flush()));
        }
        running += vertex_buffer_len(vb);
    }

    // One object per mesh, named by the mesh name or MirrelMesh<index>.
    out.text("NUMOBJECTS ").uint(model.meshes.size()).ch('\n');
    for (std::size_t i = 0; i < model.meshes.size(); ++i) {
        const Mesh& mesh = model.meshes[i];
        out.text("OBJECT ").uint(i).text(" \"");
        out.text(mesh.name ? sanitize_identifier(*mesh.name) : fmt::format("MirrelMesh{}", i)).text("\"\n");
    }

    // The count includes the default material when one is needed.
    out.text("NUMMATERIALS ").uint(model.materials.size() + (default_material ? 1 : 0)).ch('\n');
    for (std::size_t j = 0; j < model.materials.size(); ++j) {
        const Material& material = model.materials[j];
        out.text("MATERIAL ").uint(j).text(" \"").text(sanitize_identifier(material.name)).text("\" \"Phong\" \"");
        const MaterialTextureRef* texture = colour_texture(material);
        if (texture && texture->file_name.size() <= kMaxImageName) {
            // The name sits inside a quoted field on one line.
            std::string image = texture->file_name;
            for (char& c : image)
                if (c == '\n' || c == '\r' || c == '"') c = '_';
            out.text("color:").text(image);
        }
        out.text("\"\n").text(kPhong);
    }
    if (default_material)
        out.text("MATERIAL ").uint(model.materials.size()).text(" \"default_material\" \"Phong\" \"\"\n").text(kPhong);
    return detail::io(out.flush());
}

}  // namespace

Status<ModelWriteError> write_model_xmodel(const Model& model, const std::filesystem::path& path) {
    return detail::write_text_model(model, path, "xmodel_export", write_xmodel);
}

}  // namespace mirrel::model
