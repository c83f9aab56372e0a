/*
 * Parses a skinned-model entry and turns it into a model with materials. parse_skinned_model jumps
 * to the skeleton path at a fixed offset and loads that skeleton through the lookup. It then reads
 * the bone count and the slot table, passes over the blobs, and reads each mesh and then the
 * material runs. Vertex slot bytes are kept raw until the mesh's slot base, which follows the
 * triangles, has been read. They are then mapped through the slot table and checked against the
 * bones the parsed skeleton gave, which are moved into the model before any mesh is read.
 * read_base_model wraps the parse: it reads the entry, exports the materials named by the runs,
 * and regroups the meshes by material.
 */
#include "assets/skinned_model_asset.hpp"

#include "assets/model_asset.hpp"
#include "byte_order.hpp"
#include "export/model_export.hpp"
#include "resources/resource_container.hpp"

#include "mirrel/model/vertex_buffer.hpp"

#include <algorithm>
#include <limits>
#include <unordered_set>
#include <utility>

namespace doom {
namespace {

using mirrel::model::Model;
using mirrel::model::VertexBuffer;

// Byte counts passed over between the fields that are read; nothing reads the bytes they cover.
constexpr std::size_t kSkipAfterPath = 30;
constexpr std::size_t kSkipAfterSlots = 24;
constexpr std::size_t kSkipAfterBlobs = 36;
constexpr std::size_t kSkipAfterMeshText = 5;
constexpr std::size_t kSkipAfterCounts = 24;
constexpr std::size_t kSkipAfterSlotBase = 9;
// Size of one extra-data record; a mesh holds vertex_count × extra_count of them after its slot
// base fields.
constexpr std::size_t kExtraVertexDataSize = 8;
constexpr std::size_t kInfluences = 4;

// The smallest records that can still be followed by a read: a mesh record with an empty blob
// and text, no vertices and no extra data; a run with an empty name.
constexpr std::uint64_t kMinSkinnedMeshRecord = 4 + 4 + kSkipAfterMeshText + 4 + 4 + kSkipAfterCounts + 4 +
                                         kSkipAfterSlotBase + 4;
// Four u32 fields: the name's length prefix, the mesh, the first vertex and the last vertex.
constexpr std::uint64_t kMinRun = 4 + 4 + 4 + 4;
// The terms sum as 4+4+5+4+4+24+4+9+4 = 62.
static_assert(kMinSkinnedMeshRecord == 62);

// Vertex record offsets.
constexpr std::size_t kVertexUv = 12;
// The position is three big-endian floats at 0, and the packed normal and weights are a
// little-endian u64 here.
constexpr std::size_t kVertexPacked = 20;
// The four slot bytes lie at 28..31; the 48-byte record's bytes from 32 on are not read.
constexpr std::size_t kVertexSlots = 28;

// Slot value -> stored skeleton bone. Slot values no bone names stand for bone 0.
mirrel::Result<std::vector<std::uint32_t>, AssetError> read_slot_table(ByteCursor& cursor, std::uint8_t bone_count) {
    // One byte per stored bone, naming the slot that bone fills. For example, with 3 bones and
    // bytes {2,0,2}, bone 0 sets table[2]=0, bone 1 sets table[0]=1, and bone 2 sets table[2]=2.
    // The result is {1,0,2}, and any slot no bone names keeps its 0.
    MIRREL_TRY_ASSIGN(const std::vector<std::uint8_t> slots, lift_io(cursor_read_bytes(cursor, bone_count)));
    std::vector<std::uint32_t> table(bone_count, 0);
    for (std::uint32_t bone = 0; bone < slots.size(); ++bone) {
        // The table has bone_count entries and is indexed by the slot byte, so a byte at or past
        // that count is rejected before it is used as an index.
        if (slots[bone] >= bone_count) return mirrel::err(invalid_data_error("slot value past the slot table"));
        // A later bone naming the same slot replaces an earlier one.
        table[slots[bone]] = bone;
    }
    return table;
}

mirrel::Result<VertexBuffer, AssetError> read_vertices(ByteCursor& cursor, std::uint32_t count) {
    // capacity_for limits the reservation to what the cursor's remaining bytes could hold, so a
    // large count read from the file cannot force a large allocation by itself.
    VertexBuffer vertices = mirrel::model::vertex_buffer_with_capacity(
        capacity_for(count, kSkinnedModelVertexSize, cursor), 0, 1, kInfluences);
    // The 48-byte record buffer is reused for every vertex; a short read fails with UnexpectedEof
    // before any partial vertex is created.
    std::array<std::uint8_t, kSkinnedModelVertexSize> record{};
    for (std::uint32_t v = 0; v < count; ++v) {
        MIRREL_TRY(lift_io(cursor.read_into(record)));
        const std::uint8_t* r = record.data();
        // The low 32 bits of this value supply the normal, and the whole 64 bits supply the
        // weights.
        const std::uint64_t packed = load_u64_le(r + kVertexPacked);
        const std::size_t at = mirrel::model::vertex_buffer_create_vertex(vertices);
        mirrel::model::set_vertex_position(vertices, at, load_vec3_be(r));
        mirrel::model::set_vertex_normal(vertices, at, decode_packed_normal(static_cast<std::uint32_t>(packed)));
        mirrel::model::set_vertex_uv(vertices, at, 0, load_f32_be(r + kVertexUv), load_f32_be(r + kVertexUv + 4));
        const std::array<float, 4> weights = decode_packed_weights(packed);
        // The slot bytes stay as stored until the mesh's slot base, which follows the triangles,
        // is known.
        for (std::size_t k = 0; k < kInfluences; ++k)
            mirrel::model::set_vertex_influence(vertices, at, k, {r[kVertexSlots + k], weights[k]});
    }
    return vertices;
}

// Turns every stored slot byte b into the bone that slot table entry (base + b) stands for.
mirrel::Status<AssetError> map_slots_to_bones(VertexBuffer& vertices, std::uint32_t slot_base,
                                              const std::vector<std::uint32_t>& slot_table, std::size_t bone_count) {
    const std::size_t count = mirrel::model::vertex_buffer_len(vertices);
    for (std::size_t v = 0; v < count; ++v) {
        for (std::size_t k = 0; k < kInfluences; ++k) {
            mirrel::model::Influence influence = mirrel::model::vertex_influence(vertices, v, k);
            // The sum is done in 64 bits so that a slot base near 2^32 plus a byte cannot wrap.
            // For example, base 4 and byte 2 look up table entry 6.
            const std::uint64_t slot = std::uint64_t{slot_base} + influence.bone;
            if (slot >= slot_table.size()) return mirrel::err(invalid_data_error("vertex slot past the slot table"));
            const std::uint32_t bone = slot_table[static_cast<std::size_t>(slot)];
            // Table entries are bone indices below the entry's bone count, while bone_count here
            // is the number of bones the parsed skeleton holds; this check keeps each influence
            // within the latter.
            if (bone >= bone_count) return mirrel::err(invalid_data_error("vertex slot names a bone the skeleton lacks"));
            // The value is below 256 because it came from a slot table built from a u8 bone count,
            // so the narrowing cast keeps it whole.
            influence.bone = static_cast<std::uint16_t>(bone);
            mirrel::model::set_vertex_influence(vertices, v, k, influence);
        }
    }
    return {};
}

// Reads fields in order: a blob, text, the vertex and triangle counts, the vertices, the
// triangles, the slot base, and then the extra per-vertex data, which is skipped.
mirrel::Result<mirrel::model::Mesh, AssetError> read_mesh(ByteCursor& cursor, const std::vector<std::uint32_t>& slot_table,
                                                          std::size_t bone_count) {
    MIRREL_TRY(lift_io(cursor_skip_prefixed_blob(cursor)));
    // The mesh text must be text, though nothing uses it.
    MIRREL_TRY(lift_io(cursor_read_prefixed_string(cursor)));
    MIRREL_TRY(lift_io(cursor.skip(kSkipAfterMeshText)));
    MIRREL_TRY_ASSIGN(const std::uint32_t vertex_count, lift_io(cursor.read_u32_be()));
    MIRREL_TRY_ASSIGN(const std::uint32_t triangle_count, lift_io(cursor.read_u32_be()));
    MIRREL_TRY(lift_io(cursor.skip(kSkipAfterCounts)));

    mirrel::model::Mesh mesh;
    MIRREL_TRY_ASSIGN(mesh.vertices, read_vertices(cursor, vertex_count));
    // The vertex count is passed in so that triangle indices can be checked against it.
    MIRREL_TRY_ASSIGN(mesh.faces, read_triangles(cursor, triangle_count, vertex_count));
    // The slot base is only known here, after the triangles, which is why read_vertices left the
    // slot bytes unmapped.
    MIRREL_TRY_ASSIGN(const std::uint32_t slot_base, lift_io(cursor.read_u32_be()));
    MIRREL_TRY(map_slots_to_bones(mesh.vertices, slot_base, slot_table, bone_count));

    MIRREL_TRY(lift_io(cursor.skip(kSkipAfterSlotBase)));
    MIRREL_TRY_ASSIGN(const std::uint32_t extra_count, lift_io(cursor.read_u32_be()));
    // Both factors are u32 values, so their product fits in 64 bits; only the multiplication by 8
    // can overflow, and that case fails with InvalidInput.
    const std::uint64_t extra_records = std::uint64_t{vertex_count} * extra_count;
    if (extra_records > std::numeric_limits<std::uint64_t>::max() / kExtraVertexDataSize)
        return mirrel::err(io_asset_error(io_error_invalid_seek()));
    // A plain skip does not check the bytes left; passing the end here makes the next read fail
    // with UnexpectedEof.
    MIRREL_TRY(lift_io(cursor.skip(extra_records * kExtraVertexDataSize)));
    return mesh;
}

// Runs with the last vertex before the first keep vertex_count at whatever MaterialRun gives by
// default.
mirrel::Result<MaterialRun, AssetError> read_run(ByteCursor& cursor) {
    MaterialRun run;
    MIRREL_TRY_ASSIGN(run.material_name, lift_io(cursor_read_prefixed_string(cursor)));
    MIRREL_TRY_ASSIGN(const std::uint32_t mesh, lift_io(cursor.read_u32_be()));
    MIRREL_TRY_ASSIGN(run.first_vertex, lift_io(cursor.read_u32_be()));
    MIRREL_TRY_ASSIGN(const std::uint32_t last_vertex, lift_io(cursor.read_u32_be()));
    run.mesh = mesh;
    // The last vertex is inclusive; a run ending before it starts holds no vertex.
    if (last_vertex >= run.first_vertex) {
        // For example, first 10 and last 12 give 3 vertices. Only first 0 with last 2^32-1 reaches
        // 2^32, which does not fit the u32 count.
        const std::uint64_t count = std::uint64_t{last_vertex} - run.first_vertex + 1;
        // All 2^32 vertex indices: more than any mesh holds.
        if (count > std::numeric_limits<std::uint32_t>::max())
            return mirrel::err(invalid_data_error("run past its mesh's vertices"));
        run.vertex_count = static_cast<std::uint32_t>(count);
    }
    return run;
}

}  // namespace

// Three bytes of the low 24 bits are passed to decode_byte_normal, lowest byte first.
mirrel::model::Vec3 decode_packed_normal(std::uint32_t packed) {
    return decode_byte_normal(static_cast<std::uint8_t>(packed), static_cast<std::uint8_t>(packed >> 8),
                              static_cast<std::uint8_t>(packed >> 16));
}

std::array<float, 4> decode_packed_weights(std::uint64_t packed) {
    // Each weight takes a bit field over a fixed divisor. For example, a top field of 127 gives w1
    // = 127/254 = 0.5; with the other two fields 0, w0 becomes 1 − 0.5 = 0.5.
    const float w1 = static_cast<float>((packed >> 56) & 0x7F) / 254.0f;
    const float w2 = static_cast<float>((packed >> 28) & 0xF) / 45.0f;
    const float w3 = static_cast<float>((packed >> 24) & 0xF) / 60.0f;
    // When w1+w2+w3 exceeds 1 the remainder would be negative, and the clamp makes it 0.
    const float w0 = std::clamp(((1.0f - w1) - w2) - w3, 0.0f, 1.0f);
    return {w0, w1, w2, w3};
}

mirrel::Result<ModelParse, AssetError> parse_skinned_model(ByteCursor& cursor, const SkeletonEntryLookup& skeletons,
                                                           bool skip_leg_rig) {
    // The position is set outright, so the parse does not depend on where the cursor stood before.
    cursor.set_position(kSkinnedModelSkeletonPathOffset);
    MIRREL_TRY_ASSIGN(const std::string skeleton_path, lift_io(cursor_read_prefixed_string(cursor)));
    // The skeleton entry is looked up by the remapped path before the bone count is read, but it
    // is parsed only after the count, which parse_skeleton needs.
    MIRREL_TRY_ASSIGN(ByteCursor skeleton_entry, skeletons(remap_skeleton_path(skeleton_path)));
    MIRREL_TRY(lift_io(cursor.skip(kSkipAfterPath)));
    MIRREL_TRY_ASSIGN(const std::uint8_t bone_count, lift_io(cursor.read_u8()));
    MIRREL_TRY_ASSIGN(Model skeleton, parse_skeleton(skeleton_entry, bone_count, skip_leg_rig));
    // The skeleton's bytes are released once the skeleton is parsed.
    skeleton_entry = ByteCursor();
    // The slot table follows the bone count directly, one byte per bone.
    MIRREL_TRY_ASSIGN(const std::vector<std::uint32_t> slot_table, read_slot_table(cursor, bone_count));

    MIRREL_TRY(lift_io(cursor.skip(kSkipAfterSlots)));
    MIRREL_TRY_ASSIGN(const std::uint32_t blob_count, lift_io(cursor.read_u32_be()));
    // Each blob is length-prefixed and is skipped whole; missing bytes fail with UnexpectedEof.
    for (std::uint32_t i = 0; i < blob_count; ++i) MIRREL_TRY(lift_io(cursor_skip_prefixed_blob(cursor)));
    MIRREL_TRY(lift_io(cursor.skip(kSkipAfterBlobs)));
    MIRREL_TRY_ASSIGN(const std::uint32_t mesh_count, lift_io(cursor.read_u32_be()));

    ModelParse out;
    // The mesh reservation is bounded by how many minimal mesh records the remaining bytes could
    // hold.
    out.model = mirrel::model::model_with_capacity(0, capacity_for(mesh_count, kMinSkinnedMeshRecord, cursor));
    // The bones are moved in before the meshes are read, so each mesh checks its influences
    // against bones.size().
    out.model.bones = std::move(skeleton.bones);
    out.model.ik_handles = std::move(skeleton.ik_handles);
    out.model.constraints = std::move(skeleton.constraints);
    for (std::uint32_t m = 0; m < mesh_count; ++m) {
        MIRREL_TRY_ASSIGN(mirrel::model::Mesh mesh, read_mesh(cursor, slot_table, out.model.bones.size()));
        out.model.meshes.push_back(std::move(mesh));
    }

    MIRREL_TRY_ASSIGN(const std::uint32_t run_count, lift_io(cursor.read_u32_be()));
    out.runs.reserve(capacity_for(run_count, kMinRun, cursor));
    std::unordered_set<std::string> seen_names;
    for (std::uint32_t r = 0; r < run_count; ++r) {
        MIRREL_TRY_ASSIGN(MaterialRun run, read_run(cursor));
        // insert succeeds only for a new name, so material_names lists each name once, in the
        // order first seen, while runs keeps every run.
        if (seen_names.insert(run.material_name).second) out.material_names.push_back(run.material_name);
        out.runs.push_back(std::move(run));
    }
    return out;
}

mirrel::Result<Model, AssetError> read_base_model(const ResourceEntry& entry, const ExportContext& context,
                                                  const AssetMap& assets,
                                                  std::optional<std::filesystem::path> model_folder) {
    MIRREL_TRY_ASSIGN(ByteCursor cursor, read_resource_entry(entry, false));
    // The lookup captures assets by reference and is used only during the parse below.
    const SkeletonEntryLookup skeletons = [&](std::string_view path) { return read_skeleton_entry(assets, path); };
    MIRREL_TRY_ASSIGN(ModelParse parsed, parse_skinned_model(cursor, skeletons, context.settings.anim_bake));
    // The entry's bytes are no longer needed while the materials are exported.
    cursor = ByteCursor();
    MIRREL_TRY_ASSIGN(parsed.model.materials,
                      export_base_model_materials_par(parsed.material_names, assets, context, model_folder));
    // The runs are handed over, and they decide which vertices of which mesh go to each material.
    MIRREL_TRY(regroup_meshes_by_material(parsed.model, std::move(parsed.runs)));
    return std::move(parsed.model);
}

}  // namespace doom
