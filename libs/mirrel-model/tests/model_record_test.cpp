/*
 * Checks the record helpers behind the writers: vertex buffer layout and length, quaternion and
 * bone matrices, cutting bone-parent loops, merging duplicate materials, texture usage names and
 * sorted insertion, and turning hair strands into meshes. A vertex buffer is a flat byte vector
 * whose stride follows the layer counts given when it is created; vertices are counted only in
 * whole strides. dedup_material_records rewrites the model in place, remapping mesh material
 * indices and returning one chosen image per kept material.
 */
#include "model_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace model_test {
namespace {

TEST(VertexBufferTest, LayoutFollowsLayerCounts) {
    // The expected offsets fit 24 bytes of position and normal, 8 bytes per UV layer, 6 per
    // influence (weight at +2) and 4 per colour: 24 + 2·8 + 4·6 + 1·4 = 68.
    const VertexBuffer buffer = vertex_buffer_with_capacity(10, 1, 2, 4);
    EXPECT_EQ(vertex_buffer_stride(buffer), 68u);
    EXPECT_EQ(vertex_uv_offset(buffer, 1), 32u);
    EXPECT_EQ(vertex_influence_offset(buffer, 2), 52u);  // weight at 54
    EXPECT_EQ(vertex_colour_offset(buffer, 0), 64u);
    // Room for 10 vertices of 68 bytes each (680 bytes) is reserved up front.
    EXPECT_GE(buffer.data.capacity(), 680u);
    // With no extra layers, only position and normal remain, giving a 24-byte stride.
    EXPECT_EQ(vertex_buffer_stride(VertexBuffer{}), 24u);
}

TEST(VertexBufferTest, CreatedVerticesAreZeroAndOnlyWholeVerticesCount) {
    VertexBuffer buffer = vertex_buffer_with_capacity(0, 1, 2, 4);
    // Creating a vertex appends one stride of zero bytes and returns the new vertex's index.
    EXPECT_EQ(vertex_buffer_create_vertex(buffer), 0u);
    EXPECT_EQ(buffer.data, std::vector<std::uint8_t>(68, 0));
    set_vertex_influence(buffer, 0, 2, {7, 0.5f});
    EXPECT_EQ(buffer.data[52], 7);
    float weight;
    std::memcpy(&weight, buffer.data.data() + 54, 4);
    EXPECT_EQ(weight, 0.5f);
    EXPECT_EQ(vertex_buffer_create_vertex(buffer), 1u);
    // 67 extra bytes fall one byte short of a stride, so the length stays 2; length is size
    // divided by stride, rounded down.
    buffer.data.resize(buffer.data.size() + 67);
    EXPECT_EQ(vertex_buffer_len(buffer), 2u);

    Mesh a = triangle_mesh();
    Mesh b = triangle_mesh();
    // 24 bytes is one whole vertex at stride 24, so b counts 4 and the model total is 3 + 4 = 7.
    b.vertices.data.resize(b.vertices.data.size() + 24);
    const std::vector<Mesh> meshes = {a, b};
    EXPECT_EQ(model_vertex_count(meshes), 7u);
}

// Compares element by element with a 1e-6 tolerance and names the failing row and column.
void expect_matrix(const Mat4& m, const Mat4& expected) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(m[i][j], expected[i][j], 1e-6f) << i << "," << j;
}

// Quaternions are ordered x, y, z, w. Both the zero quaternion and {0,0,0,2} give the identity, so
// the input is normalised before use. Translation sits in row 3, as the next test shows.
TEST(ModelMathTest, QuaternionToMatrixNormalisesAndActsOnRowVectors) {
    const Mat4 identity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    expect_matrix(quaternion_to_matrix({0, 0, 0, 0}), identity);
    expect_matrix(quaternion_to_matrix({0, 0, 0, 2}), identity);
    // A quarter turn about z takes the x axis (row 0) to y.
    const float h = std::sqrt(0.5f);
    expect_matrix(quaternion_to_matrix({0, 0, h, h}),
                  Mat4{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}});
}

