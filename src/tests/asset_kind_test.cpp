/*
 * Tests asset keys and names, the head parsers for images, models and animations, and the
 * classification of index entries into typed assets. Entries writes real index and resource files
 * into a fixture game folder, so classify_index_entry reads entry heads from disk just as a load
 * would. The last argument of classification is a settings mask: kRawFiles adds raw-file assets
 * beside the typed ones, and kForceRawFiles turns an entry into a raw file without opening its
 * container.
 */
#include "asset_kind.hpp"

#include "kestrune/fixture/game_folder.hpp"
#include "kestrune/fixture/list_heads.hpp"
#include "kestrune/fixture/resource_files.hpp"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using doom::DoomAsset;
using doom::DoomAssetKind;
using doom::ResourceEntry;
using kestrune::fixture::EntryOptions;
using kestrune::fixture::GameFolder;
using kestrune::fixture::ResourcePair;
using mirrel::app::AssetStatus;

// Setting bits passed as classify_index_entry's last argument.
constexpr std::uint32_t kRawFiles = 0x20;
constexpr std::uint32_t kForceRawFiles = 0x40;

// Only the kind, the entry name and the raw type are set, which is all that asset_id and the name
// functions read in these tests.
DoomAsset asset(DoomAssetKind kind, std::string name, std::string raw_type = {}) {
    DoomAsset a;
    a.kind = kind;
    a.entry.name = std::move(name);
    a.raw_type = std::move(raw_type);
    return a;
}

// Ids are XXH3-64 of a key text. A raw file is keyed "type/name" and an image by its name, and
// "walk$left" gets the same id as "walk". A world shares its id with an image of the same name,
// but the raw file made from it does not.
TEST(AssetId, KeyTextsByKind) {
    auto xxh = [](std::string_view s) { return XXH3_64bits(s.data(), s.size()); };
    EXPECT_EQ(doom::asset_id(asset(DoomAssetKind::RawFile, "x", "file")), xxh("file/x"));
    EXPECT_EQ(doom::asset_id(asset(DoomAssetKind::Image, "a/b.tga")), xxh("a/b.tga"));
    EXPECT_EQ(doom::asset_id(asset(DoomAssetKind::Animation, "walk$left")),
              doom::asset_id(asset(DoomAssetKind::Animation, "walk")));
    // A file and an image of one name differ only once the file is a raw file.
    EXPECT_EQ(doom::asset_id(asset(DoomAssetKind::World, "n")), doom::asset_id(asset(DoomAssetKind::Image, "n")));
    EXPECT_NE(doom::asset_id(asset(DoomAssetKind::RawFile, "n", "file")),
              doom::asset_id(asset(DoomAssetKind::Image, "n")));
}

// The base name cuts at the first '.', so "a.b.c" gives "a" and ".hidden" gives an empty name.
// Only images display the base name; materials and raw files show the full name.
TEST(AssetNames, BaseAndDisplayNames) {
    EXPECT_EQ(doom::asset_base_name("models/foo.bmodel"), "models/foo");
    EXPECT_EQ(doom::asset_base_name("a.b.c"), "a");
    EXPECT_EQ(doom::asset_base_name("plain"), "plain");
    EXPECT_EQ(doom::asset_base_name(""), "");
    EXPECT_EQ(doom::asset_base_name(".hidden"), "");
    EXPECT_EQ(doom::asset_display_name(asset(DoomAssetKind::Material, "m/x.mat")), "m/x.mat");
    EXPECT_EQ(doom::asset_display_name(asset(DoomAssetKind::RawFile, "m/x.mat", "file")), "m/x.mat");
    EXPECT_EQ(doom::asset_display_name(asset(DoomAssetKind::Image, "m/x.mat")), "m/x");
}

// A 0 by 0 image is a placeholder, not an error. One byte short of the head, or a changed magic
// byte, fails the parse.
TEST(HeadParsers, ImageHeads) {
    using kestrune::fixture::image_head;
    auto ok = doom::parse_image_head(image_head(512, 256));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->width, 512u);
    EXPECT_EQ(ok->height, 256u);
    EXPECT_EQ(ok->status, AssetStatus::Loaded);
    auto placeholder = doom::parse_image_head(image_head(0, 0));  // exactly 50 bytes
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->status, AssetStatus::Placeholder);
    auto short_head = image_head(1, 1);
    short_head.pop_back();
    EXPECT_FALSE(doom::parse_image_head(short_head));
    EXPECT_FALSE(doom::parse_image_head(image_head(1, 1, 32)));
    auto no_magic = image_head(1, 1);
    no_magic[kestrune::fixture::kImageMagicOffset + 1] = 'X';
    EXPECT_FALSE(doom::parse_image_head(no_magic));
}

