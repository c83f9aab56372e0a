// The synthetic install users try the program on: it loads, and every kind whose export is built
// exports from it with the default settings.

#include "doom.hpp"
#include "sample_install_rows.hpp"
#include "zent_checks.hpp"

#include "kestrune/fixture/external_program.hpp"
#include "kestrune/fixture/game_folder.hpp"
#include "kestrune/fixture/sample_install.hpp"

#include "fbx_test_reader.hpp"

#include "mirrel/app/export.hpp"
#include "mirrel/app/message.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace doom {
namespace {

namespace fs = std::filesystem;
namespace fixture = kestrune::fixture;
using fixture::read_file_text;

using test::export_rows;
using test::rows;

TEST(SampleInstall, LoadsAndExportsEveryBuiltKind) {
    fixture::TempDir dir;
    const fs::path index = fixture::write_install(dir.path() / "game");
    EXPECT_EQ(index, dir.path() / "game/base/gameresources.index");

    const fs::path e = dir.path() / "export";
    const mirrel::app::Settings settings = test::sample_export_settings(e);
    DoomAssetManager manager;
    ASSERT_EQ(manager.load_files(settings, {index}), std::nullopt);

    const auto loaded = rows(manager);
    std::map<std::string, int> kinds;
    for (const auto& [name, row] : loaded) {
        ++kinds[row.type];
        EXPECT_EQ(row.status, "Loaded") << name;
    }
    EXPECT_EQ(kinds, (std::map<std::string, int>{{"Animation", 1},
                                                 {"Image", 4},
                                                 {"Material", 2},
                                                 {"Model", 2},
                                                 {"Raw File", 4},
                                                 {"World", 1}}));
    // The patch's image replaced the base one.
    ASSERT_EQ(loaded.count("textures/guis/title/title_logo"), 1u);
    EXPECT_EQ(loaded.find("textures/guis/title/title_logo")->second.info, "Width: 64, Height: 32");
    ASSERT_EQ(loaded.count("models/monsters/imp/imp"), 1u);
    EXPECT_EQ(loaded.find("models/monsters/imp/imp")->second.info, "Meshes: 2, Bones: 16");

    EXPECT_TRUE(test::export_all_rows(manager, settings));

    for (const auto& [name, row] : rows(manager)) EXPECT_EQ(row.status, "Exported") << row.type << " " << name;

    const auto written = fixture::files_below(e);
    const std::string expected[] = {
        "animations/models/monsters/imp/animations/idle_relaxed.zent",
        "images/models/mapobjects/crates/crate_small_d.png",
        "images/models/mapobjects/crates/crate_small_n.png",
        "images/models/mapobjects/crates/crate_small_s.png",
        "images/textures/guis/title/title_logo.png",
        "materials/models/mapobjects/crates/crate_small/crate_small_d.png",
        "materials/models/mapobjects/screens/screen_uac/screen_uac_vmtr_c.png",
        "models/models/mapobjects/crates/_images/crate_small_d.png",
        "models/models/mapobjects/crates/_images/screen_uac_vmtr_m.png",
        "models/models/mapobjects/crates/crate_small.mtl",
        "models/models/mapobjects/crates/crate_small.obj",
        "models/models/mapobjects/crates/crate_small.zent",
        "models/models/monsters/imp/_images/crate_small_d.png",
        "models/models/monsters/imp/imp.mtl",
        "models/models/monsters/imp/imp.obj",
        "models/models/monsters/imp/imp.zent",
        "raw_files/maps/game/sp/e1m1_intro/e1m1_intro.entities",
        "raw_files/player/player_base",
        "raw_files/renderparms/ambient_scale",
        "raw_files/strings/english.lang",
        "world_entities/maps/game/sp/e1m1_intro/e1m1_intro.zent",
        "worlds/maps/game/sp/e1m1_intro/e1m1_intro.zent",
    };
    for (const std::string& file : expected)
        EXPECT_NE(std::find(written.begin(), written.end(), file), written.end()) << file;
    // Compressed entries are written inflated.
    EXPECT_EQ(read_file_text(e / "raw_files" / fixture::kSampleEntities).rfind("Version 7\n", 0), 0u);
    // The OBJ names both materials, the virtual texture's included.
    const std::string mtl = read_file_text(e / "models/models/mapobjects/crates/crate_small.mtl");
    EXPECT_NE(mtl.find("_images/crate_small_d.png"), std::string::npos) << mtl;
    EXPECT_NE(mtl.find("_images/screen_uac_vmtr_c.png"), std::string::npos) << mtl;

    // The imp: its skeleton with the leg IK rig, skinned to the crate's material...
    test::SkinnedZent imp;
    ASSERT_TRUE(test::read_skinned_zent(e / "models/models/monsters/imp/imp.zent", imp));
    EXPECT_EQ(imp.bone_names.size(), fixture::kSampleImpBones);
    EXPECT_EQ(imp.ik_handles, 2u);
    EXPECT_EQ(imp.constraints, 4u);
    EXPECT_EQ(imp.meshes, 1u);
    EXPECT_EQ(imp.materials, std::vector<std::string>{std::string(fixture::kSampleImageMaterial)});
    const auto obj = fixture::assimp_info(e / "models/models/monsters/imp/imp.obj");
    ASSERT_EQ(obj.exit_code, 0) << obj.output;
    ASSERT_EQ(obj.meshes.size(), 1u) << obj.output;
    EXPECT_EQ(obj.materials, std::vector<std::string>{"models_mapobjects_crates_crate_small"}) << obj.output;
    EXPECT_NE(std::find(obj.textures.begin(), obj.textures.end(), "_images/crate_small_d.png"), obj.textures.end())
        << obj.output;

    // ... and its idle animation, translations at the export scale (2 by default).
    test::ZentCurves curves;
    ASSERT_TRUE(test::read_animation_zent(e / "animations/models/monsters/imp/animations/idle_relaxed.zent", curves));
    EXPECT_EQ(curves.at({"leftleg", "tz"}).second, std::vector<float>{-36});
    const auto& target = curves.at({"rig_leg_right_target", "ty"});
    EXPECT_EQ(target.first.size(), 12u);
    EXPECT_EQ(target.second, std::vector<float>(12, -16));
    EXPECT_EQ(curves.at({"hips", "rq"}).first.size(), 12u);
}

// Loads the sample install into `manager` with `settings` writing below `dir`; the row of the
// asset of this name and type.
std::uint64_t load_and_find(DoomAssetManager& manager, const mirrel::app::Settings& settings, const fs::path& index,
                            std::string_view name, std::string_view type) {
    EXPECT_EQ(manager.load_files(settings, {index}), std::nullopt);
    for (std::uint64_t row = 0; row < manager.len(); ++row) {
        const auto cells = manager.asset_info(row);
        if (cells[0].text == name && cells[1].text == type) return row;
    }
    ADD_FAILURE() << "no " << type << " " << name;
    return 0;
}

// The World row alone: both scenes are written, and the models they place join the export.
TEST(SampleInstall, TheWorldRowBringsItsModelsAlong) {
    fixture::TempDir dir;
    const fs::path index = fixture::write_install(dir.path() / "game");
    mirrel::app::Settings settings = mirrel::app::default_settings();
    settings.model_settings = mirrel::app::ModelSettings::Obj | mirrel::app::ModelSettings::Zent;
    settings.output_directory = (dir.path() / "export").string();
    const fs::path e = dir.path() / "export";
    DoomAssetManager manager;
    const std::string world = asset_base_name(fixture::kSampleEntities);
    const std::uint64_t row = load_and_find(manager, settings, index, world, "World");

    const auto progress = export_rows(manager, settings, {row});
    // The world's job reaches 100; the models raise the total, so the percentage drops again.
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), std::make_pair(100u, true));
    const auto first_full = std::find(progress.begin(), progress.end(), std::make_pair(100u, false));
    ASSERT_NE(first_full, progress.end());
    EXPECT_TRUE(std::any_of(first_full, progress.end(), [](const auto& p) { return p.first < 100; }));

    const auto statuses = rows(manager);
    const auto status = [&](std::string_view name, std::string_view type) {
        for (auto [it, end] = statuses.equal_range(std::string(name)); it != end; ++it)
            if (it->second.type == type) return it->second.status;
        return std::string("<missing>");
    };
    EXPECT_EQ(status(world, "World"), "Exported");
    EXPECT_EQ(status(asset_base_name(fixture::kSampleModel), "Model"), "Exported");
    EXPECT_EQ(status(asset_base_name(fixture::kSampleSkinnedModel), "Model"), "Exported");
    EXPECT_EQ(status(asset_base_name(fixture::kSampleAnimation), "Animation"), "Loaded");

    // Every instance's file is the Zent file its model's export wrote.
    std::size_t instances = 0;
    for (const char* scene : {"worlds", "world_entities"}) {
        const fs::path path = e / scene / "maps/game/sp/e1m1_intro/e1m1_intro.zent";
        const auto read = zent_test::read_zent_file(path);
        ASSERT_TRUE(read.root) << path << ": " << read.error;
        EXPECT_EQ(read.root->child("meta")->property("sr")->text(), "../../../../../models");
        for (const auto* inst : read.root->children_with("inst")) {
            const std::string file = inst->child("file")->property("p")->text();
            EXPECT_TRUE(fs::is_regular_file(e / "models" / file)) << file;
            ++instances;
        }
    }
    EXPECT_EQ(instances, 2u);
}

