/*
 * Tests FBX output by building Model values (mostly a fixture with three bones, three materials
 * and four meshes) and writing them through model_to_file or write_model_fbx into the test's
 * temporary folder. Each file is read back with a strict FBX reader, and the records are compared
 * as text through describe, mostly by their head lines. Matrix helpers rebuild each Model's global
 * transform from the written Lcl properties and Object-Object connections, so bind pose and
 * cluster matrices can be checked against the scene a reader would build. Other tests run the
 * assimp tool on written files to show that they also load there, with the expected meshes,
 * materials, hierarchy and weights.
 */
#include "mirrel/model/model_writer.hpp"
#include "model_fixture.hpp"
#include "fbx_test_reader.hpp"
#include "kestrune/fixture/external_program.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <regex>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>

namespace model_test {
namespace {

namespace fs = std::filesystem;
using fbx_test::describe;
using fbx_test::ReadNode;
using kestrune::fixture::assimp_info;
using kestrune::fixture::AssimpInfo;
using kestrune::fixture::run_program;
using Strings = std::vector<std::string>;

// Sine and cosine of 45 degrees, so {0, 0, kHalfRoot, kHalfRoot} in x, y, z, w order is a 90
// degree turn about Z, written as Lcl Rotation 0 -0 90.
constexpr float kHalfRoot = 0.70710677f;

// Three bones (root, "Left Arm" under it, a nameless one under that, scaled to zero); three
// materials; four meshes: two UV and three colour layers with material 0, no material, a
// material index past the list, and one skinned to bones 0 and 2 with material 2.
Model fbx_fixture_model() {
    // World values are set directly rather than derived from the locals. The bind pose and cluster
    // matrices are built from them, while the bone Models get the locals.
    Model model;
    Bone root;
    root.name = "root";
    root.local_position = {0, 0, 1};
    root.world_position = {0, 0, 1};
    Bone arm;
    arm.name = "Left Arm";
    arm.parent = 0;
    arm.local_position = {1, 0, 0};
    arm.local_rotation = {0, 0, kHalfRoot, kHalfRoot};
    arm.world_position = {1, 0, 1};
    arm.world_rotation = {0, 0, kHalfRoot, kHalfRoot};
    Bone hand;
    hand.parent = 1;
    hand.local_position = {0, 2, 0};
    hand.local_rotation = {0, kHalfRoot, 0, kHalfRoot};
    // The nameless bone has zero scale: it is written as mirrel_bone_2 with Lcl Scaling 0 0 0, and
    // its cluster Transform undoes only its translation.
    hand.local_scale = {0, 0, 0};
    hand.world_position = {1, 2, 1};
    hand.world_scale = {0, 0, 0};
    model.bones = {root, arm, hand};

    // Only some textures reach the file: skin_d (Albedo) links as DiffuseColor, skin_n as
    // NormalMap and metal_d as DiffuseColor. skin_diffuse and visor_s get no Texture record, and
    // object names lose their extension and folder prefix.
    model.materials = {
        {"skin", {texture("skin_d.png", Usage::Albedo), texture("skin_diffuse.png", Usage::Diffuse),
                  texture("skin_n.png", Usage::Normal)}, {}},
        {"visor glass", {texture("visor_s.png", Usage::Specular)}, {}},
        {"metal", {texture("..\\textures\\metal_d.png", Usage::Diffuse)}, {}},
    };

    // The trailing 2, 0, 3 give two UV layers, no influences and three colour layers. The vertex
    // fields match the Normals, UV and Colors arrays the geometry test expects.
    Mesh layered = make_mesh({{{0, 0, 0}, {0, 0, 1}, {0.25f, 0.25f}, {0.5f, 1}, {}, {255, 0, 128, 255}},
                              {{1, 0, 0}, {0, 1, 0}, {1, 0}, {0, 0}, {}, {0, 0, 0, 0}},
                              {{0, 1, 0}, {1, 0, 0}, {0, 1}, {1, 1}, {}, {1, 2, 3, 4}}},
                             {{0, 1, 2}}, 2, 0, 3);
    // Colour layers 1 and 2 are filled after construction and come back as colorSet1 (10/255 and
    // so on) and colorSet2 (all 1).
    for (std::size_t v = 0; v < 3; ++v) {
        set_vertex_colour(layered.vertices, v, 1, {10, 20, 30, 40});
        set_vertex_colour(layered.vertices, v, 2, {255, 255, 255, 255});
    }
    layered.material = 0;
    Mesh plain = triangle_mesh({0, 0, 2}, {1, 0, 2}, {0, 1, 2});
    Mesh lost = triangle_mesh({0, 0, 3}, {1, 0, 3}, {0, 1, 3});
    // Index 5 is past the three materials: this mesh keeps a material layer but gets no connection
    // to a Material.
    lost.material = 5;
    // Vertex 0: bone 0 with weight 0 in the second slot; vertex 1: bone 2 twice.
    Mesh skinned = make_mesh({{{0, 0, 0}, {0, 0, 1}, {}, {}, {Influence{0, 1.0f}, Influence{0, 0.0f}}},
                              {{1, 0, 0}, {0, 0, 1}, {}, {}, {Influence{2, 0.75f}, Influence{2, 0.25f}}},
                              {{0, 1, 0}, {0, 0, 1}, {}, {}, {Influence{0, 0.5f}, Influence{2, 0.5f}}},
                              {{1, 1, 0}, {0, 0, 1}, {}, {}, {Influence{2, 1.0f}, Influence{0, 0.0f}}}},
                             {{0, 1, 2}, {2, 1, 3}}, 0, 2, 0);
    // Material 2 is metal (id 12), linked as a child of this mesh's Model (id 21).
    skinned.material = 2;
    model.meshes = {layered, plain, lost, skinned};
    return model;
}

class FbxModelWriterTest : public TempFolderTest {
protected:
    // Writes the model through model_to_file and reads it back with the strict reader.
    std::vector<ReadNode> write_and_read(const Model& model, const std::string& name = "soldier") {
        // The writer adds the .fbx extension to the stem given, and the stem also names the root
        // Null.
        auto written = model_to_file(model, dir_ / name, ModelFileType::Fbx);
        EXPECT_TRUE(written.has_value()) << (written ? "" : written.error().detail);
        fbx_test::ReadResult read = fbx_test::read_fbx_file(dir_ / (name + ".fbx"));
        EXPECT_TRUE(read.nodes) << read.error;
        // On a failed write or read the test gets an empty list, so later lookups fall to object's
        // placeholder instead of failing outside an EXPECT.
        return read.nodes.value_or(std::vector<ReadNode>{});
    }
};

// The record's own line: its name and properties, without children.
std::string head_line(const ReadNode& node) {
    const std::string text = describe(node);
    // describe puts the record on its first line and its children on indented lines below. With no
    // newline, find gives npos and substr keeps the whole text.
    return text.substr(0, text.find('\n'));
}

Strings head_lines(const ReadNode* parent) {
    Strings out;
    // A missing parent gives an empty list, which the expected lists then fail to match.
    if (parent)
        for (const ReadNode& child : parent->children) out.push_back(head_line(child));
    return out;
}

using Matrix = std::array<std::array<double, 4>, 4>;

Matrix product(const Matrix& a, const Matrix& b) {
    // Starts from zeros because each entry is summed over k.
    Matrix m{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) m[i][j] += a[i][k] * b[k][j];
    return m;
}

// The 16 values of a matrix record as FBX reads them: column by column, for column vectors.
Matrix fbx_matrix(const ReadNode* record) {
    Matrix m{};
    const std::vector<double> none;
    const auto& v = record && !record->properties.empty() ? record->properties[0].reals : none;
    EXPECT_EQ(v.size(), 16u) << (record ? record->name : "missing matrix");
    // Value i goes to row i % 4, column i / 4, so values 12, 13 and 14 land in column 3, the
    // translation for column vectors. A missing or short record fails the size check and leaves
    // the rest zero.
    for (std::size_t i = 0; i < 16 && i < v.size(); ++i) m[i % 4][i / 4] = v[i];
    return m;
}

void expect_matrix_near(const Matrix& got, const Matrix& expected, const std::string& what) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(got[i][j], expected[i][j], 1e-6) << what << " " << i << j;
}

const ReadNode& object(const std::vector<ReadNode>& nodes, std::size_t index) {
    // Returned when the index is out of range, so the test reports through EXPECT and carries on
    // instead of reading past the list.
    static const ReadNode missing;
    const ReadNode* objects = fbx_test::top(nodes, "Objects");
    EXPECT_TRUE(objects && index < objects->children.size()) << index;
    return objects && index < objects->children.size() ? objects->children[index] : missing;
}

// Object order: the Joints Null, then each bone's NodeAttribute just before its Model, then each
// material followed by its textures. After these come the root Null and each mesh's Model and
// Geometry, and for the skinned mesh a Skin, a BindPose and one Cluster per bone an influence
// names. Ids count up from 1 in this order.
TEST_F(FbxModelWriterTest, FixtureObjectsAndConnectionsInOrder) {
    // In Connections, Joints and the root Null hang under 0 and bones under their parent bone or
    // Joints. Each NodeAttribute and Geometry hangs under its Model, a material is a child of its
    // mesh Model, textures link by property name, and each bone Model is a child of its Cluster.
    const auto nodes = write_and_read(fbx_fixture_model());
    // Names carry the class after a two-byte separator. "Left Arm" and "visor glass" are written
    // with underscores, and the Pose suffix 4 is the mesh index plus one (skinCluster1 for mesh 0
    // below).
    EXPECT_EQ(head_lines(fbx_test::top(nodes, "Objects")), (Strings{
        R"(Model L 1 S "Joints\x00\x01Model" S "Null")",
        R"(NodeAttribute L 2 S "\x00\x01NodeAttribute" S "LimbNode")",
        R"(Model L 3 S "root\x00\x01Model" S "LimbNode")",
        R"(NodeAttribute L 4 S "\x00\x01NodeAttribute" S "LimbNode")",
        R"(Model L 5 S "Left_Arm\x00\x01Model" S "LimbNode")",
        R"(NodeAttribute L 6 S "\x00\x01NodeAttribute" S "LimbNode")",
        R"(Model L 7 S "mirrel_bone_2\x00\x01Model" S "LimbNode")",
        R"(Material L 8 S "skin\x00\x01Material" S "")",
        R"(Texture L 9 S "skin_d\x00\x01Texture" S "")",
        R"(Texture L 10 S "skin_n\x00\x01Texture" S "")",
        R"(Material L 11 S "visor_glass\x00\x01Material" S "")",
        R"(Material L 12 S "metal\x00\x01Material" S "")",
        R"(Texture L 13 S "metal_d\x00\x01Texture" S "")",
        R"(Model L 14 S "soldier\x00\x01Model" S "Null")",
        R"(Model L 15 S "MirrelMesh0\x00\x01Model" S "Mesh")",
        R"(Geometry L 16 S "MirrelMesh0\x00\x01Geometry" S "Mesh")",
        R"(Model L 17 S "MirrelMesh1\x00\x01Model" S "Mesh")",
        R"(Geometry L 18 S "MirrelMesh1\x00\x01Geometry" S "Mesh")",
        R"(Model L 19 S "MirrelMesh2\x00\x01Model" S "Mesh")",
        R"(Geometry L 20 S "MirrelMesh2\x00\x01Geometry" S "Mesh")",
        R"(Model L 21 S "MirrelMesh3\x00\x01Model" S "Mesh")",
        R"(Geometry L 22 S "MirrelMesh3\x00\x01Geometry" S "Mesh")",
        R"(Deformer L 23 S "MirrelMesh3\x00\x01Deformer" S "Skin")",
        R"(Pose L 24 S "Pose\x00\x01skinCluster4" S "BindPose")",
        R"(Deformer L 25 S "MirrelMesh3_Bone0\x00\x01SubDeformer" S "Cluster")",
        R"(Deformer L 26 S "MirrelMesh3_Bone2\x00\x01SubDeformer" S "Cluster")",
    }));
    // Child first. The mesh with a material index past the list (19) gets no material link.
    EXPECT_EQ(head_lines(fbx_test::top(nodes, "Connections")), (Strings{
        R"(C S "OO" L 1 L 0)",   R"(C S "OO" L 2 L 3)",   R"(C S "OO" L 3 L 1)",
        R"(C S "OO" L 4 L 5)",   R"(C S "OO" L 5 L 3)",   R"(C S "OO" L 6 L 7)",
        R"(C S "OO" L 7 L 5)",   R"(C S "OP" L 9 L 8 S "DiffuseColor")",
        R"(C S "OP" L 10 L 8 S "NormalMap")",             R"(C S "OP" L 13 L 12 S "DiffuseColor")",
        R"(C S "OO" L 14 L 0)",  R"(C S "OO" L 15 L 14)", R"(C S "OO" L 16 L 15)",
        R"(C S "OO" L 8 L 15)",  R"(C S "OO" L 17 L 14)", R"(C S "OO" L 18 L 17)",
        R"(C S "OO" L 19 L 14)", R"(C S "OO" L 20 L 19)", R"(C S "OO" L 21 L 14)",
        R"(C S "OO" L 22 L 21)", R"(C S "OO" L 12 L 21)", R"(C S "OO" L 23 L 22)",
        R"(C S "OO" L 25 L 23)", R"(C S "OO" L 3 L 25)",  R"(C S "OO" L 26 L 23)",
        R"(C S "OO" L 7 L 26)",
    }));
}

TEST_F(FbxModelWriterTest, BoneModelsAndTheirAttributes) {
    const auto nodes = write_and_read(fbx_fixture_model());
    // Object 3 is Left_Arm's NodeAttribute (id 4, connected to Model 5), with a Size property and
    // the Skeleton type flag.
    EXPECT_EQ(describe(object(nodes, 3)), R"(NodeAttribute L 4 S "\x00\x01NodeAttribute" S "LimbNode"
  Properties70
    P S "Size" S "double" S "Number" S "" D 33.333333333333336
  TypeFlags S "Skeleton"
)");
    // The Lcl values are the bone's locals: position 1 0 0, the 90 degree Z turn as Euler degrees
    // 0 -0 90, and scaling 1 1 1 from the unset local scale.
    EXPECT_EQ(describe(object(nodes, 4)), R"(Model L 5 S "Left_Arm\x00\x01Model" S "LimbNode"
  Version I 232
  Properties70
    P S "RotationActive" S "bool" S "" S "" I 1
    P S "InheritType" S "enum" S "" S "" I 1
    P S "ScalingMax" S "Vector3D" S "Vector" S "" D 0 D 0 D 0
    P S "DefaultAttributeIndex" S "int" S "Integer" S "" I 0
    P S "Lcl Translation" S "Lcl Translation" S "" S "A" D 1 D 0 D 0
    P S "Lcl Rotation" S "Lcl Rotation" S "" S "A" D 0 D -0 D 90
    P S "Lcl Scaling" S "Lcl Scaling" S "" S "A" D 1 D 1 D 1
    P S "lockInfluenceWeights" S "Bool" S "" S "A+U" I 0
)");
    // Object 6 is the nameless bone's Model, and its zero local scale is written unchanged.
    EXPECT_NE(describe(object(nodes, 6)).find(R"(P S "Lcl Scaling" S "Lcl Scaling" S "" S "A" D 0 D 0 D 0)"),
              std::string::npos);
}

TEST_F(FbxModelWriterTest, LocalRotationsAsEulerDegrees) {
    struct Case {
        const char* what;
        Quat rotation;
        std::array<double, 3> degrees;
    };
    // 0.2617994 radians is 15 degrees, half of the 30 degree turn in the last case, as a
    // quaternion needs.
    const float s15 = std::sin(0.2617994f), c15 = std::cos(0.2617994f);
    const Case cases[] = {
        {"identity", {0, 0, 0, 1}, {0, -0.0, 0}},
        {"90 about Z", {0, 0, kHalfRoot, kHalfRoot}, {0, -0.0, 90}},
        {"90 about Y, near gimbal lock", {0, kHalfRoot, 0, kHalfRoot}, {-0.0, 90, 0}},
        {"all zeros, as the identity", {0, 0, 0, 0}, {0, -0.0, 0}},
        {"30 about X", {s15, 0, 0, c15}, {30, -0.0, 0}},
    };
    Model model;
    for (const Case& c : cases) {
        Bone bone;
        bone.local_rotation = c.rotation;
        model.bones.push_back(bone);
    }
    const auto nodes = write_and_read(model);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Each case is a root bone, whose Model sits at object 2 + 2i after the Joints Null and
        // its own NodeAttribute.
        const ReadNode& limb = object(nodes, 2 + 2 * i);
        // Child 5 of Properties70 is Lcl Rotation, after RotationActive, InheritType, ScalingMax,
        // DefaultAttributeIndex and Lcl Translation. The three numbers sit at properties 4 to 6.
        const ReadNode* rotation = limb.child("Properties70") ? &limb.child("Properties70")->children.at(5) : nullptr;
        ASSERT_NE(rotation, nullptr);
        ASSERT_EQ(rotation->properties.at(0).payload, "Lcl Rotation");
        for (std::size_t axis = 0; axis < 3; ++axis) {
            const double got = rotation->properties.at(4 + axis).real;
            EXPECT_NEAR(got, cases[i].degrees[axis], 1e-4) << cases[i].what << " axis " << axis;
            // For an expected zero the sign must match too: the identity gives -0 on Y, and the Y
            // turn gives -0 on X.
            if (cases[i].degrees[axis] == 0.0) {
                EXPECT_EQ(std::signbit(got), std::signbit(cases[i].degrees[axis])) << cases[i].what << " axis " << axis;
            }
        }
    }
}

