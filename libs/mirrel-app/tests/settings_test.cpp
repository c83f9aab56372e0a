/*
 * Tests the plain settings helpers: the default record, the decoding of the model_settings bit
 * mask into export formats, storing last-opened paths as strings, deep copying, and where the
 * default export folder sits.
 */
#include "mirrel/app/settings.hpp"

#include <gtest/gtest.h>

namespace mirrel::app {
namespace {

using model::ModelFileType;

// 0x1f is load bits 0x01 through 0x10, and 0x20 in model_settings is the Zent bit alone.
TEST(Settings, DefaultRecordHasTheDefaultValuesAndNoOptionalFields) {
    const Settings s = default_settings();
    EXPECT_EQ(s.version, 1u);
    EXPECT_EQ(s.load_settings, 0x1fu);
    EXPECT_EQ(s.model_settings, 0x20u);
    EXPECT_EQ(s.model_material_processing, ModelMaterialProcessing::InModelFolder);
    EXPECT_EQ(s.anim_settings, 2u);
    EXPECT_EQ(s.audio_settings, 1u);
    EXPECT_EQ(s.image_file_type, texture::ImageFileType::Png);
    EXPECT_EQ(s.image_normal_map_processing, ImageNormalMapProcessing::OpenGl);
    EXPECT_EQ(s.preview_controls, PreviewControls::Maya);
    EXPECT_TRUE(s.preview_overlay);
    EXPECT_TRUE(s.auto_scale);
    EXPECT_EQ(s.far_clip, 10000u);
    EXPECT_FALSE(s.preview_window);
    EXPECT_EQ(s.volume, 30u);
    EXPECT_FALSE(s.anim_bake);
    EXPECT_FALSE(s.output_directory);
    EXPECT_FALSE(s.custom_scale);
    EXPECT_FALSE(s.last_files);
}

// Only seven bits name formats, 0x01-0x08 and 0x20-0x80; 0x10 and bits above 0xff are ignored,
// e.g. 0xf01 | 0x80 keeps only 0x01 (Obj) and 0x80 (Fbx).
TEST(Settings, ModelFileTypesFollowTheBitsInTypeOrder) {
    EXPECT_TRUE(model_file_types(0x10).empty());
    EXPECT_TRUE(model_file_types(0).empty());
    EXPECT_EQ(model_file_types(0x20), std::vector{ModelFileType::Zent});
    EXPECT_EQ(model_file_types(0xff), (std::vector{ModelFileType::Obj, ModelFileType::Smd, ModelFileType::XnaLara,
                                                   ModelFileType::XModel, ModelFileType::Zent,
                                                   ModelFileType::MayaAscii, ModelFileType::Fbx}));
    EXPECT_EQ(model_file_types(0xf01 | 0x80), (std::vector{ModelFileType::Obj, ModelFileType::Fbx}));
}

// An empty list stays present but empty, and only nullopt clears the field; a byte that is not
// valid UTF-8 comes back as U+FFFD in the stored string.
TEST(Settings, SetLastFilesKeepsOrderAndClearsOnAbsent) {
    Settings s;
    set_last_files(s, std::vector<std::filesystem::path>{"/g/b.index", "/g/a\xff.index"});
    ASSERT_TRUE(s.last_files);
    EXPECT_EQ(*s.last_files, (std::vector<std::string>{"/g/b.index", "/g/a\uFFFD.index"}));
    set_last_files(s, std::vector<std::filesystem::path>{});
    ASSERT_TRUE(s.last_files);
    EXPECT_TRUE(s.last_files->empty());
    set_last_files(s, std::nullopt);
    EXPECT_FALSE(s.last_files);
}

// Changing the clone's optional string and vector leaves the original untouched, so the copy does
// not share them.
TEST(Settings, ACloneIsIndependent) {
    Settings a;
    a.output_directory = "/out";
    a.last_files = std::vector<std::string>{"x"};
    Settings b = clone_settings(a);
    b.output_directory->append("/more");
    b.last_files->push_back("y");
    EXPECT_EQ(*a.output_directory, "/out");
    EXPECT_EQ(a.last_files->size(), 1u);
}

// The folder is exported_files beside the executable; a bare name or no path falls back to
// ./exported_files, and default_export_directory returns a reference to the same object on each
// call.
TEST(Settings, ExportDirectoryIsBesideTheExecutable) {
    EXPECT_EQ(export_directory_beside(std::filesystem::path("/opt/k/kestrune")),
              std::filesystem::path("/opt/k/exported_files"));
    EXPECT_EQ(export_directory_beside(std::filesystem::path("kestrune")), std::filesystem::path("./exported_files"));
    EXPECT_EQ(export_directory_beside(std::nullopt), std::filesystem::path("./exported_files"));
    EXPECT_EQ(default_export_directory().filename(), "exported_files");
    EXPECT_EQ(&default_export_directory(), &default_export_directory());
}

}  // namespace
}  // namespace mirrel::app