// With anim_bake set the idle animation gets, after its own curves, the baked rotations of hip,
// knee and ankle and the toe base's translation and rotation, per leg, keyed at every frame.
TEST(SampleInstall, BakedAnimationsCarryFiveCurvesPerLegAfterTheirOwn) {
    fixture::TempDir dir;
    const fs::path index = fixture::write_install(dir.path() / "game");
    std::vector<test::ZentCurveNode> own;
    std::vector<test::ZentCurveNode> with_bake;
    for (const bool bake : {false, true}) {
        mirrel::app::Settings settings = mirrel::app::default_settings();
        settings.anim_bake = bake;
        settings.output_directory = (dir.path() / (bake ? "baked" : "plain")).string();
        DoomAssetManager manager;
        const std::uint64_t row =
            load_and_find(manager, settings, index, asset_base_name(fixture::kSampleAnimation), "Animation");
        export_rows(manager, settings, {row});
        EXPECT_EQ(manager.asset_info(row)[2].text, "Exported");
        test::ZentCurves curves;
        ASSERT_TRUE(test::read_animation_zent(
            fs::path(*settings.output_directory) / "animations/models/monsters/imp/animations/idle_relaxed.zent", curves,
            bake ? &with_bake : &own));
    }
    // Keys every 10 frames up to frame 110: the bake keys frames 0 to 110.
    constexpr std::size_t kFrames = 111;
    std::vector<test::ZentCurveNode> expected = own;
    for (const char* side : {"right", "left"}) {
        const std::string s(side);
        for (const char* bone : {"upleg", "leg", "foot"}) expected.push_back({s + bone, "rq", kFrames});
        for (const char* property : {"tx", "ty", "tz", "rq"}) expected.push_back({s + "toebase", property, kFrames});
    }
    EXPECT_EQ(with_bake, expected);
}

