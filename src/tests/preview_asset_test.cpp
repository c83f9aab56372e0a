// What a preview job posts for each kind of asset, on the synthetic install with a few more
// entries beside it: placeholders, worlds, models of 50 and 51 materials, a material naming one
// image twice, and the names the panel shows.

#include "doom.hpp"
#include "preview_asset.hpp"

#include "kestrune/fixture/game_folder.hpp"
#include "kestrune/fixture/list_heads.hpp"
#include "kestrune/fixture/material_text.hpp"
#include "kestrune/fixture/model_entry.hpp"
#include "kestrune/fixture/resource_files.hpp"
#include "kestrune/fixture/sample_install.hpp"

#include "mirrel/app/message.hpp"
#include "mirrel/app/search.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace doom {
namespace {

namespace fixture = kestrune::fixture;
using mirrel::app::Message;
using mirrel::app::PreviewData;
using mirrel::model::MaterialTextureRefUsage;

// The material with a repeated texture names kCrateDiffuse twice and kCrateSpecular once, so two
// distinct images come from three lines.
constexpr std::string_view kCrateDiffuse = "models/mapobjects/crates/crate_small_d.tga";
constexpr std::string_view kCrateSpecular = "models/mapobjects/crates/crate_small_s.tga";

// A model of `count` meshes, one triangle each, every mesh with a material of its own.
std::vector<std::uint8_t> model_of_materials(int count) {
    // Vertex positions are (v, i, 0), so each mesh's triangle sits at its own height, and material
    // names run from material_0 to material_{count-1}, giving count distinct materials.
    std::vector<fixture::StaticModelMesh> meshes;
    for (int i = 0; i < count; ++i) {
        fixture::StaticModelMesh mesh;
        mesh.material = "models/many/material_" + std::to_string(i);
        for (int v = 0; v < 3; ++v) {
            fixture::StaticModelVertex vertex;
            vertex.position = {static_cast<float>(v), static_cast<float>(i), 0.0f};
            mesh.vertices.push_back(vertex);
        }
        mesh.indices = {0, 1, 2};
        meshes.push_back(std::move(mesh));
    }
    return fixture::static_model_entry(meshes);
}

// Each test gets a fresh game folder holding the sample install plus a second index of extra
// entries, both loaded into one manager with raw files turned on.
class PreviewAssetTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto index = fixture::write_install(game.root());
        fixture::ResourcePair extra;
        // A head made by image_head(0, 0) gives the entry that PlaceholdersAndWorldsAndRawRequests
        // expects to be NotPreviewable in both raw modes.
        extra.add("image", "textures/placeholder.tga", fixture::image_head(0, 0));
        // A one-material model at models/monsters/imp.lwo sits beside the sample install's
        // imp/imp, so the name test can show that both display names end in imp.
        extra.add("model", "models/monsters/imp.lwo", model_of_materials(1));
        // Fifty and fifty-one materials sit on either side of the limit checked in
        // ModelsOfMoreThanFiftyMaterialsComeWithoutImages.
        extra.add("model", "models/many/fifty.lwo", model_of_materials(50));
        extra.add("model", "models/many/fifty_one.lwo", model_of_materials(51));
        extra.add("material", "textures/twice",
                  fixture::text_bytes(fixture::MaterialText()
                                          .texture("diffusemap", kCrateDiffuse)
                                          .texture("specularmap", kCrateSpecular)
                                          .texture("diffusemap", kCrateDiffuse)
                                          .text()));
        // A raw file three components deep, so its panel name is c.txt.
        extra.add("file", "a/b/c.txt", fixture::text_bytes("see\n"));
        const auto extra_index = game.write_resources("base/extra.index", extra);

        // Raw files are turned on before loading because several tests look up Raw File rows.
        settings.load_settings |= mirrel::app::LoadSettings::LoadRawFiles;
        // Both indexes are loaded in one call; nullopt means the load reported no error.
        ASSERT_EQ(manager.load_files(settings, {index, extra_index}), std::nullopt);
    }

    // Linear scan over the manager's current rows, matching the first cell against the name and
    // the second against the type; gives the first matching row, or nullopt when none matches.
    std::optional<std::uint64_t> row_of(std::string_view name, std::string_view type) const {
        for (std::uint64_t row = 0; row < manager.len(); ++row) {
            const auto cells = manager.asset_info(row);
            if (cells[0].text == name && cells[1].text == type) return row;
        }
        return std::nullopt;
    }

    // The one result the job posts for this key.
    PreviewData preview_key(std::optional<AssetId> key, bool raw = false) {
        // A fresh channel per call, so only this job's messages can be on it.
        auto [sender, receiver] = mirrel::app::make_channel<Message>();
        // The request id 7 is checked below to come back unchanged in the posted result.
        manager.preview_asset(settings, sender, key, raw, 7);
        // Both receives are tried right after preview_asset returns, so the job must already have
        // posted its one result by then, and nothing after it.
        auto posted = receiver.try_receive();
        EXPECT_TRUE(posted);
        EXPECT_FALSE(receiver.try_receive()) << "exactly one result";
        // With nothing posted, LoadFailed is returned so that the caller's as<> check also fails
        // instead of reading an empty optional.
        if (!posted) return {PreviewData::LoadFailed{}};
        // std::get throws if the message is some other kind, which fails the test.
        auto& result = std::get<Message::PreviewResult>(posted->value);
        EXPECT_EQ(result.request_id, 7u);
        return std::move(result.data.data);
    }

    // Finds the row by name and type, turns it into a key with prepare_preview, then runs the job
    // on that key.
    PreviewData preview(std::string_view name, std::string_view type, bool raw = false) {
        const auto row = row_of(name, type);
        EXPECT_TRUE(row) << name;
        if (!row) return {PreviewData::LoadFailed{}};
        return preview_key(manager.prepare_preview(*row), raw);
    }

    fixture::GameFolder game;
    mirrel::app::Settings settings = mirrel::app::default_settings();
    DoomAssetManager manager;
};

