/*
 * Tests exporting single assets from a game install written to disk. The fixture adds entries to a
 * resource container pair, and write_game writes the container and maps each record name to its
 * entry. run wraps an entry in an asset of a given kind and passes it to export_asset with the
 * shared context and assets. Raw files land inflated under raw_files, images in the chosen image
 * type under images, animations as .zent files under animations, and skeletons write nothing.
 * Further tests cover failures, the export scale rule, which errors count as write failures, and
 * concurrent writers to one path.
 */
#include "export/export_asset.hpp"
#include "test_install.hpp"

#include "kestrune/fixture/external_program.hpp"
#include "kestrune/fixture/game_folder.hpp"
#include "kestrune/fixture/image_entry.hpp"
#include "kestrune/fixture/resource_files.hpp"

#include "zent_test_reader.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace doom {
namespace {

namespace fs = std::filesystem;
namespace anim = mirrel::animation;
using kestrune::fixture::EntryOptions;
using kestrune::fixture::files_below;
using kestrune::fixture::read_file_bytes;
using mirrel::texture::ImageFileType;

using Bytes = std::vector<std::uint8_t>;

// Byte i is (7i + seed) mod 251, so the pattern repeats every 251 bytes rather than at a power of
// two, and different seeds give different contents.
Bytes patterned(std::size_t n, std::uint8_t seed) {
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>((i * 7 + seed) % 251);
    return out;
}

// A 4 x 2 RGBA8 image entry (texture format code 3); pixel i is (i, 10 + i, 20 + i, 255).
Bytes rgba_image_entry() {
    Bytes pixels;
    // Pixel 5 is (5, 15, 25, 255): the value read back at (1, 1), since row 1 of a 4-wide image
    // starts at pixel 4.
    for (std::uint8_t i = 0; i < 8; ++i) pixels.insert(pixels.end(), {i, std::uint8_t(10 + i), std::uint8_t(20 + i), 255});
    return kestrune::fixture::image_entry({3, 4, 2, pixels});
}

class ExportAssetTest : public ::testing::Test, protected test::TestInstall {
protected:
    // Writes the container with everything added so far; entries by name.
    std::map<std::string, ResourceEntry> write_game() {
        const fs::path index = game.write_resources("base/test.index", pair);
        auto shared = std::make_shared<const fs::path>(index);
        std::map<std::string, ResourceEntry> entries;
        for (const auto& record : pair.records()) entries[record.name] = test::record_entry(record, shared);
        return entries;
    }