// Loads the sample install below `dir` and exports its static model alone in the model
// formats `model_settings` selects; the files land in export/models/models/mapobjects/crates.
void export_sample_model(const fs::path& dir, std::uint32_t model_settings) {
    const fs::path index = fixture::write_install(dir / "game");
    mirrel::app::Settings settings = mirrel::app::default_settings();
    settings.model_settings = model_settings;
    settings.output_directory = (dir / "export").string();
    DoomAssetManager manager;
    const std::uint64_t row = load_and_find(manager, settings, index, asset_base_name(fixture::kSampleModel), "Model");
    export_rows(manager, settings, {row});
    EXPECT_EQ(manager.asset_info(row)[2].text, "Exported");
}

// The static model in the text formats beside OBJ; the SMD file passes assimp's validation.
TEST(SampleInstall, StaticModelExportsAsSmdXnaLaraXModelAndMaya) {
    fixture::TempDir dir;
    using mirrel::app::ModelSettings;
    export_sample_model(dir.path(),
                        ModelSettings::Smd | ModelSettings::XnaLara | ModelSettings::XModel | ModelSettings::MayaAscii);

    const fs::path folder = dir.path() / "export/models/models/mapobjects/crates";
    for (const char* file : {"crate_small.smd", "crate_small.mesh.ascii", "crate_small.xmodel_export", "crate_small.ma"})
        EXPECT_TRUE(fs::is_regular_file(folder / file)) << file;
    // A model without bones has no bind script.
    EXPECT_FALSE(fs::exists(folder / "crate_small_BIND.mel"));
    const auto checked = fixture::assimp_info(folder / "crate_small.smd");
    EXPECT_EQ(checked.exit_code, 0) << checked.output;
    EXPECT_TRUE(checked.read) << checked.output;
}

TEST(SampleInstall, StaticModelExportsAsFbx) {
    fixture::TempDir dir;
    export_sample_model(dir.path(), mirrel::app::ModelSettings::Fbx);

    const fs::path file = dir.path() / "export/models/models/mapobjects/crates/crate_small.fbx";
    const fbx_test::ReadResult read = fbx_test::read_fbx_file(file);
    ASSERT_TRUE(read.nodes) << read.error;
    const auto info = fixture::assimp_info(file, true);
    ASSERT_EQ(info.exit_code, 0) << info.output;
    // The crate's faces and its screen, every triangle corner its own vertex in a raw import.
    for (const char* mesh : {"MirrelMesh0 30 0 10", "MirrelMesh1 6 0 2"})
        EXPECT_NE(std::find(info.meshes.begin(), info.meshes.end(), mesh), info.meshes.end()) << mesh << info.output;
    for (const char* texture : {"_images/crate_small_d.png", "_images/crate_small_n.png", "_images/screen_uac_vmtr_c.png"}) {
        EXPECT_NE(std::find(info.textures.begin(), info.textures.end(), texture), info.textures.end())
            << texture << info.output;
        EXPECT_TRUE(fs::is_regular_file(file.parent_path() / texture)) << texture;
    }
}

}  // namespace
}  // namespace doom
