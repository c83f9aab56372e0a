/*
 * Tests the skinned model reader. An entry is built with the fixture, parsed from a byte cursor
 * with a skeleton lookup, and checked for its bones, vertex buffers, faces, material runs and
 * material names. one_triangle is the good entry that most tests change in one place. Skeletons
 * answers for kSkeletonPath with four bones and records the paths it is asked for. Separate tests
 * cover the packed weight and normal decoders, the mapping from vertex slots to bones, the leg
 * rig, and the error kinds of malformed or truncated entries.
 */
#include "assets/skinned_model_asset.hpp"

#include "kestrune/fixture/model_entry.hpp"
#include "kestrune/fixture/skeleton_entry.hpp"

#include "mirrel/model/vertex_buffer.hpp"

#include "entry_cuts.hpp"
#include "skeleton_lookup.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace doom {
namespace {

using kestrune::fixture::SkeletonBone;
using kestrune::fixture::SkinnedModelEntry;
using kestrune::fixture::SkinnedModelMesh;
using kestrune::fixture::SkinnedModelVertex;
using mirrel::model::Face;
using mirrel::model::Vec3;

// The path the entries name and the one the Skeletons fixture answers to; the missing-skeleton
// test changes only the entry's path.
constexpr const char* kSkeletonPath = "md6/characters/monsters/imp/base/assets/mesh/imp.md6skl";

std::vector<SkeletonBone> bones_named(std::vector<std::string> names) {
    std::vector<SkeletonBone> bones;
    for (auto& name : names) bones.push_back({std::move(name)});
    return bones;
}

// The skeleton at kSkeletonPath: bones "b0" to "b3".
struct Skeletons : test::OneSkeleton {
    // Tests replace the bones, or rename one, before parsing.
    Skeletons() {
        path = kSkeletonPath;
        bones = bones_named({"b0", "b1", "b2", "b3"});
    }
};

// Slots default to all zero, which with one_triangle's identity table binds every influence to
// bone 0.
SkinnedModelVertex vertex(float x, std::array<std::uint8_t, 4> slots = {}) {
    SkinnedModelVertex v;
    v.position = {x, 0, 0};
    v.slots = slots;
    return v;
}

// One mesh of three vertices and a triangle over four bones whose slot values are the identity.
SkinnedModelEntry one_triangle() {
    // slot_bytes lists, for each bone in order, the slot it names; here bone k names slot k. The
    // run's last vertex, 2, is inclusive and is read back as a count of 3.
    SkinnedModelEntry entry;
    entry.skeleton_path = kSkeletonPath;
    entry.slot_bytes = {0, 1, 2, 3};
    SkinnedModelMesh mesh;
    mesh.vertices = {vertex(0), vertex(1), vertex(2)};
    mesh.triangles = {{0, 1, 2}};
    entry.meshes = {mesh};
    entry.runs = {{"models/imp/skin", 0, 0, 2}};
    return entry;
}

// Serialises the entry with the fixture and parses it from its start. skip_leg_rig defaults to
// true, so only the rig test builds IK data.
mirrel::Result<ModelParse, AssetError> parse_skinned(const SkinnedModelEntry& entry, Skeletons& skeletons,
                                             bool skip_leg_rig = true) {
    ByteCursor cursor(kestrune::fixture::skinned_model_entry(entry));
    return parse_skinned_model(cursor, skeletons.lookup(), skip_leg_rig);
}

// Collects the bone of each of the four influences of vertex v, four being the buffer's
// maximum_influence.
std::vector<std::uint16_t> influence_bones(const mirrel::model::VertexBuffer& vertices, std::size_t v) {
    std::vector<std::uint16_t> out;
    for (std::size_t k = 0; k < 4; ++k) out.push_back(mirrel::model::vertex_influence(vertices, v, k).bone);
    return out;
}

TEST(PackedVertex, WeightsComeFromTheirNumerators) {
    struct Case {
        std::uint64_t packed;
        std::array<float, 4> weights;
    };
    // The last three weights come out as numerators over 254, 45 and 60, and the first is what is
    // left of 1. In the first case that is 1 − 0.25197 − 0.33333 − 0.08333 ≈ 0.33137, which the
    // check at the end also tests to within 1e-6. When the three add up to more than 1, as in the
    // second case (0.5 + 0.3333 + 0.25), the first weight is 0, not negative.
    const Case cases[] = {
        // Bytes 20-27: 80 80 80 F5 00 00 00 40.
        {0x40000000F5808080u, {((1.0f - 64.0f / 254) - 15.0f / 45) - 5.0f / 60, 64.0f / 254, 15.0f / 45, 5.0f / 60}},
        // Every numerator at its largest: 1 - 1.0833 is raised to 0.
        {0x7F000000FF000000u, {0.0f, 0.5f, 1.0f / 3, 0.25f}},
        // The bits the weights do not use change nothing.
        {0x80FFFFFF00808080u, {1.0f, 0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.packed);
        EXPECT_EQ(decode_packed_weights(c.packed), c.weights);
    }
    EXPECT_NEAR(decode_packed_weights(0x40000000F5808080u)[0], 0.331365f, 1e-6f);
}

// The first packed value gives the zero vector and stays zero; the other two come out as unit axes
// of length exactly 1.
TEST(PackedVertex, NormalsAreNormalisedUnlessZero) {
    EXPECT_EQ(decode_packed_normal(0xF5808080u), (Vec3{0, 0, 0}));
    EXPECT_EQ(decode_packed_normal(0x008080FFu), (Vec3{1, 0, 0}));
    EXPECT_EQ(decode_packed_normal(0x00FF8080u), (Vec3{0, 0, 1}));
}

TEST(SkinnedModelReader, VerticesTrianglesAndRunsAreReadAgainstTheSkeleton) {
    SkinnedModelEntry entry = one_triangle();
    // The blobs, the mesh blob and text, and the extra items are data the reader has to step over:
    // none of them shows up in the model checked below.
    entry.blobs = {{1, 2, 3}, {}};
    auto& mesh = entry.meshes[0];
    mesh.blob = {9, 9};
    mesh.text = "ignored";
    mesh.extra_count = 2;
    mesh.vertices[1].uv = {0.25f, 0.75f};
    // Normal bytes (255, 128, 128) read back as +x, and weight1 127 is 127 / 254 = 0.5, so vertex
    // 1's first two influences get 0.5 each. Its reversed slots map to bones 3, 2, 1, 0 through
    // the identity table.
    mesh.vertices[1].normal = {255, 128, 128};
    mesh.vertices[1].weight1 = 127;
    mesh.vertices[1].slots = {3, 2, 1, 0};
    SkinnedModelMesh second;
    second.vertices = {vertex(5)};
    entry.meshes.push_back(second);
    // These are two runs over mesh 1, the second repeating the skin material; material_names keeps
    // each name once, in the order first met.
    entry.runs.push_back({"models/imp/eye", 1, 0, 0});
    entry.runs.push_back({"models/imp/skin", 1, 0, 0});
    Skeletons skeletons;
    const auto parsed = parse_skinned(entry, skeletons);
    ASSERT_TRUE(parsed) << describe(parsed.error());
    // The skeleton is asked for once, by the path the entry names.
    EXPECT_EQ(skeletons.asked, std::vector<std::string>{kSkeletonPath});

    const auto& model = parsed->model;
    ASSERT_EQ(model.bones.size(), 4u);
    ASSERT_EQ(model.meshes.size(), 2u);
    const auto& vertices = model.meshes[0].vertices;
    EXPECT_EQ(vertices.colour_layers, 0u);
    EXPECT_EQ(vertices.uv_layers, 1u);
    EXPECT_EQ(vertices.maximum_influence, 4u);
    EXPECT_EQ(mirrel::model::vertex_buffer_stride(vertices), 56u);
    EXPECT_EQ(mirrel::model::vertex_buffer_len(vertices), 3u);
    EXPECT_EQ(mirrel::model::vertex_position(vertices, 2), (Vec3{2, 0, 0}));
    EXPECT_EQ(mirrel::model::vertex_uv(vertices, 1, 0), (std::array<float, 2>{0.25f, 0.75f}));
    EXPECT_EQ(mirrel::model::vertex_normal(vertices, 1), (Vec3{1, 0, 0}));
    EXPECT_EQ(influence_bones(vertices, 1), (std::vector<std::uint16_t>{3, 2, 1, 0}));
    EXPECT_EQ(mirrel::model::vertex_influence(vertices, 1, 0).weight, 0.5f);
    EXPECT_EQ(mirrel::model::vertex_influence(vertices, 1, 1).weight, 0.5f);
    // Vertex 0 has default weights, so its first influence carries the whole weight.
    EXPECT_EQ(mirrel::model::vertex_influence(vertices, 0, 0).weight, 1.0f);
    EXPECT_EQ(model.meshes[0].faces, (std::vector<Face>{{0, 1, 2}}));
    // The mesh itself carries no material; materials come back as runs and names instead.
    EXPECT_FALSE(model.meshes[0].material);
    EXPECT_EQ(mirrel::model::vertex_position(model.meshes[1].vertices, 0), (Vec3{5, 0, 0}));

    // Each run's last field comes back as a vertex count: inclusive last 2 from 0 gives 3, and 0
    // from 0 gives 1.
    EXPECT_EQ(parsed->runs, (std::vector<MaterialRun>{{"models/imp/skin", 0, 0, 3},
                                                      {"models/imp/eye", 1, 0, 1},
                                                      {"models/imp/skin", 1, 0, 1}}));
    EXPECT_EQ(parsed->material_names, (std::vector<std::string>{"models/imp/skin", "models/imp/eye"}));
}

// Bone b names slot slot_bytes[b], and a vertex slot s, plus the mesh's slot base, stands for the
// bone naming it. In the first case slot 0 is named by bone 1, slot 1 by bone 2 and slot 2 by bone
// 0, so slots {0, 1, 2, 0} give bones {1, 2, 0, 1}. In the last case bones 0 and 1 both name slot
// 1 and bone 1 wins, while slot 2 has no bone and gives 0.
TEST(SkinnedModelReader, SlotValuesStandForBonesThroughTheTableAndTheSlotBase) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> slot_bytes;
        std::uint32_t slot_base;
        std::array<std::uint8_t, 4> vertex_slots;
        std::vector<std::uint16_t> bones;
    };
    const Case cases[] = {
        {"slot bytes 2, 0, 1 and no base", {2, 0, 1}, 0, {0, 1, 2, 0}, {1, 2, 0, 1}},
        {"base 1", {0, 1, 2}, 1, {1, 0, 0, 1}, {2, 1, 1, 2}},
        {"a later bone naming the same slot wins; unnamed slots stand for bone 0", {1, 1, 0}, 0, {1, 2, 0, 2}, {1, 0, 2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SkinnedModelEntry entry = one_triangle();
        entry.slot_bytes = c.slot_bytes;
        entry.meshes[0].slot_base = c.slot_base;
        entry.meshes[0].vertices[0].slots = c.vertex_slots;
        Skeletons skeletons;
        const auto parsed = parse_skinned(entry, skeletons);
        ASSERT_TRUE(parsed) << describe(parsed.error());
        EXPECT_EQ(influence_bones(parsed->model.meshes[0].vertices, 0), c.bones);
    }
}

// The bone count comes from the slot table, so only the first three skeleton bones are kept and
// "unused" is dropped. rightupleg, rightfoot and rig_leg_right_target are enough for one IK handle
// when the rig is not skipped.
TEST(SkinnedModelReader, TheSkeletonIsReadWithTheModelsBoneCountAndRig) {
    SkinnedModelEntry entry = one_triangle();
    entry.slot_bytes = {0, 1, 2};  // three of the skeleton's four bones
    Skeletons skeletons;
    skeletons.bones = bones_named({"rightupleg", "rightfoot", "rig_leg_right_target", "unused"});
    const auto with_rig = parse_skinned(entry, skeletons, false);
    ASSERT_TRUE(with_rig) << describe(with_rig.error());
    EXPECT_EQ(with_rig->model.bones.size(), 3u);
    EXPECT_EQ(with_rig->model.ik_handles.size(), 1u);
    // As with anim_bake set.
    const auto without_rig = parse_skinned(entry, skeletons, true);
    ASSERT_TRUE(without_rig);
    EXPECT_TRUE(without_rig->model.ik_handles.empty());
    EXPECT_TRUE(without_rig->model.constraints.empty());
}

// A skeleton the lookup cannot find is an Invalid asset error, not an IO error.
TEST(SkinnedModelReader, AMissingSkeletonIsInvalid) {
    SkinnedModelEntry entry = one_triangle();
    entry.skeleton_path = "md6/none.md6skl";
    Skeletons skeletons;
    const auto parsed = parse_skinned(entry, skeletons);
    ASSERT_FALSE(parsed);
    EXPECT_TRUE(std::holds_alternative<asset_error::Invalid>(parsed.error()));
}

// Run a ends before it starts and gets a count of 0. Run b's last vertex 0xFFFFFFFE gives a count
// of 0xFFFFFFFF, which is still accepted, while a run of all 2^32 vertices is rejected as
// malformed.
TEST(SkinnedModelReader, RunsEndingBeforeTheyStartHoldNoVertex) {
    SkinnedModelEntry entry = one_triangle();
    entry.runs = {{"a", 0, 2, 1}, {"b", 0, 0, 0xFFFFFFFE}};
    Skeletons skeletons;
    const auto parsed = parse_skinned(entry, skeletons);
    ASSERT_TRUE(parsed) << describe(parsed.error());
    EXPECT_EQ(parsed->runs, (std::vector<MaterialRun>{{"a", 0, 2, 0}, {"b", 0, 0, 0xFFFFFFFF}}));
}

// Each case changes one field of a good entry. Values out of range give InvalidData, and counts
// claiming more than the bytes left give UnexpectedEof.
TEST(SkinnedModelReader, MalformedEntriesFailBeforeAnyOutOfBoundsAccess) {
    using Kind = mirrel::IoErrorKind;
    auto with = [](auto change) {
        SkinnedModelEntry entry = one_triangle();
        change(entry);
        return entry;
    };
    // Drops the last drop bytes of the serialised entry.
    auto cut = [](const SkinnedModelEntry& entry, std::size_t drop) {
        auto bytes = kestrune::fixture::skinned_model_entry(entry);
        bytes.resize(bytes.size() - drop);
        return bytes;
    };
    auto bytes = [](const SkinnedModelEntry& entry) { return kestrune::fixture::skinned_model_entry(entry); };
    struct Case {
        const char* what;
        std::vector<std::uint8_t> entry;
        Kind kind;
    };
    const Case cases[] = {
        {"a table slot byte not below the bone count", bytes(with([](auto& e) { e.slot_bytes[2] = 4; })), Kind::InvalidData},
        {"a vertex slot not below the bone count",
         bytes(with([](auto& e) { e.meshes[0].vertices[2].slots[3] = 4; })), Kind::InvalidData},
        {"a slot base that carries a slot past the table",
         bytes(with([](auto& e) { e.meshes[0].slot_base = 0xFFFFFFFF; })), Kind::InvalidData},
        {"no bones but vertices", bytes(with([](auto& e) { e.slot_bytes.clear(); })), Kind::InvalidData},
        {"a slot standing for a bone the skeleton left out (empty name)",
         bytes(with([](auto& e) { e.meshes[0].vertices[0].slots[0] = 3; })), Kind::InvalidData},
        {"a triangle index past the vertices", bytes(with([](auto& e) { e.meshes[0].triangles = {{0, 1, 3}}; })),
         Kind::InvalidData},
        {"a run of all 2^32 vertices", bytes(with([](auto& e) { e.runs[0].last_vertex = 0xFFFFFFFF; })),
         Kind::InvalidData},
        {"extra data past the end", bytes(with([](auto& e) { e.meshes[0].extra_count_written = 0xFFFFFFFF; })),
         Kind::UnexpectedEof},
        {"a mesh text that is not UTF-8", bytes(with([](auto& e) { e.meshes[0].text = "\xC3"; })), Kind::InvalidData},
        {"a material name that is not UTF-8", bytes(with([](auto& e) { e.runs[0].material = "\xFF"; })),
         Kind::InvalidData},
        {"more meshes than the entry holds", bytes(with([](auto& e) { e.mesh_count = 0xFFFFFFFF; })),
         Kind::UnexpectedEof},
        {"more vertices than the entry holds", bytes(with([](auto& e) { e.meshes[0].vertex_count = 0x10000000; })),
         Kind::UnexpectedEof},
        {"more triangles than the entry holds", bytes(with([](auto& e) { e.meshes[0].triangle_count = 0xFFFFFFFF; })),
         Kind::UnexpectedEof},
        {"more runs than the entry holds", bytes(with([](auto& e) { e.run_count = 0xFFFFFFFF; })), Kind::UnexpectedEof},
        {"more blobs than the entry holds", bytes(with([](auto& e) { e.blob_count = 0xFFFFFFFF; })),
         Kind::UnexpectedEof},
        {"cut inside the last run", cut(one_triangle(), 3), Kind::UnexpectedEof},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Skeletons skeletons;
        // Bone 3 gets an empty name for the case whose vertex slot 3 stands for it; one_triangle's
        // vertices use only slot 0, so the other cases never reach bone 3.
        skeletons.bones[3].name = "";
        ByteCursor cursor(c.entry);
        const auto parsed = parse_skinned_model(cursor, skeletons.lookup(), true);
        ASSERT_FALSE(parsed);
        // asset_io_error gives the IO error held in an AssetError, or null when there is none;
        // every case here has to fail with one.
        const auto* io = asset_io_error(parsed.error());
        ASSERT_NE(io, nullptr) << describe(parsed.error());
        EXPECT_EQ(io->kind, c.kind);
    }
}

TEST(SkinnedModelReader, EveryCutOfAGoodEntryFailsCleanly) {
    SkinnedModelEntry entry = one_triangle();
    // A blob and one extra item give the cuts bytes of those kinds to land in as well.
    entry.blobs = {{1}};
    entry.meshes[0].extra_count = 1;
    Skeletons skeletons;
    EXPECT_TRUE(test::every_cut_fails_cleanly(kestrune::fixture::skinned_model_entry(entry), [&](ByteCursor& cursor) {
        return parse_skinned_model(cursor, skeletons.lookup(), false);
    }));
}

}  // namespace
}  // namespace doom
