// The leg IK bake: per leg whose rig bones the skeleton holds, the rotations that pose the leg
// onto its target are keyed at every frame after the animation's own curves.

#include "assets/leg_ik_bake.hpp"
#include "assets/skeleton_asset.hpp"
#include "export/export_asset.hpp"

#include "kestrune/fixture/skeleton_entry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace doom {
namespace {

namespace anim = mirrel::animation;
using mirrel::model::Bone;
using mirrel::model::Model;
using mirrel::model::Quat;
using mirrel::model::Vec3;

// Both legs with their rig, read from a skeleton entry; the knees are bent a little forward, so
// the chains can bend.
Model rig_skeleton() {
    const auto bones = kestrune::fixture::leg_rig_bones(1.0f);
    ByteCursor entry(kestrune::fixture::skeleton_entry(bones));
    // The bone count sizes the parse to the fixture's bones. On failure the test is marked failed
    // and an empty model comes back, so callers need not check again.
    auto skeleton = parse_skeleton(entry, static_cast<std::uint32_t>(bones.size()), true);
    EXPECT_TRUE(skeleton);
    return skeleton ? std::move(*skeleton) : Model{};
}

void rename(Model& skeleton, std::string_view from, std::string to) {
    // A renamed bone can no longer be found by name, which is how each case removes a rig bone.
    for (Bone& bone : skeleton.bones)
        if (bone.name == from) bone.name = std::move(to);
}

// The right target rises by 10 over four frames; the hips hold still.
anim::Animation rising_target() {
    // Keys at frames 0 and 4 raise the right target's z from 2 to 12, so the bake must key frames
    // 0 to 4.
    anim::Animation animation;
    anim::Curve target = anim::curve_new(anim::CurveKind::Translation, "rig_leg_right_target", anim::CurveMode::Absolute);
    anim::curve_push_vector3_key(target, {0, -8, 2}, 0);
    anim::curve_push_vector3_key(target, {0, -8, 12}, 4);
    animation.curves.push_back(std::move(target));
    anim::Curve hips = anim::curve_new(anim::CurveKind::Rotation, "hips", anim::CurveMode::Absolute);
    anim::curve_push_quaternion_key(hips, {0, 0, 0, 1}, 0);
    animation.curves.push_back(std::move(hips));
    return animation;
}

using CurveNames = std::vector<std::pair<std::string, anim::CurveKind>>;

// The curves one leg is expected to bake, in order. The two toe-base curves appear only when the
// foot is complete, that is when both the ball and the toe base exist.
CurveNames leg_curves(std::string_view side, bool complete_foot) {
    const std::string s(side);
    CurveNames names{{s + "upleg", anim::CurveKind::Rotation},
                     {s + "leg", anim::CurveKind::Rotation},
                     {s + "foot", anim::CurveKind::Rotation}};
    if (complete_foot) {
        names.emplace_back(s + "toebase", anim::CurveKind::Translation);
        names.emplace_back(s + "toebase", anim::CurveKind::Rotation);
    }
    return names;
}

std::size_t key_count(const anim::Curve& curve) {
    // Curve keys are a variant over key-list types; each alternative exposes keys, so one generic
    // lambda counts any of them.
    return std::visit([](const auto& list) { return list.keys.size(); }, curve.keys);
}

TEST(LegIkBake, EachLegWithItsRigBonesGetsItsCurvesAfterTheAnimationsOwn) {
    struct Case {
        const char* what;
        std::vector<std::string_view> renamed;  // bones the skeleton lacks
        CurveNames baked;
    };
    const auto concat = [](CurveNames a, const CurveNames& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // The cases show the rules: losing the pole or the knee drops that whole leg, losing the
    // target drops that leg too, while losing the ball or the toe base drops only the two toe-base
    // curves.
    const Case cases[] = {
        {"both legs complete", {}, concat(leg_curves("right", true), leg_curves("left", true))},
        {"no right pole", {"rig_leg_right_pole"}, leg_curves("left", true)},
        {"no left ball", {"rig_leg_left_ball"}, concat(leg_curves("right", true), leg_curves("left", false))},
        {"no left toe base", {"lefttoebase"}, concat(leg_curves("right", true), leg_curves("left", false))},
        {"no right knee, no left target", {"rightleg", "rig_leg_left_target"}, {}},
        {"no rig bones",
         {"rig_leg_right_target", "rig_leg_right_pole", "rig_leg_right_ball", "rig_leg_left_target", "rig_leg_left_pole",
          "rig_leg_left_ball"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Model skeleton = rig_skeleton();
        for (const std::string_view bone : c.renamed) rename(skeleton, bone, "unused");
        const auto baked = bake_leg_ik_animation(rising_target(), std::move(skeleton));
        ASSERT_TRUE(baked) << describe(baked.error());
        // The animation's own two curves come first and unchanged, then the baked curves in leg
        // order.
        const CurveNames expected = concat({{"rig_leg_right_target", anim::CurveKind::Translation},
                                            {"hips", anim::CurveKind::Rotation}},
                                           c.baked);
        CurveNames names;
        for (const anim::Curve& curve : baked->curves) names.emplace_back(curve.node_name, anim::curve_kind(curve));
        EXPECT_EQ(names, expected);
        // The original target curve keeps its 2 keys; each baked curve, from index 2 on, has one
        // absolute key per frame 0 to 4.
        EXPECT_EQ(key_count(baked->curves[0]), 2u);
        for (std::size_t i = 2; i < baked->curves.size(); ++i) {
            EXPECT_EQ(baked->curves[i].mode, anim::CurveMode::Absolute);
            ASSERT_EQ(key_count(baked->curves[i]), 5u);
            for (std::uint32_t f = 0; f < 5; ++f)
                EXPECT_EQ(std::visit([f](const auto& list) { return list.keys[f].frame; }, baked->curves[i].keys), f);
        }
    }
}

// Rotates v by a unit quaternion as v + 2w(u x v) + 2u x (u x v), with u the vector part.
Vec3 rotate(const Quat& q, Vec3 v) {
    const Vec3 u{q.x, q.y, q.z};
    const auto cross = [](Vec3 a, Vec3 b) { return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; };
    const Vec3 t = cross(u, v);
    const Vec3 t2 = cross(u, t);
    return {v.x + 2 * q.w * t.x + 2 * t2.x, v.y + 2 * q.w * t.y + 2 * t2.y, v.z + 2 * q.w * t.z + 2 * t2.z};
}

// The Hamilton product a * b, returned in the x, y, z, w order the Quat initialiser takes.
Quat multiply(const Quat& a, const Quat& b) {
    return {a.w * b.x + b.w * a.x + a.y * b.z - a.z * b.y, a.w * b.y + b.w * a.y + a.z * b.x - a.x * b.z,
            a.w * b.z + b.w * a.z + a.x * b.y - a.y * b.x, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// The baked rotations of hip and knee carry the ankle onto the raised target (where the ball,
// moved back by the toe's offset, puts it), and the toe base sits on the target.
TEST(LegIkBake, TheBakedLegReachesTheRaisedTarget) {
    const auto baked = bake_leg_ik_animation(rising_target(), rig_skeleton());
    ASSERT_TRUE(baked);
    const auto rotation_at = [&](std::size_t curve, std::size_t frame) {
        return std::get<anim::RotationKeys>(baked->curves[curve].keys).keys[frame].value;
    };
    for (const std::size_t frame : {std::size_t{0}, std::size_t{4}}) {
        SCOPED_TRACE(frame);
        // Curves 2 and 3 are the right upleg and right leg rotations; composing the hip with the
        // knee's local rotation gives the knee's orientation in the hip's frame.
        const Quat hip = rotation_at(2, frame);
        const Quat knee = multiply(hip, rotation_at(3, frame));
        // With no rotation, the hip at (0, -8, 38) plus offsets (1, 0, -18) and (-1, 0, -18) puts
        // the ankle at (0, -8, 2), the frame-0 target; at frame 4 the baked rotations must lift it
        // by 10.
        const Vec3 hip_position{0, -8, 38};
        const Vec3 knee_offset = rotate(hip, {1, 0, -18});
        const Vec3 ankle_offset = rotate(knee, {-1, 0, -18});
        const float raised = frame == 4 ? 10.0f : 0.0f;
        EXPECT_NEAR(hip_position.x + knee_offset.x + ankle_offset.x, 0.0f, 1e-3f);
        EXPECT_NEAR(hip_position.y + knee_offset.y + ankle_offset.y, -8.0f, 1e-3f);
        EXPECT_NEAR(hip_position.z + knee_offset.z + ankle_offset.z, 2.0f + raised, 1e-3f);
        // Curve 5 is the right toe base translation, expected at the zero vector on both frames.
        const Vec3 toe = std::get<anim::TranslationKeys>(baked->curves[5].keys).keys[frame].value;
        EXPECT_NEAR(toe.x, 0.0f, 1e-3f);
        EXPECT_NEAR(toe.y, 0.0f, 1e-3f);
        EXPECT_NEAR(toe.z, 0.0f, 1e-3f);
    }
}

// The rig is solved with every scale 1: a scaled skeleton bakes the same curves.
TEST(LegIkBake, SkeletonScalesAreNotUsed) {
    Model scaled = rig_skeleton();
    // Bone 1's scale changes and world transforms are recomputed, so only the rotation curves are
    // compared below; translation curves are skipped.
    scaled.bones[1].local_scale = {2, 2, 2};
    compute_world_transforms(scaled.bones);
    const auto plain = bake_leg_ik_animation(rising_target(), rig_skeleton());
    const auto with_scale = bake_leg_ik_animation(rising_target(), std::move(scaled));
    ASSERT_TRUE(plain && with_scale);
    ASSERT_EQ(plain->curves.size(), with_scale->curves.size());
    for (std::size_t i = 0; i < plain->curves.size(); ++i) {
        const auto* a = std::get_if<anim::RotationKeys>(&plain->curves[i].keys);
        const auto* b = std::get_if<anim::RotationKeys>(&with_scale->curves[i].keys);
        if (!a || !b) continue;
        for (std::size_t k = 0; k < a->keys.size(); ++k) EXPECT_EQ(a->keys[k].value, b->keys[k].value) << i << " " << k;
    }
}

TEST(LegIkBake, MoreBonesThanTheSamplerHoldsFailTheBake) {
    Model skeleton = rig_skeleton();
    while (skeleton.bones.size() <= anim::kSamplerMaxBones) skeleton.bones.push_back(Bone{});
    const auto baked = bake_leg_ik_animation(rising_target(), std::move(skeleton));
    ASSERT_FALSE(baked);
    // The failure must come back as an AnimationBake error whose sampler failure reports
    // TooManyBones, not as a crash or a partial bake.
    const auto* bake = std::get_if<asset_error::AnimationBake>(&baked.error());
    ASSERT_NE(bake, nullptr);
    ASSERT_NE(bake->failure, nullptr);
    EXPECT_EQ(bake->failure->error.kind, anim::AnimationSamplerErrorKind::TooManyBones);
}

}  // namespace
}  // namespace doom