// Static heads give only a mesh count and leave bones_known false. Skinned heads give both counts
// and are placeholders only when bones and meshes are both zero.
TEST(HeadParsers, ModelHeads) {
    using kestrune::fixture::skinned_model_head;
    auto stat = doom::parse_static_model_head(kestrune::fixture::static_model_head(7));
    ASSERT_TRUE(stat);
    EXPECT_EQ(stat->mesh_count, 7u);
    EXPECT_FALSE(stat->bones_known);
    EXPECT_EQ(doom::parse_static_model_head(kestrune::fixture::static_model_head(0))->status,
              AssetStatus::Placeholder);

    auto skinned = doom::parse_skinned_model_head(
        skinned_model_head(40, 3, {{1, 2, 3}, {}, std::vector<std::uint8_t>(9)}, 5));
    ASSERT_TRUE(skinned);
    EXPECT_EQ(skinned->mesh_count, 3u);
    EXPECT_EQ(skinned->bone_count, 40);
    EXPECT_TRUE(skinned->bones_known);

    struct Case {
        std::uint8_t bones;
        std::uint32_t meshes;
        AssetStatus status;
    };
    for (const Case c : {Case{3, 0, AssetStatus::Loaded}, Case{0, 0, AssetStatus::Placeholder},
                         Case{0, 2, AssetStatus::Loaded}}) {
        auto r = doom::parse_skinned_model_head(skinned_model_head(c.bones, c.meshes));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status) << int(c.bones) << " " << c.meshes;
    }
    // Cut anywhere before the mesh count: a short read.
    auto bytes = skinned_model_head(2, 1, {{1}});
    bytes.pop_back();
    auto cut = doom::parse_skinned_model_head(bytes);
    ASSERT_FALSE(cut);
    EXPECT_EQ(doom::asset_io_error(cut.error())->kind, mirrel::IoErrorKind::UnexpectedEof);
}

TEST(HeadParsers, AnimationHeads) {
    using kestrune::fixture::animation_head;
    auto r = doom::parse_animation_head(animation_head(90, 30, 20));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->frame_count, 90);
    EXPECT_EQ(r->frame_rate, 30);
    EXPECT_EQ(r->status, AssetStatus::Loaded);
    // Zero frames at rate zero read as a placeholder, not a failure.
    EXPECT_EQ(doom::parse_animation_head(animation_head(0, 0))->status, AssetStatus::Placeholder);
    EXPECT_FALSE(doom::parse_animation_head(animation_head(1, 0, 0, 173)));
    // A lead length that pushes the fields past the end.
    auto lying = animation_head(1, 0);
    lying[12] = 0xFF;
    lying[15] = 0x7F;
    EXPECT_FALSE(doom::parse_animation_head(lying));
}

// Entries of one index written to a game folder, as classification sees them.
struct Entries {
    GameFolder game;
    std::vector<ResourceEntry> entries;
    std::vector<std::string> name_fields;

    // All entries share one path handle to the written index. Entries of the six named types go by
    // the record's name, and the rest go by its second name. The name field is kept apart because
    // classification checks it separately.
    explicit Entries(const ResourcePair& pair) {
        const fs::path path = game.write_resources("base/x.index", pair);
        auto handle = std::make_shared<const fs::path>(path);
        for (const auto& r : pair.records()) {
            const bool named = r.type == "image" || r.type == "model" || r.type == "baseModel" ||
                               r.type == "anim" || r.type == "skeleton" || r.type == "material";
            entries.push_back({named ? r.name : r.second_name, handle, r.offset, r.stored_size, r.size, 0});
            name_fields.push_back(r.name);
        }
    }
};