TEST_F(FbxModelWriterTest, GeometryWithTwoUvAndThreeColourLayers) {
    const auto nodes = write_and_read(fbx_fixture_model());
    // The face (0, 1, 2) is written reversed as 2, 1, -1, the last index stored as -(index + 1).
    // Each UV v becomes 1 - v (0.25 to 0.75), and colour bytes are divided by 255 (128 to
    // 0.50196). Layer 0 holds normals, material, the first UV and the first colour set, and later
    // layers hold the rest, so there are as many layers as the larger of the two counts.
    EXPECT_EQ(describe(object(nodes, 15)), R"(Geometry L 16 S "MirrelMesh0\x00\x01Geometry" S "Mesh"
  Properties70
  GeometryVersion I 124
  Vertices d[9]{0,0,0,1,0,0,0,1,0}
  PolygonVertexIndex i[3]{2,1,-1}
  LayerElementNormal I 0
    Version I 101
    Name S ""
    MappingInformationType S "ByVertice"
    ReferenceInformationType S "Direct"
    Normals d[9]{0,0,1,0,1,0,1,0,0}
  LayerElementUV I 0
    Version I 101
    Name S "map1"
    MappingInformationType S "ByVertice"
    ReferenceInformationType S "Direct"
    UV d[6]{0.25,0.75,1,1,0,0}
  LayerElementUV I 1
    Version I 101
    Name S "map2"
    MappingInformationType S "ByVertice"
    ReferenceInformationType S "Direct"
    UV d[6]{0.5,0,0,1,1,0}
  LayerElementColor I 0
    Version I 101
    Name S "colorSet0"
    MappingInformationType S "ByVertice"
    ReferenceInformationType S "Direct"
    Colors d[12]{1,0,0.5019607843137255,1,0,0,0,0,0.00392156862745098,0.00784313725490196,0.011764705882352941,0.01568627450980392}
  LayerElementColor I 1
    Version I 101
    Name S "colorSet1"
    MappingInformationType S "ByVertice"
    ReferenceInformationType S "Direct"
    Colors d[12]{0.0392156862745098,0.0784313725490196,0.11764705882352941,0.1568627450980392,0.0392156862745098,0.0784313725490196,0.11764705882352941,0.1568627450980392,0.0392156862745098,0.0784313725490196,0.11764705882352941,0.1568627450980392}
  LayerElementColor I 2
    Version I 101
    Name S "colorSet2"
    MappingInformationType S "ByVertice"
    ReferenceInformationType S "Direct"
    Colors d[12]{1,1,1,1,1,1,1,1,1,1,1,1}
  LayerElementMaterial I 0
    Version I 101
    Name S ""
    MappingInformationType S "AllSame"
    ReferenceInformationType S "IndexToDirect"
    Materials i[1]{0}
  Layer I 0
    Version I 100
    LayerElement
      Type S "LayerElementNormal"
      TypedIndex I 0
    LayerElement
      Type S "LayerElementMaterial"
      TypedIndex I 0
    LayerElement
      Type S "LayerElementUV"
      TypedIndex I 0
    LayerElement
      Type S "LayerElementColor"
      TypedIndex I 0
  Layer I 1
    Version I 100
    LayerElement
      Type S "LayerElementUV"
      TypedIndex I 1
    LayerElement
      Type S "LayerElementColor"
      TypedIndex I 1
  Layer I 2
    Version I 100
    LayerElement
      Type S "LayerElementColor"
      TypedIndex I 2
)");
}

