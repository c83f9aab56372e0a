/*
 * Checks the SMD writer: exact file text for boneless and empty models, bone node and bind-pose
 * lines, per-corner bone links, and what Assimp reads back from written files. Each test writes
 * into the fixture's dir_ and reads the result back, either as text or through assimp_info, where
 * false requests a validating import and true requests a raw one. The writer lists node lines,
 * then a single bind-pose frame, then one triangles block per mesh, with each corner's links at
 * the end of its line.
 */
#include "mirrel/model/model_writer.hpp"
#include "model_fixture.hpp"
#include "kestrune/fixture/external_program.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace model_test {
namespace {

using kestrune::fixture::assimp_info;
using kestrune::fixture::AssimpInfo;
using SmdWriterTest = TempFolderTest;

// Every SMD file starts with these four lines, ending at the nodes keyword.
constexpr const char* kSmdHeader =
    "version 1\n// Exported by MirrelLib\n// Please credit Halvenstok for use of this asset!\nnodes\n";

// Without bones, a single node mirrel_bone_0 with parent -1 and a zero pose is written, and every
// corner links to it. Corners come out reversed, as in OBJ. The material name is trimmed and its
// inner space replaced, giving Rock_Wall. The one-vertex mesh without faces still writes an empty
// triangles block.
TEST_F(SmdWriterTest, ModelWithoutBonesHangsOnOneRootNode) {
    Model model;
    model.meshes = {triangle_mesh(), make_mesh({{{0, 0, 0}}}, {}, 0, 0, 0)};
    model.meshes[0].material = 0;
    model.materials = {{" Rock Wall ", {}, {}}};
    ASSERT_TRUE(write_model_smd(model, dir_ / "rock.lwo").has_value());
    EXPECT_EQ(read_text(dir_ / "rock.smd"),
              std::string(kSmdHeader) +
                  "0 \"mirrel_bone_0\" -1\n"
                  "end\nskeleton\ntime 0\n"
                  "0 0.000000 0.000000 0.000000 0.000000 -0.000000 0.000000\n"
                  "end\n"
                  "triangles\n"
                  "Rock_Wall\n"
                  "0 0.000000 1.000000 0.000000 0.000000 0.000000 1.000000 0.000000 1.000000 0\n"
                  "0 1.000000 0.000000 0.000000 0.000000 0.000000 1.000000 0.000000 1.000000 0\n"
                  "0 0.000000 0.000000 0.000000 0.000000 0.000000 1.000000 0.000000 1.000000 0\n"
                  "end\n"
                  "triangles\nend\n");
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"rock.smd"});

    // A model with no meshes writes no triangles block at all.
    ASSERT_TRUE(write_model_smd(Model{}, dir_ / "empty").has_value());
    EXPECT_EQ(read_text(dir_ / "empty.smd"), std::string(kSmdHeader) +
                                                 "0 \"mirrel_bone_0\" -1\nend\nskeleton\ntime 0\n"
                                                 "0 0.000000 0.000000 0.000000 0.000000 -0.000000 0.000000\nend\n");
}

TEST_F(SmdWriterTest, BoneNamesParentsAndBindPose) {
    struct Case {
        std::optional<std::string> name;
        std::int32_t parent;
        Quat rotation;
        const char* node;
        const char* pose;
    };
    const Case cases[] = {
        {"Left Arm: Upper", -1, {}, "0 \"Left Arm_ Upper\" -1", "0 1.000000 2.000000 3.000000 0.000000 -0.000000 0.000000"},
        // The turn about y reaches the branch near the pole, which sets z to 0.
        {std::nullopt, 0, {0, 0.7071068f, 0, 0.7071068f}, "1 \"mirrel_bone_1\" 0",
         "1 1.000000 2.000000 3.000000 -0.000000 1.570796 0.000000"},
        {" a\"b*c/d:e<f>g?h\\i|j\nk\r ", 7, {0, 0, 1, 0}, "2 \"a_b_c_d_e_f_g_h_i_j_k\" 7",
         "2 1.000000 2.000000 3.000000 0.000000 -0.000000 3.141593"},
        {"caf\xC3\xA9 'x'", 1, {1, 0, 0, 0}, "3 \"caf\xC3\xA9 'x'\" 1",
         "3 1.000000 2.000000 3.000000 3.141593 -0.000000 0.000000"},
    };
    Model model;
    for (const Case& c : cases) {
        Bone bone;
        bone.name = c.name;
        bone.parent = c.parent;
        bone.local_position = {1, 2, 3};
        bone.local_rotation = c.rotation;
        model.bones.push_back(bone);
    }
    ASSERT_TRUE(write_model_smd(model, dir_ / "bones").has_value());
    const std::vector<std::string> lines = lines_of(read_text(dir_ / "bones.smd"));
    ASSERT_EQ(lines.size(), 4u + 4u + 3u + 4u + 1u);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(lines[4 + i], cases[i].node);
        EXPECT_EQ(lines[11 + i], cases[i].pose);
    }
}

