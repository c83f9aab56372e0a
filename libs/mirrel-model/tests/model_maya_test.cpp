/*
 * Tests for the Maya ASCII writer. Each test builds a model in memory, writes it into a fresh
 * temporary folder with model_to_file or write_model_maya, and reads back the .ma scene and the
 * _BIND.mel script. The output is checked against golden files, exact text fragments or the
 * statement structure reported by scan_mel. Writes that should fail are checked for their error
 * kind and for which files are left in the folder.
 */
#include "mirrel/model/model_writer.hpp"
#include "mel_checker.hpp"
#include "model_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace model_test {
namespace {

using MayaWriterTest = TempFolderTest;

// The three lines the scene gives every joint right after its createNode line;
// JointsHangUnderEarlierBonesOnly splices them into its expected text.
constexpr std::string_view kJointAttributes =
    "\taddAttr -ci true -sn \"liw\" -ln \"lockInfluenceWeights\" -bt \"lock\" -min 0 -max 1 -at \"bool\";\n"
    "\tsetAttr \".uoc\" yes;\n\tsetAttr \".ove\" yes;\n";

// The text from the first line starting with `from` up to the end.
std::string from_line(const std::string& text, std::string_view from) {
    // The search includes the leading newline, so a match on the very first line of text is not
    // found; at + 1 skips that newline, and a miss gives an empty string, which fails the later
    // comparison.
    const std::size_t at = text.find("\n" + std::string(from));
    return at == std::string::npos ? std::string() : text.substr(at + 1);
}

// The path ends in ".lwo", yet the expected files are stem.ma and stem_BIND.mel; a count of two
// entries shows the write leaves nothing else in the folder.
TEST_F(MayaWriterTest, GoldenSceneAndScript) {
    ASSERT_TRUE(model_to_file(golden_model(), dir_ / (std::string(kGoldenStem) + ".lwo"), ModelFileType::MayaAscii)
                    .has_value());
    EXPECT_TRUE(same_as_golden(read_text(dir_ / (std::string(kGoldenStem) + ".ma")), "golden.ma"));
    EXPECT_TRUE(same_as_golden(read_text(dir_ / (std::string(kGoldenStem) + "_BIND.mel")), "golden_BIND.mel"));
    EXPECT_EQ(folder_entries().size(), 2u);
}

// good means scan_mel reports no error, and first_words lists the first word of each statement.
// Semicolons inside strings, comments, parentheses, backticks or << >> matrices do not end a
// statement. An unclosed string, paren, brace, backtick, matrix or comment is refused, as is a
// newline inside a string or a statement with no closing semicolon.
TEST(MelCheckerTest, RefusesWhatWouldBreakAStatement) {
    struct Case {
        const char* text;
        bool good;
        std::vector<std::string> first_words;
    };
    const Case cases[] = {
        {"createNode \"a\\\"b;c\" -n x; // note;\nselect -add y;", true, {"createNode", "select"}},
        {"global proc f()\n{\n\tfor ($i = 0; $i < 2; $i++) { setAttr($c + \".w[\" + $i + \"]\") $W[$i][0]; }\n}\n",
         true, {"global", "for", "setAttr"}},
        {"matrix $m[1][2] = <<1,0;0,1>>; /* a; b */ catchQuiet(`rename $a $b`);", true, {"matrix", "catchQuiet"}},
        {"select -add a;b;", true, {"select", "b"}},
        {"setAttr \"a;", false, {}},
        {"setAttr \"a\nb\";", false, {}},
        {"setAttr (a;", false, {}},
        {"setAttr a", false, {}},
        {"proc f() { a }", false, {}},
        {"a `b;", false, {}},
        {"a <<1;2;", false, {}},
        {"/* open", false, {}},
    };
    for (const Case& c : cases) {
        const MelScan scan = scan_mel(c.text);
        EXPECT_EQ(scan.error.empty(), c.good) << c.text << ": " << scan.error;
        if (c.good) {
            EXPECT_EQ(scan.first_words, c.first_words) << c.text;
        }
    }
    EXPECT_EQ(scan_mel("a \"x\\\\y\\\"z\\n\";").strings, std::vector<std::string>{"x\\y\"z\n"});
}

// Names that would end a string, a statement or a command if they reached a file as they are.
Model hostile_model() {
    // Built from golden_model so the hostile model has the same structure, and only names differ;
    // that is what lets the first words of the two outputs be compared.
    Model model = golden_model();
    model.bones[0].name = "-rf;`ls`$x//\"\\\n";
    model.bones[1].name = "a b;c";
    model.materials[0].name = "-m\";print(`ls`);//";
    model.materials[1].name = "$s\\;\n`x`";
    model.materials[1].textures[0].file_name = "C:\\tex\\\"a\";`b`$c//d\ne.png";
    return model;
}

TEST_F(MayaWriterTest, HostileNamesStayInsideTheirStrings) {
    const std::string stem = "-n\";`ls`$a\\b\nc";
    // The golden model written under the plain stem is the baseline the hostile output must match
    // statement for statement.
    ASSERT_TRUE(write_model_maya(golden_model(), dir_ / kGoldenStem).has_value());
    ASSERT_TRUE(write_model_maya(hostile_model(), dir_ / stem).has_value());
    for (const char* extension : {".ma", "_BIND.mel"}) {
        SCOPED_TRACE(extension);
        const MelScan plain = scan_mel(read_text(dir_ / (std::string(kGoldenStem) + extension)));
        const MelScan hostile = scan_mel(read_text(dir_ / (stem + extension)));
        ASSERT_EQ(plain.error, "");
        ASSERT_EQ(hostile.error, "");
        // Equal first words show that no hostile name added, removed or split a statement.
        EXPECT_EQ(hostile.first_words, plain.first_words);

        const Model model = hostile_model();
        // Each name must come back whole as one decoded string. Only the .ma also holds the stem,
        // the texture path with its backslashes turned into forward slashes, and each material's
        // shading group name.
        std::vector<std::string> names = {sanitize_node_name(*model.bones[0].name)};
        if (std::string_view(extension) == ".ma") {
            names.push_back(stem);
            names.push_back("C:/tex/\"a\";`b`$c//d\ne.png");
            names.push_back(sanitize_node_name(*model.bones[1].name));
            for (const Material& material : model.materials) names.push_back(sanitize_node_name(material.name) + "SG");
        }
        for (const std::string& name : names)
            EXPECT_NE(std::find(hostile.strings.begin(), hostile.strings.end(), name), hostile.strings.end()) << name;
    }
    // A bone name of letters, digits and "_" stays a bare word, any other is quoted.
    const std::string script = read_text(dir_ / (stem + "_BIND.mel"));
    // Characters outside the bare-word set become "_" (the blank in "a b;c" does), but the name is
    // still written inside quotes.
    EXPECT_TRUE(contains(script, "\tselect -add \"-rf;`ls`$x____\";\n\tselect -add \"a_b;c\";\n")) << script;
    const std::string plain_script = read_text(dir_ / (std::string(kGoldenStem) + "_BIND.mel"));
    // The golden model's second bone has no name, so it falls back to mirrel_bone_1, which stays a
    // bare word.
    EXPECT_TRUE(contains(plain_script, "\tselect -add mirrel_bone_1;\n")) << plain_script;
}

// A count of 0 or 1 gives "0"; otherwise the range is "0:" plus count minus one, so 5 gives "0:4".
TEST(MayaIndexRangeTest, CountsBelowTwoGiveZero) {
    const std::pair<std::size_t, const char*> cases[] = {{0, "0"}, {1, "0"}, {2, "0:1"}, {5, "0:4"}, {65536, "0:65535"}};
    for (const auto& [count, range] : cases) EXPECT_EQ(maya_index_range(count), range) << count;
}

TEST_F(MayaWriterTest, NumbersAreShortestWithoutExponent) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Model model;
    model.meshes = {make_mesh({{{1, 0.5f, 0.0000001f}}, {{-0.0f, nan, 1e7f}}, {{0.1f, -2.5f, 3}}}, {{0, 1, 2}}, 0, 0, 0)};
    ASSERT_TRUE(write_model_maya(model, dir_ / "n").has_value());
    // All three vertices share one setAttr with range 0:2. 1e-7 prints as 0.0000001, 1e7 as
    // 10000000 and 0.1f as 0.1; -0 keeps its sign and NaN prints as NaN.
    EXPECT_TRUE(contains(read_text(dir_ / "n.ma"), "\tsetAttr \".vt[0:2]\" 1 0.5 0.0000001 -0 NaN 10000000 0.1 -2.5 3;\n"));
}

