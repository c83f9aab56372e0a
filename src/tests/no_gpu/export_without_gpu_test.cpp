// The export road on a machine without a Vulkan device: this program points the Vulkan loader at
// a driver list that does not exist before anything can create the GPU instance. Images that
// need the GPU to convert are left out; everything else is written, and only image rows whose
// own conversion failed read "Error".

#include "../sample_install_rows.hpp"
#include "doom.hpp"

#include "kestrune/fixture/external_program.hpp"
#include "kestrune/fixture/game_folder.hpp"
#include "kestrune/fixture/sample_install.hpp"

#if MIRREL_HAVE_GPU
#include "mirrel/gpu/gpu_instance.hpp"
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace doom {
namespace {

namespace fs = std::filesystem;
namespace fixture = kestrune::fixture;

// Set while the program starts, before any test runs.
const bool kNoVulkanDriver = [] {
    constexpr const char* kMissing = "/nonexistent/kestrune-no-vulkan-driver.json";
    setenv("VK_ICD_FILENAMES", kMissing, 1);
    setenv("VK_DRIVER_FILES", kMissing, 1);
    unsetenv("VK_ADD_DRIVER_FILES");
    return true;
}();

TEST(ExportWithoutGpu, ImagesThatNeedTheGpuAreLeftOutAndTheirModelsWritten) {
    ASSERT_TRUE(kNoVulkanDriver);
#if MIRREL_HAVE_GPU
    ASSERT_FALSE(mirrel::gpu::gpu_instance_get()) << "a Vulkan device was found";
#endif
    fixture::TempDir dir;
    const fs::path e = dir.path() / "export";
    const mirrel::app::Settings settings = test::sample_export_settings(e);
    DoomAssetManager manager;
    ASSERT_EQ(manager.load_files(settings, {fixture::write_install(dir.path() / "game")}), std::nullopt);
    EXPECT_TRUE(test::export_all_rows(manager, settings));

    // The crate's diffuse and specular images are block-compressed: only a GPU converts them.
    std::map<std::string, std::string> failed;
    for (const auto& [name, row] : test::rows(manager))
        if (row.status != "Exported") failed.emplace(row.type + " " + name, row.status);
    EXPECT_EQ(failed, (std::map<std::string, std::string>{
                          {"Image models/mapobjects/crates/crate_small_d", "Error"},
                          {"Image models/mapobjects/crates/crate_small_s", "Error"},
                      }));

    // The virtual texture's pages need the GPU too: its layers are left out with them.
    EXPECT_EQ(fixture::files_below(e), (std::vector<std::string>{
                                           "animations/models/monsters/imp/animations/idle_relaxed.zent",
                                           "images/models/mapobjects/crates/crate_small_n.png",
                                           "images/textures/guis/title/title_logo.png",
                                           "materials/models/mapobjects/crates/crate_small/crate_small_n.png",
                                           "models/models/mapobjects/crates/_images/crate_small_n.png",
                                           "models/models/mapobjects/crates/crate_small.mtl",
                                           "models/models/mapobjects/crates/crate_small.obj",
                                           "models/models/mapobjects/crates/crate_small.zent",
                                           "models/models/monsters/imp/_images/crate_small_n.png",
                                           "models/models/monsters/imp/imp.mtl",
                                           "models/models/monsters/imp/imp.obj",
                                           "models/models/monsters/imp/imp.zent",
                                           "raw_files/maps/game/sp/e1m1_intro/e1m1_intro.entities",
                                           "raw_files/player/player_base",
                                           "raw_files/renderparms/ambient_scale",
                                           "raw_files/strings/english.lang",
                                           "world_entities/maps/game/sp/e1m1_intro/e1m1_intro.zent",
                                           "worlds/maps/game/sp/e1m1_intro/e1m1_intro.zent",
                                       }));
    // The models still name the images left out, where they would be.
    const auto obj = fixture::assimp_info(e / "models/models/monsters/imp/imp.obj");
    ASSERT_EQ(obj.exit_code, 0) << obj.output;
    EXPECT_EQ(obj.meshes.size(), 1u) << obj.output;
    EXPECT_NE(std::find(obj.textures.begin(), obj.textures.end(), "_images/crate_small_d.png"), obj.textures.end())
        << obj.output;
}

}  // namespace
}  // namespace doom
