/*
 * Tests parse_static_model, which reads a static model entry from a ByteCursor into a Model plus
 * material runs and names. Also tests regroup_meshes_by_material, which uses those runs to rebuild
 * the meshes as one group per material and vertex layout. Entries come from the static_model_entry
 * fixture, and helper vertices sit at (i, 0, 0), so the x of each copied vertex shows where it
 * came from. Reader tests cover vertex decoding, run splitting, partial index lists and malformed
 * input that must fail with an IoError. Regrouping tests cover how triangles and vertices are
 * copied and that failing runs leave the model unchanged.
 */
#include "assets/model_asset.hpp"

#include "kestrune/fixture/model_entry.hpp"

#include "mirrel/model/vertex_buffer.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace doom {
namespace {

using kestrune::fixture::StaticModelMesh;
using kestrune::fixture::StaticModelVertex;
using mirrel::model::Face;
using mirrel::model::Mesh;
using mirrel::model::Model;
using mirrel::model::Vec3;

// mesh_count, when set, overrides the mesh count written into the entry, so the header can
// disagree with the meshes that follow.
mirrel::Result<ModelParse, AssetError> parse_static(const std::vector<StaticModelMesh>& meshes,
                                                   std::optional<std::uint32_t> mesh_count = std::nullopt) {
    ByteCursor cursor(kestrune::fixture::static_model_entry(meshes, mesh_count));
    return parse_static_model(cursor);
}

// Vertex i sits at (i, 0, 0), so copied vertices show where they came from.
StaticModelVertex vertex_at(float x, std::uint8_t material = 0) {
    StaticModelVertex v;
    v.position = {x, 0, 0};
    v.material = material;
    return v;
}

// One vertex per byte, vertex i at x = i with material byte materials[i].
std::vector<StaticModelVertex> vertices_with_materials(std::vector<std::uint8_t> materials) {
    std::vector<StaticModelVertex> out;
    for (std::size_t i = 0; i < materials.size(); ++i) out.push_back(vertex_at(static_cast<float>(i), materials[i]));
    return out;
}

// The x of every vertex in buffer order, which for these vertices is each one's source index.
std::vector<float> xs(const Mesh& mesh) {
    std::vector<float> out;
    for (std::size_t v = 0; v < mirrel::model::vertex_buffer_len(mesh.vertices); ++v)
        out.push_back(mirrel::model::vertex_position(mesh.vertices, v).x);
    return out;
}

// Returns null when the error holds no IoError, so the tests assert it is non-null before reading
// kind.
const mirrel::IoError* io_of(const AssetError& error) { return asset_io_error(error); }

TEST(StaticModelReader, EmptyModelHasNoMeshesRunsOrNames) {
    const auto parsed = parse_static({});
    ASSERT_TRUE(parsed) << describe(parsed.error());
    EXPECT_TRUE(parsed->model.meshes.empty());
    EXPECT_TRUE(parsed->runs.empty());
    EXPECT_TRUE(parsed->material_names.empty());
    // The up axis is 2 even when there are no meshes.
    EXPECT_EQ(parsed->model.up_axis, 2);
}

TEST(StaticModelReader, MeshWithoutSurfaceNamesIsOneRunWithTheFirstUvPair) {
    StaticModelMesh mesh;
    mesh.material = "models/crate";
    StaticModelVertex a;
    a.position = {1.5f, -2.0f, 3.25f};
    a.uv = {0.25f, 0.75f};
    // Not read: without surface names the uv comes from the first pair.
    a.surface_uv = {9, 9};
    a.normal = {128, 128, 128};  // decodes to zero and stays zero
    a.colour = {10, 20, 30, 40};
    a.material = 7;  // not read without surface names
    StaticModelVertex b;
    b.normal = {255, 128, 128};  // (127/128, 0, 0), normalised
    b.uv = {0.5f, 0.125f};
    StaticModelVertex c;
    c.normal = {0, 255, 128};
    mesh.vertices = {a, b, c};
    mesh.indices = {0, 1, 2};
    const auto parsed = parse_static({mesh});
    ASSERT_TRUE(parsed) << describe(parsed.error());

    ASSERT_EQ(parsed->model.meshes.size(), 1u);
    const Mesh& m = parsed->model.meshes[0];
    EXPECT_EQ(m.vertices.colour_layers, 1u);
    EXPECT_EQ(m.vertices.uv_layers, 1u);
    EXPECT_EQ(m.vertices.maximum_influence, 0u);
    // One colour layer, one uv layer and no weights make 36 bytes per vertex.
    EXPECT_EQ(mirrel::model::vertex_buffer_stride(m.vertices), 36u);
    EXPECT_EQ(mirrel::model::vertex_position(m.vertices, 0), (Vec3{1.5f, -2.0f, 3.25f}));
    EXPECT_EQ(mirrel::model::vertex_uv(m.vertices, 0, 0), (std::array<float, 2>{0.25f, 0.75f}));
    EXPECT_EQ(mirrel::model::vertex_uv(m.vertices, 1, 0), (std::array<float, 2>{0.5f, 0.125f}));
    EXPECT_EQ(mirrel::model::vertex_colour(m.vertices, 0, 0), (std::array<std::uint8_t, 4>{10, 20, 30, 40}));
    EXPECT_EQ(mirrel::model::vertex_normal(m.vertices, 0), (Vec3{0, 0, 0}));
    EXPECT_EQ(mirrel::model::vertex_normal(m.vertices, 1), (Vec3{1, 0, 0}));
    const Vec3 n = mirrel::model::vertex_normal(m.vertices, 2);
    // (-1, 127/128, 0) normalised.
    const float length = std::sqrt(1.0f + (127.0f / 128) * (127.0f / 128));
    EXPECT_FLOAT_EQ(n.x, -1.0f / length);
    EXPECT_FLOAT_EQ(n.y, 127.0f / 128 / length);
    EXPECT_EQ(n.z, 0.0f);
    EXPECT_EQ(m.faces, (std::vector<Face>{{0, 1, 2}}));
    // The mesh carries neither a material index nor a name; the material name lives only in the
    // run.
    EXPECT_FALSE(m.material);
    EXPECT_FALSE(m.name);

    // One run for mesh 0 that starts at vertex 0 and holds 3 vertices.
    EXPECT_EQ(parsed->runs, (std::vector<MaterialRun>{{"models/crate", 0, 0, 3}}));
    EXPECT_EQ(parsed->material_names, std::vector<std::string>{"models/crate"});
}

TEST(StaticModelReader, SurfaceNamesSplitTheVerticesIntoRuns) {
    struct Case {
        std::vector<std::uint8_t> materials;
        std::vector<MaterialRun> runs;
    };
    // In the first case, bytes 0,0,1,1,0 give a from 0 for 2, b from 2 for 2 and a from 4 for 1. A
    // change of byte starts a run, and a return to an earlier byte gets a new run.
    const Case cases[] = {
        {{0, 0, 1, 1, 0}, {{"a", 1, 0, 2}, {"b", 1, 2, 2}, {"a", 1, 4, 1}}},
        // No empty run for byte 0 before the first vertex.
        {{1, 1, 0}, {{"b", 1, 0, 2}, {"a", 1, 2, 1}}},
        {{2}, {{"unused", 1, 0, 1}}},
    };
    for (const Case& c : cases) {
        // Mesh 0 yields runs[0], which is sliced off below, so the cases compare only mesh 1's
        // runs.
        StaticModelMesh first;
        first.material = "first";
        first.vertices = {vertex_at(0)};
        StaticModelMesh mesh;
        mesh.material = "own name, not used";
        mesh.surface_materials = {"a", "b", "unused"};
        mesh.vertices = vertices_with_materials(c.materials);
        // With surface names the uv comes from surface_uv, as the check below shows.
        mesh.vertices[0].surface_uv = {0.5f, 0.25f};
        const auto parsed = parse_static({first, mesh});
        ASSERT_TRUE(parsed) << describe(parsed.error());
        std::vector<MaterialRun> runs(parsed->runs.begin() + 1, parsed->runs.end());
        EXPECT_EQ(runs, c.runs);
        EXPECT_EQ(mirrel::model::vertex_uv(parsed->model.meshes[1].vertices, 0, 0),
                  (std::array<float, 2>{0.5f, 0.25f}));
        // Every listed name, used or not, in first-seen order.
        EXPECT_EQ(parsed->material_names, (std::vector<std::string>{"first", "a", "b", "unused"}));
    }
}

TEST(StaticModelReader, IndicesBeyondTheLastWholeTriangleAreNotConsumed) {
    // I = 2 reads no triangle, I = 7 two; either way the next mesh starts right after them.
    for (const std::uint32_t index_count : {2u, 7u}) {
        StaticModelMesh mesh;
        mesh.material = "m";
        mesh.vertices = vertices_with_materials({0, 0, 0});
        mesh.indices = {0, 1, 2, 2, 1, 0, 1};
        mesh.indices.resize(index_count);
        StaticModelMesh next;
        next.material = "n";
        next.vertices = {vertex_at(42)};
        const auto parsed = parse_static({mesh, next});
        ASSERT_TRUE(parsed) << describe(parsed.error());
        // I/3 rounded down: 2 indices give no face and 7 give 2, and the next mesh still reads
        // with its vertex at 42.
        EXPECT_EQ(parsed->model.meshes[0].faces.size(), index_count / 3);
        EXPECT_EQ(xs(parsed->model.meshes[1]), std::vector<float>{42});
    }
}

TEST(StaticModelReader, MalformedEntriesFailWithoutReadingPastTheEnd) {
    StaticModelMesh good;
    good.material = "m";
    good.vertices = vertices_with_materials({0, 0, 0});
    good.indices = {0, 1, 2};

    // Copies good and applies one change, so each case breaks a single field.
    auto with = [&](auto change) {
        StaticModelMesh mesh = good;
        change(mesh);
        return mesh;
    };
    struct Case {
        const char* what;
        std::vector<std::uint8_t> entry;
        mirrel::IoErrorKind kind;
    };
    std::vector<std::uint8_t> cut = kestrune::fixture::static_model_entry({good});
    cut.resize(12 + 4 + 1 + 12 + 4 + 4 + 4 + 44 + 48 + 20);  // inside the second vertex record
    std::vector<std::uint8_t> long_name = kestrune::fixture::static_model_entry({good});
    long_name[12] = 0xFF;  // the name's length: far past the end
    long_name[15] = 0x7F;
    const Case cases[] = {
        {"too short for the mesh count", {1, 2, 3, 4, 5, 6, 7, 8, 0, 0}, mirrel::IoErrorKind::UnexpectedEof},
        {"cut inside a vertex record", cut, mirrel::IoErrorKind::UnexpectedEof},
        {"more meshes than the entry holds", kestrune::fixture::static_model_entry({good}, 0xFFFFFFFF),
         mirrel::IoErrorKind::UnexpectedEof},
        {"vertex count past the end",
         kestrune::fixture::static_model_entry({with([](auto& m) { m.vertex_count = 0xFFFFFFFF; })}),
         mirrel::IoErrorKind::UnexpectedEof},
        {"index count past the end",
         kestrune::fixture::static_model_entry({with([](auto& m) { m.index_count = 0xFFFFFFFF; })}),
         mirrel::IoErrorKind::UnexpectedEof},
        {"surface name count past the end",
         kestrune::fixture::static_model_entry({with([](auto& m) { m.surface_material_count = 0xFFFFFFFF; })}),
         mirrel::IoErrorKind::UnexpectedEof},
        {"name length past the end", long_name, mirrel::IoErrorKind::UnexpectedEof},
        {"name not UTF-8", kestrune::fixture::static_model_entry({with([](auto& m) { m.material = "\xFF"; })}),
         mirrel::IoErrorKind::InvalidData},
        {"material byte past the surface names",
         kestrune::fixture::static_model_entry({with([](auto& m) {
             m.surface_materials = {"a", "b"};
             // Byte 2 with only two surface names, which take bytes 0 and 1.
             m.vertices[1].material = 2;
         })}),
         mirrel::IoErrorKind::InvalidData},
        {"triangle index past the vertices",
         kestrune::fixture::static_model_entry({with([](auto& m) { m.indices = {0, 1, 3}; })}),
         mirrel::IoErrorKind::InvalidData},
        {"triangles without vertices",
         kestrune::fixture::static_model_entry({with([](auto& m) { m.vertices.clear(); })}),
         mirrel::IoErrorKind::InvalidData},
    };
    // Every case must fail with an IoError: running out of bytes gives UnexpectedEof, and bad
    // content gives InvalidData.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ByteCursor cursor(c.entry);
        const auto parsed = parse_static_model(cursor);
        ASSERT_FALSE(parsed);
        const auto* io = io_of(parsed.error());
        ASSERT_NE(io, nullptr) << describe(parsed.error());
        EXPECT_EQ(io->kind, c.kind);
    }
}