// Without bones no bind script is written, so the folder holds only the scene.
TEST_F(MayaWriterTest, ModelWithoutBonesHasNoScript) {
    Model model;
    model.meshes = {triangle_mesh(), make_mesh({{{0, 0, 0}, {0, 0, 1}, {0.5f, 0.25f}}, {{1, 0, 0}}, {{0, 1, 0}}},
                                               {{0, 1, 2}}, 1, 0, 0)};
    model.meshes[0].material = 0;  // no UV layer: not connected to its shading group
    model.meshes[1].material = 1;
    // The expected node names show a leading "_" and the blank replaced: "1st coat" becomes
    // _1st_coat and "Default" becomes _Default.
    model.materials = {{"1st coat", {}, {}},
                       {"Default", {texture("textures\\wall\\brick.tga", MaterialTextureRefUsage::Albedo)}, {}}};
    ASSERT_TRUE(write_model_maya(model, dir_ / "wall").has_value());
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"wall.ma"});
    const std::string scene = read_text(dir_ / "wall.ma");
    for (const char* line : {"createNode lambert -n \"_1st_coat\";\n", "createNode shadingEngine -n \"_1st_coatSG\";\n",
                             "connectAttr \"_1st_coatSG.msg\" \"lightLinker1.lnk[2].olnk\";\n",
                             "createNode lambert -n \"_Default\";\n",
                             "\tsetAttr \".ftn\" -type \"string\" \"textures/wall/brick.tga\";\n",
                             "connectAttr \"_DefaultSG.msg\" \"lightLinker1.slnk[3].solk\";\n",
                             "\tsetAttr \".ed[0:2]\" 2 1 0 1 0 0 0 2 0;\n",
                             "\tsetAttr -s 1 \".fc[0]\" -type \"polyFaces\" f 3 0 1 2 mu 0 3 2 1 0;\n"})
        EXPECT_TRUE(contains(scene, line)) << line;
    // Only the textured material joins the texture list, and only the mesh with UVs its group.
    EXPECT_FALSE(contains(scene, "_1st_coatFILE"));
    // These two connections must be the last lines of the scene. The second mesh is MeshShape_1,
    // and mesh 0 is never connected to a group.
    EXPECT_TRUE(scene.ends_with("connectAttr \"_DefaultFILE.msg\" \":defaultTextureList1.tx\" -na;\n"
                                "connectAttr \"MeshShape_1.iog\" \"_DefaultSG.dsm\" -na;\n"))
        << scene.substr(scene.size() - 300);
}

