/*
 * Checks the OBJ/MTL writer, its fixed six-decimal number printing, the shared model_to_file
 * dispatch across formats, bone-loop cutting in each format that names parents, and the name
 * sanitizers. Each TEST_F writes into the fixture's temporary folder dir_, reads the files back as
 * text and compares them exactly, or checks that a refused model left the folder empty. Some tests
 * pass the written file to an external Assimp run through assimp_info and compare the mesh,
 * material and texture names it reports. Models are built from fixture helpers such as
 * triangle_mesh, make_mesh, texture and fixture_model.
 */
#include "mirrel/model/model_writer.hpp"
#include "model_fixture.hpp"
#include "kestrune/fixture/external_program.hpp"
#include "../src/text_output.hpp"
#include "zent_test_reader.hpp"

#include "mirrel/core/number_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace model_test {
namespace {

using kestrune::fixture::assimp_info;
using kestrune::fixture::AssimpInfo;
using ObjWriterTest = TempFolderTest;

// Every OBJ starts with these comment lines; expected texts below are built by prepending it.
constexpr const char* kHeader =
    "# Exported by MirrelLib\n# Please credit Halvenstok for use of this asset!\n\n";

TEST_F(ObjWriterTest, ModelWithoutMeshesHasHeaderAndMaterialsOnly) {
    Model model;
    model.materials = {{"rock", {texture("rock_d.png", MaterialTextureRefUsage::Albedo)}, {}}};
    // The given ".lwo" extension is replaced, so the writer produces empty.obj and empty.mtl
    // beside each other.
    ASSERT_TRUE(write_model_obj(model, dir_ / "empty.lwo").has_value());
    // With no meshes the OBJ holds only the header, the mtllib line and a blank line, with no v,
    // vt, vn or g lines.
    EXPECT_EQ(read_text(dir_ / "empty.obj"), std::string(kHeader) + "mtllib empty.mtl\n\n");
    // Each material gets the same illum, Kd, Ka and Ks block with two decimals, then one map line
    // per texture; an Albedo texture is written as map_Kd.
    EXPECT_EQ(read_text(dir_ / "empty.mtl"),
              "newmtl rock\nillum 4\nKd 0.00 0.00 0.00\nKa 0.00 0.00 0.00\nKs 0.50 0.50 0.50\n"
              "map_Kd rock_d.png\n");
    // Exactly the two files are created, with no temporaries left behind.
    EXPECT_EQ(folder_entries(), (std::vector<std::string>{"empty.mtl", "empty.obj"}));
}

TEST_F(ObjWriterTest, MaterialLibraryLineNamesTheStemAsUtf8) {
    // The stem holds a byte that is not valid UTF-8; the file name keeps the raw byte, but the
    // mtllib line inside the file carries a replacement sequence instead.
    ASSERT_TRUE(write_model_obj(Model{}, dir_ / "caf\xFF").has_value());
    EXPECT_EQ(read_text(dir_ / "caf\xFF.obj"), std::string(kHeader) + "mtllib caf\xEF\xBF\xBD.mtl\n\n");
}

// All v lines of all meshes come first, then vt, then vn, then one group per mesh. Each V
// coordinate is written as 1 - v: 0.25 becomes 0.75, 0 becomes 1 and 1 becomes 0. Face {0,1,2} is
// written reversed and 1-based as 3 2 1. The second mesh's indices continue after the first mesh's
// 3 vertices (4 to 6). Because that mesh has no texture coordinates, its corners are written as
// 6//6, with the vt slot left empty.
TEST_F(ObjWriterTest, CornersAreWrittenPerTriangleAndFacesReversed) {
    Model model;
    Mesh first = make_mesh({{{0, 0, 0}, {0, 0, 1}, {0, 0.25f}}, {{1, 0, 0}, {0, 0, 1}, {1, 0}},
                            {{0, 1, 0}, {0, 0, 1}, {0, 1}}},
                           {{0, 1, 2}}, 1, 0, 0);
    // Leading and trailing spaces are trimmed, and the inner space and dot become underscores in
    // the g line: Body_Mesh_01.
    first.name = "  Body Mesh.01 ";
    first.material = 0;
    // This mesh has no name, so its group is named MirrelMesh1 after its index.
    Mesh second = triangle_mesh({0, 0, 1}, {1, 0, 1}, {0, 1, 1});
    // A material index past the list falls back to usemtl default_material.
    second.material = 1;  // equals the number of materials
    model.meshes = {first, second};
    model.materials = {{"skin", {}, {}}};
    ASSERT_TRUE(write_model_obj(model, dir_ / "m").has_value());
    EXPECT_EQ(read_text(dir_ / "m.obj"),
              std::string(kHeader) +
                  "mtllib m.mtl\n\n"
                  "v 0.000000 0.000000 0.000000\nv 1.000000 0.000000 0.000000\nv 0.000000 1.000000 0.000000\n"
                  "v 0.000000 0.000000 1.000000\nv 1.000000 0.000000 1.000000\nv 0.000000 1.000000 1.000000\n"
                  "vt 0.000000 0.750000\nvt 1.000000 1.000000\nvt 0.000000 0.000000\n"
                  "vn 0.000000 0.000000 1.000000\nvn 0.000000 0.000000 1.000000\nvn 0.000000 0.000000 1.000000\n"
                  "vn 0.000000 0.000000 1.000000\nvn 0.000000 0.000000 1.000000\nvn 0.000000 0.000000 1.000000\n"
                  "g Body_Mesh_01\nusemtl skin\nf 3/3/3 2/2/2 1/1/1\n"
                  "g MirrelMesh1\nusemtl default_material\nf 6//6 5//5 4//4\n");
}

TEST_F(ObjWriterTest, NumbersUseSixFixedDecimalsWhateverTheValue) {
    struct Case {
        float value;
        const char* text;
    };
    const Case cases[] = {{0.0078125f, "0.007812"},  // a tie rounds to even
                          {1.5f, "1.500000"},
                          {-0.0f, "-0.000000"},
                          {-1e-9f, "-0.000000"},
                          {1e10f, "10000000000.000000"},
                          {0.1f, "0.100000"},
                          {std::numeric_limits<float>::quiet_NaN(), "NaN"},
                          {std::numeric_limits<float>::infinity(), "inf"},
                          {-std::numeric_limits<float>::infinity(), "-inf"}};
    // Each value is placed as the x coordinate of the first vertex and searched for as a whole v
    // line. Note that -0.0 and -1e-9 both keep their minus sign, 1e10 is printed without an
    // exponent, and NaN and the infinities are spelled out.
    for (const Case& c : cases) {
        Model model;
        model.meshes = {triangle_mesh({c.value, 0, 0})};
        ASSERT_TRUE(write_model_obj(model, dir_ / "n").has_value());
        const std::string text = read_text(dir_ / "n.obj");
        EXPECT_NE(text.find(std::string("\nv ") + c.text + " 0.000000 0.000000\n"), std::string::npos)
            << c.text;
    }
}

// The writers' integer shortcut must print exactly what std::to_chars prints for every float.
TEST(FixedSixDecimalsTest, MatchesToCharsAcrossTheFloatRange) {
    // A fixed seed makes the two million values the same on every run.
    std::uint32_t bits = 0x9E3779B9u;
    // The fast append_fixed6 must match format_fixed with 6 decimals applied to the value widened
    // to double; on a failure, hexfloat prints the input exactly.
    const auto check = [](float value) {
        std::string fast;
        mirrel::model::detail::append_fixed6(fast, value);
        const std::string exact = mirrel::format_fixed(static_cast<double>(value), 6);
        ASSERT_EQ(fast, exact) << std::hexfloat << value;
    };
    // Each round checks the raw bit pattern and also k / 2^20, where k runs from -10000000 to
    // 10000000, giving values within about ±9.54.
    for (int i = 0; i < 2000000; ++i) {
        bits = bits * 1664525u + 1013904223u;  // every exponent and sign, small and huge
        float value;
        std::memcpy(&value, &bits, 4);
        // NaN bit patterns are skipped; every other pattern, including the infinities, is
        // compared.
        if (std::isnan(value)) continue;
        check(value);
        // Values whose scaled form lies on or next to a rounding tie.
        check(static_cast<float>(static_cast<int>(bits % 20000001) - 10000000) / 1048576.0f);
    }
    // Hand-picked values, including the exact tie 0.0078125 = 2^-7 and its negative.
    for (float value : {0.0078125f, -0.0078125f, 0.0000005f, 0.0000015f, 0.0000025f, 8999999.5f, 9000000.0f, 1e9f})
        check(value);
}

TEST_F(ObjWriterTest, MaterialLibraryTakesTheFirstTexturePerKey) {
    Model model;
    // With an empty third argument and no source_id, this texture is not written at all.
    MaterialTextureRef unsourced = texture("none.png", MaterialTextureRefUsage::Specular, "");
    MaterialTextureRef by_id = texture("id.png", MaterialTextureRefUsage::Cavity, "");
    // The same empty third argument, but with a source_id set, is written, as a detail line.
    by_id.source_id = 42;
    model.materials = {{"metal",
                        {texture("a.png", MaterialTextureRefUsage::Albedo),
                         texture("d.png", MaterialTextureRefUsage::Diffuse), unsourced, by_id,
                         texture("g.png", MaterialTextureRefUsage::Gloss),
                         texture("r.png", MaterialTextureRefUsage::Roughness),
                         texture("c.png", MaterialTextureRefUsage::Count),
                         texture("u.png", MaterialTextureRefUsage::Unknown)},
                        {}},
                       {"b", {texture("b.png", MaterialTextureRefUsage::Diffuse)}, {}}};
    ASSERT_TRUE(write_model_obj(model, dir_ / "m").has_value());
    const char* block = "illum 4\nKd 0.00 0.00 0.00\nKa 0.00 0.00 0.00\nKs 0.50 0.50 0.50\n";
    EXPECT_EQ(read_text(dir_ / "m.mtl"), std::string("newmtl metal\n") + block +
                                             "map_Kd a.png\ndetail id.png\nmap_Pr g.png\nmap_Unk u.png\n"
                                             "newmtl b\n" + block + "map_Kd b.png\n");
}

TEST_F(ObjWriterTest, FaceBeyondTheVerticesIsRefusedAndNothingIsWritten) {
    Model model;
    model.meshes = {triangle_mesh()};
    // Index 3 points one past the mesh's 3 vertices.
    model.meshes[0].faces.push_back({0, 1, 3});
    auto written = write_model_obj(model, dir_ / "bad");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().kind, ModelWriteErrorKind::IndexOutOfRange);
    // The index check runs before any file is opened, so neither the .obj nor the .mtl exists
    // afterwards.
    EXPECT_TRUE(folder_entries().empty());
}

