/*
 * Tests the animation reader: bone index runs, 48-bit quaternions, per-frame bit lists, and whole
 * entries parsed against a skeleton lookup. Each entry is described with the fixture's AnimEntry
 * and packed to bytes by anim_entry, then read through a ByteCursor. walk() is the base entry, and
 * most tests change one part of it. The helpers turn the resulting curves into frame lists, value
 * lists and "node kind" strings so that whole outcomes compare in one expectation. Malformed cases
 * check the I/O error kind, not just that the parse failed.
 */
#include "assets/animation_asset.hpp"

#include "kestrune/fixture/animation_entry.hpp"

#include "entry_cuts.hpp"
#include "skeleton_lookup.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace doom {
namespace {

namespace anim = mirrel::animation;
using kestrune::fixture::anim_bone_list;
using kestrune::fixture::AnimBlock;
using kestrune::fixture::AnimEntry;
using kestrune::fixture::pack_quaternion_48;
using mirrel::model::Quat;
using mirrel::model::Vec3;
using Kind = mirrel::IoErrorKind;

// Serves both as the entry's skeleton path and as the path of the fixture skeleton, so the lookup
// finds it unmapped; ArchivedSkeletonPathsAreMapped shows another stored name mapping onto it.
constexpr const char* kSkeletonPath = "md6/characters/monsters/zombie/base/assets/mesh/zombie_hell.md6skl";

// The skeleton at kSkeletonPath: `count` bones named "bone0", "bone1", ...
struct Skeletons : test::OneSkeleton {
    // Eight bones by default, which matches the skeleton size the reader asks for when the largest
    // animated index is below 8.
    explicit Skeletons(std::size_t count = 8) {
        path = kSkeletonPath;
        for (std::size_t i = 0; i < count; ++i) bones.push_back({"bone" + std::to_string(i)});
    }
};

// Packs the entry to bytes and parses them with this fixture's lookup. skip_leg_rig defaults to
// true; only EveryCutOfAGoodEntryFailsCleanly passes false.
mirrel::Result<AnimationWithSkeleton, AssetError> parse_animation(const AnimEntry& entry, Skeletons& skeletons,
                                                        bool skip_leg_rig = true) {
    ByteCursor cursor(kestrune::fixture::anim_entry(entry));
    return parse_animation(cursor, skeletons.lookup(), skip_leg_rig);
}

// One byte per eight frames, rounded up; flag i is bit 7-(i%8) of byte i/8, most significant
// first. Example: flags_at(10, {3, 9}) gives two bytes, 0x10 then 0x40. bits.at throws if an index
// lies past the frame count.
std::vector<std::uint8_t> flags_at(std::uint16_t frames, std::vector<std::uint16_t> set) {
    std::vector<std::uint8_t> bits((frames + 7) / 8, 0);
    for (const std::uint16_t i : set) bits.at(i / 8) = static_cast<std::uint8_t>(bits[i / 8] | 0x80 >> (i % 8));
    return bits;
}

// Constant poses for bones 0 and 1, an animated rotation of bone 2 and an animated translation
// of bone 3, over two blocks of 10 frames.
AnimEntry walk() {
    // Curves read in order: constant rotations, constant scales, constant translations, animated
    // rotations, animated translations. That order yields the six-curve list the tests expect.
    AnimEntry e;
    e.skeleton_path = kSkeletonPath;
    e.frame_count = 20;
    e.frame_rate = 24;
    e.skipped_count = 3;
    e.constant_rotation_bones = anim_bone_list({0});
    e.constant_rotations = {pack_quaternion_48(0, 0, 0, 1)};
    e.constant_scale_bones = anim_bone_list({1});
    e.constant_scales = {{1, 2, 3}};
    e.constant_translation_bones = anim_bone_list({0, 1});
    e.constant_translations = {{1, 2, 3}, {4, 5, 6}};
    e.animated_rotation_bones = anim_bone_list({2});
    e.animated_translation_bones = anim_bone_list({3});
    // Each block keys the rotation at its first frame and at offset 4, and the translation at its
    // first frame and at offsets 3 and 9. The translation x always equals the key's frame, so any
    // misplaced value shows up in the comparison.
    for (std::uint16_t first : {0, 10}) {
        AnimBlock block;
        block.first_frame = first;
        block.frame_count = 10;
        // The outer vector holds one list per animated bone, in the order of the bone list.
        block.rotation.bits = {flags_at(10, {4})};
        block.rotation.first_keys = {pack_quaternion_48(0, 0, 0, 1)};
        block.rotation.further_keys = {{pack_quaternion_48(1, 0, 0, 0)}};
        block.translation.bits = {flags_at(10, {3, 9})};
        block.translation.first_keys = {{float(first), 0, 0}};
        block.translation.further_keys = {{{float(first + 3), 1, 0}, {float(first + 9), 2, 0}}};
        e.blocks.push_back(block);
    }
    return e;
}

// std::get throws std::bad_variant_access when the curve holds another key type, so a curve of the
// wrong kind fails the test instead of yielding an empty list.
template <typename Keys>
std::vector<std::uint32_t> frames_of(const anim::Curve& curve) {
    std::vector<std::uint32_t> out;
    for (const auto& key : std::get<Keys>(curve.keys).keys) out.push_back(key.frame);
    return out;
}

// Only translation and scale curves hold vectors; a rotation curve gives an empty list.
std::vector<Vec3> vectors_of(const anim::Curve& curve) {
    std::vector<Vec3> out;
    if (const auto* t = std::get_if<anim::TranslationKeys>(&curve.keys))
        for (const auto& key : t->keys) out.push_back(key.value);
    if (const auto* s = std::get_if<anim::ScaleKeys>(&curve.keys))
        for (const auto& key : s->keys) out.push_back(key.value);
    return out;
}

// "node kind" per curve, in order.
std::vector<std::string> curve_list(const anim::Animation& animation) {
    // Indexed by the integer value of anim::curve_kind, so this order must follow the enumerators
    // of that kind.
    static const char* kinds[] = {"translation", "rotation", "scale", "visibility", "notification", "blend"};
    std::vector<std::string> out;
    for (const auto& curve : animation.curves)
        out.push_back(curve.node_name + " " + kinds[static_cast<int>(anim::curve_kind(curve))]);
    return out;
}

// The list is a total byte followed by (count, first index) byte pairs. Each pair appends count
// consecutive indices. Before each pair the 8-bit sum of counts is checked against the total, and
// reading stops once the sum reaches or passes it. Bytes after the last run are left unread, as
// the 99 in the first case shows.
TEST(AnimationBoneLists, RunsAddIndicesUntilTheirLengthsReachTheTotal) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::vector<std::uint16_t> indices;
        std::uint64_t consumed;
    };
    // Trace: total 250; the sums run 200, then 300, which wraps to 44, then 44 + 206 = 250, so all
    // three runs are read. The last run starts at 255, which gives indices up to 460.
    std::vector<std::uint8_t> wrapping{250, 200, 0, 100, 0, 206, 255, 9};
    std::vector<std::uint16_t> wrapping_indices;
    for (int i = 0; i < 200; ++i) wrapping_indices.push_back(static_cast<std::uint16_t>(i));
    for (int i = 0; i < 100; ++i) wrapping_indices.push_back(static_cast<std::uint16_t>(i));
    for (int i = 0; i < 206; ++i) wrapping_indices.push_back(static_cast<std::uint16_t>(255 + i));
    const Case cases[] = {
        {"total 5 as 3 + 2", {5, 3, 10, 2, 40, 99}, {10, 11, 12, 40, 41}, 5},
        {"an empty list is its total byte", {0, 3, 10}, {}, 1},
        {"one run past the total", {2, 4, 7}, {7, 8, 9, 10}, 3},
        {"the sum wraps past 255 before it reaches the total", wrapping, wrapping_indices, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ByteCursor cursor(c.bytes);
        const auto indices = cursor_read_index_runs(cursor);
        ASSERT_TRUE(indices);
        EXPECT_EQ(*indices, c.indices);
        EXPECT_EQ(cursor.position(), c.consumed);
    }
}