// ---------------------------------------------------------------------------------------------

// A mesh of `count` vertices at (i, 0, 0) with the reader's layout.
Mesh source_mesh(std::size_t count, std::vector<Face> faces, std::uint32_t colour_layers = 1) {
    // Vertices carry x = i and uv (0.5, i), so copies can be traced by position and by uv.
    Mesh mesh;
    mesh.vertices = mirrel::model::vertex_buffer_with_capacity(count, colour_layers, 1, 0);
    for (std::size_t i = 0; i < count; ++i) {
        const auto v = mirrel::model::vertex_buffer_create_vertex(mesh.vertices);
        mirrel::model::set_vertex_position(mesh.vertices, v, {static_cast<float>(i), 0, 0});
        mirrel::model::set_vertex_uv(mesh.vertices, v, 0, 0.5f, static_cast<float>(i));
    }
    mesh.faces = std::move(faces);
    return mesh;
}

// Each name becomes a model material whose other fields stay empty.
Model model_of(std::vector<Mesh> meshes, std::vector<std::string> material_names = {}) {
    Model model;
    model.meshes = std::move(meshes);
    for (auto& name : material_names) model.materials.push_back({std::move(name), {}, {}});
    return model;
}

TEST(MeshRegrouping, NoRunsLeaveTheMeshesAsTheyAre) {
    // Mesh 0 has a triangle but no vertices; with no runs nothing is checked, and both meshes come
    // back untouched.
    Model model = model_of({source_mesh(0, {{0, 1, 2}}), source_mesh(2, {})});
    const Model before = model;
    ASSERT_TRUE(regroup_meshes_by_material(model, {}));
    ASSERT_EQ(model.meshes.size(), 2u);
    EXPECT_EQ(model.meshes[0].faces, before.meshes[0].faces);
    EXPECT_EQ(model.meshes[1].vertices.data, before.meshes[1].vertices.data);
}