TEST_F(FbxModelWriterTest, MeshModelAndTheLayersOfMeshesWithoutUvsOrColours) {
    const auto nodes = write_and_read(fbx_fixture_model());
    // A mesh Model carries only a zero rotation, the attribute index and the inherit type; it has
    // no translation or scaling.
    EXPECT_EQ(describe(object(nodes, 16)), R"(Model L 17 S "MirrelMesh1\x00\x01Model" S "Mesh"
  Version I 232
  Properties70
    P S "Lcl Rotation" S "Lcl Rotation" S "" S "A" D 0 D 0 D 0
    P S "DefaultAttributeIndex" S "int" S "Integer" S "" I 0
    P S "InheritType" S "enum" S "" S "" I 1
  MultiLayer I 0
  MultiTake I 0
  Shading C 1
  Culling S "CullingOff"
)");
    // Without a material: one layer with the normals only.
    EXPECT_EQ(object(nodes, 17).child_names(),
              (Strings{"Properties70", "GeometryVersion", "Vertices", "PolygonVertexIndex", "LayerElementNormal", "Layer"}));
    EXPECT_EQ(describe(*object(nodes, 17).child("Layer")), R"(Layer I 0
  Version I 100
  LayerElement
    Type S "LayerElementNormal"
    TypedIndex I 0
)");
    // A material index past the list still gets its material layer.
    EXPECT_EQ(object(nodes, 19).child_names(), (Strings{"Properties70", "GeometryVersion", "Vertices",
                                                        "PolygonVertexIndex", "LayerElementNormal",
                                                        "LayerElementMaterial", "Layer"}));
    // Three children: the Version and one LayerElement each for normals and material.
    EXPECT_EQ(object(nodes, 19).child("Layer")->children.size(), 3u);
}

