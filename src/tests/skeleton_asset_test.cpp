/*
 * Tests for the skeleton entry reader and the skeleton path remap. Each test builds an entry with
 * the fixture's skeleton_entry from bones given as name, parent, rotation, scale and position, and
 * then reads it through the local parse_skeleton wrapper. The tests check the bones as stored, the
 * world transforms composed down the parent chain, how parents out of range and nameless bones are
 * handled, the optional leg rig, and errors on entries that are truncated or malformed.
 */
#include "assets/skeleton_asset.hpp"

#include "kestrune/fixture/skeleton_entry.hpp"

#include "entry_cuts.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace doom {
namespace {

using kestrune::fixture::SkeletonBone;
using kestrune::fixture::skeleton_entry;
using mirrel::model::Model;
using mirrel::model::Quat;
using mirrel::model::Vec3;

// Both components of a quarter turn about z are written as (0, 0, s, s) with this value.
constexpr float kHalfSqrt2 = 0.70710678f;

// Passing a byte vector, rather than a cursor, picks this overload. The leg rig is skipped by
// default, so only the tests that pass false see IK handles.
mirrel::Result<Model, AssetError> parse_skeleton(const std::vector<std::uint8_t>& bytes, std::uint32_t count,
                                        bool skip_leg_rig = true) {
    ByteCursor cursor(bytes);
    return parse_skeleton(cursor, count, skip_leg_rig);
}

::testing::AssertionResult near(const Vec3& got, const Vec3& want) {
    // Compares each component within 1e-5, because world positions come from quaternion products
    // that do not land exactly on whole numbers.
    if (std::fabs(got.x - want.x) < 1e-5f && std::fabs(got.y - want.y) < 1e-5f && std::fabs(got.z - want.z) < 1e-5f)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << got.x << ", " << got.y << ", " << got.z << ") is not (" << want.x
                                         << ", " << want.y << ", " << want.z << ")";
}

TEST(SkeletonReader, BonesCarryTheirStoredTransformsAndNames) {
    const auto entry = skeleton_entry({
        {"root", -1, {0, 0, 0.5f, 0.5f}, {1, 2, 3}, {4, 5, 6}},
        {"child", 0, {0.25f, 0, 0, 1}, {7, 8, 9}, {10, 11, 12}},
    });
    const auto model = parse_skeleton(entry, 2);
    ASSERT_TRUE(model) << describe(model.error());
    ASSERT_EQ(model->bones.size(), 2u);
    const auto& root = model->bones[0];
    EXPECT_EQ(root.name, "root");
    EXPECT_EQ(root.parent, -1);
    // The stored quaternion (0, 0, 0.5, 0.5) is not unit length and is still kept exactly as
    // stored, so the reader does not normalize it.
    EXPECT_EQ(root.local_rotation, (Quat{0, 0, 0.5f, 0.5f}));
    EXPECT_EQ(root.local_scale, (Vec3{1, 2, 3}));
    EXPECT_EQ(root.local_position, (Vec3{4, 5, 6}));
    EXPECT_TRUE(root.segment_scale_compensate);
    EXPECT_EQ(model->bones[1].parent, 0);
    EXPECT_EQ(model->bones[1].local_position, (Vec3{10, 11, 12}));
    EXPECT_TRUE(model->meshes.empty());
    EXPECT_EQ(model->up_axis, 2);
}

TEST(SkeletonReader, WorldTransformsFollowTheParentChain) {
    // Rotates +x onto +y. With it, the child offset (1,0,0) turns into (0,1,0) before the parent's
    // scale and position are applied.
    const std::array<float, 4> quarter_turn_z{0, 0, kHalfSqrt2, kHalfSqrt2};
    struct Case {
        const char* what;
        std::vector<SkeletonBone> bones;
        std::size_t bone;  // the bone whose world values are checked
        std::int32_t parent;
        Vec3 position;
    };
    const Case cases[] = {
        {"a child of a root", {{"a", -1, {0, 0, 0, 1}, {1, 1, 1}, {1, 2, 3}}, {"b", 0, {0, 0, 0, 1}, {1, 1, 1}, {10, 0, 0}}},
         1, 0, {11, 2, 3}},
        {"rotated and scaled parent",
         {{"a", -1, quarter_turn_z, {2, 2, 2}, {0, 0, 0}}, {"b", 0, {0, 0, 0, 1}, {1, 1, 1}, {1, 0, 0}}}, 1, 0, {0, 2, 0}},
        {"scale applies after the rotation, on world axes",
         {{"a", -1, quarter_turn_z, {2, 1, 1}, {0, 0, 0}}, {"b", 0, {0, 0, 0, 1}, {1, 1, 1}, {1, 0, 0}}}, 1, 0, {0, 1, 0}},
        {"-32768 is a root", {{"a", -32768, {0, 0, 0, 1}, {1, 1, 1}, {1, 2, 3}}}, 0, -1, {1, 2, 3}},
        {"a parent later in the list lends its starting values",
         {{"a", 1, {0, 0, 0, 1}, {1, 1, 1}, {1, 2, 3}}, {"b", -1, {0, 0, 0, 1}, {1, 1, 1}, {50, 0, 0}}}, 0, 1, {1, 2, 3}},
        {"a parent past the bones is a root", {{"a", 5, {0, 0, 0, 1}, {1, 1, 1}, {1, 2, 3}}}, 0, -1, {1, 2, 3}},
        {"a bone that is its own parent is a root", {{"a", 0, {0, 0, 0, 1}, {1, 1, 1}, {1, 2, 3}}}, 0, -1, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto model = parse_skeleton(skeleton_entry(c.bones), static_cast<std::uint32_t>(c.bones.size()));
        ASSERT_TRUE(model) << describe(model.error());
        // The parent is read back as -1 for -32768, for an index past the bones, and for a bone
        // naming itself, so every such bone comes out as a root.
        EXPECT_EQ(model->bones[c.bone].parent, c.parent);
        EXPECT_TRUE(near(model->bones[c.bone].world_position, c.position));
    }
}

TEST(SkeletonReader, WorldRotationAndScaleComposeWithTheParents) {
    const auto model = parse_skeleton(skeleton_entry({
                                 {"a", -1, {0, 0, kHalfSqrt2, kHalfSqrt2}, {2, 3, 4}, {0, 0, 0}},
                                 {"b", 0, {0, 0, kHalfSqrt2, kHalfSqrt2}, {0.5f, 1, 2}, {0, 0, 0}},
                             }),
                             2);
    ASSERT_TRUE(model);
    const Quat r = model->bones[1].world_rotation;
    EXPECT_NEAR(r.x, 0, 1e-6);
    EXPECT_NEAR(r.y, 0, 1e-6);
    // Two quarter turns about z compose to a half turn, (0,0,1,0). Each component is checked to
    // 1e-6 because the product is not exact.
    EXPECT_NEAR(r.z, 1, 1e-6);
    EXPECT_NEAR(r.w, 0, 1e-6);
    // World scale is the component-wise product down the chain: {2,3,4} times {0.5,1,2} gives
    // {1,3,8}.
    EXPECT_EQ(model->bones[1].world_scale, (Vec3{1, 3, 8}));
    EXPECT_EQ(model->bones[0].world_rotation, (Quat{0, 0, kHalfSqrt2, kHalfSqrt2}));
}

TEST(SkeletonReader, BonesWithEmptyNamesAreLeftOutAndTheirChildrenBecomeRoots) {
    // Stored bones 0, 1, 2 with parents -1, 0, 1; bone 1 is nameless, so stored bone 2 moves to
    // index 1 and its parent 1 would name itself.
    const auto model = parse_skeleton(skeleton_entry({
                                 {"a", -1, {0, 0, 0, 1}, {1, 1, 1}, {1, 0, 0}},
                                 {"", 0, {0, 0, 0, 1}, {1, 1, 1}, {0, 5, 0}},
                                 {"c", 1, {0, 0, kHalfSqrt2, kHalfSqrt2}, {2, 2, 2}, {0, 0, 7}},
                             }),
                             3);
    ASSERT_TRUE(model);
    ASSERT_EQ(model->bones.size(), 2u);
    const auto& c = model->bones[1];
    EXPECT_EQ(c.name, "c");
    EXPECT_EQ(c.parent, -1);
    // Now a root, c's world values are simply its local ones. The nameless bone's (0,5,0) and a's
    // (1,0,0) do not reach it.
    EXPECT_EQ(c.world_position, (Vec3{0, 0, 7}));
    EXPECT_EQ(c.world_rotation, (Quat{0, 0, kHalfSqrt2, kHalfSqrt2}));
    EXPECT_EQ(c.world_scale, (Vec3{2, 2, 2}));
}

TEST(SkeletonReader, NoBonesReadsOnlyTheHeaderAndAddsNoRig) {
    std::vector<std::uint8_t> header = skeleton_entry({{"rightupleg"}, {"rightfoot"}, {"rig_leg_right_target"}});
    // Truncated to 26 bytes, this header still reads with a count of zero. Reading it only
    // succeeds if nothing past it is touched.
    header.resize(26);
    const auto model = parse_skeleton(header, 0, false);
    ASSERT_TRUE(model) << describe(model.error());
    EXPECT_TRUE(model->bones.empty());
    // The rig bone names are present in the entry, but with no bones read there is nothing to rig.
    EXPECT_TRUE(model->ik_handles.empty());
}

TEST(SkeletonReader, TheLegRigIsAddedUnlessSkipped) {
    const auto entry = skeleton_entry({{"rightupleg"}, {"rightfoot", 0}, {"rig_leg_right_target"}});
    const auto with_rig = parse_skeleton(entry, 3, false);
    ASSERT_TRUE(with_rig);
    // rightupleg, rightfoot and rig_leg_right_target together yield exactly one handle for the
    // right leg.
    EXPECT_EQ(with_rig->ik_handles.size(), 1u);
    const auto without_rig = parse_skeleton(entry, 3, true);
    ASSERT_TRUE(without_rig);
    EXPECT_TRUE(without_rig->ik_handles.empty());
    EXPECT_TRUE(without_rig->constraints.empty());
}

TEST(SkeletonReader, MalformedEntriesFailWithoutReadingPastTheEnd) {
    const std::vector<SkeletonBone> bones{{"a"}, {"b", 0}};
    std::vector<std::uint8_t> bad_name = skeleton_entry({{"a"}, {"\xFF", 0}});
    struct Case {
        const char* what;
        std::vector<std::uint8_t> entry;
        std::uint32_t count;
        mirrel::IoErrorKind kind;
    };
    // The .transforms, .parents and .names fields move one table's offset in the fixture entry.
    // Values near 0xFFFF point past the bytes, so each read must stop with UnexpectedEof.
    const Case cases[] = {
        {"more bones asked for than stored", skeleton_entry(bones), 3, mirrel::IoErrorKind::UnexpectedEof},
        {"a count far past the entry", skeleton_entry(bones), 0xFFFFFFFF, mirrel::IoErrorKind::UnexpectedEof},
        {"transforms past the end", skeleton_entry(bones, {.transforms = 0xFFFF}), 2, mirrel::IoErrorKind::UnexpectedEof},
        {"parents past the end", skeleton_entry(bones, {.parents = 0xFFF0}), 2, mirrel::IoErrorKind::UnexpectedEof},
        {"names past the end", skeleton_entry(bones, {.names = 0xFFF0}), 2, mirrel::IoErrorKind::UnexpectedEof},
        {"a name that is not UTF-8", bad_name, 2, mirrel::IoErrorKind::InvalidData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto model = parse_skeleton(c.entry, c.count);
        ASSERT_FALSE(model);
        // Fails if the error carries no I/O cause, so the test also checks that bounds and UTF-8
        // failures arrive as I/O errors and not as another asset error kind.
        const auto* io = asset_io_error(model.error());
        ASSERT_NE(io, nullptr) << describe(model.error());
        EXPECT_EQ(io->kind, c.kind);
    }
}

TEST(SkeletonReader, EveryCutOfAGoodEntryFailsCleanly) {
    const auto entry = skeleton_entry({{"rightupleg"}, {"rightfoot", 0}, {"rig_leg_right_target"}});
    // The leg rig is enabled here, so the rig path is among the reads given each cut of the entry.
    EXPECT_TRUE(test::every_cut_fails_cleanly(entry, [](ByteCursor& cursor) { return parse_skeleton(cursor, 3, false); }));
}

TEST(SkeletonPaths, ArchivedSkeletonsMapToTheOnesShipped) {
    EXPECT_EQ(remap_skeleton_path("md6/characters/monsters/zombie/base/assets/mesh/zombie.md6skl"),
              "md6/characters/monsters/zombie/base/assets/mesh/zombie_hell.md6skl");
    EXPECT_EQ(remap_skeleton_path("md6/characters/monsters/possessed_soldier/base/assets/mesh/possessed_soldier.md6skl"),
              "md6/characters/monsters/hellified_soldier/base/assets/mesh/hellified_soldier_uac_security.md6skl");
    // Exact matches only.
    EXPECT_EQ(remap_skeleton_path("md6/characters/monsters/zombie/base/assets/mesh/zombie.md6skl "),
              "md6/characters/monsters/zombie/base/assets/mesh/zombie.md6skl ");
    EXPECT_EQ(remap_skeleton_path("MD6/characters/monsters/zombie/base/assets/mesh/zombie.md6skl"),
              "MD6/characters/monsters/zombie/base/assets/mesh/zombie.md6skl");
    EXPECT_EQ(remap_skeleton_path(""), "");
}

}  // namespace
}  // namespace doom