// Only world_scale (on the diagonal) and world_position (in row 3) are used; the local position
// and rotation have no effect.
TEST(ModelMathTest, BoneWorldMatrixUsesWorldTransformOnly) {
    Bone bone;
    bone.world_scale = {2, 3, 4};
    bone.world_position = {5, 6, 7};
    bone.local_position = {100, 100, 100};
    bone.local_rotation = {1, 0, 0, 0};
    expect_matrix(bone_world_matrix(bone), Mat4{{{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {5, 6, 7, 1}}});
}

Material material(std::string name, std::vector<MaterialTextureRef> textures = {},
                  std::vector<MaterialParameter> parameters = {}) {
    return {std::move(name), std::move(textures), std::move(parameters)};
}

std::vector<Bone> bones_with_parents(const std::vector<std::int32_t>& parents) {
    std::vector<Bone> bones(parents.size());
    for (std::size_t i = 0; i < parents.size(); ++i) bones[i].parent = parents[i];
    return bones;
}

// Only the bone with the highest index in each loop loses its parent. Trace for "loop with tails":
// bones 1 and 2 point at each other, so bone 2 becomes -1, while bones 0, 3 and 4 hang on the loop
// and keep their parents. In "two loops", the pairs {0,1} and {3,4} lose bones 1 and 4, and bone 5
// keeps parent 2.
TEST(BoneTreeParentsTest, EachLoopLosesTheLinkOfItsHighestBoneAndNothingElseChanges) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> parents;
        std::vector<std::int32_t> tree;
    };
    const Case cases[] = {
        {"no bones", {}, {}},
        {"no loop", {-1, 0, 1, 0}, {-1, 0, 1, 0}},
        {"later parent without a loop", {2, 0, -1}, {2, 0, -1}},
        {"parent past the list, other negatives", {-1, 7, -5, 1}, {-1, 7, -5, 1}},
        {"own parent", {-1, 1, 1}, {-1, -1, 1}},
        {"two-bone loop", {1, 0}, {1, -1}},
        {"loop of four entered at its lowest bone", {1, 2, 3, 0}, {1, 2, 3, -1}},
        {"loop of four entered in its middle", {2, 0, 3, 1}, {2, 0, 3, -1}},
        {"loop with tails", {3, 2, 1, 1, 0}, {3, 2, -1, 1, 0}},
        {"two loops beside a tree", {1, 0, -1, 4, 3, 2}, {1, -1, -1, 4, -1, 2}},
    };
    for (const Case& c : cases) EXPECT_EQ(bone_tree_parents(bones_with_parents(c.parents)), c.tree) << c.name;

    // One loop through every bone of a large skeleton, each bone's parent the next.
    std::vector<std::int32_t> ring(100000);
    // Bone i's parent is i + 1, and the last bone wraps to 0; only that last bone, the highest, is
    // cut.
    for (std::size_t i = 0; i < ring.size(); ++i) ring[i] = static_cast<std::int32_t>((i + 1) % ring.size());
    std::vector<std::int32_t> cut = ring;
    cut.back() = -1;
    EXPECT_EQ(bone_tree_parents(bones_with_parents(ring)), cut);
}

TEST(DedupMaterialRecordsTest, MergesEqualMaterialsAndDropsUnused) {
    Model model;
    model.materials = {material("unused"), material("stone", {texture("s.png", MaterialTextureRefUsage::Albedo)}),
                       material("metal", {texture("n.png", MaterialTextureRefUsage::Normal),
                                          texture("d.png", MaterialTextureRefUsage::Diffuse)}),
                       material("stone", {texture("s.png", MaterialTextureRefUsage::Albedo)}),
                       material("plain", {texture("n.png", MaterialTextureRefUsage::Normal)})};
    // Material use before dedup: mesh 0 uses the duplicate stone (3), mesh 1 uses stone (1), mesh
    // 2 uses metal (2), mesh 3 uses plain (4); mesh 4 has no material and mesh 5 uses 9, which is
    // out of range.
    model.meshes = {triangle_mesh(), triangle_mesh(), triangle_mesh(), triangle_mesh(), triangle_mesh(),
                    triangle_mesh()};
    model.meshes[0].material = 3;
    model.meshes[1].material = 1;
    model.meshes[2].material = 2;
    model.meshes[3].material = 4;
    model.meshes[5].material = 9;  // out of range: treated as no material
    model.hairs.push_back(Hair{4, {}, {}, {}});

    // "unused" is dropped and the second stone merges into the first. The survivors keep their
    // list order, and the meshes are remapped: 3→0, 1→0, 2→1, 4→2, while 9 is cleared.
    const auto images = dedup_material_records(model);
    ASSERT_EQ(model.materials.size(), 3u);
    EXPECT_EQ(model.materials[0].name, "stone");
    EXPECT_EQ(model.materials[1].name, "metal");
    EXPECT_EQ(model.materials[2].name, "plain");
    EXPECT_EQ(model.meshes[0].material, 0u);
    EXPECT_EQ(model.meshes[1].material, 0u);
    EXPECT_EQ(model.meshes[2].material, 1u);
    EXPECT_EQ(model.meshes[3].material, 2u);
    EXPECT_FALSE(model.meshes[4].material);
    EXPECT_FALSE(model.meshes[5].material);
    // The hair's material index is left as it was.
    EXPECT_EQ(model.hairs[0].material, 4u);
    // One entry per kept material: its Albedo texture if it has one, otherwise its Diffuse
    // texture, otherwise empty (plain has only a Normal map).
    ASSERT_EQ(images.size(), 3u);
    EXPECT_EQ(images[0]->file_name, "s.png");
    EXPECT_EQ(images[1]->file_name, "d.png");  // no albedo: the diffuse one
    EXPECT_FALSE(images[2]);
}

