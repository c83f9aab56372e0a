/*
 * Tests the XNALara .mesh.ascii writer by parsing its output into lines and checking them at fixed
 * positions. The golden model must produce exactly one file; bone weights are reduced to the four
 * heaviest positive ones and renormalised; and each UV layer of a mesh names the material's colour
 * texture, with names sanitised and a default name used for materials that have no colour texture.
 */
#include "mirrel/model/model_writer.hpp"
#include "model_fixture.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace model_test {
namespace {

using XnaLaraWriterTest = TempFolderTest;

TEST_F(XnaLaraWriterTest, GoldenFile) {
    ASSERT_TRUE(model_to_file(golden_model(), dir_ / kGoldenStem, ModelFileType::XnaLara).has_value());
    EXPECT_TRUE(same_as_golden(read_text(dir_ / (std::string(kGoldenStem) + ".mesh.ascii")), "golden.mesh.ascii"));
    // A single folder entry shows that nothing is written beside the mesh file.
    EXPECT_EQ(folder_entries().size(), 1u);
}

TEST_F(XnaLaraWriterTest, KeepsTheFourHeaviestWeightsNormalised) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::vector<Influence> slots;
        const char* bones;
        const char* weights;
    };
    // Tracing the second case: 0.5 + 0.25 = 0.75, so 0.5 / 0.75 = 0.666667 and 0.25 / 0.75 =
    // 0.333333, and the two empty slots are filled with bone 0 and weight 0.
    const Case cases[] = {
        {{{3, 0.2f}, {7, 0.6f}, {2, 0.2f}}, "7 3 2 0", "0.600000 0.200000 0.200000 0.000000"},
        {{{4, 0.5f}, {9, 0.25f}}, "4 9 0 0", "0.666667 0.333333 0.000000 0.000000"},
        {{}, "0 0 0 0", "0.000000 0.000000 0.000000 0.000000"},
        // Five slots: the lightest goes, equal weights keep their slot order.
        {{{1, 0.1f}, {2, 0.3f}, {3, 0.05f}, {4, 0.3f}, {5, 0.2f}}, "2 4 5 1", "0.333333 0.333333 0.222222 0.111111"},
        // Weights of 0 or less and NaN never enter.
        {{{6, -0.5f}, {7, nan}, {8, 0.5f}, {9, 0.0f}}, "8 0 0 0", "1.000000 0.000000 0.000000 0.000000"},
        // A sum of about zero is left as it is.
        {{{2, 1e-8f}}, "2 0 0 0", "0.000000 0.000000 0.000000 0.000000"},
    };
    for (const Case& c : cases) {
        Model model;
        model.meshes = {weighted_triangle(c.slots)};
        ASSERT_TRUE(write_model_xnalara(model, dir_ / "w").has_value());
        const std::vector<std::string> lines = lines_of(read_text(dir_ / "w.mesh.ascii"));
        // bone count, mesh count, name, UV and texture counts, vertex count, then 5 lines a vertex.
        ASSERT_EQ(lines.size(), 6u + 3 * 5 + 2);
        // Each vertex block has five lines, and the checks read the third, fourth and fifth line
        // of each of the three blocks.
        for (std::size_t v = 0; v < 3; ++v) {
            // This line is the same in every case, so the weights do not change it.
            EXPECT_EQ(lines[6 + 5 * v + 2], "255 255 255 255");
            EXPECT_EQ(lines[6 + 5 * v + 3], c.bones);
            EXPECT_EQ(lines[6 + 5 * v + 4], c.weights);
        }
    }
}

// Mesh 0 has two UV layers and a diffuse texture whose name contains line breaks; mesh 1 has one
// layer and a material with only a specular texture.
TEST_F(XnaLaraWriterTest, EveryUvLayerNamesTheColourTexture) {
    Model model;
    model.meshes = {make_mesh({{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}}, {{2, 0, 1}}, 2, 0, 0),
                    make_mesh({{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}}, {{0, 1, 2}}, 1, 0, 0)};
    model.meshes[0].material = 0;
    // The name is expected back as "_ Visor", with the leading space and # replaced by one
    // underscore and the newline dropped.
    model.meshes[0].name = " # Visor\n";
    model.meshes[1].material = 1;
    model.materials = {{"m", {texture("n.png", MaterialTextureRefUsage::Normal),
                              texture("a\nb\rc.png", MaterialTextureRefUsage::Diffuse)}, {}},
                       {"plain", {texture("s.png", MaterialTextureRefUsage::Specular)}, {}}};
    ASSERT_TRUE(write_model_xnalara(model, dir_ / "t").has_value());
    const std::vector<std::string> lines = lines_of(read_text(dir_ / "t.mesh.ascii"));
    const std::vector<std::string> head(lines.begin(), lines.begin() + 9);
    // Bone count, mesh count, name, UV layer count and texture count, then one texture name and
    // layer index per UV layer, each holding the diffuse file with \n and \r changed to
    // underscores.
    EXPECT_EQ(head, (std::vector<std::string>{"0", "2", "_ Visor", "2", "2", "a_b_c.png", "0", "a_b_c.png", "1"}));
    // With two UV layers each vertex takes seven lines instead of five; the two lines after them
    // are the triangle count and the one triangle.
    const std::size_t second = 9 + 1 + 3 * 7 + 2;  // after the vertex count, 7 lines a vertex, triangles
    ASSERT_GT(lines.size(), second + 4);
    EXPECT_EQ(lines[second - 1], "2 0 1");  // triangles keep their stored winding
    // The unnamed second mesh is called MirrelMesh1, after its index, and its specular-only
    // material gives the texture name default_material on layer 0.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + second, lines.begin() + second + 5),
              (std::vector<std::string>{"MirrelMesh1", "1", "1", "default_material", "0"}));
}

}  // namespace
}  // namespace model_test