TEST(Classification, KindsKeysAndListFields) {
    using namespace kestrune::fixture;
    ResourcePair pair;
    pair.add("image", "textures/a.tga", image_head(64, 32));
    pair.add("decalatlas", "decals/atlas", image_head(8, 8), EntryOptions().compressed());
    pair.add("model", "models/m.bmd6model", static_model_head(4));
    pair.add("baseModel", "models/s.bmd6model",
             skinned_model_head(12, 2, {}, 700));
    pair.add("anim", "anims/run$1", animation_head(40, 30), EntryOptions().compressed());
    pair.add("skeleton", "models/s.bskel", std::vector<std::uint8_t>(4));
    pair.add("material", "m/x.mtr", std::vector<std::uint8_t>(4));
    pair.add("file", "maps/e1m1.entities", std::vector<std::uint8_t>(4), EntryOptions().second("maps/e1m1"));
    pair.add("file", "x.txt", std::vector<std::uint8_t>(4));
    Entries e(pair);

    // With LoadRawFiles set.
    const std::vector<std::vector<DoomAssetKind>> expected = {
        {DoomAssetKind::Image}, {DoomAssetKind::Image}, {DoomAssetKind::Model}, {DoomAssetKind::Model},
        {DoomAssetKind::Animation}, {DoomAssetKind::Skeleton}, {DoomAssetKind::Material},
        {DoomAssetKind::World, DoomAssetKind::RawFile}, {DoomAssetKind::RawFile},
    };
    std::vector<DoomAsset> all;
    for (std::size_t i = 0; i < e.entries.size(); ++i) {
        const auto& rec = pair.records()[i];
        // Compressed entries, the atlas and the animation, still yield their head fields. A file
        // whose name field ends in ".entities" gives both a World and a RawFile.
        auto r = doom::classify_index_entry(e.entries[i], rec.type, e.name_fields[i], kRawFiles);
        ASSERT_TRUE(r) << rec.type << ": " << doom::describe(r.error());
        std::vector<DoomAssetKind> kinds;
        for (const DoomAsset& a : *r) kinds.push_back(a.kind);
        EXPECT_EQ(kinds, expected[i]) << rec.type;
        for (DoomAsset& a : *r) {
            // Every asset comes out of classification with a status already set.
            EXPECT_TRUE(a.status.load().has_value());
            all.push_back(std::move(a));
        }
        // Without LoadRawFiles the raw files are not made.
        auto without = doom::classify_index_entry(e.entries[i], rec.type, e.name_fields[i], 0);
        ASSERT_TRUE(without);
        for (const DoomAsset& a : *without) EXPECT_NE(a.kind, DoomAssetKind::RawFile);
    }
    EXPECT_EQ(all[0].width, 64u);
    EXPECT_EQ(all[0].height, 32u);
    EXPECT_EQ(all[1].width, 8u);
    EXPECT_EQ(all[2].mesh_count, 4u);
    EXPECT_FALSE(all[2].bones_known);
    EXPECT_EQ(all[3].bone_count, 12);  // read past the first 512 bytes of the entry
    EXPECT_EQ(all[3].mesh_count, 2u);
    EXPECT_TRUE(all[3].bones_known);
    EXPECT_EQ(all[4].frame_count, 40);
    EXPECT_EQ(all[4].frame_rate, 30);
    EXPECT_EQ(all[7].entry.name, "maps/e1m1");  // the world goes by the second name
    EXPECT_EQ(all[8].raw_type, "file");
    // The raw file's key is "file/" plus the entry name, which for this record is its second name.
    EXPECT_EQ(doom::asset_id(all[8]), doom::asset_id_of_key("file/maps/e1m1"));
}

// Only a name field ending in ".entities", with the dot, makes a world. "entities" and
// ".entities2" both yield no world.
TEST(Classification, WorldNeedsTheEntitiesSuffixOnTheNameField) {
    ResourceEntry entry;
    entry.name = "w";
    for (const auto& [name_field, world] : std::vector<std::pair<std::string, bool>>{
             {".entities", true}, {"entities", false}, {"maps/a.entities2", false}}) {
        auto r = doom::classify_index_entry(entry, "file", name_field, 0);
        ASSERT_TRUE(r);
        EXPECT_EQ(!r->empty() && r->front().kind == DoomAssetKind::World, world) << name_field;
    }
}

TEST(Classification, UnreadableHeadsDropImagesButFailModels) {
    using namespace kestrune::fixture;
    ResourcePair pair;
    auto short_image = image_head(1, 0);
    short_image.pop_back();
    pair.add("image", "short", short_image);
    pair.add("model", "short", std::vector<std::uint8_t>(11));
    pair.add("anim", "short", animation_head(1, 0, 0, 100));
    Entries e(pair);
    // An unreadable image head is dropped, giving success with no assets, while the model and
    // animation entries fail the whole classification.
    auto image = doom::classify_index_entry(e.entries[0], "image", "short", 0);
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->empty());
    EXPECT_FALSE(doom::classify_index_entry(e.entries[1], "model", "short", 0));
    EXPECT_FALSE(doom::classify_index_entry(e.entries[2], "anim", "short", 0));
}

// The container path does not exist, yet the forced raw file is made and marked Loaded. Its raw
// type is the index's type name.
TEST(Classification, ForcedRawFilesNeverOpenTheContainer) {
    ResourceEntry entry;
    entry.name = "textures/a.tga";
    entry.index_path = std::make_shared<const fs::path>("/nonexistent/base/x.index");
    entry.stored_size = entry.size = 100;
    auto r = doom::classify_index_entry(entry, "image", entry.name, kForceRawFiles);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ(r->front().kind, DoomAssetKind::RawFile);
    EXPECT_EQ(r->front().raw_type, "image");
    EXPECT_EQ(r->front().status.load(), AssetStatus::Loaded);
    // Without the setting, the missing container makes a model fail.
    EXPECT_FALSE(doom::classify_index_entry(entry, "model", entry.name, 0));
}

}  // namespace