TEST(MeshRegrouping, TrianglesFollowTheCornersAlreadyInAMaterial) {
    // Material names B, A, A: A resolves to index 1, its first match.
    Model model = model_of({source_mesh(6, {{0, 1, 2}, {2, 3, 4}, {3, 4, 5}})}, {"B", "A", "A"});
    // A triangle joins each group that already holds any of its corners, counting corners copied
    // in by earlier triangles, and its missing corners are appended.
    ASSERT_TRUE(regroup_meshes_by_material(model, {{"A", 0, 0, 3}, {"B", 0, 3, 3}}));
    ASSERT_EQ(model.meshes.size(), 2u);
    const Mesh& a = model.meshes[0];
    const Mesh& b = model.meshes[1];
    // A copies 0 1 2, then 3 and 4 for the second triangle, then 5 for the third.
    EXPECT_EQ(a.material, 1u);
    EXPECT_EQ(xs(a), (std::vector<float>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(a.faces, (std::vector<Face>{{0, 1, 2}, {2, 3, 4}, {3, 4, 5}}));
    // B copies 3 4 5, skips the first triangle and copies 2 for the second.
    EXPECT_EQ(b.material, 0u);
    EXPECT_EQ(xs(b), (std::vector<float>{3, 4, 5, 2}));
    EXPECT_EQ(b.faces, (std::vector<Face>{{3, 0, 1}, {0, 1, 2}}));
    // Whole vertices are copied, not only positions.
    EXPECT_EQ(mirrel::model::vertex_uv(b.vertices, 3, 0), (std::array<float, 2>{0.5f, 2}));
}

TEST(MeshRegrouping, ACornerMissingTwiceIsCopiedTwice) {
    Model model = model_of({source_mesh(3, {{0, 2, 2}})});
    // A covers vertex 0 only, and the corner 2 is appended once for each time it appears, giving
    // 0, 2, 2 and face {0, 1, 2}.
    ASSERT_TRUE(regroup_meshes_by_material(model, {{"A", 0, 0, 1}}));
    ASSERT_EQ(model.meshes.size(), 1u);
    EXPECT_EQ(xs(model.meshes[0]), (std::vector<float>{0, 2, 2}));
    EXPECT_EQ(model.meshes[0].faces, (std::vector<Face>{{0, 1, 2}}));
}

TEST(MeshRegrouping, GroupsAreOnePerNameAndLayoutInFirstSeenOrder) {
    Mesh named = source_mesh(2, {});
    named.name = "first source";
    // Mesh 1 has no colour layer, which gives it a different layout.
    Model model = model_of({named, source_mesh(2, {}, 0), source_mesh(2, {}), source_mesh(4, {})}, {"stone"});
    ASSERT_TRUE(regroup_meshes_by_material(model, {
                                                      {"wood", 3, 0, 0},   // empty run: group without vertices
                                                      {"stone", 2, 0, 2},
                                                      {"stone", 0, 1, 1},  // same layout: joins, mesh 0 first
                                                      {"stone", 1, 0, 2},  // no colour layer: a group of its own
                                                  }));
    // Groups follow the order of their first run: wood, then stone with colour, then stone
    // without.
    ASSERT_EQ(model.meshes.size(), 3u);
    EXPECT_FALSE(model.meshes[0].material);  // no material carries the name
    EXPECT_EQ(xs(model.meshes[0]), std::vector<float>{});
    EXPECT_EQ(model.meshes[1].material, 0u);
    EXPECT_EQ(model.meshes[1].name, "first source");
    // Vertex 1 of mesh 0 comes before vertices 0 and 1 of mesh 2, and the group takes mesh 0's
    // name.
    EXPECT_EQ(xs(model.meshes[1]), (std::vector<float>{1, 0, 1}));
    EXPECT_EQ(model.meshes[2].vertices.colour_layers, 0u);
    EXPECT_EQ(xs(model.meshes[2]), (std::vector<float>{0, 1}));
}

// A run whose last vertex lies below its first holds no vertex, wherever it starts: its material
// gets an empty mesh and the model still reads.
TEST(MeshRegrouping, AnEmptyRunPastTheEndGivesAnEmptyMesh) {
    Model model = model_of({source_mesh(3, {{0, 1, 2}})}, {"A", "B"});
    // Both B runs hold 0 vertices, one starting at 5 past the 3 vertices and one at 0xFFFFFFFF,
    // and neither fails.
    ASSERT_TRUE(regroup_meshes_by_material(model, {{"A", 0, 0, 3}, {"B", 0, 5, 0}, {"B", 0, 0xFFFFFFFF, 0}}));
    ASSERT_EQ(model.meshes.size(), 2u);
    EXPECT_EQ(xs(model.meshes[0]), (std::vector<float>{0, 1, 2}));
    EXPECT_EQ(model.meshes[0].faces, (std::vector<Face>{{0, 1, 2}}));
    EXPECT_EQ(model.meshes[1].material, 1u);
    EXPECT_EQ(xs(model.meshes[1]), std::vector<float>{});
    EXPECT_TRUE(model.meshes[1].faces.empty());
}

TEST(MeshRegrouping, RunsOrTrianglesNamingWhatDoesNotExistFailAndChangeNothing) {
    struct Case {
        const char* what;
        std::vector<Face> faces;
        MaterialRun run;
    };
    // Each case names a mesh, a vertex range or a triangle corner that the single 3-vertex mesh
    // does not have.
    const Case cases[] = {
        {"mesh index", {}, {"A", 1, 0, 1}},
        {"range past the vertices", {}, {"A", 0, 2, 2}},
        {"range start far past the end", {}, {"A", 0, 0xFFFFFFFF, 2}},
        {"triangle index", {{0, 1, 3}}, {"A", 0, 0, 1}},
    };
    // A fresh model per case; after the failure, mesh 0 must still hold its three vertices in
    // order.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Model model = model_of({source_mesh(3, c.faces)});
        const auto result = regroup_meshes_by_material(model, {c.run});
        ASSERT_FALSE(result);
        ASSERT_NE(io_of(result.error()), nullptr);
        EXPECT_EQ(io_of(result.error())->kind, mirrel::IoErrorKind::InvalidData);
        ASSERT_EQ(model.meshes.size(), 1u);
        EXPECT_EQ(xs(model.meshes[0]), (std::vector<float>{0, 1, 2}));
    }
}

}  // namespace
}  // namespace doom
