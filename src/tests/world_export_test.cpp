// Worlds: entity files exported as two Zent scenes of model instances, read back by the strict
// test reader, and the models they use recorded for the export run.

#include "export/world_export.hpp"
#include "test_install.hpp"

#include "kestrune/fixture/entities_text.hpp"

#include "mirrel/zent/zent_node.hpp"

#include "zent_test_reader.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace doom {
namespace {

namespace fixture = kestrune::fixture;
using fixture::EntitiesText;
using fixture::EntityText;
using fixture::EntityVector;
using mirrel::model::Quat;
using mirrel::model::Vec3;
using zent_test::ReadNode;
// Zent node hashes here count up from this start in file order: the root is S, meta is S + 1, and
// each instance and its file child follow.
constexpr std::uint64_t S = mirrel::zent::kZentHashStart;

constexpr const char* kWorld = "maps/game/sp/test/test.entities";
constexpr const char* kBarrel = "models/mapobjects/tech/barrel_a.bmodel";
constexpr const char* kLift = "models/mapobjects/tech/lift.lwo";
constexpr const char* kStaticScene = "worlds/maps/game/sp/test/test.zent";
constexpr const char* kEntityScene = "world_entities/maps/game/sp/test/test.zent";
// The orientation rows of a quarter turn about z. world_rotation_from_rows maps them to the
// quaternion (0, 0, h, h).
constexpr std::array<EntityVector, 3> kQuarterTurn{{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}};

// Version lines, properties, a plain block, the selected entities and those to skip.
std::string world_text() {
    // Of these entities only three are exported. "barrel" is static. "dynamic" and "mover" go to
    // the entity scene. The light's class, a model with no asset, a model naming an image and an
    // absent or empty model leave the rest out.
    return EntitiesText()
        .versions()
        .properties({{"levelName", "test"}, {"author", "someone"}})
        .line("{\n\tloose = 1;\n}")
        .entity({.name = "mover", .class_name = "idMover", .model = "models/mapobjects/tech/lift.lwo",
                 .position = EntityVector{1, 2, 3}})
        .entity({.name = "barrel", .class_name = "idStaticEntity", .model = "MODELS/MapObjects/Tech/Barrel_A",
                 .scale = EntityVector{2, 2, 2}, .position = EntityVector{10, 0, 5}, .orientation = kQuarterTurn})
        .entity({.name = "dynamic", .class_name = "idDynamicEntity", .model = "models/mapobjects/tech/barrel_a",
                 .position = EntityVector{-4, 0, 0}})
        .entity({.name = "light", .class_name = "idLight", .model = kBarrel})
        .entity({.name = "unlisted", .class_name = "idStaticEntity", .model = "models/mapobjects/tech/missing"})
        .entity({.name = "an_image", .class_name = "idStaticEntity", .model = "textures/wall.tga"})
        .entity({.name = "no_model", .class_name = "idMover", .position = EntityVector{1, 1, 1}})
        .entity({.name = "empty_model", .class_name = "idMover", .model = ""})
        .text();
}

class WorldExportTest : public ::testing::Test {
protected:
    // The set must exist for the export to record the models it uses; one test later resets it to
    // check that a context without it still exports.
    WorldExportTest() { install.context.referenced_assets = std::make_shared<mirrel::app::ReferencedAssets>(); }

    void add_world(const std::string& text, const char* name = kWorld) {
        install.add(DoomAssetKind::World, "file", name, fixture::text_bytes(text));
    }
    void add_models() {
        // The image at textures/wall.tga gives the "an_image" entity a real asset of another kind,
        // so its skip is not just a missing file.
        install.add(DoomAssetKind::Model, "model", kBarrel, fixture::text_bytes("barrel"));
        install.add(DoomAssetKind::Model, "model", kLift, fixture::text_bytes("lift"));
        install.add_image("textures/wall.tga");
    }

    mirrel::Status<AssetError> export_world(const char* name = kWorld) {
        return export_world_asset(install.entry(name), install.context, install.assets);
    }