TEST_F(ObjWriterTest, MissingFolderIsAnIoError) {
    // The parent folder "absent" does not exist, so opening the output fails with an Io error
    // whose inner kind is NotFound.
    auto written = write_model_obj(fixture_model(), dir_ / "absent" / "x");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().kind, ModelWriteErrorKind::Io);
    EXPECT_EQ(written.error().io.kind, mirrel::IoErrorKind::NotFound);
}

TEST_F(ObjWriterTest, FixtureModelLoadsInAssimp) {
    ASSERT_TRUE(model_to_file(fixture_model(), dir_ / "soldier", ModelFileType::Obj).has_value());
    // The true argument requests the raw import that the next comment describes.
    const AssimpInfo summary = assimp_info(dir_ / "soldier.obj", true);
    // A raw import keeps every triangle corner as its own vertex: 2 triangles give 6, 1 gives 3.
    EXPECT_EQ(summary.meshes, (std::vector<std::string>{"Body 6 0 2", "Visor 3 0 1"})) << summary.output;
    EXPECT_NE(std::find(summary.materials.begin(), summary.materials.end(), "skin"), summary.materials.end())
        << summary.output;
    EXPECT_NE(std::find(summary.materials.begin(), summary.materials.end(), "glass"), summary.materials.end())
        << summary.output;
    EXPECT_NE(std::find(summary.textures.begin(), summary.textures.end(), "skin_d.png"), summary.textures.end())
        << summary.output;
    EXPECT_NE(std::find(summary.textures.begin(), summary.textures.end(), "glass_d.png"), summary.textures.end())
        << summary.output;
}