    // The result is whatever export_asset reports for the asset built here.
    bool run(DoomAssetKind kind, const ResourceEntry& entry) {
        DoomAsset asset;
        asset.kind = kind;
        asset.entry = entry;
        return export_asset(asset, context, assets);
    }
};

TEST_F(ExportAssetTest, RawFilesAreWrittenAsStoredAfterInflation) {
    const Bytes stored = patterned(3000, 1);
    // The compressed entry's stored size must differ from its 70000 bytes, so its export has to
    // inflate.
    const Bytes compressed = patterned(70000, 2);
    pair.add("file", "maps/game/e1m1.entities", compressed, EntryOptions().compressed());
    pair.add("decl", "scripts/a.txt", stored);
    auto entries = write_game();
    ASSERT_NE(entries["maps/game/e1m1.entities"].stored_size, compressed.size());

    // What an earlier export left there is replaced whole.
    fs::create_directories(e() / "raw_files/scripts");
    // 9000 bytes of 'x', longer than the 3000-byte asset, so a write that did not truncate would
    // leave a tail.
    std::ofstream(e() / "raw_files/scripts/a.txt") << std::string(9000, 'x');

    EXPECT_TRUE(run(DoomAssetKind::RawFile, entries["maps/game/e1m1.entities"]));
    EXPECT_TRUE(run(DoomAssetKind::RawFile, entries["scripts/a.txt"]));
    EXPECT_EQ(read_file_bytes(e() / "raw_files/maps/game/e1m1.entities"), compressed);
    EXPECT_EQ(read_file_bytes(e() / "raw_files/scripts/a.txt"), stored);
    // Only the two exported files are found, with no leftovers.
    EXPECT_EQ(files_below(e()), (std::vector<std::string>{"raw_files/maps/game/e1m1.entities",
                                                          "raw_files/scripts/a.txt"}));
}

TEST_F(ExportAssetTest, RawFileWhoseContainerCannotBeReadFails) {
    pair.add("file", "x.bin", patterned(10, 0));
    auto entry = write_game()["x.bin"];
    // The entry now points at an index that was never written, so reading it fails and no file
    // appears.
    entry.index_path = std::make_shared<const fs::path>(game.path("base/missing.index"));
    EXPECT_FALSE(run(DoomAssetKind::RawFile, entry));
    EXPECT_EQ(files_below(e()), std::vector<std::string>{});
}

TEST_F(ExportAssetTest, SkeletonSucceedsAndWritesNothing) {
    ResourceEntry entry;
    entry.name = "models/imp.md6skl";
    // An entry with only a name is enough; the export succeeds without creating any folder.
    EXPECT_TRUE(run(DoomAssetKind::Skeleton, entry));
    EXPECT_FALSE(fs::exists(e()));
}

TEST_F(ExportAssetTest, ImagesLandInTheImageFolderInEveryFileType) {
    pair.add("image", "models/monsters/imp/skin.tga", rgba_image_entry());
    const auto entry = write_game()["models/monsters/imp/skin.tga"];
    struct Case {
        ImageFileType type;
        const char* extension;
        const char* format;
    };
    const Case cases[] = {
        {ImageFileType::Png, "png", "PNG"},
        {ImageFileType::Dds, "dds", "DDS"},
        {ImageFileType::Tga, "tga", "TGA"},
        {ImageFileType::Tiff, "tiff", "TIFF"},
    };
    std::vector<std::string> paths;
    // Each type writes its own file: the source's ".tga" is replaced by the type's extension,
    // giving four files.
    for (const Case& c : cases) {
        context.settings.image_file_type = c.type;
        EXPECT_TRUE(run(DoomAssetKind::Image, entry)) << c.extension;
        paths.push_back((e() / "images/models/monsters/imp" / (std::string("skin.") + c.extension)).string());
    }
    // Python with Pillow opens each file and prints its format, size and the pixel at (1, 1).
    const auto read = kestrune::fixture::run_python(
        "import sys\nfrom PIL import Image\n"
        "for p in sys.argv[1:]:\n"
        "    im = Image.open(p)\n    im.load()\n"
        "    print(im.format, im.size, im.convert('RGBA').getpixel((1, 1)))\n",
        paths);
    ASSERT_EQ(read.exit_code, 0) << read.text;
    EXPECT_EQ(read.text,
              "PNG (4, 2) (5, 15, 25, 255)\n"
              "DDS (4, 2) (5, 15, 25, 255)\n"
              "TGA (4, 2) (5, 15, 25, 255)\n"
              "TIFF (4, 2) (5, 15, 25, 255)\n");
}

TEST_F(ExportAssetTest, RefusedImageTypeFailsAndLeavesNoFile) {
    pair.add("image", "textures/wall.tga", rgba_image_entry());
    const auto entry = write_game()["textures/wall.tga"];
    // Pvr is refused: the export fails after images/textures is created, but leaves no file in it.
    context.settings.image_file_type = ImageFileType::Pvr;
    EXPECT_FALSE(run(DoomAssetKind::Image, entry));
    EXPECT_TRUE(fs::is_directory(e() / "images/textures"));
    EXPECT_EQ(files_below(e()), std::vector<std::string>{});
}

TEST_F(ExportAssetTest, UnreadableImageFails) {
    // Texture format code 4 is not one the game uses.
    pair.add("image", "textures/odd.tga", kestrune::fixture::image_entry({4, 4, 2, Bytes(32)}));
    EXPECT_FALSE(run(DoomAssetKind::Image, write_game()["textures/odd.tga"]));
    EXPECT_EQ(files_below(e()), std::vector<std::string>{});
}

mirrel::texture::Image small_image() {
    // A 1 x 1 RGBA8 image whose one frame holds four bytes.
    auto image = mirrel::texture::image_new(mirrel::texture::ImageFormat::R8G8B8A8Unorm, 1, 1, 1).value();
    image.frames.push_back({{1, 2, 3, 4}});
    return image;
}

TEST_F(ExportAssetTest, EmptyNamesFailBeforeAnyFolderIsCreated) {
    // An empty name and a bare dotfile both leave no file name, so image and animation exports
    // fail with NoFileName before any folder is made.
    for (const std::string name : {"", ".hidden"}) {
        SCOPED_TRACE(name);
        ResourceEntry entry;
        entry.name = name;
        auto image = export_image_file(context.settings, entry, small_image(), {});
        ASSERT_FALSE(image);
        EXPECT_TRUE(std::holds_alternative<export_failure::NoFileName>(image.error()));
        auto animation = export_animation_files(context.settings, entry, anim::Animation{});
        ASSERT_FALSE(animation);
        EXPECT_TRUE(std::holds_alternative<export_failure::NoFileName>(animation.error()));
        EXPECT_FALSE(fs::exists(e()));
    }
}

TEST_F(ExportAssetTest, NamedImagesKeepTheirWholeNameAndAppendTheExtension) {
    // Layers keep their dots, as in "b.mat_0", and gain ".png".
    const fs::path folder = e() / "materials/b.mat";
    for (const char* layer : {"b.mat_0", "b.mat_1", "b.mat_2"})
        ASSERT_TRUE(export_image_file_named(context.settings, "b.mat", small_image(), {folder, layer}));
    // Without a folder and a name, both come from the name as a whole.
    ASSERT_TRUE(export_image_file_named(context.settings, "textures/b.mat", small_image(), {}));
    // A given name is one component, whatever it holds.
    ASSERT_TRUE(export_image_file_named(context.settings, "x", small_image(), {folder, "../up"}));
    // Without a folder, "textures/b.mat" keeps "b.mat" and adds ".png". "../up" becomes
    // "___up.png", with the two dots and the slash each turned into "_", so it stays in the
    // folder.
    EXPECT_EQ(files_below(e()),
              (std::vector<std::string>{"images/textures/b.mat.png", "materials/b.mat/___up.png",
                                        "materials/b.mat/b.mat_0.png", "materials/b.mat/b.mat_1.png",
                                        "materials/b.mat/b.mat_2.png"}));
}

// A "hip" bone with translation keys at 0 and 300, one rotation key and one scale key, at 30
// frames a second.
anim::Animation walk_animation() {
    anim::Animation animation;
    animation.framerate = 30.0f;
    auto translation = anim::curve_new(anim::CurveKind::Translation, "hip", anim::CurveMode::Absolute);
    anim::curve_push_vector3_key(translation, {1, 2, 3}, 0);
    anim::curve_push_vector3_key(translation, {-4, 0.25f, 8}, 300);
    auto rotation = anim::curve_new(anim::CurveKind::Rotation, "hip", anim::CurveMode::Absolute);
    anim::curve_push_quaternion_key(rotation, {0.5f, 0.5f, 0.5f, 0.5f}, 0);
    auto scale = anim::curve_new(anim::CurveKind::Scale, "hip", anim::CurveMode::Absolute);
    anim::curve_push_vector3_key(scale, {1, 2, 3}, 0);
    animation.curves = {translation, rotation, scale};
    return animation;
}

// "kv" of the curv nodes, by their "kp".
std::map<std::string, std::vector<float>> curve_values(const fs::path& path) {
    // A read error fails the test, and the map is then left empty.
    const auto read = zent_test::read_zent_file(path);
    EXPECT_EQ(read.error, "");
    std::map<std::string, std::vector<float>> values;
    if (!read.root) return values;
    const auto* node = read.root->child("anim");
    if (!node) return values;
    for (const auto* curve : node->children_with("curv"))
        values[curve->property("kp")->text()] = curve->property("kv")->floats();
    return values;
}

TEST_F(ExportAssetTest, AnimationTranslationKeysFollowTheExportScale) {
    struct Case {
        bool auto_scale;
        std::optional<float> custom;
        float factor;
    };
    // Auto scale without a custom value gives 2, and with custom 0.5 gives 0.5. Without auto scale
    // the factor is 1, whatever the custom value.
    const Case cases[] = {{true, std::nullopt, 2.0f}, {true, 0.5f, 0.5f}, {false, 0.5f, 1.0f}};
    ResourceEntry entry;
    entry.name = "animations/imp/walk.anim";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.factor);
        context.settings.auto_scale = c.auto_scale;
        context.settings.custom_scale = c.custom;
        ASSERT_TRUE(export_animation_files(context.settings, entry, walk_animation()));
        // The path is "animations/" plus the entry's name with ".zent" for ".anim", so
        // "animations" appears twice.
        const auto values = curve_values(e() / "animations/animations/imp/walk.zent");
        const float f = c.factor;
        // Only translation keys are scaled; with factor 2, tx is {2, -8}. Rotation and scale
        // values stay as given.
        EXPECT_EQ(values.at("tx"), (std::vector<float>{1 * f, -4 * f}));
        EXPECT_EQ(values.at("ty"), (std::vector<float>{2 * f, 0.25f * f}));
        EXPECT_EQ(values.at("tz"), (std::vector<float>{3 * f, 8 * f}));
        EXPECT_EQ(values.at("rq"), (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f}));
        EXPECT_EQ(values.at("sx"), std::vector<float>{1});
        EXPECT_EQ(values.at("sz"), std::vector<float>{3});
    }
    EXPECT_EQ(files_below(e()), std::vector<std::string>{"animations/animations/imp/walk.zent"});
}

