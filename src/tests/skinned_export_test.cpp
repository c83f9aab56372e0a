// Skinned models and animations through the export of one asset: the skeleton looked up in the
// asset map, the leg IK rig unless animations are baked, and the written Zent files.

#include "export/export_asset.hpp"
#include "test_install.hpp"
#include "zent_checks.hpp"

#include "kestrune/fixture/animation_entry.hpp"
#include "kestrune/fixture/model_entry.hpp"
#include "kestrune/fixture/skeleton_entry.hpp"

#include "mirrel/model/vertex_buffer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace doom {
namespace {

namespace fixture = kestrune::fixture;
using mirrel::app::ModelSettings;

// Both the model entry and the animation entry name this path as their skeleton, and the install
// adds the skeleton under it, so lookups find one only when ImpInstall is given a kind.
constexpr const char* kSkeleton = "md6/characters/monsters/imp/base/assets/mesh/imp.md6skl";
constexpr const char* kModel = "models/monsters/imp/imp.md6mesh";
constexpr const char* kAnimation = "models/monsters/imp/animations/walk.md6anim";

// Eight bones: a root, the right leg chain and its rig bones.
std::vector<fixture::SkeletonBone> leg_bones() {
    // Each bone's parent comes before it in the list: the leg chain runs 1 to 4 from the root, the
    // target and pole hang off the root, and the ball hangs off the target. These rig bones are
    // what the export turns into one IK handle and two constraints when animations are not baked.
    return {
        {"root"},
        {"rightupleg", 0, {0, 0, 0, 1}, {1, 1, 1}, {0, -8, 38}},
        {"rightleg", 1, {0, 0, 0, 1}, {1, 1, 1}, {0, 0, -18}},
        {"rightfoot", 2, {0, 0, 0, 1}, {1, 1, 1}, {0, 0, -18}},
        {"righttoebase", 3, {0, 0, 0, 1}, {1, 1, 1}, {6, 0, -2}},
        {"rig_leg_right_target", 0, {0, 0, 0, 1}, {1, 1, 1}, {0, -8, 2}},
        {"rig_leg_right_pole", 0, {0, 0, 0, 1}, {1, 1, 1}, {30, -8, 22}},
        {"rig_leg_right_ball", 5, {0, 0, 0, 1}, {1, 1, 1}, {6, 0, -2}},
    };
}

// The slot table is reversed, so bone b names slot 7 − b. Vertex i, with slots {7 − i, 7, 7, 7},
// is bound first to bone i (root, rightupleg, rightleg, rightfoot) and by its other three slots to
// the root.
std::vector<std::uint8_t> leg_model(std::vector<fixture::SkinnedModelRun> extra_runs = {}) {
    fixture::SkinnedModelEntry entry;
    entry.skeleton_path = kSkeleton;
    entry.slot_bytes = {7, 6, 5, 4, 3, 2, 1, 0};
    fixture::SkinnedModelMesh mesh;
    for (std::uint8_t bone = 0; bone < 4; ++bone) {
        fixture::SkinnedModelVertex v;
        v.position = {float(bone), 0, 40.0f - 10 * bone};
        v.slots = {static_cast<std::uint8_t>(7 - bone), 7, 7, 7};
        mesh.vertices.push_back(v);
    }
    mesh.triangles = {{0, 1, 2}, {1, 2, 3}};
    entry.meshes = {mesh};
    // The run's last vertex, 3, is inclusive, so it covers all four vertices of mesh 0.
    entry.runs = {{"models/monsters/imp/imp", 0, 0, 3}};
    // Extra runs go after the main one, so the imp material stays first and its mesh keeps the
    // four vertices.
    entry.runs.insert(entry.runs.end(), extra_runs.begin(), extra_runs.end());
    return fixture::skinned_model_entry(entry);
}

std::vector<std::uint8_t> walk_animation() {
    fixture::AnimEntry e;
    e.skeleton_path = kSkeleton;
    e.frame_count = 8;
    // Bone 2 is rightleg and bone 5 is rig_leg_right_target in leg_bones.
    e.constant_translation_bones = fixture::anim_bone_list({2});
    e.constant_translations = {{0, 0, -18}};
    e.animated_translation_bones = fixture::anim_bone_list({5});
    fixture::AnimBlock block;
    block.frame_count = 8;
    block.translation.bits = {{0x08}};
    block.translation.first_keys = {{0, -8, 2}};
    block.translation.further_keys = {{{3, -8, 4}}};
    e.blocks = {block};
    return fixture::anim_entry(e);
}

// The imp's skeleton (as an asset of the given kind, or none), model and animation.
class ImpInstall : public test::TestInstall {
public:
    // With no kind the skeleton is left out. With Image the same skeleton bytes are added under
    // the skeleton's key as an image, so the lookup finds an asset of the wrong kind.
    explicit ImpInstall(std::optional<DoomAssetKind> skeleton_kind = DoomAssetKind::Skeleton,
                        std::vector<fixture::SkinnedModelRun> extra_runs = {}) {
        if (skeleton_kind)
            add(*skeleton_kind, *skeleton_kind == DoomAssetKind::Image ? "image" : "skeleton", kSkeleton,
                fixture::skeleton_entry(leg_bones()));
        add(DoomAssetKind::Model, "baseModel", kModel, leg_model(std::move(extra_runs)));
        add(DoomAssetKind::Animation, "anim", kAnimation, walk_animation());
        // write() is what fills assets, so it has to run before the model asset is looked up
        // below.
        write();
        assets.at(asset_id_of_key(kModel)).bones_known = true;
        context.settings.model_settings = ModelSettings::Zent;
        context.settings.model_material_processing = mirrel::app::ModelMaterialProcessing::Skip;
    }

