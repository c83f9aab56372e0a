/*
 * Tests the Zent model writer by writing models, reading the file back with the strict test
 * reader, and checking the node tree: identifiers, node hashes, property names in order, property
 * types and values. The fixture methods write to the stem "model" and return the root or its modl
 * child, and prop looks up one property; all of them record a failure and return an empty value
 * instead of stopping, so later checks still run. Cross-references between nodes are checked as
 * the hash of the referenced node.
 */
#include "mirrel/model/model_writer.hpp"
#include "mirrel/zent/zent_node.hpp"
#include "model_fixture.hpp"
#include "zent_test_reader.hpp"

#include <gtest/gtest.h>

namespace model_test {
namespace {

using ZentNode = zent_test::ReadNode;
using zent_test::ReadProperty;
// The root's hash equals this start value; other nodes are checked as offsets from it.
constexpr std::uint64_t S = mirrel::zent::kZentHashStart;

class ZentModelWriterTest : public TempFolderTest {
protected:
    // Writes the model and reads it back with the strict reader; fails the test on a bad file.
    ZentNode write_and_read(const Model& model) {
        auto written = model_to_file(model, dir_ / "model", ModelFileType::Zent);
        // error() is read only when the write failed, so the message is built only in that case.
        EXPECT_TRUE(written.has_value()) << (written ? "" : written.error().detail);
        const zent_test::ReadResult read = zent_test::read_zent_file(dir_ / "model.zent");
        EXPECT_TRUE(read.root) << read.error;
        // A failed read yields an empty node, so the checks that follow fail instead of reading
        // from a missing root.
        return read.root.value_or(ZentNode{});
    }
    // Returns a copy of the root's modl child, or an empty node when the file has none.
    ZentNode modl_of(const Model& model) {
        const ZentNode root = write_and_read(model);
        const ZentNode* modl = root.child("modl");
        return modl ? *modl : ZentNode{};
    }
};

// The static empty property gives a reference that stays valid when the name is missing, and the
// EXPECT marks the test failed without stopping it.
const ReadProperty& prop(const ZentNode& node, std::string_view name) {
    static const ReadProperty missing{};
    const ReadProperty* p = node.property(name);
    EXPECT_NE(p, nullptr) << node.identifier << " has no " << name;
    return p ? *p : missing;
}

// The text values of the named properties, in the order the names are given.
std::vector<std::string> texts(const ZentNode& node, std::initializer_list<const char*> names) {
    std::vector<std::string> out;
    for (const char* name : names) out.push_back(prop(node, name).text());
    return out;
}

using U = std::vector<std::uint64_t>;
using F = std::vector<float>;

TEST_F(ZentModelWriterTest, FixtureModelTreeReadsBack) {
    const ZentNode root = write_and_read(fixture_model());
    EXPECT_EQ(root.identifier, "root");
    // The root takes the start hash, modl is S + 2 and the first bone S + 4, so the hashes are not
    // random per node.
    EXPECT_EQ(root.hash, S);
    EXPECT_EQ(root.child_identifiers(), (std::vector<std::string>{"meta", "modl"}));
    const ZentNode& meta = root.children[0];
    EXPECT_EQ(texts(meta, {"a", "s", "up"}),
              (std::vector<std::string>{"Halvenstok", "Exported by MirrelLib", "z"}));

    const ZentNode& modl = root.children[1];
    EXPECT_EQ(modl.hash, S + 2);
    EXPECT_TRUE(modl.properties.empty());
    EXPECT_EQ(modl.child_identifiers(),
              (std::vector<std::string>{"skel", "matl", "matl", "mesh", "blsh", "mesh", "hair"}));

    // Skeleton: bones first, then IK handles and constraints referring to bones by hash.
    const ZentNode& skel = modl.children[0];
    ASSERT_EQ(skel.child_identifiers(), (std::vector<std::string>{"bone", "bone", "ikhd", "cnst"}));
    const ZentNode& bone0 = skel.children[0];
    const ZentNode& bone1 = skel.children[1];
    EXPECT_EQ(bone0.hash, S + 4);
    EXPECT_EQ(bone0.property_names(), (std::vector<std::string>{"n", "p", "ssc", "lp", "lr", "wp", "wr", "s"}));
    EXPECT_EQ(prop(bone0, "n").text(), "root");
    // A bone without a parent stores 0xFFFFFFFF; bone 1 stores its parent's index, 0, rather than
    // a hash.
    EXPECT_EQ(prop(bone0, "p").uints(), U{0xFFFFFFFF});
    EXPECT_EQ(prop(bone0, "wp").floats(), (F{0, 0, 1}));
    EXPECT_EQ(prop(bone1, "n").text(), "mirrel_bone_1");
    EXPECT_EQ(prop(bone1, "p").uints(), U{0});
    // 0.70710677 is the float nearest to the square root of one half.
    EXPECT_EQ(prop(bone1, "lr").floats(), (F{0, 0, 0.70710677f, 0.70710677f}));
    EXPECT_EQ(prop(bone1, "s").floats(), (F{1, 1, 1}));

    const ZentNode& ik = skel.children[2];
    EXPECT_EQ(ik.property_names(), (std::vector<std::string>{"n", "sb", "eb", "tb", "to", "tr"}));
    // IK handles name their bones by node hash, unlike the bone's p property, which holds an
    // index.
    EXPECT_EQ(prop(ik, "sb").uints(), U{bone0.hash});
    EXPECT_EQ(prop(ik, "eb").uints(), U{bone1.hash});
    EXPECT_EQ(prop(ik, "tb").uints(), U{bone1.hash});
    EXPECT_EQ(prop(ik, "to").type, "3v");
    const ZentNode& cnst = skel.children[3];
    EXPECT_EQ(cnst.property_names(),
              (std::vector<std::string>{"ct", "cb", "tb", "co", "wt", "sx", "sy", "sz"}));
    EXPECT_EQ(prop(cnst, "ct").text(), "or");
    EXPECT_EQ(prop(cnst, "cb").uints(), U{bone1.hash});
    EXPECT_EQ(prop(cnst, "tb").uints(), U{bone0.hash});
    EXPECT_EQ(prop(cnst, "co").floats(), (F{1, 2, 3}));
    EXPECT_EQ(prop(cnst, "wt").floats(), F{0.5f});
    EXPECT_EQ(prop(cnst, "sy").uints(), U{1});

    // Materials: one l property per slot pointing at its file or colour child.
    const ZentNode& skin = modl.children[1];
    EXPECT_EQ(skin.property_names(), (std::vector<std::string>{"n", "t", "albedo", "normal"}));
    EXPECT_EQ(prop(skin, "t").text(), "pbr");
    ASSERT_EQ(skin.child_identifiers(), (std::vector<std::string>{"file", "file"}));
    // A slot property holds the hash of the child node that supplies it: a file child for a
    // texture, a colr child for a colour.
    EXPECT_EQ(prop(skin, "albedo").uints(), U{skin.children[0].hash});
    EXPECT_EQ(prop(skin.children[1], "p").text(), "skin_n.png");
    const ZentNode& glass = modl.children[2];
    EXPECT_EQ(glass.property_names(), (std::vector<std::string>{"n", "t", "diffuse", "albedo"}));
    ASSERT_EQ(glass.child_identifiers(), (std::vector<std::string>{"file", "colr"}));
    EXPECT_EQ(prop(glass, "albedo").uints(), U{glass.children[1].hash});
    EXPECT_EQ(prop(glass.children[1], "cs").text(), "linear");
    EXPECT_EQ(prop(glass.children[1], "rgba").floats(), (F{0.1f, 0.2f, 0.3f, 1.0f}));

    // The skinned quad with two UV layers, a colour layer and a blend shape right after it.
    const ZentNode& body = modl.children[3];
    EXPECT_EQ(body.property_names(), (std::vector<std::string>{"n", "ul", "mi", "cl", "sm", "vp", "vn", "c0",
                                                               "u0", "u1", "wb", "wv", "f", "m"}));
    EXPECT_EQ(prop(body, "ul").uints(), U{2});
    EXPECT_EQ(prop(body, "mi").uints(), U{2});
    EXPECT_EQ(prop(body, "cl").uints(), U{1});
    EXPECT_EQ(prop(body, "sm").text(), "linear");
    EXPECT_EQ(prop(body, "vp").floats(), (F{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}));
    EXPECT_EQ(prop(body, "vn").count, 4u);
    EXPECT_EQ(prop(body, "c0").type, "i");
    // Colours are packed into one 32-bit integer per vertex, so the property has type i and four
    // values for four vertices.
    EXPECT_EQ(prop(body, "c0").uints(), (U{0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0x09090909}));
    EXPECT_EQ(prop(body, "u0").floats(), (F{0, 0, 1, 0, 1, 1, 0, 1}));
    EXPECT_EQ(prop(body, "u1").floats(), F(8, 0.5f));
    EXPECT_EQ(prop(body, "wb").type, "b");
    // Two bone slots per vertex give 8 entries for 4 vertices; the values fit in one byte, so the
    // type is b.
    EXPECT_EQ(prop(body, "wb").uints(), (U{0, 0, 1, 0, 1, 0, 0, 0}));
    EXPECT_EQ(prop(body, "wv").floats(), (F{1, 0, 0.75f, 0.25f, 0.75f, 0.25f, 1, 0}));
    EXPECT_EQ(prop(body, "f").type, "b");
    // Six indices for two triangles; the single-byte type follows from the mesh having only 4
    // vertices.
    EXPECT_EQ(prop(body, "f").uints(), (U{2, 1, 0, 3, 2, 0}));
    // The mesh refers to its material by that material node's hash.
    EXPECT_EQ(prop(body, "m").uints(), U{skin.hash});
    const ZentNode& smile = modl.children[4];
    // The blend shape node comes directly after its mesh and refers back to it through b.
    EXPECT_EQ(smile.property_names(), (std::vector<std::string>{"n", "b", "ts", "vi", "vp"}));
    EXPECT_EQ(prop(smile, "b").uints(), U{body.hash});
    EXPECT_EQ(prop(smile, "vi").uints(), (U{1, 2}));
    EXPECT_EQ(prop(smile, "vp").floats(), (F{1, 0, 0.5f, 1, 1, 1}));  // base position plus delta

    const ZentNode& visor = modl.children[5];
    EXPECT_EQ(visor.property_names(),
              (std::vector<std::string>{"n", "ul", "mi", "cl", "sm", "vp", "vn", "u0", "wb", "wv", "f", "m"}));
    EXPECT_EQ(prop(visor, "m").uints(), U{glass.hash});

    const ZentNode& hair = modl.children[6];
    EXPECT_EQ(hair.property_names(), (std::vector<std::string>{"n", "se", "pt", "m"}));
    EXPECT_EQ(prop(hair, "se").uints(), (U{1, 2}));
    EXPECT_EQ(prop(hair, "pt").count, 5u);
    EXPECT_EQ(prop(hair, "m").uints(), U{skin.hash});
}

// Removing the bones removes both the skel node and the mesh's weight properties; up_axis 1 is
// written as "y".
TEST_F(ZentModelWriterTest, ModelWithoutBonesHasNoSkeletonOrWeights) {
    Model model = fixture_model();
    model.bones.clear();
    model.up_axis = 1;
    const ZentNode root = write_and_read(model);
    EXPECT_EQ(prop(root.children.at(0), "up").text(), "y");
    const ZentNode& modl = root.children.at(1);
    EXPECT_EQ(modl.child("skel"), nullptr);
    const ZentNode* body = modl.child("mesh");
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->property("wb"), nullptr);
    EXPECT_EQ(body->property("wv"), nullptr);
}

TEST_F(ZentModelWriterTest, IndexArraysTakeTheNarrowestWidth) {
    struct Case {
        std::size_t vertices;
        std::uint32_t largest;  // largest blend-shape vertex and hair segment count
        const char* faces;
        const char* targets;
    };
    // Faces are measured by the vertex count, blend-shape indices and segments by their largest
    // value: 256 vertices need h, a largest value of 255 still fits b.
    const Case cases[] = {{255, 254, "b", "b"},
                          {256, 255, "h", "b"},
                          {257, 256, "h", "h"},
                          {65536, 65535, "i", "h"},
                          {65537, 65536, "i", "i"}};
    for (const Case& c : cases) {
        Model model;
        // The triangle's largest index is vertices - 1, so it tests the face width exactly at each
        // boundary.
        Mesh mesh = make_mesh(std::vector<VertexFields>(c.vertices), {{0, 1, static_cast<std::uint32_t>(c.vertices - 1)}}, 0, 0, 0);
        // Shape targets at vertex 0 and at c.largest; c.largest is always below c.vertices, so the
        // index stays in range.
        mesh.blend_shapes.push_back({"shape", {{0, {}}, {c.largest, {}}}, 1.0f});
        model.meshes.push_back(std::move(mesh));
        // A hair with one segment count of c.largest, which is checked against the same width as
        // the blend-shape indices.
        model.hairs.push_back({std::nullopt, {c.largest}, {}, std::nullopt});
        const ZentNode modl = modl_of(model);
        ASSERT_EQ(modl.child_identifiers(), (std::vector<std::string>{"mesh", "blsh", "hair"}));
        EXPECT_EQ(prop(modl.children[0], "f").type, c.faces) << c.vertices;
        // The face {0, 1, n - 1} reads back as n - 1, 1, 0, so the writer stores triangles with
        // their indices reversed.
        EXPECT_EQ(prop(modl.children[0], "f").uints(), (U{c.vertices - 1, 1, 0}));
        EXPECT_EQ(prop(modl.children[1], "vi").type, c.targets) << c.largest;
        EXPECT_EQ(prop(modl.children[1], "vi").uints(), (U{0, c.largest}));
        EXPECT_EQ(prop(modl.children[2], "se").type, c.targets) << c.largest;
    }

    // The one influence names bone 65535, which would fit h, yet wb is written as i: the width of
    // bone indices is set by the 70000 bones, not by the largest index used.
    Model many_bones;
    many_bones.bones.resize(70000);
    many_bones.meshes.push_back(make_mesh({{{0, 0, 0}, {}, {}, {}, {Influence{65535, 1.0f}}}}, {{0, 0, 0}}, 0, 1, 0));
    const ZentNode modl = modl_of(many_bones);
    const ZentNode* mesh = modl.child("mesh");
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(prop(*mesh, "wb").type, "i");
    EXPECT_EQ(prop(*mesh, "wb").uints(), U{65535});
    EXPECT_EQ(modl.child("skel")->children.size(), 70000u);
}

TEST_F(ZentModelWriterTest, MaterialSlotNamesFallBackToExtra) {
    Model model;
    // The first material has two albedo textures and a colour of unknown use; the second has a
    // text parameter followed by a colour, both for normal; the third has an sRGB colour for
    // metalness.
    model.materials = {
        {"twice", {texture("a.png", Usage::Albedo), texture("b.png", Usage::Albedo)},
         {{LinearColor{1, 1, 1, 1}, Usage::Unknown}}},
        {"text first", {}, {{std::string("note"), Usage::Normal}, {LinearColor{0, 0, 1, 1}, Usage::Normal}}},
        {"srgb", {}, {{SrgbColor{1, 0, 0, 1}, Usage::Metalness}}},
    };
    const ZentNode modl = modl_of(model);
    ASSERT_EQ(modl.children.size(), 3u);
    // The second albedo texture becomes extra0 and the colour of unknown use becomes extra1, while
    // the children keep the order in which the slots are written.
    EXPECT_EQ(modl.children[0].property_names(), (std::vector<std::string>{"n", "t", "albedo", "extra0", "extra1"}));
    EXPECT_EQ(modl.children[0].child_identifiers(), (std::vector<std::string>{"file", "file", "colr"}));
    // The text parameter draws "normal" and writes nothing, so the colour becomes extra0.
    EXPECT_EQ(modl.children[1].property_names(), (std::vector<std::string>{"n", "t", "extra0"}));
    ASSERT_EQ(modl.children[1].child_identifiers(), (std::vector<std::string>{"colr"}));
    EXPECT_EQ(prop(modl.children[1].children[0], "cs").text(), "linear");
    // Metalness is written under the name metal, and its colour child keeps the sRGB colour space.
    EXPECT_EQ(modl.children[2].property_names(), (std::vector<std::string>{"n", "t", "metal"}));
    EXPECT_EQ(prop(modl.children[2].children.at(0), "cs").text(), "srgb");
}

// Each case breaks one index in the fixture model. The write must fail with IndexOutOfRange and
// leave the folder empty, which shows that the indices are checked before any file is created.
TEST_F(ZentModelWriterTest, OutOfRangeIndicesAreRefusedWithoutAFile) {
    struct Case {
        const char* what;
        void (*spoil)(Model&);
    };
    const Case cases[] = {
        {"face", [](Model& m) { m.meshes[1].faces.push_back({0, 1, 3}); }},
        {"influence", [](Model& m) { set_vertex_influence(m.meshes[1].vertices, 2, 1, {2, 1.0f}); }},
        {"blend shape", [](Model& m) { m.meshes[0].blend_shapes[0].targets[4] = {}; }},
        {"IK start", [](Model& m) { m.ik_handles[0].start_bone = 2; }},
        {"IK pole", [](Model& m) { m.ik_handles[0].pole_bone = 5; }},
        {"constraint target", [](Model& m) { m.constraints[0].target_bone = 2; }},
    };
    // A fresh fixture for each case means only one index is broken at a time.
    for (const Case& c : cases) {
        Model model = fixture_model();
        c.spoil(model);
        auto written = write_model_zent(model, dir_ / "bad");
        ASSERT_FALSE(written.has_value()) << c.what;
        EXPECT_EQ(written.error().kind, ModelWriteErrorKind::IndexOutOfRange) << c.what;
        EXPECT_TRUE(folder_entries().empty()) << c.what;
    }
}

// The fixture has two materials, so index 2 and index 7 both point past the end; the visor mesh
// and the hair then carry no m property at all.
TEST_F(ZentModelWriterTest, MaterialIndexWithoutAMaterialWritesNoReference) {
    Model model = fixture_model();
    model.meshes[1].material = 2;
    model.hairs[0].material = 7;
    const ZentNode modl = modl_of(model);
    EXPECT_EQ(modl.children.at(5).property("m"), nullptr);
    EXPECT_EQ(modl.children.at(6).property("m"), nullptr);
}

// The given extension .lwo is replaced by .zent rather than added to. For an empty model the
// root's second child, modl, has no children.
TEST_F(ZentModelWriterTest, ExtensionOfTheGivenNameIsReplaced) {
    ASSERT_TRUE(write_model_zent(Model{}, dir_ / "barrel.lwo").has_value());
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"barrel.zent"});
    const zent_test::ReadResult read = zent_test::read_zent_file(dir_ / "barrel.zent");
    ASSERT_TRUE(read.root) << read.error;
    EXPECT_TRUE(read.root->children.at(1).children.empty());
}

}  // namespace
}  // namespace model_test
