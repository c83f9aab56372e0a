/*
 * These tests write an animation to the zent format and read the file back with the test reader,
 * then compare node identifiers, hashes, property names, property types and values. The expected
 * tree is a meta node and an anim node. The anim node holds one curve node per vector component,
 * then the notification nodes, then a CMOV node for mode overrides. Other cases cover how the key
 * frame width depends on the largest frame, empty animations and empty curves, and the parallel
 * driver's file types and error reporting.
 */
#include "mirrel/animation/animation_writer.hpp"
#include "mirrel/zent/zent_node.hpp"
#include "zent_test_reader.hpp"
#include "kestrune/fixture/game_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace mirrel::animation {
namespace {

namespace fs = std::filesystem;
using zent_test::ReadNode;
using U = std::vector<std::uint64_t>;
using F = std::vector<float>;
// Nodes are expected to take consecutive hashes from this start: anim is S + 2 and its children
// run from S + 3 in output order.
constexpr std::uint64_t S = zent::kZentHashStart;

class AnimationZentTest : public ::testing::Test {
protected:
    // The writer is given "run.anim", but the read is from "run.zent", so the output is expected
    // under the same stem with the zent extension. If writing or reading fails, the failure is
    // recorded and an empty node is returned, so later checks fail instead of crashing.
    ReadNode write_and_read(const Animation& animation) {
        auto written = write_animation_zent(animation, dir_, "run.anim");
        EXPECT_TRUE(written.has_value());
        const zent_test::ReadResult read = zent_test::read_zent_file(dir_ / "run.zent");
        EXPECT_TRUE(read.root) << read.error;
        return read.root.value_or(ReadNode{});
    }