// Two materials merge only if their parameters match in both kind and value. A linear and an sRGB
// colour with equal numbers stay apart, a NaN component never compares equal, and textures that
// differ only in their third argument also stay apart.
TEST(DedupMaterialRecordsTest, ParametersMustMatchInKindAndValue) {
    const auto with = [](MaterialParameterValue value) {
        return material("m", {}, {{std::move(value), MaterialTextureRefUsage::Albedo}});
    };
    const float nan = std::nanf("");
    struct Case {
        Material a, b;
        bool merged;
    };
    const Case cases[] = {
        {with(LinearColor{1, 2, 3, 4}), with(LinearColor{1, 2, 3, 4}), true},
        {with(LinearColor{1, 2, 3, 4}), with(SrgbColor{1, 2, 3, 4}), false},
        {with(LinearColor{nan, 0, 0, 0}), with(LinearColor{nan, 0, 0, 0}), false},
        {with(std::string("a")), with(std::string("a")), true},
        {with(std::string("a")), with(std::string("b")), false},
        {material("m", {texture("x", MaterialTextureRefUsage::Albedo, "one")}),
         material("m", {texture("x", MaterialTextureRefUsage::Albedo, "two")}), false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        Model model;
        model.materials = {cases[i].a, cases[i].b};
        model.meshes = {triangle_mesh(), triangle_mesh()};
        model.meshes[0].material = 0;
        model.meshes[1].material = 1;
        dedup_material_records(model);
        EXPECT_EQ(model.materials.size(), cases[i].merged ? 1u : 2u) << "case " << i;
    }
}

TEST(MaterialTest, UsageNamesAndSortedInsertion) {
    EXPECT_EQ(texture_usage_name(MaterialTextureRefUsage::EmissiveStrength), "Emissive Strength");
    EXPECT_EQ(texture_usage_name(MaterialTextureRefUsage::AmbientOcclusion), "Ambient Occlusion");
    EXPECT_EQ(texture_usage_name(MaterialTextureRefUsage::Count), "Count");
    // An out-of-range usage value falls back to the name "Albedo".
    EXPECT_EQ(texture_usage_name(static_cast<MaterialTextureRefUsage>(99)), "Albedo");

    Material m;
    // Textures are ordered by usage, with Albedo before Diffuse before Normal; a texture with an
    // equal key goes after the existing ones, so n1 stays ahead of n2.
    insert_sorted_by_key(m, texture("n1", MaterialTextureRefUsage::Normal));
    insert_sorted_by_key(m, texture("a", MaterialTextureRefUsage::Albedo));
    insert_sorted_by_key(m, texture("n2", MaterialTextureRefUsage::Normal));
    insert_sorted_by_key(m, texture("d", MaterialTextureRefUsage::Diffuse));
    std::vector<std::string> order;
    for (const auto& t : m.textures) order.push_back(t.file_name);
    EXPECT_EQ(order, (std::vector<std::string>{"a", "d", "n1", "n2"}));
}

TEST(HairToMeshTest, EachSegmentBecomesTwoTrianglesWithSideNormals) {
    Hair hair;
    hair.material = 3;
    hair.name = "fur";
    hair.segments = {0, 1};  // an empty strand still takes one particle
    hair.particles = {{9, 9, 9}, {0, 0, 0}, {2, 0, 0}};
    // The first strand has no segments but consumes particle 0; the second strand's one segment
    // joins particles 1 and 2.
    const Mesh mesh = hair_to_mesh(hair);
    EXPECT_EQ(mesh.material, 3u);
    EXPECT_EQ(mesh.name, "fur");
    EXPECT_EQ(vertex_buffer_stride(mesh.vertices), 24u);
    ASSERT_EQ(vertex_buffer_len(mesh.vertices), 6u);
    EXPECT_EQ(mesh.faces, (FaceBuffer{{0, 1, 2}, {3, 4, 5}}));
    // Corners are not shared between triangles. The first triangle is p1, p2 and p1 raised 0.01 in
    // z; the second is p1, p2 and p2 raised 0.01 in z. Every normal is +y.
    const Vec3 positions[6] = {{0, 0, 0}, {2, 0, 0}, {0, 0, 0.01f}, {0, 0, 0}, {2, 0, 0}, {2, 0, 0.01f}};
    for (std::size_t v = 0; v < 6; ++v) {
        EXPECT_EQ(vertex_position(mesh.vertices, v), positions[v]) << v;
        const Vec3 n = vertex_normal(mesh.vertices, v);
        EXPECT_NEAR(n.x, 0, 1e-6f);
        EXPECT_NEAR(n.y, 1, 1e-6f);
        EXPECT_NEAR(n.z, 0, 1e-6f);
    }
}

TEST(HairToMeshTest, SegmentsBeyondTheParticlesAreNotRead) {
    Hair hair;
    // The second strand claims 4000000000 segments, but after the first strand's particles 0 and
    // 1, only particles 2 and 3 are left.
    hair.segments = {1, 4000000000u};
    hair.particles = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {1, 0, 1}};
    const Mesh mesh = hair_to_mesh(hair);
    EXPECT_EQ(mesh.faces.size(), 4u);  // the first strand and the one segment the second can draw
    // Two segments give 4 triangles, each with its own 3 corners: 12 vertices.
    EXPECT_EQ(vertex_buffer_len(mesh.vertices), 12u);
}

}  // namespace
}  // namespace model_test