    bool export_named(const char* name) { return export_asset(asset(name), context, assets); }
};

// Both cases fail the same way at every level: reading the model or the animation gives Invalid,
// and each export returns false and leaves the export folder empty.
TEST(SkinnedExport, AMissingSkeletonOrAnImageInItsPlaceIsInvalidAndWritesNoFile) {
    for (const auto kind : {std::optional<DoomAssetKind>{}, std::optional(DoomAssetKind::Image)}) {
        SCOPED_TRACE(kind ? "an image" : "missing");
        ImpInstall install(kind);
        const auto model = read_base_model(install.entry(kModel), install.context, install.assets, std::nullopt);
        ASSERT_FALSE(model);
        EXPECT_TRUE(std::holds_alternative<asset_error::Invalid>(model.error()));
        const auto animation = read_animation(install.entry(kAnimation), install.assets, install.context.settings);
        ASSERT_FALSE(animation);
        EXPECT_TRUE(std::holds_alternative<asset_error::Invalid>(animation.error()));
        EXPECT_FALSE(install.export_named(kModel));
        EXPECT_FALSE(install.export_named(kAnimation));
        EXPECT_EQ(fixture::files_below(install.e()), std::vector<std::string>{});
    }
}

// A run ending before it starts holds no vertex, so where it starts does not matter: its material
// gets an empty mesh and the model is written.
TEST(SkinnedExport, AnEmptyRunPastTheEndOfItsMeshIsNoError) {
    // The extra run starts at 5 on a four-vertex mesh but ends at 4, so it is empty; its material
    // still gets its own mesh, with zero vertices.
    ImpInstall install(DoomAssetKind::Skeleton, {{"models/monsters/imp/eye", 0, 5, 4}});
    const auto model = read_base_model(install.entry(kModel), install.context, install.assets, std::nullopt);
    ASSERT_TRUE(model) << describe(model.error());
    ASSERT_EQ(model->meshes.size(), 2u);
    EXPECT_EQ(mirrel::model::vertex_buffer_len(model->meshes[0].vertices), 4u);
    EXPECT_EQ(mirrel::model::vertex_buffer_len(model->meshes[1].vertices), 0u);
    EXPECT_TRUE(install.export_named(kModel));
    // The output path is the export folder, then models/, then the model's key with .md6mesh
    // replaced by .zent.
    EXPECT_TRUE(std::filesystem::exists(install.e() / "models/models/monsters/imp/imp.zent"));
}

TEST(SkinnedExport, TheLegRigIsWrittenUnlessAnimationsAreBaked) {
    ImpInstall install;
    // The same install is exported twice and the second pass rewrites the same file, so each pass
    // reads back what its own setting wrote. All eight bones stay either way; only the IK handle
    // and the constraints go.
    for (const bool bake : {false, true}) {
        SCOPED_TRACE(bake);
        install.context.settings.anim_bake = bake;
        ASSERT_TRUE(install.export_named(kModel));
        test::SkinnedZent zent;
        ASSERT_TRUE(test::read_skinned_zent(install.e() / "models/models/monsters/imp/imp.zent", zent));
        EXPECT_EQ(zent.bone_names.size(), 8u);
        EXPECT_EQ(zent.meshes, 1u);
        EXPECT_EQ(zent.materials, std::vector<std::string>{"models/monsters/imp/imp"});
        EXPECT_EQ(zent.ik_handles, bake ? 0u : 1u);
        EXPECT_EQ(zent.constraints, bake ? 0u : 2u);

        // read_animation takes the same settings, so the skeleton it builds for the animation
        // follows anim_bake too.
        const auto read = read_animation(install.entry(kAnimation), install.assets, install.context.settings);
        ASSERT_TRUE(read) << describe(read.error());
        EXPECT_EQ(read->skeleton.ik_handles.size(), bake ? 0u : 1u);
    }
}

TEST(SkinnedExport, AnimationsAreWrittenAsZentWithTranslationsAtTheExportScale) {
    ImpInstall install;
    // TestInstall turns auto_scale off; turning it on with no custom scale gives the factor of 2
    // seen in the values below.
    install.context.settings.auto_scale = true;
    install.context.settings.custom_scale.reset();
    ASSERT_TRUE(install.export_named(kAnimation));
    test::ZentCurves curves;
    ASSERT_TRUE(test::read_animation_zent(install.e() / "animations/models/monsters/imp/animations/walk.zent", curves));
    // rightleg's constant z of −18 comes out as −36. The target's keys (0, −8, 2) and (3, −8, 4)
    // give tx 0 and 6 and tz 4 and 8, at frames 0 and 4.
    EXPECT_EQ(curves.at({"rightleg", "tz"}).second, std::vector<float>{-36});
    EXPECT_EQ(curves.at({"rig_leg_right_target", "tx"}),
              (std::pair<std::vector<std::uint64_t>, std::vector<float>>{{0, 4}, {0, 6}}));
    EXPECT_EQ(curves.at({"rig_leg_right_target", "tz"}).second, (std::vector<float>{4, 8}));
    // Exporting the animation writes only its own file, under animations/ with the key's extension
    // changed.
    EXPECT_EQ(fixture::files_below(install.e()),
              std::vector<std::string>{"animations/models/monsters/imp/animations/walk.zent"});
}

}  // namespace
}  // namespace doom