// Whatever extension the given path has (here ".lwo"), each type replaces it with its own; Obj and
// MayaAscii each write two files.
TEST(ModelToFileTest, EachTypeSetsItsExtensionsOnTheBaseName) {
    struct Case {
        ModelFileType type;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {ModelFileType::Obj, {"gun.mtl", "gun.obj"}},
        {ModelFileType::Smd, {"gun.smd"}},
        {ModelFileType::XnaLara, {"gun.mesh.ascii"}},
        {ModelFileType::XModel, {"gun.xmodel_export"}},
        {ModelFileType::Zent, {"gun.zent"}},
        {ModelFileType::MayaAscii, {"gun.ma", "gun_BIND.mel"}},
    };
    for (const Case& c : cases) {
        kestrune::fixture::TempDir dir;
        ASSERT_TRUE(model_to_file(fixture_model(), dir.path() / "gun.lwo", c.type).has_value());
        std::vector<std::string> files;
        // Directory order is unspecified, so the names are sorted before comparing.
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) files.push_back(entry.path().filename());
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, c.files);
    }
}

// A face index past the vertices would be read out of bounds; every text writer refuses the
// model before it creates a file.
TEST(ModelToFileTest, TextWritersRefuseAFacePastTheVertices) {
    Model model = fixture_model();
    // Mesh 1 of the fixture has 3 vertices; the appended face becomes its face 1 and uses vertex
    // 3, which is exactly what the detail text reports.
    model.meshes[1].faces.push_back({0, 3, 1});
    for (ModelFileType type : {ModelFileType::Obj, ModelFileType::Smd, ModelFileType::XnaLara, ModelFileType::XModel,
                               ModelFileType::MayaAscii}) {
        kestrune::fixture::TempDir dir;
        auto written = model_to_file(model, dir.path() / "m", type);
        ASSERT_FALSE(written.has_value());
        EXPECT_EQ(written.error().kind, ModelWriteErrorKind::IndexOutOfRange);
        EXPECT_EQ(written.error().detail, "mesh 1 face 1 uses vertex 3 of 3");
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

        // The same loop also checks that every text writer turns a missing folder into an Io
        // error.
        const auto missing = model_to_file(fixture_model(), dir.path() / "absent" / "m", type);
        ASSERT_FALSE(missing.has_value());
        EXPECT_EQ(missing.error().kind, ModelWriteErrorKind::Io);
    }
}

