/*
 * Tests the animation sampler: sampling of single curves, the bake that turns an animation plus
 * bones and constraint entries into one key per frame for each requested curve, the bone transform
 * helpers, parent cleanup, distance, offset and two-bone IK constraints, and the ways a bake or
 * bone add fails. Each test builds a sampler with sampler_with, which adds bones in list order, so
 * a BoneSpec's parent is an index into that list. The test then appends bake curves and entries
 * and bakes. The baked animation holds the input animation's curves first, then one curve per bake
 * curve in the order added, so tests index result.curves by that count.
 */
#include "mirrel/animation/animation_sampler.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace mirrel::animation {
namespace {

// Absolute tolerance for each float component in the NEAR macros; the out-of-reach IK test uses a
// looser 1e-5 instead.
constexpr float kTolerance = 1e-6f;

// Describes one bone for sampler_with; fields left out keep their defaults, so {"name"} is a root
// (parent -1) at the default position and rotation.
struct BoneSpec {
    std::string name;
    std::int32_t parent = -1;
    Vec3 position;
    Quat rotation;
    bool reset_each_frame = false;
};

// Each add is expected to succeed; a failure is reported, but the sampler is still returned, so
// the test carries on with fewer bones and shifted indices.
AnimationSampler sampler_with(std::vector<BoneSpec> bones, Animation animation = {}) {
    AnimationSampler sampler = animation_sampler_new(std::move(animation));
    for (const BoneSpec& spec : bones) {
        SamplerBone bone;
        bone.parent = spec.parent;
        bone.local_position = spec.position;
        bone.local_rotation = spec.rotation;
        bone.reset_each_frame = spec.reset_each_frame;
        EXPECT_TRUE(animation_sampler_add_bone(sampler, spec.name, bone).has_value());
    }
    return sampler;
}

// The curve starts without keys; the bake fills it with one key per frame for translation,
// rotation and scale.
void bake_curve(AnimationSampler& sampler, CurveKind kind, std::string bone) {
    sampler.bake_curves.push_back(curve_new(kind, std::move(bone), CurveMode::Absolute));
}

// A probe bone (a root) placed at another bone's world transform, so a bake curve on the probe
// records that bone's world values.
void probe(AnimationSampler& sampler, std::string source, std::string name = "probe") {
    // The probe gets a default SamplerBone and is appended after every bone added so far, so its
    // index is the next free one.
    EXPECT_TRUE(animation_sampler_add_bone(sampler, name, {}).has_value());
    sampler.entries.push_back(offset_constraint_new(std::move(source), std::move(name), {}, {}));
}

// Scale and translation curves both hold TranslationKey lists; any other kind makes std::get throw
// std::bad_variant_access.
const std::vector<TranslationKey>& vector_keys(const Curve& curve) {
    if (const auto* s = std::get_if<ScaleKeys>(&curve.keys)) return s->keys;
    return std::get<TranslationKeys>(curve.keys).keys;
}
const std::vector<RotationKey>& rotation_keys(const Curve& curve) { return std::get<RotationKeys>(curve.keys).keys; }

// On failure it returns an empty Animation, so the size assertions that follow report the problem
// instead of dereferencing an empty result.
Animation baked(AnimationSampler sampler) {
    auto result = animation_sampler_bake(std::move(sampler));
    EXPECT_TRUE(result.has_value());
    return result ? std::move(*result) : Animation{};
}

// The argument is copied once into v_, so it is evaluated only once, then each component is
// checked against kTolerance.
#define EXPECT_VEC3_NEAR(actual, ex, ey, ez)       \
    do {                                           \
        const Vec3 v_ = (actual);                  \
        EXPECT_NEAR(v_.x, ex, kTolerance);         \
        EXPECT_NEAR(v_.y, ey, kTolerance);         \
        EXPECT_NEAR(v_.z, ez, kTolerance);         \
    } while (false)

// Same as the vector macro, with the four quaternion components in x, y, z, w order.
#define EXPECT_QUAT_NEAR(actual, ex, ey, ez, ew)   \
    do {                                           \
        const Quat q_ = (actual);                  \
        EXPECT_NEAR(q_.x, ex, kTolerance);         \
        EXPECT_NEAR(q_.y, ey, kTolerance);         \
        EXPECT_NEAR(q_.z, ez, kTolerance);         \
        EXPECT_NEAR(q_.w, ew, kTolerance);         \
    } while (false)

// Unit quaternions in x, y, z, w order built from the half angle: about_z(pi / 2) is (0, 0,
// 0.7071, 0.7071).
Quat about_z(float radians) { return {0, 0, std::sin(radians / 2), std::cos(radians / 2)}; }
Quat about_x(float radians) { return {std::sin(radians / 2), 0, 0, std::cos(radians / 2)}; }

// Quaternion product a * b in x, y, z, w order; the result turns by b first and then by a.
Quat hamilton(const Quat& a, const Quat& b) {
    return {a.w * b.x + b.w * a.x + a.y * b.z - a.z * b.y, a.w * b.y + b.w * a.y + a.z * b.x - a.x * b.z,
            a.w * b.z + b.w * a.z + a.x * b.y - a.y * b.x, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// Keys move x only and are pushed in the order given, without sorting, which the key-order tests
// rely on.
Curve translation_curve(std::string bone, std::vector<std::pair<std::uint32_t, float>> keys) {
    Curve curve = curve_new(CurveKind::Translation, std::move(bone), CurveMode::Absolute);
    for (const auto& [frame, x] : keys) curve_push_vector3_key(curve, {x, 0, 0}, frame);
    return curve;
}

// Keys at 5 (x = 1) and 10 (x = 3): frame 7 lies in that pair, 1 + (7 - 5) / (10 - 5) * (3 - 1) =
// 1.8; frames 0 and 20 have no bracketing pair and both take the last key, 3, not the nearest one.
TEST(AnimationSampler, CurvesTakeTheFirstBracketingPairElseTheLastKey) {
    const Curve curve = translation_curve("bone", {{5, 1.0f}, {10, 3.0f}});
    const std::pair<std::uint32_t, float> expected[] = {{0, 3.0f}, {5, 1.0f}, {7, 1.8f}, {10, 3.0f}, {20, 3.0f}};
    for (const auto& [frame, x] : expected) EXPECT_NEAR(sample_vector3_curve(curve, frame)->x, x, kTolerance) << frame;
    // An empty curve gives no value, and asking a translation curve for a quaternion gives none
    // either.
    EXPECT_FALSE(sample_vector3_curve(translation_curve("bone", {}), 0));
    EXPECT_FALSE(sample_quaternion_curve(curve, 0));
}

// The bake keeps a cursor over keys in frame order; it must give what the walk gives, and keys
// out of order still take the walk.
TEST(AnimationSampler, BakedFramesMatchTheWalkWhateverTheKeyOrder) {
    // Ordered keys, a frame 3 given twice, keys out of order, and one lone key.
    const std::vector<std::vector<std::pair<std::uint32_t, float>>> key_lists = {
        {{5, 1.0f}, {10, 3.0f}},
        {{0, 2.0f}, {3, 2.0f}, {3, 7.0f}, {8, -1.0f}, {12, 4.0f}},
        {{10, 1.0f}, {2, 5.0f}, {6, 9.0f}, {4, 0.0f}},
        {{7, 6.0f}},
    };
    for (const auto& keys : key_lists) {
        const Curve curve = translation_curve("bone", keys);
        Animation animation;
        animation.curves.push_back(curve);
        AnimationSampler sampler = sampler_with({{"bone"}}, std::move(animation));
        bake_curve(sampler, CurveKind::Translation, "bone");
        const Animation result = baked(std::move(sampler));
        // The animation's own curve comes first, the baked one second.
        ASSERT_EQ(result.curves.size(), 2u);
        const auto& frames = vector_keys(result.curves[1]);
        // One key per frame from 0 to the largest frame; the lone key at 7 gives 8 keys.
        ASSERT_EQ(frames.size(), curve_last_frame(curve) + 1u);
        for (std::uint32_t f = 0; f < frames.size(); ++f) {
            EXPECT_EQ(frames[f].frame, f);
            // Exact equality: the bake must produce the very same floats as sampling the curve
            // frame by frame.
            EXPECT_EQ(frames[f].value, *sample_vector3_curve(curve, f)) << "frame " << f;
        }
    }
}

TEST(AnimationSampler, RotationsInterpolateTheShortWay) {
    Curve curve = curve_new(CurveKind::Rotation, "bone", CurveMode::Absolute);
    curve_push_quaternion_key(curve, {0, 0, 0, 1}, 0);
    // A quarter turn about z written with the negative sign: the dot product is negative.
    const Quat quarter = about_z(1.5707964f);
    curve_push_quaternion_key(curve, {-quarter.x, -quarter.y, -quarter.z, -quarter.w}, 10);
    const Quat eighth = about_z(0.7853982f);
    // Frame 5 is halfway; the negated quarter turn is flipped to its positive form before
    // blending, so the result is the positive eighth turn about z rather than a blend the long way
    // round.
    EXPECT_QUAT_NEAR(*sample_quaternion_curve(curve, 5), eighth.x, eighth.y, eighth.z, eighth.w);
}

TEST(AnimationSampler, FrameCountIsTheLastKeyPlusOneIn64Bits) {
    // With no curves there is still one frame, frame 0.
    EXPECT_EQ(animation_sampler_new({}).frame_count, 1u);
    Animation nine;
    // Keys 9 and 2 in that order: the count follows the largest frame, 9 + 1 = 10.
    nine.curves.push_back(translation_curve("bone", {{9, 0.0f}, {2, 0.0f}}));
    EXPECT_EQ(animation_sampler_new(std::move(nine)).frame_count, 10u);

    // The largest frame does not wrap the count to 0 (a bake of no frames); it is refused.
    Animation last;
    last.curves.push_back(translation_curve("bone", {{std::numeric_limits<std::uint32_t>::max(), 0.0f}}));
    AnimationSampler sampler = sampler_with({{"bone"}}, std::move(last));
    // uint32 max + 1 = 2^32 fits only because the count is 64-bit; the refused bake names those
    // 2^32 frames as the requested amount.
    EXPECT_EQ(sampler.frame_count, std::uint64_t{1} << 32);
    const auto result = animation_sampler_bake(std::move(sampler));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, AnimationSamplerErrorKind::OutOfMemory);
    EXPECT_EQ(result.error().requested, std::uint64_t{1} << 32);
}

TEST(AnimationSampler, MatrixProductIsBTimesA) {
    Mat4 a{};
    Mat4 b{};
    for (std::size_t i = 0; i < 4; ++i)
        for (std::size_t j = 0; j < 4; ++j) {
            // Entries are small integers, so every product and sum below is exact in float and
            // EXPECT_EQ is fair.
            a[i][j] = static_cast<float>(i * 4 + j + 1);
            b[i][j] = static_cast<float>((i + 2) * (j + 1) % 7) - 3.0f;
        }
    const Mat4 product = matrix4_multiply(a, b);
    for (std::size_t i = 0; i < 4; ++i)
        for (std::size_t k = 0; k < 4; ++k) {
            float expected = 0.0f;
            // expected[i][k] is the sum over j of b[i][j] * a[j][k], the row-major product b * a.
            for (std::size_t j = 0; j < 4; ++j) expected += b[i][j] * a[j][k];
            EXPECT_EQ(product[i][k], expected) << i << "," << k;
        }
}

TEST(AnimationSampler, LocalPositionsTurnThenScaleAndWorldToLocalKeepsTheParentScale) {
    SamplerBone parent;
    parent.world_rotation = about_z(1.5707964f);
    parent.world_scale = {2, 3, 4};
    parent.world_position = {10, 20, 30};
    SamplerBone child;
    child.local_position = {1, 0, 0};
    sampler_bone_local_to_world(child, &parent);
    // Turn then scale: (1, 0, 0) turned a quarter about z is (0, 1, 0), scaled by (2, 3, 4) is (0,
    // 3, 0), plus the parent's (10, 20, 30) gives (10, 23, 30); scaling first would give (10, 22,
    // 30).
    EXPECT_VEC3_NEAR(child.world_position, 10.0f, 23.0f, 30.0f);
    // The child's own scale is left at its default, so its world scale equals the parent's here.
    EXPECT_EQ(child.world_scale, (Vec3{2, 3, 4}));

    // Back to local: turned back, but the parent's scale stays in the position.
    sampler_bone_world_to_local(child, &parent);
    // (0, 3, 0) turned back is (3, 0, 0), not divided by (2, 3, 4); the scale is divided, (2, 3,
    // 4) / (2, 3, 4) = 1.
    EXPECT_VEC3_NEAR(child.local_position, 3.0f, 0.0f, 0.0f);
    EXPECT_VEC3_NEAR(child.local_scale, 1.0f, 1.0f, 1.0f);
    EXPECT_QUAT_NEAR(child.local_rotation, 0.0f, 0.0f, 0.0f, 1.0f);

    parent.world_scale = {0, 1e-8f, -2};
    child.world_scale = {5, 5, 5};
    sampler_bone_world_to_local(child, &parent);
    // A parent scale of 0 or near 0 (1e-8 here) gives a local scale of 0 rather than an infinite
    // or huge quotient; -2 divides normally, 5 / -2 = -2.5.
    EXPECT_EQ(child.local_scale, (Vec3{0, 0, -2.5f}));

    // Without a parent the world values are the local ones.
    SamplerBone root;
    root.world_position = {1, 2, 3};
    root.world_rotation = about_x(0.5f);
    sampler_bone_world_to_local(root, nullptr);
    EXPECT_EQ(root.local_position, (Vec3{1, 2, 3}));
    EXPECT_EQ(root.local_rotation, about_x(0.5f));
}

TEST(AnimationSampler, BadParentsAndCyclesBecomeRoots) {
    std::vector<SamplerBone> bones(8);
    const std::int32_t parents[] = {0, 2, 3, 1, 99, -5, 7, -1};
    for (std::size_t i = 0; i < bones.size(); ++i) bones[i].parent = parents[i];
    // Works in place on the parent fields; bones 1 and 2 keep their parents because only the bone
    // that closes the cycle is cut.
    sampler_normalize_parents(bones);
    std::vector<std::int32_t> normalised;
    for (const SamplerBone& bone : bones) normalised.push_back(bone.parent);
    // Itself, out of range and negative: roots. Walking 1 -> 2 -> 3 -> 1, bone 3 closes the
    // cycle. A parent later in the list stays.
    EXPECT_EQ(normalised, (std::vector<std::int32_t>{-1, 2, 3, -1, -1, -1, 7, -1}));
}

// A parent later in the list is brought up to date before its child; a self-parent and a
// three-bone cycle end as roots, so the bake ends.
TEST(AnimationSampler, ParentsLaterInTheListSelfParentsAndCyclesBakeToTheEnd) {
    // Indices follow list order: child 0, parent 1, a 2, b 3, c 4, self 5; the probes become 6 and
    // 7.
    AnimationSampler sampler = sampler_with({
        {"child", 1, {1, 0, 0}},
        {"parent", -1, {0, 0, 5}, about_z(1.5707964f)},
        {"a", 3, {1, 0, 0}},
        {"b", 4, {0, 1, 0}},
        {"c", 2, {0, 0, 1}},
        {"self", 5, {4, 4, 4}},
    });
    probe(sampler, "child", "child probe");
    probe(sampler, "a", "cycle probe");
    bake_curve(sampler, CurveKind::Translation, "child probe");
    bake_curve(sampler, CurveKind::Translation, "cycle probe");
    bake_curve(sampler, CurveKind::Translation, "self");
    const Animation result = baked(std::move(sampler));
    ASSERT_EQ(result.curves.size(), 3u);
    // The parent, later in the list, turns the child's (1, 0, 0) a quarter about z to (0, 1, 0),
    // placed at the parent's (0, 0, 5).
    EXPECT_VEC3_NEAR(vector_keys(result.curves[0])[0].value, 0.0f, 1.0f, 5.0f);
    // "c" closes the cycle a -> b -> c -> a: a = c + b's offset + a's offset.
    EXPECT_VEC3_NEAR(vector_keys(result.curves[1])[0].value, 1.0f, 1.0f, 1.0f);
    // The self-parented bone becomes a root and stays at its own (4, 4, 4).
    EXPECT_VEC3_NEAR(vector_keys(result.curves[2])[0].value, 4.0f, 4.0f, 4.0f);
}

TEST(AnimationSampler, DistanceConstraintPullsOnlyBonesOutOfReach) {
    struct Case {
        Vec3 start;
        Vec3 expected;
    };
    // Anchor at the origin, reach 5: (0, 0, 3) is inside and stays; (6, 0, 8) is 10 away and is
    // scaled back to length 5, giving (3, 0, 4); (0, 0, 5) lies exactly at the reach and stays.
    const Case cases[] = {{{0, 0, 3}, {0, 0, 3}}, {{6, 0, 8}, {3, 0, 4}}, {{0, 0, 5}, {0, 0, 5}}};
    for (const Case& c : cases) {
        AnimationSampler sampler = sampler_with({{"anchor"}, {"bone", -1, c.start}});
        sampler.entries.push_back(distance_constraint_new(5.0f, "anchor", "bone"));
        bake_curve(sampler, CurveKind::Translation, "bone");
        const Animation result = baked(std::move(sampler));
        EXPECT_VEC3_NEAR(vector_keys(result.curves[0])[0].value, c.expected.x, c.expected.y, c.expected.z);
    }
}

// An offset constraint that moves a bone relative to itself: bones that keep their pose from
// frame to frame keep walking, bones reset at every frame do not.
TEST(AnimationSampler, OnlyResetBonesGoBackToRestAfterTheFirstFrame) {
    for (const bool reset : {false, true}) {
        Animation animation;
        // The clock's only key, at frame 2, sets the frame count to 3; nothing else here has keys.
        animation.curves.push_back(translation_curve("clock", {{2, 0.0f}}));
        AnimationSampler sampler = sampler_with({{"clock"}, {"walker", -1, {}, {}, reset}}, std::move(animation));
        // An offset of (1, 0, 0) from the walker to itself, applied once per frame.
        sampler.entries.push_back(offset_constraint_new("walker", "walker", {1, 0, 0}, {}));
        bake_curve(sampler, CurveKind::Translation, "walker");
        bake_curve(sampler, CurveKind::Scale, "walker");
        bake_curve(sampler, CurveKind::Visibility, "walker");
        const Animation result = baked(std::move(sampler));
        ASSERT_EQ(result.curves.size(), 4u);
        EXPECT_EQ(result.curves[0].node_name, "clock");
        const auto& keys = vector_keys(result.curves[1]);
        ASSERT_EQ(keys.size(), 3u);
        for (std::uint32_t f = 0; f < 3; ++f) {
            EXPECT_EQ(keys[f].frame, f);
            // Kept pose: 1, 2, 3 over frames 0 to 2, each frame adding 1 to the last; reset pose:
            // back to rest at 0 each frame, so always 1.
            EXPECT_VEC3_NEAR(keys[f].value, reset ? 1.0f : static_cast<float>(f + 1), 0.0f, 0.0f);
        }
        EXPECT_EQ(vector_keys(result.curves[2]).size(), 3u);
        // Translation and scale bake curves get a key per frame; the visibility bake curve stays
        // empty.
        EXPECT_TRUE(std::get<VisibilityKeys>(result.curves[3].keys).keys.empty());
    }
}

// The chain of the worked example: start at (0, 0, 10), the middle 5 below and 0.5 aside, the
// end 5 below that and back under the start.
AnimationSampler ik_chain(Vec3 target, Vec3 middle = {0, 0.5f, -5}, Vec3 end = {0, -0.5f, -5}) {
    // Indices: start 0, middle 1 (child of start), end 2 (child of middle), target 3 as a free
    // root; with the defaults each bone is sqrt(0.5^2 + 5^2) = sqrt(25.25) long.
    AnimationSampler sampler =
        sampler_with({{"start", -1, {0, 0, 10}}, {"middle", 0, middle}, {"end", 1, end}, {"target", -1, target}});
    SamplerEntry handle = sampler_ik_handle_new("start", "middle", "end", "target", std::nullopt);
    // Switched off after construction; only the test that wants the target's rotation turns it
    // back on.
    std::get<SamplerIkHandle>(handle).use_target_rotation = false;
    sampler.entries.push_back(std::move(handle));
    // The two rotation bake curves become result.curves[0] and [1].
    bake_curve(sampler, CurveKind::Rotation, "start");
    bake_curve(sampler, CurveKind::Rotation, "middle");
    return sampler;
}

TEST(AnimationSampler, TwoBoneIkSolvesTheWorkedExamples) {
    struct Case {
        const char* what;
        Vec3 target;
        Vec3 middle, end;
        Quat start_rotation, middle_rotation;
    };
    // In the last case middle and end lie on one line and the target is exactly 10 = 5 + 5 from
    // the start, so only the start turns and the middle keeps the identity.
    const Case cases[] = {
        {"bent toward a target aside", {3, 0, 2}, {0, 0.5f, -5}, {0, -0.5f, -5},
         {0.21436259f, -0.16437621f, 0.08038598f, 0.95946193f}, {-0.43931714f, 0, 0, 0.89833206f}},
        {"half turn to a target straight above", {0, 0, 20}, {0, 0.5f, -5}, {0, -0.5f, -5},
         {0, -1, 0, -4.371139e-8f}, {0, 0, 0, 1}},
        {"a straight chain only turns", {10, 0, 10}, {0, 0, -5}, {0, 0, -5},
         {0, -0.70710677f, 0, 0.70710677f}, {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Animation result = baked(ik_chain(c.target, c.middle, c.end));
        ASSERT_EQ(result.curves.size(), 2u);
        const Quat start = rotation_keys(result.curves[0])[0].value;
        const Quat middle = rotation_keys(result.curves[1])[0].value;
        EXPECT_QUAT_NEAR(start, c.start_rotation.x, c.start_rotation.y, c.start_rotation.z, c.start_rotation.w);
        EXPECT_QUAT_NEAR(middle, c.middle_rotation.x, c.middle_rotation.y, c.middle_rotation.z, c.middle_rotation.w);
    }
}

TEST(AnimationSampler, ATargetOutOfReachStraightensTheChainTowardIt) {
    // A target 30 away along x is beyond the reach of 2 * sqrt(25.25), about 10.05, so the end
    // stops at that distance on the line from the start (0, 0, 10) toward the target.
    AnimationSampler sampler = ik_chain({30, 0, 10});
    // The probe is bone 4; its translation curve follows the two rotation curves, at index 2.
    probe(sampler, "end");
    bake_curve(sampler, CurveKind::Translation, "probe");
    const Animation result = baked(std::move(sampler));
    const float reach = 2.0f * std::sqrt(25.25f);
    const Vec3 end = vector_keys(result.curves[2])[0].value;
    EXPECT_NEAR(end.x, reach, 1e-5f);
    EXPECT_NEAR(end.y, 0.0f, 1e-5f);
    EXPECT_NEAR(end.z, 10.0f, 1e-5f);
}

TEST(AnimationSampler, TheTwistBoneTurnsTheStartAboutTheTarget) {
    const Vec3 target{3, 0, 2};
    // The same chain without a twist bone serves as the reference.
    const Quat untwisted = rotation_keys(baked(ik_chain(target)).curves[0])[0].value;

    AnimationSampler sampler = ik_chain(target);
    // The pole is added as bone 4, its SamplerBone built from a turn of 0.5235988 about x.
    ASSERT_TRUE(animation_sampler_add_bone(sampler, "pole", {about_x(0.5235988f)}).has_value());
    std::get<SamplerIkHandle>(sampler.entries[0]).twist_bone = "pole";
    const Quat twisted = rotation_keys(baked(std::move(sampler)).curves[0])[0].value;

    // Expected: the untwisted rotation followed by a turn of the same angle, 2 * 0.2617994, about
    // the unit direction from the start (0, 0, 10) to the target (3, 0, 2), that is (3, 0, -8) /
    // sqrt(73).
    const float l = std::sqrt(9.0f + 64.0f);
    const float s = std::sin(0.2617994f);
    const Quat expected = hamilton({3 / l * s, 0, -8 / l * s, std::cos(0.2617994f)}, untwisted);
    EXPECT_QUAT_NEAR(twisted, expected.x, expected.y, expected.z, expected.w);
}

TEST(AnimationSampler, UseTargetRotationGivesTheEndTheTargetsWorldRotation) {
    AnimationSampler sampler = ik_chain({3, 0, 2});
    // Bone 3 is the target; its turn is set both in bones and in rest_transforms, the two lists
    // being indexed alike.
    sampler.bones[3].local_rotation = about_z(1.0f);
    sampler.rest_transforms[3].local_rotation = about_z(1.0f);
    std::get<SamplerIkHandle>(sampler.entries[0]).use_target_rotation = true;
    probe(sampler, "end");
    bake_curve(sampler, CurveKind::Rotation, "probe");
    const Animation result = baked(std::move(sampler));
    const Quat expected = about_z(1.0f);
    // The probe copies the end's world rotation, which must now equal the target's turn of 1
    // radian about z.
    EXPECT_QUAT_NEAR(rotation_keys(result.curves[2])[0].value, expected.x, expected.y, expected.z, expected.w);
}

TEST(AnimationSampler, MissingBonesAndTooManyBonesFail) {
    struct Case {
        const char* what;
        std::function<void(AnimationSampler&)> edit;
        AnimationSamplerErrorKind kind;
        std::string bone;
    };
    const Case cases[] = {
        {"bake curve", [](AnimationSampler& s) { bake_curve(s, CurveKind::Rotation, "ghost"); },
         AnimationSamplerErrorKind::BoneNotFound, "ghost"},
        {"distance anchor", [](AnimationSampler& s) { s.entries.push_back(distance_constraint_new(1, "ghost", "a")); },
         AnimationSamplerErrorKind::BoneNotFound, "ghost"},
        {"IK target", [](AnimationSampler& s) { s.entries.push_back(sampler_ik_handle_new("a", "a", "a", "ghost", {})); },
         AnimationSamplerErrorKind::BoneNotFound, "ghost"},
        {"IK twist", [](AnimationSampler& s) { s.entries.push_back(sampler_ik_handle_new("a", "a", "a", "a", "ghost")); },
         AnimationSamplerErrorKind::TwistBoneNotFound, "ghost"},
        {"bones pushed past the limit",
         [](AnimationSampler& s) { s.bones.resize(kSamplerMaxBones + 1); s.rest_transforms.resize(kSamplerMaxBones + 1); },
         AnimationSamplerErrorKind::TooManyBones, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Animation animation;
        // A curve of a bone that is not there is skipped, never an error.
        animation.curves.push_back(translation_curve("absent", {{3, 1.0f}}));
        AnimationSampler sampler = sampler_with({{"a"}}, std::move(animation));
        // Each case starts from one bone, a; the edit then adds the bad reference or grows the
        // lists.
        c.edit(sampler);
        const auto result = animation_sampler_bake(std::move(sampler));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, c.kind);
        // The error names the bone that was not found; the too-many-bones case names none.
        EXPECT_EQ(result.error().bone, c.bone);
    }

    // Filling to exactly kSamplerMaxBones succeeds; the next add is refused and leaves both the
    // list and name lookup unchanged.
    AnimationSampler full = animation_sampler_new({});
    for (std::size_t i = 0; i < kSamplerMaxBones; ++i)
        ASSERT_TRUE(animation_sampler_add_bone(full, "b" + std::to_string(i), {}).has_value());
    const auto refused = animation_sampler_add_bone(full, "one more", {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, AnimationSamplerErrorKind::TooManyBones);
    EXPECT_EQ(full.bones.size(), kSamplerMaxBones);
    EXPECT_FALSE(sampler_find_bone(full, "one more"));
}

TEST(AnimationSampler, ANameGivenTwiceAddressesTheLaterBone) {
    Animation animation;
    Curve curve = curve_new(CurveKind::Scale, "twin", CurveMode::Absolute);
    curve_push_vector3_key(curve, {5, 5, 5}, 0);
    animation.curves.push_back(curve);
    AnimationSampler sampler = sampler_with({{"twin", -1, {1, 0, 0}}, {"twin", -1, {2, 0, 0}}}, std::move(animation));
    // Lookup returns the later of two same-named bones, index 1.
    EXPECT_EQ(sampler_find_bone(sampler, "twin"), 1u);
    bake_curve(sampler, CurveKind::Translation, "twin");
    bake_curve(sampler, CurveKind::Scale, "twin");
    const Animation result = baked(std::move(sampler));
    // Translation is the second bone's (2, 0, 0), and the animation's scale curve for twin drives
    // that same bone.
    EXPECT_EQ(vector_keys(result.curves[1])[0].value, (Vec3{2, 0, 0}));
    EXPECT_EQ(vector_keys(result.curves[2])[0].value, (Vec3{5, 5, 5}));
    // With no bones, lookup gives nullopt.
    EXPECT_EQ(sampler_find_bone(animation_sampler_new({}), "twin"), std::nullopt);
}

}  // namespace
}  // namespace mirrel::animation