// Weights are summed per bone and listed in ascending bone order, and zero-weight slots still add
// a link to bone 0. For example, {5, 0.7} + {5, 0.3} + {0, 0} gives 2 links: bone 0 at 0 and bone
// 5 at 1.000000. With no slots, the count is 0.
TEST_F(SmdWriterTest, CornerLinksSumWeightsPerBoneInBoneOrder) {
    struct Case {
        std::vector<Influence> slots;
        const char* links;
    };
    const Case cases[] = {
        {{{5, 0.7f}, {5, 0.3f}, {0, 0.0f}}, "2 0 0.000000 5 1.000000"},
        {{{3, 0.5f}, {1, 0.25f}}, "2 1 0.250000 3 0.500000"},
        {{{2, 1.0f}, {0, 0.0f}, {0, 0.0f}, {0, 0.0f}}, "2 0 0.000000 2 1.000000"},  // empty slots name bone 0
        {{}, "0"},
    };
    for (const Case& c : cases) {
        Model model;
        model.meshes = {weighted_triangle(c.slots, 1)};
        ASSERT_TRUE(write_model_smd(model, dir_ / "links").has_value());
        const std::vector<std::string> lines = lines_of(read_text(dir_ / "links.smd"));
        ASSERT_GE(lines.size(), 13u);
        EXPECT_EQ(lines[12], std::string("0 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0.500000 0.750000 ") +
                                 c.links);
    }
}

TEST_F(SmdWriterTest, AssimpValidatesAndReadsBonesAndMaterialGroups) {
    Model statics;
    statics.meshes = {triangle_mesh(), triangle_mesh({0, 0, 1}, {1, 0, 1}, {0, 1, 1})};
    statics.meshes[0].material = 0;
    // The second mesh gets a second face, so a raw import reports 6 corners and 2 faces.
    statics.meshes[1].faces.push_back({2, 1, 0});
    statics.materials = {{"stone", {}, {}}};
    Model odd = golden_model();
    odd.bones.push_back(Bone{});
    odd.bones.back().name = "Left Arm: Upper";
    odd.bones.back().parent = 1;
    // The game's skeletons may loop: a bone its own parent, two bones each other's, three bones in
    // a ring with a fourth hanging on it. A reader drops every bone of a loop it is given.
    Model looped = fixture_model();
    // Fixture bones 0 and 1 now point at each other. Head is its own parent. Jaw (3), eye (4) and
    // lid (5) form a ring, and lash (6) hangs on eye. The writer cuts bone 1, head and lid, so the
    // expected hierarchy lists mirrel_bone_1 before root, and lid before eye, jaw and lash.
    looped.bones[0].parent = 1;
    for (const auto& [name, parent] : std::initializer_list<std::pair<const char*, std::int32_t>>{
             {"head", 2}, {"jaw", 4}, {"eye", 5}, {"lid", 3}, {"lash", 4}}) {
        looped.bones.push_back(Bone{});
        looped.bones.back().name = name;
        looped.bones.back().parent = parent;
    }
    struct Case {
        const char* name;
        Model model;
        std::vector<std::string> hierarchy;  // below the reader's own root
        std::vector<std::string> meshes;     // "name vertices bones faces"; a raw import keeps 3 vertices a triangle
        std::vector<std::string> materials;
    };
    const Case cases[] = {
        {"fixture", fixture_model(), {"root", "mirrel_bone_1"}, {" 6 2 2", " 3 1 1"}, {"skin", "glass"}},
        {"static", statics, {"mirrel_bone_0"}, {" 3 1 1", " 6 1 2"}, {"stone", "default_material"}},
        {"odd names", odd, {"Arm _L_ _ \xC3\xA9", "mirrel_bone_1", "Left Arm_ Upper"}, {" 6 2 2", " 3 1 1"},
         {"Skin_Tone__", "default_material"}},
        {"looped", looped, {"mirrel_bone_1", "root", "head", "lid", "eye", "jaw", "lash"}, {" 6 2 2", " 3 1 1"},
         {"skin", "glass"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(model_to_file(c.model, dir_ / "m", ModelFileType::Smd).has_value());
        // The validating import's first hierarchy entry is the reader's own root, which the
        // comparison below skips.
        const AssimpInfo checked = assimp_info(dir_ / "m.smd", false);
        EXPECT_TRUE(checked.read) << checked.output;
        ASSERT_FALSE(checked.hierarchy.empty()) << checked.output;
        EXPECT_EQ(std::vector<std::string>(checked.hierarchy.begin() + 1, checked.hierarchy.end()), c.hierarchy)
            << checked.output;
        const AssimpInfo raw = assimp_info(dir_ / "m.smd", true);
        EXPECT_EQ(raw.meshes, c.meshes) << raw.output;
        // The texture names the reader reports for a raw import are compared against the SMD
        // material lines.
        EXPECT_EQ(raw.textures, c.materials) << raw.output;
    }

    // Without meshes the validating import may find no mesh to keep (one bone makes none); the raw
    // import reads the bones, which it shows as a mesh of their own.
    Model skeleton = fixture_model();
    skeleton.meshes.clear();
    const std::pair<Model, std::vector<std::string>> skeletons[] = {{skeleton, {"root", "mirrel_bone_1"}},
                                                                    {Model{}, {"mirrel_bone_0"}}};
    // Here the raw import's whole hierarchy is compared, with no leading entry skipped.
    for (const auto& [model, hierarchy] : skeletons) {
        ASSERT_TRUE(model_to_file(model, dir_ / "s", ModelFileType::Smd).has_value());
        const AssimpInfo raw = assimp_info(dir_ / "s.smd", true);
        EXPECT_TRUE(raw.read) << raw.output;
        EXPECT_EQ(raw.hierarchy, hierarchy) << raw.output;
    }
}

}  // namespace
}  // namespace model_test