TEST_F(FbxModelWriterTest, SkinDeformerBindPoseAndClusters) {
    // Each pose matrix includes a change of axes taking (x, y, z) to (x, z, -y). Root at world (0,
    // 0, 1) becomes translation 0 1 0, the nameless bone's (1, 2, 1) becomes 1 1 -2, and mesh
    // Model 21 gets the bare axis change. Transform has no axis change, so TransformLink times
    // Transform gives the mesh's pose matrix: for bone 0, translation (0, 0, 1) and then (0, 0,
    // -1) cancel.
    const auto nodes = write_and_read(fbx_fixture_model());
    // Bone 1 carries no weight but is an ancestor of bone 2: in the pose, without a cluster.
    // Vertex 0 has bone 0 twice (1 and 0), vertex 1 bone 2 twice (0.75 and 0.25): one entry each.
    // Bone 2 is scaled to zero: its Transform undoes only its translation.
    EXPECT_EQ(describe(object(nodes, 22)) + describe(object(nodes, 23)) + describe(object(nodes, 24)) +
                  describe(object(nodes, 25)),
              R"(Deformer L 23 S "MirrelMesh3\x00\x01Deformer" S "Skin"
  Version I 101
  Link_DeformAcuracy D 50
Pose L 24 S "Pose\x00\x01skinCluster4" S "BindPose"
  Type S "BindPose"
  Version I 100
  NbPoseNodes I 4
  PoseNode
    Node L 3
    Matrix d[16]{1,0,0,0,0,0,-1,0,0,1,0,0,0,1,0,1}
  PoseNode
    Node L 5
    Matrix d[16]{0,0,-1,0,-1,0,0,0,0,1,0,0,1,1,0,1}
  PoseNode
    Node L 7
    Matrix d[16]{0,0,0,0,0,0,0,0,0,0,0,0,1,1,-2,1}
  PoseNode
    Node L 21
    Matrix d[16]{1,0,0,0,0,0,-1,0,0,1,0,0,0,0,0,1}
Deformer L 25 S "MirrelMesh3_Bone0\x00\x01SubDeformer" S "Cluster"
  Version I 100
  Indexes i[3]{0,2,3}
  Weights d[3]{1,0.5,0}
  Transform d[16]{1,0,0,0,0,1,0,0,0,0,1,0,0,0,-1,1}
  TransformLink d[16]{1,0,0,0,0,0,-1,0,0,1,0,0,0,1,0,1}
Deformer L 26 S "MirrelMesh3_Bone2\x00\x01SubDeformer" S "Cluster"
  Version I 100
  Indexes i[3]{1,2,3}
  Weights d[3]{1,0.5,1}
  Transform d[16]{1,0,0,0,0,1,0,0,0,0,1,0,-1,-2,-1,1}
  TransformLink d[16]{0,0,0,0,0,0,0,0,0,0,0,0,1,1,-2,1}
)");
}

