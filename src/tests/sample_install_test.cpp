// The synthetic install users try the program on: it loads, and every kind whose export is built
// exports from it with the default settings.

#include "doom.hpp"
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
#include <numeric>
#include <string>
#include <vector>

namespace doom {
namespace {

namespace fs = std::filesystem;
namespace fixture = kestrune::fixture;
using fixture::read_file_text;

struct Row {
    std::string type;
    std::string status;
    std::string info;
};

std::multimap<std::string, Row> rows(const DoomAssetManager& manager) {
    std::multimap<std::string, Row> out;
    for (std::uint64_t row = 0; row < manager.len(); ++row) {
        const auto cells = manager.asset_info(row);
        out.emplace(cells[0].text, Row{cells[1].text, cells[2].text, cells[3].text});
    }
    return out;
}

TEST(SampleInstall, LoadsAndExportsEveryBuiltKind) {
    fixture::TempDir dir;
    const fs::path index = fixture::write_install(dir.path() / "game");
    EXPECT_EQ(index, dir.path() / "game/base/gameresources.index");

    mirrel::app::Settings settings = mirrel::app::default_settings();
    settings.load_settings |= mirrel::app::LoadSettings::LoadRawFiles;
    settings.model_settings = mirrel::app::ModelSettings::Obj | mirrel::app::ModelSettings::Zent;
    settings.output_directory = (dir.path() / "export").string();
    const fs::path e = dir.path() / "export";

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

    std::vector<std::uint64_t> all(manager.len());
    std::iota(all.begin(), all.end(), 0);
    auto [sender, receiver] = mirrel::app::make_channel<mirrel::app::Message>();
    manager.export_assets(settings, sender, manager.prepare_export(all));
    bool finished = false;
    while (auto message = receiver.try_receive())
        if (const auto* p = std::get_if<mirrel::app::Message::ExportProgress>(&message->value))
            finished = p->finished;
    EXPECT_TRUE(finished);

    // Worlds have no export yet; every other row is written.
    for (const auto& [name, row] : rows(manager)) {
        if (row.type == "World") continue;
        EXPECT_EQ(row.status, "Exported") << row.type << " " << name;
    }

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

// Loads the sample install below `dir` and exports its static model alone in the model
// formats `model_settings` selects; the files land in export/models/models/mapobjects/crates.
void export_sample_model(const fs::path& dir, std::uint32_t model_settings) {
    const fs::path index = fixture::write_install(dir / "game");
    mirrel::app::Settings settings = mirrel::app::default_settings();
    settings.model_settings = model_settings;
    settings.output_directory = (dir / "export").string();
    DoomAssetManager manager;
    ASSERT_EQ(manager.load_files(settings, {index}), std::nullopt);

    const std::string name(fixture::kSampleImageMaterial);  // the model's listed name
    std::vector<std::uint64_t> row;
    for (std::uint64_t r = 0; r < manager.len(); ++r) {
        const auto cells = manager.asset_info(r);
        if (cells[0].text == name && cells[1].text == "Model") row.push_back(r);
    }
    ASSERT_EQ(row.size(), 1u);
    auto [sender, receiver] = mirrel::app::make_channel<mirrel::app::Message>();
    manager.export_assets(settings, sender, manager.prepare_export(row));
    EXPECT_EQ(manager.asset_info(row[0])[2].text, "Exported");
}

// The static model in the text formats beside OBJ; the SMD file passes assimp's validation.
TEST(SampleInstall, StaticModelExportsAsSmdXnaLaraXModelAndMaya) {
    fixture::TempDir dir;
    using mirrel::app::ModelSettings;
    ASSERT_NO_FATAL_FAILURE(export_sample_model(
        dir.path(), ModelSettings::Smd | ModelSettings::XnaLara | ModelSettings::XModel | ModelSettings::MayaAscii));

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
    ASSERT_NO_FATAL_FAILURE(export_sample_model(dir.path(), mirrel::app::ModelSettings::Fbx));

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
