/*
 * Tests the material reader at three levels: parse_material_text on raw text, read_material
 * against a TestInstall that writes images, materials and virtual textures to disk, and the
 * parallel loaders that turn MaterialTextureRef values back into images. The text tests fix which
 * lines name textures, how values are cleaned and how usevirtualmapping is decided. The read tests
 * check how references resolve to image assets, the four _vmtr layers added for virtually mapped
 * materials, and where export writes PNG files and when it fails. The loader test feeds one ref
 * per kind of mismatch and checks which ones give an image.
 */
#include "assets/material_asset.hpp"

#include "test_install.hpp"

#include "kestrune/fixture/external_program.hpp"
#include "kestrune/fixture/jpegxr_tiles.hpp"
#include "kestrune/fixture/material_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace doom {
namespace {

using kestrune::fixture::MaterialText;
using mirrel::model::MaterialTextureRef;
using Usage = mirrel::model::MaterialTextureRefUsage;
using test::files_below;
using test::TestInstall;

// Turns the text into bytes so the parser sees what a file would hold.
mirrel::Result<doom::MaterialText, mirrel::IoError> parse_material(std::string_view text) {
    return parse_material_text(test::text_bytes(text));
}

TEST(MaterialText, KeysAtTheStartOfALineNameTexturesInFileOrder) {
    // Only lines that start with a known key in exact case, followed by white space, give a
    // texture. The value is trimmed and every double quote removed; lines with unknown keys or no
    // white space give nothing.
    const auto parsed = parse_material(
        "diffusemap \"art/a\"\n"
        "\tdiffusemap art/ignored\n"           // starts with white space
        "bumpmap\tart/b  \r\n"                  // value trimmed, CR included
        "DiffuseMap art/wrong_case\n"
        "unknownmap art/unknown\n"
        "diffusemap\n"                          // the line feed is the white space: empty value
        "specularmap \"art/\"quoted\"\"\n"       // every quote removed
        "powermap   art/g\n"
        "colormaskmap art/m\n"
        "texturemap art/a2\n"
        "nospacehere\n"
        "transmap3 art/t");                      // last line without a line feed
    ASSERT_TRUE(parsed);
    EXPECT_FALSE(parsed->virtual_mapping);
    // Key to usage as the results show: diffusemap and texturemap give Albedo, bumpmap Normal,
    // specularmap Specular, powermap Gloss, and colormaskmap and transmap3 Unknown.
    const std::vector<MaterialTextureLine> want = {
        {"art/a", Usage::Albedo},     {"art/b", Usage::Normal},   {"", Usage::Albedo},
        {"art/quoted", Usage::Specular}, {"art/g", Usage::Gloss}, {"art/m", Usage::Unknown},
        {"art/a2", Usage::Albedo},    {"art/t", Usage::Unknown},
    };
    EXPECT_EQ(parsed->textures, want);
}

TEST(MaterialText, VirtualMappingIsSetByTheLastValueThatParses) {
    struct Case {
        const char* text;
        bool on;
    };
    // Here 1, 1.0e0 and +2 turn mapping on, while 0.5 and nan leave it off. A value that does not
    // parse, such as yes or 1x, keeps the earlier setting, which is off before any line sets it.
    const Case cases[] = {
        {"usevirtualmapping 1\n", true},
        {"usevirtualmapping 0.5\n", false},
        {"usevirtualmapping 1\nusevirtualmapping 0.5\n", false},
        {"usevirtualmapping 1\nusevirtualmapping yes\n", true},
        {"usevirtualmapping 1.0e0\n", true},
        {"usevirtualmapping +2\n", true},
        {"usevirtualmapping 1x\n", false},
        {"usevirtualmapping nan\n", false},
    };
    for (const Case& c : cases) {
        const auto parsed = parse_material(c.text);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->virtual_mapping, c.on) << c.text;
    }
}

TEST(MaterialText, ALineThatIsNotUtf8Fails) {
    // The second line's value is not valid UTF-8, and the whole parse fails rather than skipping
    // that line.
    const auto parsed = parse_material("diffusemap art/a\nbumpmap \xC3\x28\n");
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), (mirrel::IoError{mirrel::IoErrorKind::InvalidData, std::string(mirrel::kInvalidUtf8), 0}));
}

class ReadMaterialTest : public ::testing::Test {
protected:
    // folder, when given, is where exported images go directly; without it they go under
    // materials/ and the material's name.
    mirrel::Result<mirrel::model::Material, AssetError> read(std::string_view name, bool export_images,
                                                              std::optional<std::filesystem::path> folder = {}) {
        return read_material(install.entry(name), install.context, install.assets, std::move(folder),
                             export_images);
    }

    // gtest builds a fresh fixture per test, so each test starts with an empty install.
    TestInstall install;
};