TEST_F(FbxModelWriterTest, ClusterTransformInvertsTheBindMatrix) {
    // A rotated, scaled, moved bone; and one scaled to zero, whose inverse drops the scale.
    Bone turned;
    // Bone 0 combines rotation, scale 2 and translation, so the check covers a full inverse rather
    // than a plain negated translation.
    turned.world_rotation = {0, 0, kHalfRoot, kHalfRoot};
    turned.world_scale = {2, 2, 2};
    turned.world_position = {1, 2, 3};
    Bone flat = turned;
    flat.world_scale = {0, 1, 1};
    Model model;
    model.bones = {turned, flat};
    // One vertex and no faces, with half its weight on each bone, so both bones get a cluster.
    model.meshes.push_back(make_mesh({{{}, {}, {}, {}, {Influence{0, 0.5f}, Influence{1, 0.5f}}}}, {}, 0, 2, 0));
    const auto nodes = write_and_read(model);
    const ReadNode* objects = fbx_test::top(nodes, "Objects");
    ASSERT_NE(objects, nullptr);
    std::vector<const ReadNode*> clusters;
    const ReadNode* pose = nullptr;
    for (const ReadNode& o : objects->children) {
        // Clusters are told apart by their third property. The last PoseNode is the mesh's Model,
        // as in the fixture's pose.
        if (o.properties.size() == 3 && o.properties[2].payload == "Cluster") clusters.push_back(&o);
        if (o.name == "Pose") pose = &o;
    }
    ASSERT_EQ(clusters.size(), 2u);
    ASSERT_TRUE(pose && !pose->children_named("PoseNode").empty());
    // TransformLink × Transform is the mesh's global at bind: Transform takes the mesh to the bone.
    const Matrix mesh = fbx_matrix(pose->children_named("PoseNode").back()->child("Matrix"));
    const Matrix turned_link = fbx_matrix(clusters[0]->child("TransformLink"));
    expect_matrix_near(product(turned_link, fbx_matrix(clusters[0]->child("Transform"))), mesh, "scaled");
    // The zero-scale bone: Transform undoes the rotation and translation of an unscaled bind in
    // model space.
    Bone unscaled = flat;
    unscaled.world_scale = {1, 1, 1};
    Matrix link{};
    // Transposing bone_world_matrix of the bone with its scale restored gives the layout
    // fbx_matrix builds. Transform must be its exact inverse, which shows that it ignores the zero
    // axis and carries no axis change.
    const Mat4 m = bone_world_matrix(unscaled);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) link[j][i] = m[i][j];
    const Matrix identity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    expect_matrix_near(product(link, fbx_matrix(clusters[1]->child("Transform"))), identity, "zero scale");
}

// Rotation about a unit axis.
Quat turn(Vec3 axis, float degrees) {
    // Half the angle in radians, degrees × π / 360: turn({0, 0, 1}, 90) gives (0, 0, 0.7071,
    // 0.7071).
    const float half = degrees * 3.14159265f / 360.0f;
    const float s = std::sin(half);
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(half)};
}

