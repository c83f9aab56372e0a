#include "mirrel/model/model_writer.hpp"
#include "model_fixture.hpp"
#include "kestrune/fixture/external_program.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstring>
#include <limits>

namespace model_test {
namespace {

using SmdWriterTest = TempFolderTest;
using kestrune::fixture::ProgramOutput;
using kestrune::fixture::run_program;

constexpr const char* kHeader =
    "version 1\n// Exported by MirrelLib\n// Please credit Halvenstok for use of this asset!\nnodes\n";

TEST_F(SmdWriterTest, ModelWithoutBonesHangsOnOneRootNode) {
    Model model;
    model.meshes = {triangle_mesh(), make_mesh({{{0, 0, 0}}}, {}, 0, 0, 0)};
    model.meshes[0].material = 0;
    model.materials = {{" Rock Wall ", {}, {}}};
    ASSERT_TRUE(write_model_smd(model, dir_ / "rock.lwo").has_value());
    EXPECT_EQ(read_text(dir_ / "rock.smd"),
              std::string(kHeader) +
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

    ASSERT_TRUE(write_model_smd(Model{}, dir_ / "empty").has_value());
    EXPECT_EQ(read_text(dir_ / "empty.smd"), std::string(kHeader) +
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

// What assimp reports of an SMD file: the bone hierarchy of an import with validation, and per
// mesh of a raw import "vertices bones faces" with the material names in mesh order.
struct AssimpSmd {
    bool validated = false;
    std::vector<std::string> hierarchy;
    std::vector<std::string> meshes;
    std::vector<std::string> materials;
    std::string output;
};

std::vector<std::string> section(const std::string& text, std::string_view title) {
    std::vector<std::string> lines;
    bool inside = false;
    for (const std::string& line : lines_of(text)) {
        if (line.rfind(title, 0) == 0) {
            inside = true;
            continue;
        }
        if (!inside) continue;
        if (line.empty()) break;
        lines.push_back(line);
    }
    return lines;
}

// Strips the tree drawing and the mesh list of one hierarchy line.
std::string node_name(std::string line) {
    if (const std::size_t meshes = line.find(" (mesh"); meshes != std::string::npos) line.erase(meshes);
    for (const char* mark : {"\xE2\x94\x94\xE2\x95\xB4", "\xE2\x94\x9C\xE2\x95\xB4", "\xE2\x94\x82"})
        for (std::size_t at; (at = line.find(mark)) != std::string::npos;) line.erase(at, std::strlen(mark));
    const std::size_t begin = line.find_first_not_of(' ');
    return begin == std::string::npos ? std::string() : line.substr(begin);
}

AssimpSmd assimp_smd(const std::filesystem::path& file, bool with_meshes = true) {
    AssimpSmd result;
    if (with_meshes) {
        const ProgramOutput checked = run_program({"assimp", "info", file.string()});
        result.output = checked.text;
        result.validated = checked.exit_code == 0 && checked.text.find("Node hierarchy:") != std::string::npos;
        for (const std::string& line : section(checked.text, "Node hierarchy:")) result.hierarchy.push_back(node_name(line));
    }
    const ProgramOutput raw = run_program({"assimp", "info", file.string(), "-r"});
    result.output += raw.text;
    if (!with_meshes) {
        for (const std::string& line : section(raw.text, "Node hierarchy:")) result.hierarchy.push_back(node_name(line));
        result.validated = raw.exit_code == 0;
    }
    for (const std::string& line : section(raw.text, "Meshes:  (name)")) {
        unsigned index, vertices, bones, faces;
        char rest[32];
        if (std::sscanf(line.c_str(), " %u (): [%u / %u / %u |%31s", &index, &vertices, &bones, &faces, rest) == 5)
            result.meshes.push_back(fmt::format("{} {} {}", vertices, bones, faces));
    }
    for (const std::string& line : section(raw.text, "Texture Refs:")) {
        const std::size_t open = line.find('\''), close = line.rfind('\'');
        if (open != close) result.materials.push_back(line.substr(open + 1, close - open - 1));
    }
    return result;
}

TEST_F(SmdWriterTest, AssimpValidatesAndReadsBonesAndMaterialGroups) {
    Model statics;
    statics.meshes = {triangle_mesh(), triangle_mesh({0, 0, 1}, {1, 0, 1}, {0, 1, 1})};
    statics.meshes[0].material = 0;
    statics.meshes[1].faces.push_back({2, 1, 0});
    statics.materials = {{"stone", {}, {}}};
    Model odd = golden_model();
    odd.bones.push_back(Bone{});
    odd.bones.back().name = "Left Arm: Upper";
    odd.bones.back().parent = 1;
    struct Case {
        const char* name;
        Model model;
        std::vector<std::string> hierarchy;  // below the reader's own root
        std::vector<std::string> meshes;     // "vertices bones faces"; a raw import keeps 3 vertices per triangle
        std::vector<std::string> materials;
    };
    const Case cases[] = {
        {"fixture", fixture_model(), {"root", "mirrel_bone_1"}, {"6 2 2", "3 1 1"}, {"skin", "glass"}},
        {"static", statics, {"mirrel_bone_0"}, {"3 1 1", "6 1 2"}, {"stone", "default_material"}},
        {"odd names", odd, {"Arm _L_ _ \xC3\xA9", "mirrel_bone_1", "Left Arm_ Upper"}, {"6 2 2", "3 1 1"},
         {"Skin_Tone__", "default_material"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(model_to_file(c.model, dir_ / "m", ModelFileType::Smd).has_value());
        const AssimpSmd read = assimp_smd(dir_ / "m.smd");
        EXPECT_TRUE(read.validated) << read.output;
        ASSERT_FALSE(read.hierarchy.empty()) << read.output;
        EXPECT_EQ(std::vector<std::string>(read.hierarchy.begin() + 1, read.hierarchy.end()), c.hierarchy)
            << read.output;
        EXPECT_EQ(read.meshes, c.meshes) << read.output;
        EXPECT_EQ(read.materials, c.materials) << read.output;
    }

    // The validating import refuses a scene without meshes; the raw one reads the bones (and shows
    // them as a mesh of its own).
    Model skeleton = fixture_model();
    skeleton.meshes.clear();
    ASSERT_TRUE(model_to_file(skeleton, dir_ / "s", ModelFileType::Smd).has_value());
    const AssimpSmd read = assimp_smd(dir_ / "s.smd", false);
    EXPECT_TRUE(read.validated) << read.output;
    EXPECT_EQ(read.hierarchy, (std::vector<std::string>{"root", "mirrel_bone_1"})) << read.output;
}

}  // namespace
}  // namespace model_test
