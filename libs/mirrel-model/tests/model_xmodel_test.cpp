/*
 * Exercises the XModel export writer by writing small models into the test's temporary folder and
 * searching the produced .xmodel_export text for exact line fragments. The cases cover the golden
 * file, the switch to 32-bit vertex records once the vertices of all meshes together reach 65536,
 * how TRI lines number objects, materials and corners, the length limit and character escaping of
 * a material's image field, and corner records that list every UV layer. The two helpers count
 * text fragments and build throwaway meshes.
 */
#include "mirrel/model/model_writer.hpp"
#include "model_fixture.hpp"

#include <gtest/gtest.h>

namespace model_test {
namespace {

using XModelWriterTest = TempFolderTest;

// Counts occurrences of needle in text; restarting the search at at + 1 lets overlapping matches
// count, so "aa" is found twice in "aaa". Text without the needle gives 0.
std::size_t count_of(const std::string& text, const std::string& needle) {
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
    return count;
}

// A mesh of default-valued vertices with a single triangle over vertices 0, 1 and 2.
Mesh mesh_of(std::size_t vertices) {
    std::vector<VertexFields> fields(vertices);
    return make_mesh(fields, {{0, 1, 2}}, 0, 0, 0);
}

TEST_F(XModelWriterTest, GoldenFile) {
    ASSERT_TRUE(model_to_file(golden_model(), dir_ / kGoldenStem, ModelFileType::XModel).has_value());
    EXPECT_TRUE(same_as_golden(read_text(dir_ / (std::string(kGoldenStem) + ".xmodel_export")), "golden.xmodel_export"));
}

// The limit is on the sum over meshes: 65000 + 535 = 65535 stays narrow, and 65000 + 536 = 65536
// switches every record to the 32-bit spelling.
TEST_F(XModelWriterTest, VertexNumbersWidenFrom65536Vertices) {
    struct Case {
        std::size_t first, second;  // vertices of two meshes
        bool wide;
    };
    for (const Case c : {Case{65000, 535, false}, Case{65000, 536, true}}) {
        Model model;
        model.meshes = {mesh_of(c.first), mesh_of(c.second)};
        ASSERT_TRUE(write_model_xmodel(model, dir_ / "big").has_value());
        const std::string text = read_text(dir_ / "big.xmodel_export");
        const std::size_t total = c.first + c.second;
        EXPECT_TRUE(contains(text, (c.wide ? "\nNUMVERTS32 " : "\nNUMVERTS ") + std::to_string(total) + "\n")) << total;
        // The last vertex is numbered total - 1, so numbering runs on across meshes instead of
        // restarting at 0 for each one.
        EXPECT_TRUE(contains(text, (c.wide ? "\nVERT32 " : "\nVERT ") + std::to_string(total - 1) + "\nOFFSET"));
        // 3 corners of each of the 2 triangles, plus one line per vertex.
        EXPECT_EQ(count_of(text, "\nVERT32 "), c.wide ? total + 6 : 0u) << total;
        // The trailing space keeps "\nVERT " from matching "\nVERT32 ", so each width is counted
        // separately and a file mixing the two widths fails one of the checks.
        EXPECT_EQ(count_of(text, "\nVERT "), c.wide ? 0u : total + 6) << total;
    }
}

// Mesh 0 has 10 vertices and the other 256 have 3 each, so object 256 is the one object past 255.
TEST_F(XModelWriterTest, TriangleLinesNumberObjectsMaterialsAndCorners) {
    Model model;
    for (std::size_t i = 0; i < 257; ++i) model.meshes.push_back(mesh_of(i == 0 ? 10 : 3));
    model.meshes[1].material = 1;
    model.meshes[2].material = 7;  // past the materials: printed as it is
    model.materials = {{"a", {}, {}}, {"b", {}, {}}};
    ASSERT_TRUE(write_model_xmodel(model, dir_ / "tri").has_value());
    const std::string text = read_text(dir_ / "tri.xmodel_export");
    const char* expected[] = {
        "TRI 0 2 0 0\nVERT 2\n",       // no material: the default one, numbered after the others
        "TRI 1 1 0 0\nVERT 12\n",      // corners c, a, b after the first mesh's 10 vertices
        "VERT 10\nNORMAL", "VERT 11\nNORMAL",
        "TRI 2 7 0 0\n",
        "TRI 255 2 0 0\n",
        "TRI16 256 2 0 0\n",
        "\nNUMOBJECTS 257\nOBJECT 0 \"MirrelMesh0\"\n",
        "\nNUMMATERIALS 3\nMATERIAL 0 \"a\" \"Phong\" \"\"\nCOLOR ",
        "\nMATERIAL 2 \"default_material\" \"Phong\" \"\"\nCOLOR 0.000000 0.000000 0.000000 1.000000\n",
    };
    // Each fragment is printed on failure so the missing one can be identified.
    for (const char* line : expected) EXPECT_TRUE(contains(text, line)) << line;
    EXPECT_EQ(count_of(text, "TRI16 "), 1u);
    // The file ends with the shading lines of the last material, here the default one.
    EXPECT_TRUE(text.ends_with("BLINN -1.000000 -1.000000\nPHONG 20.000000\n"));

    // With every mesh given a material there is no default one.
    for (Mesh& mesh : model.meshes) mesh.material = 0;
    // Writing the same stem again replaces the first file's text.
    ASSERT_TRUE(write_model_xmodel(model, dir_ / "tri").has_value());
    const std::string all = read_text(dir_ / "tri.xmodel_export");
    EXPECT_TRUE(contains(all, "\nNUMMATERIALS 2\n"));
    EXPECT_FALSE(contains(all, "default_material"));
}

TEST_F(XModelWriterTest, ImageFieldHoldsNamesUpTo121Bytes) {
    struct Case {
        std::string file_name;
        std::string field;
    };
    // 117 + 4 = 121 bytes, the longest name that is kept; the second case adds one byte and gets
    // an empty field.
    const std::string name121 = std::string(117, 'a') + ".png";
    const Case cases[] = {
        {name121, "color:" + name121},
        {"b" + name121, ""},
        {"a\"b\nc\r.png", "color:a_b_c_.png"},
    };
    for (const Case& c : cases) {
        Model model;
        // The normal texture comes first, yet the field takes the albedo file name.
        model.materials = {{"m", {texture("n.png", MaterialTextureRefUsage::Normal),
                                  texture(c.file_name, MaterialTextureRefUsage::Albedo)}, {}}};
        ASSERT_TRUE(write_model_xmodel(model, dir_ / "img").has_value());
        EXPECT_TRUE(contains(read_text(dir_ / "img.xmodel_export"),
                             "\nMATERIAL 0 \"m\" \"Phong\" \"" + c.field + "\"\nCOLOR "))
            << c.file_name.size();
    }
}

// Face {1, 2, 0} is written starting from its third index, so vertex 0 is the first corner and
// vertex 1 the next. The colour bytes are divided by 255: 128 gives 0.501961 and 64 gives
// 0.250980.
TEST_F(XModelWriterTest, CornersCarryEveryUvLayer) {
    Model model;
    model.meshes = {make_mesh({{{0, 0, 0}, {0, 0, 1}, {0.5f, 0.25f}, {0.125f, 1}, {}, {128, 0, 255, 64}},
                               {{1, 0, 0}}, {{0, 1, 0}}},
                              {{1, 2, 0}}, 2, 0, 1)};
    ASSERT_TRUE(write_model_xmodel(model, dir_ / "uv").has_value());
    EXPECT_TRUE(contains(read_text(dir_ / "uv.xmodel_export"),
                         "TRI 0 0 0 0\nVERT 0\nNORMAL 0.000000 0.000000 1.000000\n"
                         "COLOR 0.501961 0.000000 1.000000 0.250980\nUV 2 0.500000 0.250000 0.125000 1.000000\n"
                         "VERT 1\n"));
}

}  // namespace
}  // namespace model_test