Quat multiply(const Quat& a, const Quat& b) {
    // Hamilton product with w last: the result rotates by b first, then by a.
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

Vec3 rotate(const Quat& q, const Vec3& v) {
    // Computes q v q*, using the conjugate as the inverse, so q must have unit length.
    const Quat r = multiply(multiply(q, {v.x, v.y, v.z, 0}), {-q.x, -q.y, -q.z, q.w});
    return {r.x, r.y, r.z};
}

// The scene as a reader builds it: each Model's global from its parent's, its Lcl Translation,
// PreRotation, Lcl Rotation (degrees, X first) and Lcl Scaling, absent values at their defaults.
std::map<std::int64_t, Matrix> scene_globals(const std::vector<ReadNode>& nodes) {
    // Takes the first three numbers of a P record with seven properties (name, type, label, flags,
    // three numbers). A missing record leaves the fallback: 0 for translation and rotations, 1 for
    // scaling.
    const auto vector = [](const ReadNode& model, std::string_view name, double fallback) {
        std::array<double, 3> v{fallback, fallback, fallback};
        if (const ReadNode* properties = model.child("Properties70"))
            for (const ReadNode& p : properties->children)
                if (p.properties.size() == 7 && p.properties[0].payload == name)
                    for (std::size_t i = 0; i < 3; ++i) v[i] = p.properties[4 + i].real;
        return v;
    };
    const auto rotation = [](const std::array<double, 3>& degrees) {
        Matrix m{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
        // Each axis rotation is multiplied on the left, so the result is Rz·Ry·Rx and X applies
        // first. u and w are the other two axes; for X that is the Y-Z plane.
        for (int axis = 0; axis < 3; ++axis) {
            const double a = degrees[axis] * 3.14159265358979323846 / 180.0;
            const int u = (axis + 1) % 3, w = (axis + 2) % 3;
            Matrix r{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
            r[u][u] = std::cos(a);
            r[u][w] = -std::sin(a);
            r[w][u] = std::sin(a);
            r[w][w] = std::cos(a);
            m = product(r, m);
        }
        return m;
    };
    std::map<std::int64_t, Matrix> locals;
    for (const ReadNode& o : fbx_test::top(nodes, "Objects")->children) {
        if (o.name != "Model") continue;
        const auto t = vector(o, "Lcl Translation", 0.0), s = vector(o, "Lcl Scaling", 1.0);
        Matrix translation{{{1, 0, 0, t[0]}, {0, 1, 0, t[1]}, {0, 0, 1, t[2]}, {0, 0, 0, 1}}};
        Matrix scaling{{{s[0], 0, 0, 0}, {0, s[1], 0, 0}, {0, 0, s[2], 0}, {0, 0, 0, 1}}};
        // Local = translation · PreRotation · Lcl Rotation · scaling, applied to column vectors
        // right to left.
        locals[o.properties[0].integer] = product(
            product(translation, rotation(vector(o, "PreRotation", 0.0))),
            product(rotation(vector(o, "Lcl Rotation", 0.0)), scaling));
    }
    std::map<std::int64_t, std::int64_t> parents;
    // Only Object-Object links between two Models count as parents. NodeAttributes, Geometry and
    // the scene root 0 are left out, so Joints and the root Null have no parent.
    for (const ReadNode& c : fbx_test::top(nodes, "Connections")->children)
        if (c.properties[0].payload == "OO" && locals.contains(c.properties[1].integer) &&
            locals.contains(c.properties[2].integer))
            parents[c.properties[1].integer] = c.properties[2].integer;
    std::map<std::int64_t, Matrix> globals;
    // Each global is its parent's global times its own local, computed once and cached in globals.
    const std::function<Matrix(std::int64_t)> global = [&](std::int64_t id) {
        if (const auto known = globals.find(id); known != globals.end()) return known->second;
        const auto parent = parents.find(id);
        const Matrix m = parent == parents.end() ? locals[id] : product(global(parent->second), locals[id]);
        return globals[id] = m;
    };
    for (const auto& [id, local] : locals) global(id);
    return globals;
}

TEST_F(FbxModelWriterTest, BindMatricesAreTheGlobalsOfTheScene) {
    // A chain turned about several axes, its world values composed from the locals; a mesh
    // weighted to the first and last bone, so the middle one is in the pose only.
    struct Local {
        Quat rotation;
        Vec3 position;
    };
    const Local locals[] = {
        {multiply(turn({0, 0, 1}, 35), turn({1, 0, 0}, 20)), {0.5f, -1, 2}},
        {turn({0, 1, 0}, -50), {0, 0, 1.5f}},
        {multiply(turn({1, 0, 0}, 70), turn({0, 0, 1}, -25)), {1, 0.25f, 0.5f}},
    };
    Model model;
    for (const Local& local : locals) {
        Bone bone;
        // A root bone's world equals its local. Each later bone takes the previous one as parent:
        // world rotation is parent rotation × local, and world position is parent position plus
        // the local position turned by the parent.
        bone.local_rotation = bone.world_rotation = local.rotation;
        bone.local_position = bone.world_position = local.position;
        if (!model.bones.empty()) {
            const Bone& parent = model.bones.back();
            bone.parent = static_cast<std::int32_t>(model.bones.size() - 1);
            bone.world_rotation = multiply(parent.world_rotation, local.rotation);
            const Vec3 moved = rotate(parent.world_rotation, local.position);
            bone.world_position = {parent.world_position.x + moved.x, parent.world_position.y + moved.y,
                                   parent.world_position.z + moved.z};
        }
        model.bones.push_back(bone);
    }
    // Weights on bones 0 and 2 only, so bone 1 is in the pose without a cluster.
    model.meshes.push_back(weighted_triangle({{0, 0.5f}, {2, 0.5f}}));
    const auto nodes = write_and_read(model);
    ASSERT_NE(fbx_test::top(nodes, "Objects"), nullptr);
    const std::map<std::int64_t, Matrix> globals = scene_globals(nodes);

    std::map<std::int64_t, std::int64_t> cluster_bones;
    // Maps each connection's parent to its child whose global is known. For a cluster this gives
    // its bone; other keys are never looked up.
    for (const ReadNode& c : fbx_test::top(nodes, "Connections")->children)
        if (globals.contains(c.properties[1].integer))
            cluster_bones[c.properties[2].integer] = c.properties[1].integer;
    Strings checked;
    for (const ReadNode& o : fbx_test::top(nodes, "Objects")->children) {
        if (o.name == "Deformer" && o.properties[2].payload == "Cluster") {
            const std::int64_t bone = cluster_bones[o.properties[0].integer];
            expect_matrix_near(fbx_matrix(o.child("TransformLink")), globals.at(bone),
                               "TransformLink of bone " + std::to_string(bone));
            checked.push_back("link " + std::to_string(bone));
        }
        // The Pose comes before the clusters in Objects, which fixes the order of checked.
        if (o.name == "Pose")
            for (const ReadNode* entry : o.children_named("PoseNode")) {
                const std::int64_t node = entry->child("Node")->properties.at(0).integer;
                expect_matrix_near(fbx_matrix(entry->child("Matrix")), globals.at(node),
                                   "pose of " + std::to_string(node));
                checked.push_back("pose " + std::to_string(node));
            }
    }
    // Bones 3, 5 and 7; the mesh's Model is 9, under the root Null.
    EXPECT_EQ(checked, (Strings{"pose 3", "pose 5", "pose 7", "pose 9", "link 3", "link 7"}));
}

TEST_F(FbxModelWriterTest, SkinnedMeshWithoutVerticesHasOnlyItsOwnPoseNode) {
    Model model;
    model.bones.resize(2);
    // No vertices means no influence names a bone, so no clusters are written and the pose lists
    // only mesh Model 7 with the bare axis change.
    model.meshes.push_back(make_mesh({}, {}, 0, 4, 0));
    const auto nodes = write_and_read(model);
    // Joints, two bones, the root Null, the mesh's Model and Geometry, then the skin.
    EXPECT_EQ(describe(object(nodes, 8)) + describe(object(nodes, 9)), R"(Deformer L 9 S "MirrelMesh0\x00\x01Deformer" S "Skin"
  Version I 101
  Link_DeformAcuracy D 50
Pose L 10 S "Pose\x00\x01skinCluster1" S "BindPose"
  Type S "BindPose"
  Version I 100
  NbPoseNodes I 1
  PoseNode
    Node L 7
    Matrix d[16]{1,0,0,0,0,0,-1,0,0,1,0,0,0,0,0,1}
)");
    // Ten objects: nothing follows the Pose.
    EXPECT_EQ(fbx_test::top(nodes, "Objects")->children.size(), 10u);
}

TEST_F(FbxModelWriterTest, ModelsWithoutBonesOrMeshes) {
    struct Case {
        const char* what;
        std::function<void(Model&)> change;
        Strings objects;
    };
    // With no meshes, only metal is left after erasing the first two materials, and it is still
    // written with its texture. With neither, only the root Null remains.
    const Case cases[] = {
        // Weights without bones name nothing: the mesh is written without a skin.
        {"no bones", [](Model& m) { m.bones.clear(); m.materials.resize(1); m.meshes = {m.meshes[3]}; m.meshes[0].material = 0; },
         {"Material", "Texture", "Texture", "Model", "Model", "Geometry"}},
        {"no meshes", [](Model& m) { m.meshes.clear(); m.materials.erase(m.materials.begin(), m.materials.begin() + 2); },
         {"Model", "NodeAttribute", "Model", "NodeAttribute", "Model", "NodeAttribute", "Model", "Material", "Texture", "Model"}},
        {"neither", [](Model& m) { m = Model{}; }, {"Model"}},
    };
    for (const Case& c : cases) {
        Model model = fbx_fixture_model();
        c.change(model);
        const auto nodes = write_and_read(model);
        EXPECT_EQ(fbx_test::top(nodes, "Objects") ? fbx_test::top(nodes, "Objects")->child_names() : Strings{}, c.objects)
            << c.what;
    }
}

TEST_F(FbxModelWriterTest, BrokenModelsGiveAnErrorOrAFileBothReadersAccept) {
    struct Case {
        const char* what;
        std::function<void(Model&)> spoil;
        std::optional<ModelWriteErrorKind> error;
        Strings bone_parents;  // each bone Model's parent Model, by name
        std::int32_t pose_nodes;
    };
    // Across these cases, a parent index that is negative, past the list or not below the bone's
    // own index puts the bone under Joints: the self parent, bone 0's parent 1 in the pair, parent
    // 9 and bone 0's later parent 2. The pose drops to 3 nodes when bone 1 no longer lies above a
    // weighted bone.
    const Case cases[] = {
        {"self parent", [](Model& m) { m.bones[1].parent = 1; }, std::nullopt, {"Joints", "Joints", "Left_Arm"}, 4},
        {"0 and 1 parents of each other", [](Model& m) { m.bones[0].parent = 1; }, std::nullopt,
         {"Joints", "root", "Left_Arm"}, 4},
        {"parent past the list", [](Model& m) { m.bones[2].parent = 9; }, std::nullopt, {"Joints", "root", "Joints"}, 3},
        {"later parent", [](Model& m) { m.bones[0].parent = 2; m.bones[1].parent = -1; }, std::nullopt,
         {"Joints", "Joints", "Left_Arm"}, 4},
        {"influence past the bones", [](Model& m) { set_vertex_influence(m.meshes[3].vertices, 2, 1, {3, 1.0f}); },
         ModelWriteErrorKind::IndexOutOfRange, {}, 0},
        {"face index past the signed range", [](Model& m) { m.meshes[1].faces.push_back({0, 1, 0x80000000u}); },
         ModelWriteErrorKind::IndexOutOfRange, {}, 0},
        {"influences without bones", [](Model& m) { m.bones.clear(); }, std::nullopt, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty folder, so the error cases can check that no file is left
        // behind.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        Model model = fbx_fixture_model();
        c.spoil(model);
        auto written = write_model_fbx(model, dir_ / "broken");
        if (c.error) {
            ASSERT_FALSE(written.has_value());
            EXPECT_EQ(written.error().kind, *c.error);
            // Both error kinds must name the mesh in their detail.
            EXPECT_NE(written.error().detail.find("mesh"), std::string::npos) << written.error().detail;
            EXPECT_TRUE(folder_entries().empty());
            continue;
        }
        ASSERT_TRUE(written.has_value()) << written.error().detail;
        const fbx_test::ReadResult read = fbx_test::read_fbx_file(dir_ / "broken.fbx");
        ASSERT_TRUE(read.nodes) << read.error;
        const AssimpInfo info = assimp_info(dir_ / "broken.fbx");
        EXPECT_EQ(info.exit_code, 0) << info.output;

        // Which Model each LimbNode hangs under, read from the connections.
        std::map<std::int64_t, std::string> names;
        std::vector<std::int64_t> limbs;
        for (const ReadNode& o : fbx_test::top(*read.nodes, "Objects")->children) {
            if (o.name != "Model") continue;
            // The name property is cut at the first NUL, dropping the class suffix.
            names[o.properties[0].integer] = o.properties[1].payload.substr(0, o.properties[1].payload.find('\0'));
            if (o.properties[2].payload == "LimbNode") limbs.push_back(o.properties[0].integer);
        }
        Strings parents;
        // A limb's parent is the Model it connects to as a child. Its cluster link points to a
        // Deformer, which names does not hold.
        for (std::int64_t limb : limbs)
            for (const ReadNode& conn : fbx_test::top(*read.nodes, "Connections")->children)
                if (conn.properties[1].integer == limb && names.contains(conn.properties[2].integer))
                    parents.push_back(names[conn.properties[2].integer]);
        EXPECT_EQ(parents, c.bone_parents);
        const ReadNode* pose = nullptr;
        for (const ReadNode& o : fbx_test::top(*read.nodes, "Objects")->children)
            if (o.name == "Pose") pose = &o;
        // Without a Pose the count is taken as 0, matching the case with influences but no bones.
        EXPECT_EQ(pose ? static_cast<std::int32_t>(pose->child("NbPoseNodes")->properties.at(0).integer) : 0,
                  c.pose_nodes);
    }
}

TEST_F(FbxModelWriterTest, SameModelGivesTheSameBytes) {
    const Model model = fbx_fixture_model();
    ASSERT_TRUE(write_model_fbx(model, dir_ / "a").has_value());
    ASSERT_TRUE(write_model_fbx(model, dir_ / "b").has_value());
    // The root Null is named by the stem: give both the same length so only it differs.
    EXPECT_TRUE(fbx_test::read_fbx_file(dir_ / "a.fbx").nodes);
    auto a = read_text(dir_ / "a.fbx");
    auto b = read_text(dir_ / "b.fbx");
    // An explicit length of 8 keeps the embedded NUL, which a plain literal would cut off.
    const std::string a_name = std::string("a\0\x01Model", 8), b_name = std::string("b\0\x01Model", 8);
    ASSERT_NE(a.find(a_name), std::string::npos);
    a.replace(a.find(a_name), a_name.size(), b_name);
    EXPECT_TRUE(a == b);
}

TEST_F(FbxModelWriterTest, FileNameAndRootNullComeFromThePathGiven) {
    struct Case {
        const char* given;
        const char* file;
        const char* root;
    };
    const Case cases[] = {
        {"barrel.lwo", "barrel.fbx", "barrel"},
        {"crate", "crate.fbx", "crate"},
        {"caf\xFF.x", "caf\xFF.fbx", "caf\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // Model{} writes only the root Null, so object 0 below is that Null. The given extension
        // is replaced by .fbx, or added when there is none.
        ASSERT_TRUE(write_model_fbx(Model{}, dir_ / c.given).has_value()) << c.given;
        EXPECT_EQ(folder_entries(), Strings{c.file});
        const fbx_test::ReadResult read = fbx_test::read_fbx_file(dir_ / c.file);
        ASSERT_TRUE(read.nodes) << read.error;
        // The payload holds the name, the NUL and the class, so the expected value is built with
        // an explicit length of 7.
        EXPECT_EQ(object(*read.nodes, 0).properties.at(1).payload, c.root + std::string("\0\x01Model", 7));
    }
}

TEST_F(FbxModelWriterTest, MissingFolderIsAnIoError) {
    // The parent folder does not exist, so the write fails with an Io error of kind NotFound.
    auto written = model_to_file(fbx_fixture_model(), dir_ / "absent" / "x", ModelFileType::Fbx);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().kind, ModelWriteErrorKind::Io);
    EXPECT_EQ(written.error().io.kind, mirrel::IoErrorKind::NotFound);
}

// Per mesh and bone ("3 root"), the weights of an assimp dump as "corner:weight", sorted.
std::map<std::string, Strings> assimp_weights(const fs::path& file, const fs::path& dump) {
    std::map<std::string, Strings> weights;
    const auto run = run_program({"assimp", "dump", file.string(), dump.string()});
    // A failed dump gives a single "error" entry holding the tool's output, which fails the
    // comparison and shows why.
    if (run.exit_code != 0) return {{"error", {run.text}}};
    std::istringstream lines(kestrune::fixture::read_file_text(dump));
    const std::regex bone_line(R"re(<Bone name="(.*)">)re");
    const std::regex weight_line(R"re(<Weight index="(\d+)">)re");
    std::string line, bone;
    // Starts at -1 so the first Mesh tag makes it 0, matching the mesh numbers in the expected
    // keys.
    int mesh = -1;
    while (std::getline(lines, line)) {
        std::smatch m;
        if (line.find("<Mesh ") != std::string::npos) {
            ++mesh;
        } else if (std::regex_search(line, m, bone_line)) {
            bone = std::to_string(mesh) + " " + m[1].str();
        } else if (std::regex_search(line, m, weight_line)) {
            std::string value;
            // The weight value sits on the line after its Weight tag, with leading blanks trimmed.
            std::getline(lines, value);
            value.erase(0, value.find_first_not_of(" \t"));
            weights[bone].push_back(m[1].str() + ":" + value);
        }
    }
    // Sorted as strings, so "10:" would come before "2:"; the fixture's skinned mesh has only six
    // corners.
    for (auto& [name, list] : weights) std::sort(list.begin(), list.end());
    return weights;
}

TEST_F(FbxModelWriterTest, FixtureLoadsInAssimp) {
    ASSERT_TRUE(model_to_file(fbx_fixture_model(), dir_ / "soldier", ModelFileType::Fbx).has_value());
    const AssimpInfo info = assimp_info(dir_ / "soldier.fbx", true);
    // A raw import gives every triangle corner its own vertex.
    EXPECT_EQ(info.meshes, (Strings{"MirrelMesh0 3 0 1", "MirrelMesh1 3 0 1", "MirrelMesh2 3 0 1", "MirrelMesh3 6 2 2"}))
        << info.output;
    // Materials no mesh uses are left out; meshes without one get assimp's default.
    EXPECT_EQ(info.materials, (Strings{"skin", "DefaultMaterial", "metal"})) << info.output;
    // Texture paths are kept as given, folder prefix included, unlike the object names skin_d and
    // metal_d.
    EXPECT_EQ(info.textures, (Strings{"skin_d.png", "skin_n.png", "..\\textures\\metal_d.png"})) << info.output;
    // Assimp adds a PreRotation helper above each root-level Null. The meshes hang under the root
    // Null named by the stem.
    EXPECT_EQ(info.hierarchy_text, R"(RootNode
├╴Joints_$AssimpFbx$_PreRotation
│ └╴Joints
│   └╴root
│     └╴Left_Arm
│       └╴mirrel_bone_2
└╴soldier_$AssimpFbx$_PreRotation
  └╴soldier
    ├╴MirrelMesh0 (mesh 0)
    ├╴MirrelMesh1 (mesh 1)
    ├╴MirrelMesh2 (mesh 2)
    └╴MirrelMesh3 (mesh 3)
)") << info.output;

    // The skinned mesh's triangles (0, 1, 2) and (2, 1, 3) come back reversed as corners
    // 0-2 = vertices 2, 1, 0 and 3-5 = vertices 3, 1, 2: one weight per corner a bone reaches.
    EXPECT_EQ(assimp_weights(dir_ / "soldier.fbx", dir_ / "soldier.assxml"),
              (std::map<std::string, Strings>{
                  {"3 root", {"0:0.500000", "2:1.000000", "3:0.000000", "5:0.500000"}},
                  {"3 mirrel_bone_2", {"0:0.500000", "1:1.000000", "3:1.000000", "4:1.000000", "5:0.500000"}},
              }));
}

}  // namespace
}  // namespace model_test