// A looped skeleton is written as a tree by every writer that names parents: the link that
// closes a loop becomes a root, every other parent (a later bone, one past the list) stays.
TEST(ModelToFileTest, WritersOfBoneParentsCutLoops) {
    Model model;
    // Trace: bones 0 and 1 point at each other, so bone 1 (the higher) becomes a root; bone 2 is
    // its own parent and becomes a root; bone 3 keeps its later parent 4; bone 4 is already -1;
    // bone 5 keeps 99, which is past the list. The result is tree.
    for (const std::int32_t parent : {1, 0, 2, 4, -1, 99}) {
        model.bones.push_back(Bone{});
        model.bones.back().parent = parent;
    }
    const std::vector<std::int64_t> tree{1, -1, -1, 4, -1, 99};
    // Bone i's parent is word `word` of line `first + i * step`.
    struct Case {
        ModelFileType type;
        const char* file;
        std::size_t first, step, word;
    };
    // For example, in SMD the node lines start after four header lines and read `i "name" parent`,
    // so the parent is word 2. In the XnaLara file each bone takes three lines, and the parent is
    // the first word of the second line.
    const Case cases[] = {
        {ModelFileType::Smd, "m.smd", 4, 1, 2},
        {ModelFileType::XModel, "m.xmodel_export", 5, 1, 2},
        {ModelFileType::XnaLara, "m.mesh.ascii", 2, 3, 0},
    };
    for (const Case& c : cases) {
        kestrune::fixture::TempDir dir;
        ASSERT_TRUE(model_to_file(model, dir.path() / "m", c.type).has_value());
        const std::vector<std::string> lines = lines_of(kestrune::fixture::read_file_text(dir.path() / c.file));
        std::vector<std::int64_t> parents;
        // The loop stops early if the file is short, so a missing bone line shows up as a shorter
        // parents vector rather than an out-of-range read.
        for (std::size_t i = 0; i < model.bones.size() && c.first + i * c.step < lines.size(); ++i) {
            std::istringstream words(lines[c.first + i * c.step]);
            std::string word;
            // Reads word+1 words and keeps the last one.
            for (std::size_t w = 0; w <= c.word; ++w) words >> word;
            parents.push_back(std::stoll(word));
        }
        EXPECT_EQ(parents, tree) << c.file;
    }

    kestrune::fixture::TempDir dir;
    ASSERT_TRUE(model_to_file(model, dir.path() / "m", ModelFileType::Zent).has_value());
    const zent_test::ReadResult read = zent_test::read_zent_file(dir.path() / "m.zent");
    ASSERT_TRUE(read.root) << read.error;
    // In Zent, bones are the children of modl/skel, and each one's parent is its single-value
    // property p.
    const zent_test::ReadNode* skeleton = read.root->child("modl") ? read.root->child("modl")->child("skel") : nullptr;
    ASSERT_NE(skeleton, nullptr);
    std::vector<std::int64_t> parents;
    for (const zent_test::ReadNode& bone : skeleton->children)
        if (const zent_test::ReadProperty* p = bone.property("p"); p && p->uints().size() == 1)
            parents.push_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(p->uints()[0])));
    EXPECT_EQ(parents, tree) << "m.zent";
}