TEST_F(ExportAssetTest, AnimationWithoutZentSelectedWritesNothing) {
    // With anim_settings 0 no output format is chosen. The export still succeeds and creates the
    // folder, but writes no file.
    context.settings.anim_settings = 0;
    ResourceEntry entry;
    entry.name = "animations/imp/walk";
    ASSERT_TRUE(export_animation_files(context.settings, entry, walk_animation()));
    EXPECT_TRUE(fs::is_directory(e() / "animations/animations/imp"));
    EXPECT_EQ(files_below(e()), std::vector<std::string>{});
}

TEST(ExportScale, FollowsAutoScaleAndCustomScale) {
    mirrel::app::Settings settings;
    settings.auto_scale = false;
    settings.custom_scale = 3.0f;
    // No scale while auto scale is off. Otherwise the custom scale if set, else 2.
    EXPECT_EQ(export_scale(settings), std::nullopt);
    settings.auto_scale = true;
    EXPECT_EQ(export_scale(settings), 3.0f);
    settings.custom_scale.reset();
    EXPECT_EQ(export_scale(settings), 2.0f);
}

// Only what goes wrong in the export folder fails an asset that brings images along: the
// converter's I/O errors (no device, an image the device refuses, short source rows) leave the
// image out.
TEST(ExportWriteFailure, OnlyFoldersAndFileWritesCount) {
    using mirrel::IoErrorKind;
    using Stage = export_failure::ImageWriteStage;
    namespace image_error = mirrel::texture::image_error;
    // An image I/O error of the given kind, with an empty message and no OS error code.
    const auto io = [](IoErrorKind kind) { return image_error::Io{{kind, "", 0}}; };
    // Wraps an image error and the stage where it happened as an export failure.
    const auto image = [](mirrel::texture::ImageError error, Stage stage) -> AssetError {
        return asset_error::Export{export_failure::ImageWrite{std::move(error), stage}};
    };
    struct Case {
        const char* what;
        AssetError error;
        bool write_failure;
    };
    // Write failures are a Save-stage I/O error such as ENOSPC, and a folder not created. Not
    // write failures: Convert-stage I/O errors, an encoder refusal at Save, a missing file name
    // and a source read error.
    const Case cases[] = {
        {"no device", image(io(IoErrorKind::Unsupported), Stage::Convert), false},
        {"refused by the device", image(io(IoErrorKind::Other), Stage::Convert), false},
        {"source rows too short", image(io(IoErrorKind::UnexpectedEof), Stage::Convert), false},
        {"saving: disk full", image(image_error::Io{{IoErrorKind::Other, "", ENOSPC}}, Stage::Save), true},
        {"saving: encoder refused", image(image_error::PngEncoding{}, Stage::Save), false},
        {"folder not created", asset_error::Export{export_failure::Io{{IoErrorKind::PermissionDenied, "", 0}}}, true},
        {"no file name", asset_error::Export{export_failure::NoFileName{}}, false},
        {"source unreadable", io_asset_error({IoErrorKind::UnexpectedEof, "", 0}), false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_export_write_failure(c.error), c.write_failure) << c.what;
}

// Two raw files whose names sanitise alike target one path; readers during the writes and the
// file after them only ever see one writer's bytes whole.
TEST_F(ExportAssetTest, ConcurrentWritersToOnePathLeaveAWholeFile) {
    // Different sizes and fills, so a mix of the two or a truncated file matches neither.
    const Bytes a(300000, 'A');
    const Bytes b(200000, 'B');
    // ":" and "?" both become "_", so both entries target raw_files/dup/a_b.bin. b is compressed,
    // so its export also inflates.
    pair.add("file", "dup/a:b.bin", a);
    pair.add("file", "dup/a?b.bin", b, EntryOptions().compressed());
    auto entries = write_game();
    const fs::path target = e() / "raw_files/dup/a_b.bin";

    std::atomic<bool> writing{true};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (writing.load()) {
            const Bytes seen = read_file_bytes(target);
            // An empty read counts as not yet written, not as torn.
            if (!seen.empty() && seen != a && seen != b) torn.fetch_add(1);
        }
    });
    // Twenty rounds, each starting the two exports together.
    for (int round = 0; round < 20; ++round) {
        std::thread first([&] { EXPECT_TRUE(run(DoomAssetKind::RawFile, entries["dup/a:b.bin"])); });
        std::thread second([&] { EXPECT_TRUE(run(DoomAssetKind::RawFile, entries["dup/a?b.bin"])); });
        first.join();
        second.join();
    }
    // The reader stops only after every writer thread has joined.
    writing.store(false);
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    const Bytes last = read_file_bytes(target);
    EXPECT_TRUE(last == a || last == b);
    // No temporary file is left behind.
    EXPECT_EQ(files_below(e()), std::vector<std::string>{"raw_files/dup/a_b.bin"});
}

}  // namespace
}  // namespace doom