TEST_F(ReadMaterialTest, ReferencesResolveToImageAssetsOrderedByUsage) {
    install.add_image("art/a.tga");
    install.add_image("art/b.tga");
    install.add_material("art/not_an_image.mtr", "");
    install.add_material("models/m/stone",
                         MaterialText()
                             .texture("bumpmap", "art/b.tga")
                             .texture("diffusemap", "art/a.tga")
                             .texture("specularmap", "art/missing.tga")
                             .texture("powermap", "art/not_an_image.mtr")
                             .texture("sparediffusemap", "art/b.tga")
                             .text());
    install.write();

    const auto material = read("models/m/stone", false);
    ASSERT_TRUE(material) << describe(material.error());
    EXPECT_EQ(material->name, "models/m/stone");
    EXPECT_TRUE(material->parameters.empty());
    // Each reference is named by its file stem. They are sorted by usage with Albedo ahead of
    // Normal, and file order is kept within a usage, so the spare diffuse b follows a. The missing
    // image and the .mtr reference are dropped.
    const std::vector<MaterialTextureRef> want = {
        {"a", "", asset_id_of_key("art/a.tga"), Usage::Albedo},
        {"b", "", asset_id_of_key("art/b.tga"), Usage::Albedo},
        {"b", "", asset_id_of_key("art/b.tga"), Usage::Normal},
    };
    EXPECT_EQ(material->textures, want);
    // Without the image-export flag nothing is written and no folder made.
    EXPECT_FALSE(std::filesystem::exists(install.e()));
}

TEST_F(ReadMaterialTest, VirtualMappingAddsTheFourLayersAndDropsNamesThatAreNotAssets) {
    install.add_image("art/a.tga");
    install.add_material("models/a/b", MaterialText()
                                           .virtual_mapping("1")
                                           .texture("diffusemap", "art/not_there")
                                           .texture("diffusemap", "art/a.tga")
                                           .text());
    install.write();

    const auto material = read("models/a/b", false);
    ASSERT_TRUE(material) << describe(material.error());
    const AssetId self = asset_id_of_key("models/a/b");
    // Layer names come from the material's last path part (b) plus _vmtr_c, _s, _g and _m. They
    // point at the material's own id and follow the image references.
    const std::vector<MaterialTextureRef> want = {
        {"a", "", asset_id_of_key("art/a.tga"), Usage::Albedo},
        {"b_vmtr_c", "", self, Usage::Albedo},
        {"b_vmtr_s", "", self, Usage::Specular},
        {"b_vmtr_g", "", self, Usage::Gloss},
        {"b_vmtr_m", "", self, Usage::Unknown},
    };
    EXPECT_EQ(material->textures, want);
}

TEST_F(ReadMaterialTest, ExportWritesTheImagesAndLayersIntoTheMaterialFolder) {
    install.add_image("art/a.tga");
    install.add_material("models/a/b",
                         MaterialText().virtual_mapping("1").texture("diffusemap", "art/a.tga").text());
    install.add_material("models/plain", MaterialText().texture("diffusemap", "art/a.tga").text());
    install.add_material("models/unmounted",
                         MaterialText().virtual_mapping("1").texture("diffusemap", "art/a.tga").text());
    // Only models/a/b gets a virtual texture; models/unmounted turns mapping on but has none.
    install.add_virtual_texture("models/a/b");
    install.write();

    ASSERT_TRUE(read("models/a/b", true));
    // A given folder takes the image straight inside it, with no materials/ path below it.
    ASSERT_TRUE(read("models/plain", true, install.out.path() / "export/given"));
    // A virtual texture that cannot be read writes no layers; the material still reads.
    ASSERT_TRUE(read("models/unmounted", true));
    EXPECT_EQ(files_below(install.e()), (std::vector<std::string>{
                                             "given/a.png",
                                             "materials/models/a/b/a.png",
                                             "materials/models/a/b/b_vmtr_c.png",
                                             "materials/models/a/b/b_vmtr_g.png",
                                             "materials/models/a/b/b_vmtr_m.png",
                                             "materials/models/a/b/b_vmtr_s.png",
                                             "materials/models/unmounted/a.png",
                                         }));
    // Pillow reopens two of the written files and prints each size and the RGBA value at pixel (1,
    // 1).
    const auto read_back = kestrune::fixture::run_python(
        "import sys\nfrom PIL import Image\n"
        "for p in sys.argv[1:]:\n    im = Image.open(p)\n    print(im.size, im.convert('RGBA').getpixel((1, 1)))\n",
        {(install.e() / "materials/models/a/b/a.png").string(),
         (install.e() / "materials/models/a/b/b_vmtr_s.png").string()});
    ASSERT_EQ(read_back.exit_code, 0) << read_back.text;
    // The image comes back 4 by 2 and the specular layer 120 by 120.
    EXPECT_EQ(read_back.text, "(4, 2) (5, 10, 25, 255)\n(120, 120) (0, 0, 0, 0)\n");
}