// Both sanitizers trim ASCII and Unicode spaces at the ends. sanitize_identifier keeps only ASCII
// letters, digits, '_' and '-', replacing anything else (including a whole two-byte character)
// with a single '_'. sanitize_text_line keeps inner spaces and non-ASCII text, replacing only '#',
// newline and carriage return.
TEST(SanitizeTest, IdentifiersAndTextLines) {
    struct Case {
        const char* given;
        const char* identifier;
        const char* line;
    };
    const Case cases[] = {
        {" Body Mesh.01\t", "Body_Mesh_01", "Body Mesh.01"},
        {"a_b-c", "a_b-c", "a_b-c"},
        {"caf\xC3\xA9", "caf_", "caf\xC3\xA9"},
        {"\xE2\x80\x83wide\xE3\x80\x80", "wide", "wide"},  // Unicode spaces trimmed
        {"x#1\ny\rz", "x_1_y_z", "x_1_y_z"},
        {"  ", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sanitize_identifier(c.given), c.identifier) << c.given;
        EXPECT_EQ(sanitize_text_line(c.given), c.line) << c.given;
    }
}

// Spaces, colons and dots each become '_', so ": " yields two underscores. A leading digit and the
// words Default and WHILE get a '_' prefix, while "whiles" does not. Unlike identifiers, non-ASCII
// letters are kept.
TEST(SanitizeTest, NodeNames) {
    struct Case {
        const char* given;
        const char* node;
    };
    const Case cases[] = {
        {"  Left Arm: Upper ", "Left_Arm__Upper"},
        {"1st coat", "_1st_coat"},
        {"Default", "_Default"},
        {"WHILE", "_WHILE"},
        {"whiles", "whiles"},
        {"a\xE3\x80\x80" "b", "a_b"},  // a Unicode space inside
        {"..a.", "__a_"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {" \t ", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(sanitize_node_name(c.given), c.node) << c.given;
}

}  // namespace
}  // namespace model_test