TEST_F(MayaWriterTest, JointsHangUnderEarlierBonesOnly) {
    Model model;
    // Bones 3 to 6 point at themselves, a later bone, an index past the list and a negative index,
    // and all of them hang under "Joints". Bone 7's parent 2 is earlier, so it hangs under b2.
    const std::int32_t parents[] = {-1, 0, 1, 3, 5, 99, -7, 2};  // self (3), later (5), past the list, other negatives
    for (std::size_t i = 0; i < std::size(parents); ++i) {
        Bone bone;
        if (i > 0) bone.name = "b" + std::to_string(i);
        bone.parent = parents[i];
        bone.local_position = {1, 0.5f, -0.0f};
        // A quarter turn about y, expected as ".r" 90 degrees about y.
        bone.local_rotation = {0, 0.7071068f, 0, 0.7071068f};
        model.bones.push_back(bone);
    }
    ASSERT_TRUE(write_model_maya(model, dir_ / "rig").has_value());
    // Everything from the Joints transform to the end is compared exactly, so no other text may
    // follow the joints.
    const std::string joints = from_line(read_text(dir_ / "rig.ma"), "createNode transform -n \"Joints\"");
    const char* expected_parents[] = {"Joints", "mirrel_bone_0", "b1", "Joints", "Joints", "Joints", "Joints", "b2"};
    std::string expected = "createNode transform -n \"Joints\";\n\tsetAttr \".ove\" yes;\n";
    for (std::size_t i = 0; i < std::size(parents); ++i) {
        expected += "createNode joint -n \"" + (i == 0 ? std::string("mirrel_bone_0") : "b" + std::to_string(i)) +
                    "\" -p \"" + expected_parents[i] + "\";\n";
        expected += kJointAttributes;
        expected += "\tsetAttr \".t\" -type \"double3\" 1 0.5 -0;\n"
                    "\tsetAttr \".mnrl\" -type \"double3\" -360 -360 -360;\n"
                    "\tsetAttr \".mxrl\" -type \"double3\" 360 360 360;\n\tsetAttr \".radi\"   1.0;\n"
                    "\tsetAttr \".r\" -type \"double3\" -0 90 0;\n"
                    "\tsetAttr \".scale\" -type \"double3\" 1 1 1;\n";
    }
    EXPECT_EQ(joints, expected);
}

