/*
 * Exports a model as a Wavefront OBJ file and a companion MTL material library beside it.
 * write_model_obj checks the faces, opens both files, fills the OBJ through write_obj and the MTL
 * through write_mtl, and only then commits the two together. write_obj shares no vertices between
 * faces. Three passes of write_corners emit one position, texture coordinate and normal line per
 * face corner, and the face lines then point at those lines through running 1-based counters.
 * mtl_key picks the MTL statement for each texture usage that write_mtl prints.
 */
#include "mirrel/model/model_writer.hpp"
#include "mirrel/model/vertex_buffer.hpp"
#include "text_writer.hpp"

#include <fmt/format.h>

#include <optional>
#include <set>

namespace mirrel::model {
namespace {

using detail::TextOutput;
using detail::io;

// Albedo and Diffuse share map_Kd, and Gloss and Roughness share map_Pr, so two textures of one
// material can map to one key; write_mtl keeps only the first of them.
std::optional<std::string_view> mtl_key(MaterialTextureRefUsage usage) {
    switch (usage) {
        case MaterialTextureRefUsage::Albedo:
        case MaterialTextureRefUsage::Diffuse: return "map_Kd";
        case MaterialTextureRefUsage::Specular: return "map_Ks";
        case MaterialTextureRefUsage::Normal: return "norm";
        case MaterialTextureRefUsage::Emissive: return "map_Ke";
        case MaterialTextureRefUsage::EmissiveMask: return "emask";
        case MaterialTextureRefUsage::EmissiveStrength: return "estrength";
        case MaterialTextureRefUsage::Gloss:
        case MaterialTextureRefUsage::Roughness: return "map_Pr";
        case MaterialTextureRefUsage::AmbientOcclusion: return "map_RMA";
        case MaterialTextureRefUsage::Anisotropy: return "aniso";
        case MaterialTextureRefUsage::Cavity: return "detail";
        case MaterialTextureRefUsage::Metalness: return "map_Pm";
        case MaterialTextureRefUsage::Unknown: return "map_Unk";
        case MaterialTextureRefUsage::Count: break;  // only a count, never a real usage
    }
    return std::nullopt;
}

// Calls emit once per corner of every face, in mesh then face order, optionally skipping meshes
// without UV layers. The face lines in write_obj count on exactly this order. Output may flush
// after each face.
template <typename Emit>
Status<ModelWriteError> write_corners(const Model& model, bool meshes_with_uvs_only,
                                      TextOutput& out, Emit emit) {
    for (const Mesh& mesh : model.meshes) {
        if (meshes_with_uvs_only && mesh.vertices.uv_layers == 0) continue;
        for (const Face& face : mesh.faces) {
            for (std::uint32_t v : face) emit(mesh, v);
            MIRREL_TRY(io(out.maybe_flush()));
        }
    }
    return {};
}

Status<ModelWriteError> write_obj(const Model& model, const std::filesystem::path& path,
                                  TextOutput& out) {
    out.text("# Exported by MirrelLib\n# Please credit Halvenstok for use of this asset!\n\n");
    // The library takes the stem of the given path; write_model_obj gives the MTL file that same
    // stem, because replace_extension changes only the extension.
    out.text("mtllib ").text(detail::utf8_lossy(path.stem().native())).text(".mtl\n\n");

    // Positions, texture coordinates (meshes with UVs only), normals: one line per corner.
    MIRREL_TRY(write_corners(model, false, out, [&](const Mesh& mesh, std::uint32_t v) {
        const Vec3 p = vertex_position(mesh.vertices, v);
        out.text("v ").fixed6(p.x).ch(' ').fixed6(p.y).ch(' ').fixed6(p.z).ch('\n');
    }));
    MIRREL_TRY(write_corners(model, true, out, [&](const Mesh& mesh, std::uint32_t v) {
        const auto uv = vertex_uv(mesh.vertices, v, 0);
        // V is flipped, so a stored UV of (0.25, 0.1) is written as vt 0.250000 0.900000.
        out.text("vt ").fixed6(uv[0]).ch(' ').fixed6(1.0f - uv[1]).ch('\n');
    }));
    MIRREL_TRY(write_corners(model, false, out, [&](const Mesh& mesh, std::uint32_t v) {
        const Vec3 n = vertex_normal(mesh.vertices, v);
        out.text("vn ").fixed6(n.x).ch(' ').fixed6(n.y).ch(' ').fixed6(n.z).ch('\n');
    }));

    std::uint64_t n = 1;  // 1-based "v"/"vn" line of the current triangle's first corner
    std::uint64_t t = 1;  // the same over "vt" lines only
    for (std::size_t i = 0; i < model.meshes.size(); ++i) {
        const Mesh& mesh = model.meshes[i];
        const std::string group =
            mesh.name ? sanitize_identifier(*mesh.name) : fmt::format("MirrelMesh{}", i);
        out.text("g ").text(group).text("\nusemtl ");
        if (const Material* material = detail::mesh_material(model, mesh))
            out.text(sanitize_identifier(material->name));
        else
            out.text("default_material");
        out.ch('\n');
        const bool uvs = mesh.vertices.uv_layers > 0;
        for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
            // Corners are listed reversed.
            out.text("f ");
            // At n = t = 1, the first triangle of a mesh with UVs gives f 3/3/3 2/2/2 1/1/1;
            // without UVs the middle field stays empty, as in 3//3.
            for (std::uint64_t k = 3; k-- > 0;) {
                out.uint(n + k).ch('/');
                if (uvs) out.uint(t + k);
                out.ch('/').uint(n + k).ch(k == 0 ? '\n' : ' ');
            }
            // Each triangle used three v and three vn lines. vt lines exist only for meshes with
            // UVs, so t moves only for those meshes.
            n += 3;
            if (uvs) t += 3;
            MIRREL_TRY(io(out.maybe_flush()));
        }
    }
    return io(out.flush());
}

Status<ModelWriteError> write_mtl(const Model& model, TextOutput& out) {
    for (const Material& material : model.materials) {
        out.text("newmtl ").text(sanitize_identifier(material.name));
        out.text("\nillum 4\nKd 0.00 0.00 0.00\nKa 0.00 0.00 0.00\nKs 0.50 0.50 0.50\n");
        std::set<std::string_view> written;
        for (const MaterialTextureRef& texture : material.textures) {
            if (texture.source_name.empty() && texture.source_id == 0) continue;
            const std::optional<std::string_view> key = mtl_key(texture.usage);
            // Usages without a key are dropped, and insert fails for a key already written, so
            // each statement appears at most once per material.
            if (!key || !written.insert(*key).second) continue;
            out.text(*key).ch(' ').text(texture.file_name).ch('\n');
        }
        MIRREL_TRY(io(out.maybe_flush()));
    }
    return io(out.flush());
}

}  // namespace

Status<ModelWriteError> write_model_obj(const Model& model, const std::filesystem::path& path) {
    return detail::catching_out_of_memory([&]() -> Status<ModelWriteError> {
        MIRREL_TRY(detail::check_faces(model));
        std::filesystem::path obj_path = path;
        obj_path.replace_extension("obj");
        std::filesystem::path mtl_path = path;
        mtl_path.replace_extension("mtl");
        MIRREL_TRY_ASSIGN(AtomicFile obj, detail::create_file(obj_path));
        MIRREL_TRY_ASSIGN(AtomicFile mtl, detail::create_file(mtl_path));
        {
            TextOutput out(obj);
            MIRREL_TRY(write_obj(model, path, out));
        }
        {
            TextOutput out(mtl);
            MIRREL_TRY(write_mtl(model, out));
        }
        // Reached only when both writes succeeded; any earlier failure returns before this call.
        return detail::commit_together(obj, mtl);
    });
}

}  // namespace mirrel::model