// The data's case T, taken out of it; an empty T (and a failure) when it holds another case.
template <typename T>
T as(PreviewData data) {
    // On a mismatch, the index of the case actually held is printed.
    EXPECT_TRUE(std::holds_alternative<T>(data.value)) << data.value.index();
    T* value = std::get_if<T>(&data.value);
    return value ? std::move(*value) : T{};
}

TEST_F(PreviewAssetTest, EachKindPreviewsAsItsViewerShowsIt) {
    const auto image = as<PreviewData::ImagePreview>(preview("textures/guis/title/title_logo", "Image"));
    EXPECT_EQ(image.name, "title_logo");
    EXPECT_EQ(image.image.width, 64u) << "the patch's image";

    // The sample model's name, cut at its first dot.
    const auto model =
        as<PreviewData::ModelPreview>(preview(fixture::kSampleModel.substr(0, fixture::kSampleModel.find('.')), "Model"));
    EXPECT_EQ(model.name, "crate_small");
    ASSERT_EQ(model.model.materials.size(), 2u);
    // One optional image per material; both are expected to be present.
    ASSERT_EQ(model.images.size(), 2u);
    // The crate's albedo and the screen's virtual texture, one per material.
    EXPECT_TRUE(model.images[0] && model.images[1]);

    const auto crate = as<PreviewData::MaterialPreview>(preview(fixture::kSampleImageMaterial, "Material"));
    EXPECT_EQ(crate.name, "crate_small");
    std::vector<MaterialTextureRefUsage> usages;
    for (const auto& entry : crate.images) usages.push_back(entry.usage);
    // Usages are sorted before comparing, so the order the material lists its images in does not
    // matter; the expected list must therefore be written in the enum's order.
    std::sort(usages.begin(), usages.end());
    EXPECT_EQ(usages, (std::vector{MaterialTextureRefUsage::Albedo, MaterialTextureRefUsage::Specular,
                                   MaterialTextureRefUsage::Normal}));
    // A virtually mapped material shows its texture's four layers.
    EXPECT_EQ(as<PreviewData::MaterialPreview>(preview(fixture::kSampleVirtualMaterial, "Material")).images.size(), 4u);

    const auto lang = as<PreviewData::RawBytes>(preview("strings/english.lang", "Raw File"));
    EXPECT_EQ(lang.name, "english.lang");
    // Only the first 14 bytes are compared, which requires the entry to hold at least that many
    // after inflating.
    EXPECT_EQ(std::string(lang.bytes.begin(), lang.bytes.begin() + 14), "#str_menu_item") << "inflated";

    // A skinned model comes with its skeleton.
    const auto imp = as<PreviewData::ModelPreview>(preview("models/monsters/imp/imp", "Model"));
    EXPECT_EQ(imp.name, "imp");
    // Sixteen bones come with the skinned model.
    EXPECT_EQ(imp.model.bones.size(), 16u);
    EXPECT_EQ(imp.model.meshes.size(), 1u);  // both meshes use one material
}

TEST_F(PreviewAssetTest, PlaceholdersAndWorldsAndRawRequests) {
    // The status is tested before the raw flag.
    for (const bool raw : {false, true}) {
        EXPECT_TRUE(std::holds_alternative<PreviewData::NotPreviewable>(
            preview("textures/placeholder", "Image", raw).value))
            << raw;
    }
    // The world row is looked up by the entities file name cut at its first dot: without raw it is
    // NotPreviewable, with raw it gives the entities text.
    const std::string world = std::string(fixture::kSampleEntities);
    EXPECT_TRUE(std::holds_alternative<PreviewData::NotPreviewable>(preview(world.substr(0, world.find('.')), "World").value));
    const auto entities = as<PreviewData::RawBytes>(preview(world.substr(0, world.find('.')), "World", true));
    EXPECT_EQ(entities.name, "e1m1_intro");
    EXPECT_EQ(std::string(entities.bytes.begin(), entities.bytes.begin() + 10), "Version 7\n");

    // Raw bytes of an image are its whole entry.
    const auto logo = as<PreviewData::RawBytes>(preview("textures/guis/title/title_logo", "Image", true));
    // 62 + 64 × 32 × 4 = 62 + 8192 = 8254 bytes, the whole stored entry.
    EXPECT_EQ(logo.bytes.size(), 62u + 64u * 32u * 4u);
}