    kestrune::fixture::TempDir temp_;
    // This must stay declared after temp_, because members are initialised in declaration order
    // and this reads temp_.
    fs::path dir_ = temp_.path();
};

// A missing property records a failure and yields a static empty property, so chained calls such
// as text() still have an object to read.
const zent_test::ReadProperty& prop(const ReadNode& node, std::string_view name) {
    static const zent_test::ReadProperty missing{};
    const auto* p = node.property(name);
    EXPECT_NE(p, nullptr) << node.identifier << " has no " << name;
    return p ? *p : missing;
}

// One curve of every kind, out of kind order, and a mode override.
Animation fixture_animation() {
    Animation animation;
    animation.framerate = 30.0f;
    animation.looping = true;
    Curve notes = curve_new(CurveKind::Notification, "events", CurveMode::Absolute);
    std::get<NotificationKeys>(notes.keys).keys = {{2}, {40}};
    Curve move = curve_new(CurveKind::Translation, "pelvis", CurveMode::Relative);
    curve_push_vector3_key(move, {1, 2, 3}, 0);
    curve_push_vector3_key(move, {4, 5, 6}, 1);
    // Frame 300 is above 255, so this curve's frames need 16 bits ("h" in the test below).
    curve_push_vector3_key(move, {7, 8, 9}, 300);
    Curve turn = curve_new(CurveKind::Rotation, "spine", CurveMode::Additive);
    curve_push_quaternion_key(turn, {0, 0, 0, 1}, 0);
    curve_push_quaternion_key(turn, {0, 0, 0.5f, 0.5f}, 255);
    Curve grow = curve_new(CurveKind::Scale, "head", CurveMode::Absolute);
    // Frame 70000 is above 65535, so the scale frames need 32 bits ("i").
    curve_push_vector3_key(grow, {2, 3, 4}, 70000);
    Curve show = curve_new(CurveKind::Visibility, "gun", CurveMode::Absolute);
    std::get<VisibilityKeys>(show.keys).keys = {{0, 1}, {12, 0}};
    Curve smile = curve_new(CurveKind::BlendShapeWeight, "smile", CurveMode::Absolute);
    std::get<BlendShapeWeightKeys>(smile.keys).keys = {{0.25f, 3}};
    // The notification curve is listed first, yet its node is expected after every other curve
    // node.
    animation.curves = {notes, move, turn, grow, show, smile};
    // The test below reads this override back as ot 1 and or 0, with mode "additive".
    animation.mode_overrides = {{"pelvis", true, false, true, CurveMode::Additive}};
    return animation;
}

TEST_F(AnimationZentTest, EveryCurveKindReadsBack) {
    const ReadNode root = write_and_read(fixture_animation());
    ASSERT_EQ(root.child_identifiers(), (std::vector<std::string>{"meta", "anim"}));
    const ReadNode& meta = root.children[0];
    EXPECT_EQ(prop(meta, "a").text(), "Halvenstok");
    EXPECT_EQ(prop(meta, "s").text(), "Exported by MirrelLib");
    EXPECT_EQ(prop(meta, "up").text(), "z");
    const ReadNode& anim = root.children[1];
    EXPECT_EQ(anim.hash, S + 2);
    EXPECT_EQ(anim.property_names(), (std::vector<std::string>{"fr", "lo"}));
    EXPECT_EQ(prop(anim, "fr").floats(), F{30.0f});
    EXPECT_EQ(prop(anim, "lo").uints(), U{1});

    // Vector curves give one node per component; notifications follow every curve node.
    std::vector<std::string> kinds;
    for (const ReadNode& child : anim.children)
        kinds.push_back(child.identifier + ":" + (child.property("kp") ? child.property("kp")->text() : ""));
    // The input order is Notification, Translation, Rotation, Scale, Visibility, BlendShapeWeight;
    // the output keeps that kind sequence apart from the notification, which moves behind the
    // curve nodes.
    EXPECT_EQ(kinds, (std::vector<std::string>{"curv:tx", "curv:ty", "curv:tz", "curv:rq", "curv:sx",
                                               "curv:sy", "curv:sz", "curv:vb", "curv:bs", "ntif:",
                                               "CMOV:"}));
    for (std::size_t i = 0; i < anim.children.size(); ++i) EXPECT_EQ(anim.children[i].hash, S + 3 + i);

    const ReadNode& ty = anim.children[1];
    EXPECT_EQ(ty.property_names(), (std::vector<std::string>{"nn", "m", "kp", "kb", "kv"}));
    EXPECT_EQ(prop(ty, "nn").text(), "pelvis");
    EXPECT_EQ(prop(ty, "m").text(), "relative");
    EXPECT_EQ(prop(ty, "kb").type, "h");
    EXPECT_EQ(prop(ty, "kb").uints(), (U{0, 1, 300}));
    EXPECT_EQ(prop(ty, "kv").type, "f");
    // Each component node takes one coordinate of every key: y of (1,2,3), (4,5,6) and (7,8,9)
    // gives 2, 5, 8.
    EXPECT_EQ(prop(ty, "kv").floats(), (F{2, 5, 8}));
    EXPECT_EQ(prop(anim.children[2], "kv").floats(), (F{3, 6, 9}));

    const ReadNode& rq = anim.children[3];
    EXPECT_EQ(prop(rq, "m").text(), "additive");
    // The largest rotation frame is 255, which still fits in a byte.
    EXPECT_EQ(prop(rq, "kb").type, "b");
    EXPECT_EQ(prop(rq, "kv").type, "4v");
    // Quaternion values are flattened to four floats per key, in x, y, z, w order as pushed.
    EXPECT_EQ(prop(rq, "kv").floats(), (F{0, 0, 0, 1, 0, 0, 0.5f, 0.5f}));
    EXPECT_EQ(prop(anim.children[5], "kb").type, "i");
    EXPECT_EQ(prop(anim.children[5], "kv").floats(), F{3});
    EXPECT_EQ(prop(anim.children[7], "kv").type, "b");
    // Visibility values are stored as bytes, not floats.
    EXPECT_EQ(prop(anim.children[7], "kv").uints(), (U{1, 0}));
    EXPECT_EQ(prop(anim.children[8], "kv").floats(), F{0.25f});

    const ReadNode& ntif = anim.children[9];
    EXPECT_EQ(ntif.property_names(), (std::vector<std::string>{"n", "kb"}));
    EXPECT_EQ(prop(ntif, "n").text(), "events");
    EXPECT_EQ(prop(ntif, "kb").type, "i");  // always 32 bits
    EXPECT_EQ(prop(ntif, "kb").uints(), (U{2, 40}));

    const ReadNode& cmov = anim.children[10];
    EXPECT_EQ(cmov.property_names(), (std::vector<std::string>{"nn", "m", "ot", "or", "os"}));
    EXPECT_EQ(prop(cmov, "m").text(), "additive");
    EXPECT_EQ(prop(cmov, "ot").uints(), U{1});
    EXPECT_EQ(prop(cmov, "or").uints(), U{0});
}

TEST_F(AnimationZentTest, FrameWidthFollowsTheLastFrame) {
    struct Case {
        std::uint32_t last;
        const char* type;
    };
    // Each pair sits on a width boundary: 255 and 256 cross from "b" to "h", 65535 and 65536 cross
    // from "h" to "i", and 0xFFFFFFFF is the largest 32-bit frame.
    const Case cases[] = {{0, "b"}, {255, "b"}, {256, "h"}, {65535, "h"}, {65536, "i"}, {0xFFFFFFFF, "i"}};
    for (const Case& c : cases) {
        Animation animation;
        Curve curve = curve_new(CurveKind::Rotation, "bone", CurveMode::Absolute);
        curve_push_quaternion_key(curve, {}, c.last);
        // The width follows the largest frame c.last, even though that key is pushed first.
        curve_push_quaternion_key(curve, {}, 1);  // not last in order, still within the width
        animation.curves = {curve};
        const ReadNode root = write_and_read(animation);
        // The root holds only meta and anim.
        ASSERT_EQ(root.children.size(), 2u);
        const ReadNode& curv = root.children[1].children.at(0);
        EXPECT_EQ(prop(curv, "kb").type, c.type) << c.last;
        EXPECT_EQ(prop(curv, "kb").uints(), (U{c.last, 1}));
    }
}

TEST_F(AnimationZentTest, EmptyAnimationAndEmptyCurves) {
    Animation animation;
    // Axis 0 should read back as "x"; the fixture's default reads "z".
    animation.up_axis = 0;
    ReadNode root = write_and_read(animation);
    EXPECT_EQ(prop(root.children.at(0), "up").text(), "x");
    // With no curves and no mode overrides, the anim node has no children, not even CMOV.
    EXPECT_TRUE(root.children.at(1).children.empty());

    animation.curves = {curve_new(CurveKind::Scale, "a", CurveMode::Absolute),
                        curve_new(CurveKind::Notification, "b", CurveMode::Absolute)};
    root = write_and_read(animation);
    const ReadNode& anim = root.children.at(1);
    // An empty scale curve still yields three component nodes and the notification yields one
    // node, each with zero-length key arrays.
    ASSERT_EQ(anim.child_identifiers(), (std::vector<std::string>{"curv", "curv", "curv", "ntif"}));
    EXPECT_EQ(prop(anim.children[0], "kb").count, 0u);
    EXPECT_EQ(prop(anim.children[0], "kv").count, 0u);
    EXPECT_EQ(prop(anim.children[3], "kb").count, 0u);
}

TEST_F(AnimationZentTest, ParallelDriverWritesListedTypesAndReportsFailure) {
    const Animation animation = fixture_animation();
    // An empty list of file types succeeds but leaves the folder untouched.
    EXPECT_TRUE(animation_to_file_par(animation, dir_, "walk", {}).has_value());
    EXPECT_TRUE(fs::is_empty(dir_));

    const AnimationFileType zent_only[] = {AnimationFileType::Zent};
    ASSERT_TRUE(animation_to_file_par(animation, dir_, "walk", zent_only).has_value());
    const zent_test::ReadResult read = zent_test::read_zent_file(dir_ / "walk.zent");
    EXPECT_TRUE(read.root) << read.error;

    // A folder that does not exist makes the Zent write fail, and the error is reported with kind
    // Io.
    auto failed = animation_to_file_par(animation, dir_ / "absent", "walk", zent_only);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind, zent::ZentErrorKind::Io);
}

}  // namespace
}  // namespace mirrel::animation