TEST_F(MayaWriterTest, BindScriptListsTheBonesEachMeshNames) {
    Model model;
    // Four nameless bones except bone 2, so the others appear as mirrel_bone_N.
    for (int i = 0; i < 4; ++i) model.bones.push_back(Bone{});
    model.bones[2].name = "Spine";
    // Only bone 3 carries weight; the empty second slot still names bone 0.
    model.meshes = {weighted_triangle({{3, 1.0f}, {0, 0.0f}}), weighted_triangle({{2, 0.5f}, {2, 0.5f}}),
                    make_mesh({{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}}, {{0, 1, 2}}, 0, 0, 0)};
    ASSERT_TRUE(write_model_maya(model, dir_ / "s").has_value());
    const std::string script = read_text(dir_ / "s_BIND.mel");
    // The eight characters after "MirrelMesh_" are the hash shared by every procedure name; they
    // are read from the script rather than computed.
    const std::string h = script.substr(script.find("MirrelMesh_") + 11, 8);
    const auto procedure = [&](int i, const std::string& body) {
        const std::string node = "MirrelMesh_" + h + "_" + std::to_string(i);
        return "global proc " + node + "_BindFunc()\n{\n\tselect -r " + node + ";\n" + body;
    };
    const auto cluster = [&](int i, int influences) {
        return "\tnewSkinCluster \"-toSelectedBones -mi " + std::to_string(influences) +
               " -omi true -dr 5.0 -rui false\";\n\tstring $clu = findRelatedSkinCluster(\"MirrelMesh_" + h + "_" +
               std::to_string(i) + "\");\n";
    };
    // Mesh 0 selects bone 3, then bone 0 for the zero-weight slot. Its cluster gets -mi 2 and each
    // of its three rows is <<1,0>>.
    EXPECT_TRUE(contains(script, procedure(0, "\tselect -add mirrel_bone_3;\n\tselect -add mirrel_bone_0;\n" +
                                                  cluster(0, 2) +
                                                  "\tmatrix $WM[3][2] = <<1,0;1,0;1,0>>;\n"
                                                  "\tfor ($i = 0; $i < 3; $i++) { setAttr($clu + \".weightList[\" + $i + "
                                                  "\"].weights[0:1]\") $WM[$i][0] $WM[$i][1]; }\n}\n\n")))
        << script;
    // One bone: no weight matrix.
    EXPECT_TRUE(contains(script, procedure(1, "\tselect -add Spine;\n" + cluster(1, 2) + "}\n\n"))) << script;
    EXPECT_TRUE(contains(script, procedure(2, cluster(2, 0) + "}\n\n"))) << script;
    // RunAdvancedScript wraps each mesh's bind procedure in catch.
    EXPECT_TRUE(contains(script, "global proc RunAdvancedScript()\n{\n\tcatch(MirrelMesh_" + h + "_0_BindFunc());\n"));
}

TEST_F(MayaWriterTest, ScriptIsNamedAfterTheWholeStem) {
    Model model = golden_model();
    // Only the last extension is replaced, so the stem "a.b" names both files.
    ASSERT_TRUE(write_model_maya(model, dir_ / "a.b.lwo").has_value());
    EXPECT_EQ(folder_entries(), (std::vector<std::string>{"a.b.ma", "a.b_BIND.mel"}));
}

TEST_F(MayaWriterTest, InfluenceBonePastTheBonesIsRefusedWhenAScriptIsWritten) {
    Model model = golden_model();
    // Vertex 3's second slot points at bone 2, but the golden model has only bones 0 and 1.
    set_vertex_influence(model.meshes[0].vertices, 3, 1, {2, 0.5f});
    auto written = write_model_maya(model, dir_ / "bad");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().kind, ModelWriteErrorKind::IndexOutOfRange);
    // The refused write leaves the folder empty: no scene is committed without its script.
    EXPECT_TRUE(folder_entries().empty());

    // Without bones no script reads the influences.
    model.bones.clear();
    // With the bones cleared, the same bad influence is accepted and only the scene is written.
    ASSERT_TRUE(write_model_maya(model, dir_ / "bad").has_value());
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"bad.ma"});
}

TEST_F(MayaWriterTest, SceneThatCannotBeCommittedLeavesNoScript) {
    // A directory named x.ma blocks the scene from being committed.
    std::filesystem::create_directory(dir_ / "x.ma");
    auto written = write_model_maya(golden_model(), dir_ / "x");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().kind, ModelWriteErrorKind::Io);
    // The Io error leaves only that directory behind, and no _BIND.mel is written.
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"x.ma"});
}

}  // namespace
}  // namespace model_test