// Fifty materials still get one image slot each; at fifty-one the images list is empty while all
// 51 materials remain.
TEST_F(PreviewAssetTest, ModelsOfMoreThanFiftyMaterialsComeWithoutImages) {
    const auto fifty = as<PreviewData::ModelPreview>(preview("models/many/fifty", "Model"));
    EXPECT_EQ(fifty.model.materials.size(), 50u);
    EXPECT_EQ(fifty.images.size(), 50u);
    const auto fifty_one = as<PreviewData::ModelPreview>(preview("models/many/fifty_one", "Model"));
    EXPECT_EQ(fifty_one.model.materials.size(), 51u);
    EXPECT_TRUE(fifty_one.images.empty());
}

TEST_F(PreviewAssetTest, ATextureNamedTwiceLoadsOnce) {
    // Three texture lines give two images with different usages, so the repeated diffusemap is not
    // loaded a second time.
    const auto twice = as<PreviewData::MaterialPreview>(preview("textures/twice", "Material"));
    ASSERT_EQ(twice.images.size(), 2u);
    EXPECT_NE(twice.images[0].usage, twice.images[1].usage);
}

// The name is what follows the last slash of the display name: models/monsters/imp gives imp and
// a/b/c.txt gives c.txt.
TEST_F(PreviewAssetTest, NamesAreTheLastComponentOfTheDisplayName) {
    EXPECT_EQ(as<PreviewData::ModelPreview>(preview("models/monsters/imp", "Model")).name, "imp");
    EXPECT_EQ(as<PreviewData::RawBytes>(preview("a/b/c.txt", "Raw File")).name, "c.txt");
}

TEST_F(PreviewAssetTest, RowsAndKeysThatAreGoneAreNotPreviewable) {
    // len() is one past the last row, so prepare_preview gives nullopt; a null key and a key for a
    // name never loaded both give NotPreviewable.
    EXPECT_EQ(manager.prepare_preview(manager.len()), std::nullopt);
    EXPECT_TRUE(std::holds_alternative<PreviewData::NotPreviewable>(preview_key(std::nullopt).value));
    EXPECT_TRUE(std::holds_alternative<PreviewData::NotPreviewable>(preview_key(asset_id_of_key("gone")).value));

    // A key taken before the search still previews its asset after it.
    const auto key = manager.prepare_preview(*row_of("a/b/c.txt", "Raw File"));
    manager.search_assets(mirrel::app::parse_search_term("title_logo"));
    EXPECT_EQ(as<PreviewData::RawBytes>(preview_key(key)).name, "c.txt");
}

TEST_F(PreviewAssetTest, TheJobNeedsNeitherTheListNorTheSearchFilter) {
    const auto key = manager.prepare_preview(*row_of("a/b/c.txt", "Raw File"));
    // A search storing its result holds the filter; a load holds the list. The job reads past both.
    auto filter = manager.parts().search_filter->write();
    auto ids = manager.parts().asset_ids->write();
    PreviewData data{PreviewData::LoadFailed{}};
    std::thread job([&] { data = preview_key(key); });
    job.join();
    EXPECT_TRUE(std::holds_alternative<PreviewData::RawBytes>(data.value));
}

// build_name_lookup keeps pointers into the input, in input order: index 2 equals index 0 in every
// field, index 3 differs only in usage and stays, index 4 has 0 in its third field and an empty
// second field so it names no image, and index 5 has the same 0 but a non-empty second field and
// stays.
TEST(NameLookup, DistinctReferencesOnceAndThoseNamingNoImageNotAtAll) {
    using mirrel::model::MaterialTextureRef;
    const std::vector<MaterialTextureRef> references{
        {"crate_d", "", 11, MaterialTextureRefUsage::Albedo},
        {"crate_n", "", 12, MaterialTextureRefUsage::Normal},
        {"crate_d", "", 11, MaterialTextureRefUsage::Albedo},    // the same again
        {"crate_d", "", 11, MaterialTextureRefUsage::Specular},  // another usage
        {"crate_d", "", 0, MaterialTextureRefUsage::Albedo},     // no source: no image
        {"crate_d", "source", 0, MaterialTextureRefUsage::Albedo},
    };
    const auto distinct = build_name_lookup(references);
    ASSERT_EQ(distinct.size(), 4u);
    EXPECT_EQ(distinct[0], &references[0]);
    EXPECT_EQ(distinct[1], &references[1]);
    EXPECT_EQ(distinct[2], &references[3]);
    EXPECT_EQ(distinct[3], &references[5]);
}

}  // namespace
}  // namespace doom