// Running out of bytes at any point is UnexpectedEof. A sum that never reaches its total is
// refused with InvalidData, before the 600 run bytes are used up.
TEST(AnimationBoneLists, ShortOrEndlessListsFail) {
    std::vector<std::uint8_t> endless{255};
    // Runs of 254 keep the 8-bit sum even, so it never reaches 255.
    for (int i = 0; i < 300; ++i) endless.insert(endless.end(), {254, 0});
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        Kind kind;
    };
    const Case cases[] = {
        {"no total", {}, Kind::UnexpectedEof},
        {"a run cut short", {5, 3, 10, 2}, Kind::UnexpectedEof},
        {"runs missing", {5, 3, 10}, Kind::UnexpectedEof},
        {"65536 indices", endless, Kind::InvalidData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ByteCursor cursor(c.bytes);
        const auto indices = cursor_read_index_runs(cursor);
        ASSERT_FALSE(indices);
        EXPECT_EQ(indices.error().kind, c.kind);
    }
}

// Each case gives the exact quaternion the reader must return for six stored bytes.
TEST(AnimationQuaternions, SixBytesGiveAUnitQuaternion) {
    struct Case {
        std::array<std::uint8_t, 6> bytes;
        Quat want;
    };
    const Case cases[] = {
        {{0x80, 0x00, 0x40, 0x00, 0x40, 0x00}, {0, 0, 0.70710677f, -0.70710677f}},
        {{0x40, 0x00, 0x40, 0x00, 0x40, 0x00}, {0, 0, 0, 1}},
        // The top bit of the third word is not used.
        {{0x40, 0x00, 0x40, 0x00, 0xC0, 0x00}, {0, 0, 0, 1}},
        {{0x40, 0x00, 0xC0, 0x00, 0x40, 0x00}, {0, 1, 0, 0}},
        {{0xC0, 0x00, 0xC0, 0x00, 0x40, 0x00}, {1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const Quat q = decode_quaternion_48(c.bytes);
        EXPECT_EQ(q, c.want);
    }
    // Components past 1/√2 together leave no real fourth: NaN, as stored.
    const Quat nan = decode_quaternion_48(std::array<std::uint8_t, 6>{0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF});
    EXPECT_TRUE(std::isnan(nan.w));

    // The fixture's packer and the reader agree.
    const std::array<Quat, 4> rotations{{{0.5f, -0.5f, 0.5f, 0.5f}, {0.1f, 0.2f, -0.9f, 0.3741657f},
                                         {0.6f, 0.0f, 0.0f, 0.8f}, {0.0f, 0.8f, 0.6f, 0.0f}}};
    for (const Quat& r : rotations) {
        const Quat q = decode_quaternion_48(pack_quaternion_48(r.x, r.y, r.z, r.w));
        // Only the second rotation (z = -0.9) matches this test; for it the round trip returns the
        // negated quaternion, which is the same rotation, so the expectation is flipped. The 1e-4
        // tolerance covers the loss from packing.
        const float sign = (std::fabs(r.z) > 0.8f && r.z < 0) ? -1.0f : 1.0f;
        EXPECT_NEAR(q.x, sign * r.x, 1e-4f);
        EXPECT_NEAR(q.y, sign * r.y, 1e-4f);
        EXPECT_NEAR(q.z, sign * r.z, 1e-4f);
        EXPECT_NEAR(q.w, sign * r.w, 1e-4f);
    }
}

// Lists lie one after another, and each byte expands to eight 0/1 values. Here 0xC0 0x40 gives the
// first list's flags 0, 1 and 9, and 0x01 0x80 gives the second list's flags 7 and 8, so
// flags_per_list is 2 bytes times 8.
TEST(AnimationBitLists, EachByteGivesEightFlagsMostSignificantFirst) {
    ByteCursor cursor(std::vector<std::uint8_t>{0xC0, 0x40, 0x01, 0x80});
    const auto lists = cursor_read_bit_lists(cursor, 2, 2);
    ASSERT_TRUE(lists);
    EXPECT_EQ(lists->flags_per_list, 16u);
    const std::vector<std::uint8_t> first(lists->list(0).begin(), lists->list(0).end());
    const std::vector<std::uint8_t> second(lists->list(1).begin(), lists->list(1).end());
    EXPECT_EQ(first, (std::vector<std::uint8_t>{1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(second, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}));

    ByteCursor short_cursor(std::vector<std::uint8_t>{0xC0, 0x40, 0x01});
    const auto cut = cursor_read_bit_lists(short_cursor, 2, 2);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().kind, Kind::UnexpectedEof);
    // A count whose expansion cannot be: refused before any allocation.
    ByteCursor huge(std::vector<std::uint8_t>(4));
    ASSERT_FALSE(cursor_read_bit_lists(huge, std::uint64_t{1} << 62, 8192));
    ByteCursor empty;
    // A request that totals zero bytes succeeds on an empty cursor.
    EXPECT_TRUE(cursor_read_bit_lists(empty, 5, 0));
}

// With these flags the animation reads as looping and every curve as additive; the frame rate
// comes from the entry's frame_rate.
TEST(AnimationReader, ConstantAndAnimatedCurvesAreReadAgainstTheSkeleton) {
    Skeletons skeletons;
    AnimEntry entry = walk();
    entry.flags = 0x0801;
    const auto read = parse_animation(entry, skeletons);
    ASSERT_TRUE(read) << describe(read.error());
    const anim::Animation& a = read->animation;
    EXPECT_EQ(a.framerate, 24.0f);
    EXPECT_TRUE(a.looping);
    EXPECT_EQ(a.up_axis, 2);
    // Constant curves hold one key at frame 0. Animated curves hold each block's first key at its
    // first frame, plus one key per set flag at first frame plus flag: 0, 4 and then 10, 14 for
    // the rotation.
    EXPECT_EQ(curve_list(a), (std::vector<std::string>{"bone0 rotation", "bone1 scale", "bone0 translation",
                                                       "bone1 translation", "bone2 rotation", "bone3 translation"}));
    for (const auto& curve : a.curves) EXPECT_EQ(curve.mode, anim::CurveMode::Additive);
    EXPECT_EQ(vectors_of(a.curves[1]), (std::vector<Vec3>{{1, 2, 3}}));
    EXPECT_EQ(vectors_of(a.curves[3]), (std::vector<Vec3>{{4, 5, 6}}));
    EXPECT_EQ(frames_of<anim::TranslationKeys>(a.curves[3]), std::vector<std::uint32_t>{0});
    EXPECT_EQ(frames_of<anim::RotationKeys>(a.curves[4]), (std::vector<std::uint32_t>{0, 4, 10, 14}));
    EXPECT_EQ(std::get<anim::RotationKeys>(a.curves[4].keys).keys[1].value, (Quat{1, 0, 0, 0}));
    EXPECT_EQ(frames_of<anim::TranslationKeys>(a.curves[5]), (std::vector<std::uint32_t>{0, 3, 9, 10, 13, 19}));
    EXPECT_EQ(vectors_of(a.curves[5]),
              (std::vector<Vec3>{{0, 0, 0}, {3, 1, 0}, {9, 2, 0}, {10, 0, 0}, {13, 1, 0}, {19, 2, 0}}));
    // Largest index 3: the skeleton is read with 8 bones.
    EXPECT_EQ(read->skeleton.bones.size(), 8u);
    // The lookup is asked exactly once, for the entry's own skeleton path.
    EXPECT_EQ(skeletons.asked, std::vector<std::string>{kSkeletonPath});
}

TEST(AnimationReader, FlagsPastTheBlocksFrameCountStillHaveTheirValues) {
    // Flags 0, 1 and 9 set in two bytes; with F = 10 all three keys are pushed, with F = 9 the
    // third value is read and dropped. The next bone's run starts after all three either way.
    for (const std::uint16_t frames : {10, 9}) {
        SCOPED_TRACE(frames);
        Skeletons skeletons;
        AnimEntry entry = walk();
        entry.animated_translation_bones = anim_bone_list({3, 4});
        AnimBlock block;
        block.first_frame = 100;
        block.frame_count = frames;
        // The first bone's two bytes set flags 0, 1 and 9. The second bone has one flag, at 2. A
        // flag at 0 adds a second key on the block's first frame, which is why frame 100 appears
        // twice.
        block.translation.bits = {{0xC0, 0x40}, flags_at(16, {2})};
        block.translation.first_keys = {{-1, 0, 0}, {-2, 0, 0}};
        block.translation.further_keys = {{{1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, {{4, 0, 0}}};
        // With no animated rotations, curves 4 and 5 are the two animated translation curves after
        // the four constant ones.
        entry.animated_rotation_bones = {};
        entry.blocks = {block};
        const auto read = parse_animation(entry, skeletons);
        ASSERT_TRUE(read) << describe(read.error());
        const auto& curves = read->animation.curves;
        ASSERT_EQ(curves.size(), 6u);
        if (frames == 10) {
            EXPECT_EQ(frames_of<anim::TranslationKeys>(curves[4]), (std::vector<std::uint32_t>{100, 100, 101, 109}));
            EXPECT_EQ(vectors_of(curves[4]), (std::vector<Vec3>{{-1, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}));
        } else {
            EXPECT_EQ(frames_of<anim::TranslationKeys>(curves[4]), (std::vector<std::uint32_t>{100, 100, 101}));
        }
        EXPECT_EQ(frames_of<anim::TranslationKeys>(curves[5]), (std::vector<std::uint32_t>{100, 102}));
        EXPECT_EQ(vectors_of(curves[5]), (std::vector<Vec3>{{-2, 0, 0}, {4, 0, 0}}));
    }
}

// The requested bone count is the largest index across all lists, rounded up past the next
// multiple of eight, so an exact multiple still gains eight. Lists with no indices at all give 0.
TEST(AnimationReader, TheSkeletonIsReadWithTheLargestIndexRoundedPastAMultipleOfEight) {
    EXPECT_EQ(anim_skeleton_bone_count(std::vector<std::vector<std::uint16_t>>{{}, {}}), 0u);
    struct Case {
        std::uint16_t largest;
        std::uint32_t count;
    };
    // Example: 13/8 = 1, and (1+1)*8 = 16; 16/8 = 2, and (2+1)*8 = 24; 509 gives 63*8 + 8 = 512.
    for (const Case c : {Case{0, 8}, Case{7, 8}, Case{13, 16}, Case{15, 16}, Case{16, 24}, Case{509, 512}}) {
        SCOPED_TRACE(c.largest);
        // The largest index sits first in the last list, so the count depends on all indices, not
        // on list order or on the first list.
        const std::vector<std::vector<std::uint16_t>> lists{{1}, {}, {c.largest, 2}};
        EXPECT_EQ(anim_skeleton_bone_count(lists), c.count);
    }
    // Repeats three cases through a full parse with a 24-bone skeleton. The added translation bone
    // needs its own flag list, first key and further keys in every block, so the block data stays
    // aligned with the bone list.
    for (const Case c : {Case{13, 16}, Case{15, 16}, Case{16, 24}}) {
        SCOPED_TRACE(c.largest);
        Skeletons skeletons(24);
        AnimEntry entry = walk();
        entry.animated_translation_bones = anim_bone_list({3, c.largest});
        for (auto& block : entry.blocks) {
            block.translation.bits.push_back(flags_at(10, {}));
            block.translation.first_keys.push_back({0, 0, 0});
            block.translation.further_keys.push_back({});
        }
        const auto read = parse_animation(entry, skeletons);
        ASSERT_TRUE(read) << describe(read.error());
        EXPECT_EQ(read->skeleton.bones.size(), c.count);
    }
}

TEST(AnimationReader, BonesTheSkeletonLacksMakeNoCurveAndTheirValuesArePassedOver) {
    // Stored bone 3 has an empty name: the skeleton holds 7 bones, so index 7 names none.
    Skeletons skeletons;
    skeletons.bones[3].name = "";
    AnimEntry entry = walk();
    // Bone 7 is listed first; its scale {9, 9, 9} is read and dropped without a curve, so bone 1
    // still receives {1, 2, 3}.
    entry.constant_scale_bones = anim_bone_list({7, 1});
    entry.constant_scales = {{9, 9, 9}, {1, 2, 3}};
    entry.animated_translation_bones = anim_bone_list({7, 3});
    // Data for the missing bone 7 goes at the front of every block, with a first key and two
    // flagged keys. Bone 3's keys must still come out as walk's values, which proves the 99s were
    // consumed.
    for (auto& block : entry.blocks) {
        block.translation.bits.insert(block.translation.bits.begin(), flags_at(10, {1, 2}));
        block.translation.first_keys.insert(block.translation.first_keys.begin(), {99, 99, 99});
        block.translation.further_keys.insert(block.translation.further_keys.begin(), {{99, 99, 99}, {99, 99, 99}});
    }
    const auto read = parse_animation(entry, skeletons);
    ASSERT_TRUE(read) << describe(read.error());
    const auto& a = read->animation;
    // Index 3 is now stored bone 4.
    EXPECT_EQ(curve_list(a), (std::vector<std::string>{"bone0 rotation", "bone1 scale", "bone0 translation",
                                                       "bone1 translation", "bone2 rotation", "bone4 translation"}));
    EXPECT_EQ(vectors_of(a.curves[1]), (std::vector<Vec3>{{1, 2, 3}}));
    EXPECT_EQ(vectors_of(a.curves[5]),
              (std::vector<Vec3>{{0, 0, 0}, {3, 1, 0}, {9, 2, 0}, {10, 0, 0}, {13, 1, 0}, {19, 2, 0}}));
}

TEST(AnimationReader, APoseReadsOnlyTheConstantLists) {
    Skeletons skeletons;
    AnimEntry entry = walk();
    entry.frame_count = 0;
    // The animated lists point past the end: never read.
    for (std::size_t slot : {4, 5, 6}) entry.list_offsets[slot] = 0xFFFF;
    // Keeps each block's first frame and frame count but removes all of its key data.
    for (auto& block : entry.blocks) block = AnimBlock{block.first_frame, block.frame_count, {}, {}, {}};
    const auto read = parse_animation(entry, skeletons);
    ASSERT_TRUE(read) << describe(read.error());
    EXPECT_EQ(curve_list(read->animation),
              (std::vector<std::string>{"bone0 rotation", "bone1 scale", "bone0 translation", "bone1 translation"}));

    // The block table is still walked.
    entry.header_overrides[kestrune::fixture::kAnimHeaderBlockTable] = 0xFFFF;
    const auto cut = parse_animation(entry, skeletons);
    ASSERT_FALSE(cut);
    EXPECT_EQ(asset_io_error(cut.error())->kind, Kind::UnexpectedEof);
}

TEST(AnimationReader, BlocksNamedAgainAndAgainCannotMakeMoreKeysThanTheEntryHolds) {
    Skeletons skeletons;
    AnimEntry entry = walk();
    // Read once each, or twice: the keys fit what the entry stores.
    entry.block_table = std::vector<std::size_t>{0, 1, 0, 1};
    const auto twice = parse_animation(entry, skeletons);
    ASSERT_TRUE(twice) << describe(twice.error());
    EXPECT_EQ(frames_of<anim::TranslationKeys>(twice->animation.curves[5]).size(), 12u);
    // One block named 3000 times would make 15000 keys from a few kilobytes.
    entry.block_table = std::vector<std::size_t>(3000, 0);
    const auto amplified = parse_animation(entry, skeletons);
    ASSERT_FALSE(amplified);
    ASSERT_NE(asset_io_error(amplified.error()), nullptr);
    EXPECT_EQ(asset_io_error(amplified.error())->kind, Kind::InvalidData);
}

// The stored zombie path maps to kSkeletonPath, as the recorded request shows. An unmapped path
// fails as an Invalid asset error, not an I/O error.
TEST(AnimationReader, ArchivedSkeletonPathsAreMapped) {
    Skeletons skeletons;
    AnimEntry entry = walk();
    entry.skeleton_path = "md6/characters/monsters/zombie/base/assets/mesh/zombie.md6skl";
    ASSERT_TRUE(parse_animation(entry, skeletons));
    EXPECT_EQ(skeletons.asked, std::vector<std::string>{kSkeletonPath});

    entry.skeleton_path = "md6/characters/monsters/zombie/base/assets/mesh/other.md6skl";
    const auto missing = parse_animation(entry, skeletons);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(std::holds_alternative<asset_error::Invalid>(missing.error()));
}

TEST(AnimationReader, MalformedEntriesFailWithoutReadingPastTheEnd) {
    auto with = [](auto change) {
        AnimEntry entry = walk();
        change(entry);
        return kestrune::fixture::anim_entry(entry);
    };
    // Byte 15 sits inside the path length field, which the 14-byte case ends within. Setting it to
    // 0x7F makes the length point far past the entry's end.
    std::vector<std::uint8_t> long_path = kestrune::fixture::anim_entry(walk());
    long_path[15] = 0x7F;
    std::vector<std::uint8_t> header_cut = kestrune::fixture::anim_entry(walk());
    // The path follows 16 leading bytes, so this keeps the whole path and the first 100 header
    // bytes.
    header_cut.resize(16 + std::string_view(kSkeletonPath).size() + 100);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> entry;
        Kind kind;
    };
    const Case cases[] = {
        {"too short for the path length", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0}, Kind::UnexpectedEof},
        {"a path length past the end", long_path, Kind::UnexpectedEof},
        {"a path that is not UTF-8", with([](auto& e) { e.skeleton_path = std::string(kSkeletonPath) + "\xFF"; }),
         Kind::InvalidData},
        {"cut inside the header", header_cut, Kind::UnexpectedEof},
        {"a skipped count past the end", with([](auto& e) { e.header_overrides[172] = 0xFFFF; }), Kind::UnexpectedEof},
        {"a bone list past the end", with([](auto& e) { e.list_offsets[1] = 0xFFFF; }), Kind::UnexpectedEof},
        {"constant values past the end",
         with([](auto& e) { e.header_overrides[kestrune::fixture::kAnimHeaderConstantRotations] = 0xFFFF; }),
         Kind::UnexpectedEof},
        {"more blocks than the table holds",
         with([](auto& e) { e.header_overrides[kestrune::fixture::kAnimHeaderBlockCount] = 0xFFFF; }),
         Kind::UnexpectedEof},
        {"a run of further keys cut short", with([](auto& e) { e.blocks[1].translation.further_keys[0].pop_back(); }),
         Kind::UnexpectedEof},
        {"the last block's translation data missing", with([](auto& e) {
             e.blocks[1].translation.first_keys.clear();
             e.blocks[1].translation.further_keys.clear();
             e.blocks[1].translation.bits.clear();
         }),
         Kind::UnexpectedEof},
    };
    // Every case must fail with an I/O error. asset_io_error gives null for other error kinds, and
    // the ASSERT_NE stops the test before that pointer is used.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Skeletons skeletons;
        ByteCursor cursor(c.entry);
        const auto read = parse_animation(cursor, skeletons.lookup(), true);
        ASSERT_FALSE(read);
        const auto* io = asset_io_error(read.error());
        ASSERT_NE(io, nullptr) << describe(read.error());
        EXPECT_EQ(io->kind, c.kind);
    }
}

TEST(AnimationReader, EveryCutOfAGoodEntryFailsCleanly) {
    Skeletons skeletons;
    // Uses skip_leg_rig false, unlike the other parses in this file.
    EXPECT_TRUE(test::every_cut_fails_cleanly(kestrune::fixture::anim_entry(walk()), [&](ByteCursor& cursor) {
        return parse_animation(cursor, skeletons.lookup(), false);
    }));
}

}  // namespace
}  // namespace doom