TEST_F(ReadMaterialTest, OnlyALayerThatCannotBeWrittenFailsTheRead) {
    install.add_image("art/a.tga");
    install.add_material("models/plain", MaterialText().texture("diffusemap", "art/a.tga").text());
    install.add_material("models/virtual", MaterialText().virtual_mapping("1").text());
    install.add_virtual_texture("models/virtual");
    install.write();
    // The image writer refuses this file type.
    install.context.settings.image_file_type = mirrel::texture::ImageFileType::Pvr;

    // A refused image write does not fail the read, and the reference is kept.
    const auto plain = read("models/plain", true);
    ASSERT_TRUE(plain) << describe(plain.error());
    EXPECT_EQ(plain->textures.size(), 1u);
    const auto virtual_material = read("models/virtual", true);
    // The layer that cannot be written fails the read with asset_error::Export.
    ASSERT_FALSE(virtual_material);
    EXPECT_TRUE(std::holds_alternative<asset_error::Export>(virtual_material.error()));
}

TEST_F(ReadMaterialTest, MaterialFoldersStayInsideTheExportFolder) {
    install.add_image("art/a.tga");
    // Parent steps, an absolute path, steps that climb above the root and backslash steps.
    const std::string names[] = {"../../escape", "/abs/mat", "a/../../../up", "..\\..\\win"};
    for (const auto& name : names) install.add_material(name, MaterialText().texture("diffusemap", "art/a.tga").text());
    install.write();
    for (const auto& name : names) EXPECT_TRUE(read(name, true)) << name;
    const auto written = files_below(install.out.path());
    // One file per material, every one under export/materials/.
    EXPECT_EQ(written.size(), std::size(names));
    for (const auto& file : written) EXPECT_EQ(file.rfind("export/materials/", 0), 0u) << file;
}

TEST_F(ReadMaterialTest, LoadersTurnReferencesBackIntoImages) {
    // Layers 0 to 3 hold four different pictures; only the wanted one is decoded.
    std::array<kestrune::fixture::Mega2Layer, 4> layers;
    // Layer k holds pattern k+1, so a decoded pixel tells which layer was read.
    for (std::uint8_t k = 0; k < 4; ++k)
        layers[k] = {kestrune::fixture::kCodecJpegXr,
                     kestrune::fixture::jpegxr_layer(kestrune::fixture::encode_jpegxr(
                         kestrune::fixture::bgra_pattern(128, 128, static_cast<std::uint8_t>(k + 1))))};
    kestrune::fixture::Mega2File file(4, 4);
    file.set_page(0, 0, layers);
    // The extra argument 77 appears again at byte 1 of the loaded frame, checked below.
    install.add_image("art/a.tga", 77);
    install.add_material("models/a/b", MaterialText().virtual_mapping("1").text());
    install.add_virtual_texture("models/a/b", file);
    install.write();

    const AssetId material = asset_id_of_key("models/a/b");
    const AssetId image = asset_id_of_key("art/a.tga");
    const MaterialTextureRef refs[] = {
        {"a", "", image, Usage::Albedo},
        {"b_vmtr_s", "", material, Usage::Specular},
        {"a", "", 12345, Usage::Albedo},            // no such asset
        {"b_vmtr_c", "", image, Usage::Albedo},     // a layer name must come from a material
        {"a", "", material, Usage::Albedo},         // an image must come from an image asset
    };
    // Result i answers items[i], so the null pointer gives an empty result at index 1.
    const MaterialTextureRef* items[] = {&refs[0], nullptr, &refs[1], &refs[2], &refs[3], &refs[4]};
    const auto images = load_material_images_par(items, install.assets, *install.context.parts.extra.vmtr_cache);
    ASSERT_EQ(images.size(), 6u);
    ASSERT_TRUE(images[0]);
    EXPECT_EQ(images[0]->width, 4u);
    EXPECT_EQ(images[0]->frames.at(0).data.at(1), 77);
    EXPECT_FALSE(images[1]);
    ASSERT_TRUE(images[2]);
    // The specular layer is 120 wide, like the layer files in the export test.
    EXPECT_EQ(images[2]->width, 120u);
    // Pixel (0, 0) of the layer is pixel (4, 4) of picture 2, from B, G, R, A to R, G, B, A.
    const auto& picture = kestrune::fixture::bgra_pattern(128, 128, 2).pixels;
    const auto* want = &picture[(4 * 128 + 4) * 4];
    const auto& got = images[2]->frames.at(0).data;
    EXPECT_EQ((std::array<std::uint8_t, 4>{got[0], got[1], got[2], got[3]}),
              (std::array<std::uint8_t, 4>{want[2], want[1], want[0], want[3]}));
    EXPECT_FALSE(images[3]);
    EXPECT_FALSE(images[4]);
    EXPECT_FALSE(images[5]);

    // The same lookups through owned optionals: the specular layer, nothing, then the image. The
    // layer's bytes must match the first loader's.
    std::vector<std::optional<MaterialTextureRef>> owned = {refs[1], std::nullopt, refs[0]};
    const auto model_images = load_model_images_par(std::move(owned), install.assets,
                                                    *install.context.parts.extra.vmtr_cache);
    ASSERT_EQ(model_images.size(), 3u);
    EXPECT_TRUE(model_images[0] && model_images[0]->frames.at(0).data == got);
    EXPECT_FALSE(model_images[1]);
    EXPECT_TRUE(model_images[2]);
}

}  // namespace
}  // namespace doom
