/*
 * Parses static model entries: a mesh count at a fixed offset, then per mesh its material names,
 * counts, one fixed-size record per vertex and 6-byte triangles, with padding skipped between
 * them. While the vertices are decoded, a RunBuilder turns each vertex's material byte into runs
 * of consecutive vertices. read_model exports the collected material names into the model's
 * materials and only then hands the runs to regroup_meshes_by_material, which looks the materials
 * up by name.
 */
#include "assets/model_asset.hpp"

#include "byte_order.hpp"
#include "export/model_export.hpp"
#include "resources/resource_container.hpp"

#include "mirrel/model/vertex_buffer.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <unordered_set>

namespace doom {
namespace {

using mirrel::model::Model;
using mirrel::model::VertexBuffer;

// The smallest mesh record that can still be followed by a read: a name length, the skipped
// 12 bytes, three counts and the skipped 44 bytes.
constexpr std::uint64_t kMinMeshRecord = 4 + 12 + 4 + 4 + 4 + 44;
// The smallest stored string: its 4-byte length prefix with no characters.
constexpr std::uint64_t kMinString = 4;

// A stored byte b stands for b / 128 - 1; written the long way, which gives exactly that value.
float normal_component(std::uint8_t b) {
    // Examples: b = 0 gives -1, b = 128 gives 0, b = 255 gives 0.9921875.
    return ((static_cast<float>(b) / 255.0f) * 255.0f) * 0.0078125f - 1.0f;
}

// The material names of one mesh, indexed by the vertex material byte: its surface names, or
// its own name alone when it lists none.
struct MeshNames {
    // A vertex material byte indexes this list; it is never empty, since a mesh with no surface
    // names stores its own name here.
    std::vector<std::string> names;
    // Also decides whether a vertex record's material byte is read and where its UV lies.
    bool surface = false;
};

// Reads the mesh's own name, skips 12 bytes and reads the surface count; surface names follow only
// when the count is nonzero.
mirrel::Result<MeshNames, AssetError> read_mesh_names(ByteCursor& cursor) {
    MIRREL_TRY_ASSIGN(std::string material, lift_io(cursor_read_prefixed_string(cursor)));
    MIRREL_TRY(lift_io(cursor.skip(12)));
    MIRREL_TRY_ASSIGN(const std::uint32_t count, lift_io(cursor.read_u32_be()));
    MeshNames out;
    if (count == 0) {
        out.names.push_back(std::move(material));
        return out;
    }
    out.surface = true;
    out.names.reserve(capacity_for(count, kMinString, cursor));
    for (std::uint32_t i = 0; i < count; ++i) {
        MIRREL_TRY_ASSIGN(std::string name, lift_io(cursor_read_prefixed_string(cursor)));
        out.names.push_back(std::move(name));
    }
    return out;
}

// Appends the runs of one mesh: a new run starts wherever the material byte changes.
class RunBuilder {
public:
    // Both the runs and the names are held by reference, so they must outlive the builder, and the
    // names must cover every material byte passed to add.
    RunBuilder(std::vector<MaterialRun>& runs, const std::vector<std::string>& names, std::size_t mesh)
        : runs_(runs), names_(names), mesh_(mesh) {}