    ReadNode read_scene(const char* rel) {
        const auto read = zent_test::read_zent_file(install.e() / rel);
        EXPECT_TRUE(read.root) << rel << ": " << read.error;
        // An empty node on a read failure lets callers go on checking after the EXPECT has already
        // reported it.
        return read.root.value_or(ReadNode{});
    }

    std::set<AssetId> recorded() {
        // referenced_assets is shared and guarded by its own mutex, so the copy is taken under the
        // lock.
        std::lock_guard lock(install.context.referenced_assets->mutex);
        return {install.context.referenced_assets->keys.begin(), install.context.referenced_assets->keys.end()};
    }

    test::TestInstall install;
};

struct Instance {
    // p is the position, r the rotation as four floats, s the scale; file is the model path from
    // the instance's file child.
    std::vector<float> p, r, s;
    std::string file;
};

// The scene's meta texts and its instances, checking node order, types and hashes.
std::vector<Instance> scene_instances(const ReadNode& root, std::string& sr) {
    std::vector<Instance> out;
    EXPECT_EQ(root.hash, S);
    EXPECT_EQ(root.properties.size(), 0u);
    EXPECT_FALSE(root.children.empty());
    if (root.children.empty()) return out;
    const ReadNode& meta = root.children[0];
    EXPECT_EQ(meta.identifier, "meta");
    EXPECT_EQ(meta.hash, S + 1);
    EXPECT_EQ(meta.property_names(), (std::vector<std::string>{"a", "s", "sr", "up"}));
    EXPECT_EQ(meta.property("up")->text(), "z");
    // sr comes back empty when meta lacks it; the property-name check above has already flagged
    // that case.
    sr = meta.property("sr") ? meta.property("sr")->text() : "";
    for (std::size_t i = 1; i < root.children.size(); ++i) {
        const ReadNode& inst = root.children[i];
        EXPECT_EQ(inst.identifier, "inst");
        // For i = 1 the instance hash is S + 2 and its file S + 3; for i = 2, S + 4 and S + 5.
        // Meta alone takes S + 1.
        EXPECT_EQ(inst.hash, S + 2 * i);
        EXPECT_EQ(inst.property_names(), (std::vector<std::string>{"p", "r", "s", "rf"}));
        EXPECT_EQ(inst.property("p")->type, "3v");
        EXPECT_EQ(inst.property("r")->type, "4v");
        EXPECT_EQ(inst.property("s")->type, "3v");
        EXPECT_EQ(inst.property("rf")->type, "l");
        EXPECT_EQ(inst.child_identifiers(), std::vector<std::string>{"file"});
        // Skips instances without exactly one child so children[0] is never read past the end; the
        // check above already failed them.
        if (inst.children.size() != 1) continue;
        const ReadNode& file = inst.children[0];
        EXPECT_EQ(file.hash, S + 2 * i + 1);
        // The instance refers to its model by the file node's hash, so "rf" must equal that hash.
        EXPECT_EQ(inst.property("rf")->uint_at(0), file.hash);
        EXPECT_EQ(file.property_names(), std::vector<std::string>{"p"});
        out.push_back({inst.property("p")->floats(), inst.property("r")->floats(), inst.property("s")->floats(),
                       file.property("p")->text()});
    }
    return out;
}

TEST_F(WorldExportTest, StaticAndMovableEntitiesBecomeTwoScenesOfInstances) {
    add_world(world_text());
    add_models();
    install.write();
    // With auto scaling and no custom scale, positions come out doubled here. (10, 0, 5) becomes
    // (20, 0, 10), (-4, 0, 0) becomes (-8, 0, 0) and (1, 2, 3) becomes (2, 4, 6).
    install.context.settings.auto_scale = true;
    install.context.settings.custom_scale.reset();
    ASSERT_TRUE(export_world()) << describe(export_world().error());

    // Exactly the two scenes are written and no model files; the models are only recorded.
    EXPECT_EQ(fixture::files_below(install.e()), (std::vector<std::string>{kEntityScene, kStaticScene}));
    std::string sr;
    const auto statics = scene_instances(read_scene(kStaticScene), sr);
    // worlds/maps/game/sp/test/ is five folders deep, so five ".." climb back to the export root
    // before "models". world_entities/maps/game/sp/test/ is just as deep.
    EXPECT_EQ(sr, "../../../../../models");
    ASSERT_EQ(statics.size(), 1u);
    // Positions at the export scale; scales as read.
    EXPECT_EQ(statics[0].p, (std::vector<float>{20, 0, 10}));
    EXPECT_EQ(statics[0].s, (std::vector<float>{2, 2, 2}));
    ASSERT_EQ(statics[0].r.size(), 4u);
    // A quarter turn about z has z and w both equal to sin 45° = cos 45° ≈ 0.7071068.
    const float quarter[] = {0, 0, 0.7071068f, 0.7071068f};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(statics[0].r[i], quarter[i], 1e-6f) << i;
    // The extensionless, mixed-case model resolves to the barrel_a.bmodel asset, and the instance
    // names that model's .zent file.
    EXPECT_EQ(statics[0].file, "models/mapobjects/tech/barrel_a.zent");

    // idDynamicEntity is selected before idMover, whatever the file order.
    const auto movables = scene_instances(read_scene(kEntityScene), sr);
    EXPECT_EQ(sr, "../../../../../models");
    ASSERT_EQ(movables.size(), 2u);
    EXPECT_EQ(movables[0].file, "models/mapobjects/tech/barrel_a.zent");
    EXPECT_EQ(movables[0].p, (std::vector<float>{-8, 0, 0}));
    EXPECT_EQ(movables[1].file, "models/mapobjects/tech/lift.zent");
    EXPECT_EQ(movables[1].p, (std::vector<float>{2, 4, 6}));
    // An entity with no orientation or scale gets the identity rotation and unit scale.
    EXPECT_EQ(movables[1].r, (std::vector<float>{0, 0, 0, 1}));
    EXPECT_EQ(movables[1].s, (std::vector<float>{1, 1, 1}));

    // The barrel is used twice but recorded once; the unused image and missing models are not
    // recorded.
    EXPECT_EQ(recorded(), (std::set<AssetId>{asset_id_of_key(kBarrel), asset_id_of_key(kLift)}));

    // A context without the set (a preview's) records nothing and exports all the same.
    install.context.referenced_assets.reset();
    EXPECT_TRUE(export_world());
}

TEST_F(WorldExportTest, VersionLinesAloneGiveScenesOfOnlyTheMeta) {
    add_world(EntitiesText().versions().properties({}).text());
    install.write();
    ASSERT_TRUE(export_world());
    for (const char* scene : {kStaticScene, kEntityScene}) {
        const ReadNode root = read_scene(scene);
        // Both scenes are still written, holding only the meta node.
        EXPECT_EQ(root.child_identifiers(), std::vector<std::string>{"meta"}) << scene;
    }
    EXPECT_TRUE(recorded().empty());
}

TEST_F(WorldExportTest, TextsThatDoNotParseWriteAndRecordNothing) {
    struct Case {
        std::string text;
        bool invalid_text;  // else invalid entities
    };
    // 100000 nested blocks that never close. Even this deep, the text must come back as
    // InvalidEntities.
    std::string deep = "{ ";
    for (int i = 0; i < 100000; ++i) deep += "a { ";
    const Case cases[] = {
        {EntitiesText().versions().line("stray").entity({.name = "b", .class_name = "idStaticEntity", .model = kBarrel}).text(),
         false},
        {EntitiesText().entity({.name = "b", .class_name = "idStaticEntity", .model = kBarrel}).line("entity { a = }").text(),
         false},
        {deep, false},
        {"Version 7\n\xff\xfe entity", true},
    };
    for (const Case& c : cases) {
        // A fresh install per case, so one case's output or recorded keys cannot leak into the
        // next.
        test::TestInstall fresh;
        fresh.context.referenced_assets = std::make_shared<mirrel::app::ReferencedAssets>();
        fresh.add(DoomAssetKind::World, "file", kWorld, fixture::text_bytes(c.text));
        fresh.add(DoomAssetKind::Model, "model", kBarrel, fixture::text_bytes("barrel"));
        fresh.write();
        const auto exported = export_world_asset(fresh.entry(kWorld), fresh.context, fresh.assets);
        ASSERT_FALSE(exported);
        if (c.invalid_text) {
            ASSERT_TRUE(std::holds_alternative<asset_error::InvalidText>(exported.error()));
            EXPECT_EQ(std::get<asset_error::InvalidText>(exported.error()).valid_up_to, 10u);
        } else {
            EXPECT_TRUE(std::holds_alternative<asset_error::InvalidEntities>(exported.error())) << describe(exported.error());
        }
        EXPECT_EQ(fixture::files_below(fresh.e()), std::vector<std::string>{});
        EXPECT_TRUE(fresh.context.referenced_assets->keys.empty());
        // The general export_asset entry fails on the same world as well.
        EXPECT_FALSE(export_asset(fresh.asset(kWorld), fresh.context, fresh.assets));
    }
}

// A listed model whose name leaves no file name fails the whole export before anything is written.
TEST_F(WorldExportTest, AModelWithoutFileNameFailsTheWorld) {
    add_world(EntitiesText().entity({.name = "hidden", .class_name = "idMover", .model = ".hidden"}).text());
    // The model is installed under the key ".hidden" maps to, so the failure comes from the file
    // name and not from a missing asset.
    install.add(DoomAssetKind::Model, "model", ".hidden.bmodel", fixture::text_bytes("model"));
    install.write();
    const auto exported = export_world();
    ASSERT_FALSE(exported);
    const auto* failure = std::get_if<asset_error::Export>(&exported.error());
    ASSERT_NE(failure, nullptr);
    EXPECT_TRUE(std::holds_alternative<export_failure::NoFileName>(failure->failure));
    EXPECT_EQ(fixture::files_below(install.e()), std::vector<std::string>{});
    EXPECT_TRUE(recorded().empty());
}

TEST(WorldRotation, OrientationRowsBecomeAUnitRotation) {
    struct Case {
        const char* what;
        Vec3 a, b, c;
        Quat expected;
    };
    // 1/√2, the quaternion component of any quarter turn.
    const float h = 0.70710677f;
    const Case cases[] = {
        {"identity", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0, 1}},
        {"quarter turn about z", {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, h, h}},
        {"rows of length 2", {0, 2, 0}, {-2, 0, 0}, {0, 0, 2}, {0, 0, h, h}},
        {"mirrored: the first row negated", {0, -1, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, h, h}},
        {"half turn about x", {1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {1, 0, 0, 0}},
        {"half turn about y", {-1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {0, 1, 0, 0}},
        {"half turn about z", {-1, 0, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Quat q = world_rotation_from_rows(c.a, c.b, c.c);
        EXPECT_NEAR(q.x, c.expected.x, 1e-6f);
        EXPECT_NEAR(q.y, c.expected.y, 1e-6f);
        EXPECT_NEAR(q.z, c.expected.z, 1e-6f);
        EXPECT_NEAR(q.w, c.expected.w, 1e-6f);
    }
}

// A lowercase mapping, plus ".bmodel" when the last component has no extension. A dot in a
// directory ("tech.v2") or a leading dot (".hidden") does not count as one. Backslashes are kept
// as they stand. Lowercasing is full Unicode: İ becomes i plus a combining dot.
TEST(WorldModelKey, LowerCasedWithBmodelWhenTheLastComponentHasNoExtension) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"MODELS/Tech/Barrel_A", "models/tech/barrel_a.bmodel"},
        {"models/tech/barrel_a.lwo", "models/tech/barrel_a.lwo"},
        {"models/tech.v2/barrel", "models/tech.v2/barrel.bmodel"},
        {"models\\tech\\barrel", "models\\tech\\barrel.bmodel"},
        {"models/.hidden", "models/.hidden.bmodel"},
        {"\u00c9CRAN/\u0130", "\u00e9cran/i\u0307.bmodel"},
    };
    for (const auto& [model, key] : cases) EXPECT_EQ(world_model_key(model), key) << model;
}

}  // namespace
}  // namespace doom