    // Example: material bytes 0, 0, 1, 1, 1, 0 for vertices 0 to 5 give runs (start 0, length 2),
    // (2, 3) and, once flush is called, (5, 1). The first vertex flushes nothing, because length_
    // is still zero.
    void add(std::uint32_t vertex, std::uint8_t material) {
        if (material != previous_) {
            flush();
            start_ = vertex;
            length_ = 0;
        }
        ++length_;
        previous_ = material;
    }
    // Must follow the last add, or the final run is never appended.
    void flush() {
        if (length_ > 0) runs_.push_back({names_[previous_], mesh_, start_, length_});
    }

private:
    std::vector<MaterialRun>& runs_;
    const std::vector<std::string>& names_;
    std::size_t mesh_;
    // With length_ at zero, a first vertex of material 0 just extends an empty run that starts at
    // 0.
    std::uint8_t previous_ = 0;
    std::uint32_t start_ = 0;
    std::uint32_t length_ = 0;
};

mirrel::Result<VertexBuffer, AssetError> read_vertices(ByteCursor& cursor, std::uint32_t count,
                                                      const MeshNames& names, RunBuilder& runs) {
    // The buffer gets one colour and one UV layer, matching the single colour and UV written per
    // vertex below.
    VertexBuffer vertices = mirrel::model::vertex_buffer_with_capacity(
        capacity_for(count, kStaticModelVertexSize, cursor), 1, 1, 0);
    std::array<std::uint8_t, kStaticModelVertexSize> record{};
    for (std::uint32_t v = 0; v < count; ++v) {
        MIRREL_TRY(lift_io(cursor.read_into(record)));
        const std::uint8_t* r = record.data();
        // Record layout as read here: position at byte 0, normal bytes at 20 to 22, RGBA colour at
        // 28 to 31, UV at 32 for surface meshes or 12 otherwise, and a material byte at 41 for
        // surface meshes only.
        const std::uint8_t material = names.surface ? r[41] : 0;
        // Checked before the vertex is created, so the name lookup in RunBuilder::flush stays in
        // range.
        if (material >= names.names.size()) return mirrel::err(invalid_data_error("vertex material index past the mesh's materials"));

        const std::size_t at = mirrel::model::vertex_buffer_create_vertex(vertices);
        mirrel::model::set_vertex_position(vertices, at, load_vec3_be(r));
        mirrel::model::set_vertex_normal(vertices, at, decode_byte_normal(r[20], r[21], r[22]));
        const std::uint8_t* uv = names.surface ? r + 32 : r + 12;
        mirrel::model::set_vertex_uv(vertices, at, 0, load_f32_be(uv), load_f32_be(uv + 4));
        mirrel::model::set_vertex_colour(vertices, at, 0, {r[28], r[29], r[30], r[31]});
        runs.add(v, material);
    }
    runs.flush();
    return vertices;
}

}  // namespace

mirrel::model::Vec3 decode_byte_normal(std::uint8_t x, std::uint8_t y, std::uint8_t z) {
    mirrel::model::Vec3 n{normal_component(x), normal_component(y), normal_component(z)};
    const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    // The threshold is FLT_EPSILON; a zero vector, such as bytes 128, 128, 128, is returned as it
    // is rather than divided by zero.
    if (length > 1.1920929e-7f) {
        n.x /= length;
        n.y /= length;
        n.z /= length;
    }
    return n;
}

mirrel::Result<mirrel::model::FaceBuffer, AssetError> read_triangles(ByteCursor& cursor, std::uint32_t count,
                                                                    std::uint32_t vertex_count) {
    MIRREL_TRY_ASSIGN(const std::vector<Record6> records, lift_io(cursor_read_array6(cursor, count)));
    mirrel::model::FaceBuffer faces;
    faces.reserve(records.size());
    for (const Record6& record : records) {
        mirrel::model::Face face{};
        for (int c = 0; c < 3; ++c) {
            // Each index is two big-endian bytes: 0x01 then 0x02 give 258.
            face[c] = std::uint32_t{record[2 * c]} << 8 | record[2 * c + 1];
            if (face[c] >= vertex_count) return mirrel::err(invalid_data_error("triangle index past the mesh's vertices"));
        }
        faces.push_back(face);
    }
    return faces;
}

mirrel::Result<ModelParse, AssetError> parse_static_model(ByteCursor& cursor) {
    // An absolute position, so the parse does not depend on where the cursor stood.
    cursor.set_position(kStaticModelMeshCountOffset);
    MIRREL_TRY_ASSIGN(const std::uint32_t mesh_count, lift_io(cursor.read_u32_be()));

    ModelParse out;
    const std::size_t mesh_room = capacity_for(mesh_count, kMinMeshRecord, cursor);
    out.model = mirrel::model::model_with_capacity(0, mesh_room);
    out.model.up_axis = 2;
    // Room for about two runs per mesh; more runs simply grow the vector.
    out.runs.reserve(2 * mesh_room);
    std::unordered_set<std::string> seen_names;

    for (std::uint32_t m = 0; m < mesh_count; ++m) {
        MIRREL_TRY_ASSIGN(const MeshNames names, read_mesh_names(cursor));
        // Keeps each material name once across all meshes, in the order first met, for the
        // material export.
        for (const std::string& name : names.names)
            if (seen_names.insert(name).second) out.material_names.push_back(name);

        MIRREL_TRY_ASSIGN(const std::uint32_t vertex_count, lift_io(cursor.read_u32_be()));
        MIRREL_TRY_ASSIGN(const std::uint32_t index_count, lift_io(cursor.read_u32_be()));
        MIRREL_TRY(lift_io(cursor.skip(44)));

        mirrel::model::Mesh mesh;
        // m is the index this mesh gets in out.model.meshes, which is what each run's mesh field
        // must name.
        RunBuilder runs(out.runs, names.names, m);
        MIRREL_TRY_ASSIGN(mesh.vertices, read_vertices(cursor, vertex_count, names, runs));
        // Indices past the last whole triangle are not stored as a triangle and not consumed.
        MIRREL_TRY_ASSIGN(mesh.faces, read_triangles(cursor, index_count / 3, vertex_count));
        MIRREL_TRY(lift_io(cursor.skip(32)));
        out.model.meshes.push_back(std::move(mesh));
    }
    return out;
}

mirrel::Result<Model, AssetError> read_model(const ResourceEntry& entry, const ExportContext& context,
                                             const AssetMap& assets,
                                             std::optional<std::filesystem::path> model_folder) {
    MIRREL_TRY_ASSIGN(ByteCursor cursor, read_resource_entry(entry, false));
    MIRREL_TRY_ASSIGN(ModelParse parsed, parse_static_model(cursor));
    // The entry's bytes are no longer needed while the materials are exported.
    cursor = ByteCursor();
    // Materials are filled in before regrouping because regroup_meshes_by_material resolves each
    // run's name against model.materials.
    MIRREL_TRY_ASSIGN(parsed.model.materials,
                      export_model_materials_par(parsed.material_names, assets, context, model_folder));
    MIRREL_TRY(regroup_meshes_by_material(parsed.model, std::move(parsed.runs)));
    return std::move(parsed.model);
}

}  // namespace doom
