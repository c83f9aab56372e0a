/*
 * Tests Curve basics: which key types each curve kind accepts, and how the last frame is found
 * over keys kept in push order.
 */
#include "mirrel/animation/animation.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace mirrel::animation {
namespace {

// Visits whichever key list the curve holds; every alternative has a keys vector.
std::size_t key_count(const Curve& curve) {
    return std::visit([](const auto& list) { return list.keys.size(); }, curve.keys);
}

TEST(CurveTest, KeysOnlyGoToCurvesOfTheirKind) {
    struct Case {
        CurveKind kind;
        std::size_t after_vector;
        std::size_t after_quaternion;
    };
    // Vector3 keys land only in translation and scale curves, quaternion keys only in rotation
    // curves; other kinds keep zero keys.
    const Case cases[] = {{CurveKind::Translation, 1, 0}, {CurveKind::Rotation, 0, 1},
                          {CurveKind::Scale, 1, 0},       {CurveKind::Visibility, 0, 0},
                          {CurveKind::Notification, 0, 0}, {CurveKind::BlendShapeWeight, 0, 0}};
    for (const Case& c : cases) {
        Curve vector = curve_new(c.kind, "bone", CurveMode::Absolute);
        EXPECT_EQ(curve_kind(vector), c.kind);
        curve_push_vector3_key(vector, {1, 2, 3}, 4);
        EXPECT_EQ(key_count(vector), c.after_vector) << static_cast<int>(c.kind);
        Curve rotation = curve_new(c.kind, "bone", CurveMode::Absolute);
        curve_push_quaternion_key(rotation, {0, 0, 0, 1}, 4);
        EXPECT_EQ(key_count(rotation), c.after_quaternion) << static_cast<int>(c.kind);
    }
}

TEST(CurveTest, LastFrameIsTheUnsignedMaximumAndKeysKeepTheirOrder) {
    Curve curve = curve_new(CurveKind::Translation, "bone", CurveMode::Additive);
    // An empty curve reports frame 0.
    EXPECT_EQ(curve_last_frame(curve), 0u);
    for (std::uint32_t frame : {3u, 10u, 7u}) curve_push_vector3_key(curve, {}, frame);
    // Pushed 3, 10, 7: the last frame is the largest, 10, not the last pushed, and the list is not
    // re-sorted.
    EXPECT_EQ(curve_last_frame(curve), 10u);
    const auto& keys = std::get<TranslationKeys>(curve.keys).keys;
    EXPECT_EQ(keys[1].frame, 10u);
    EXPECT_EQ(keys[2].frame, 7u);

    Curve visibility = curve_new(CurveKind::Visibility, "bone", CurveMode::Absolute);
    auto& visible = std::get<VisibilityKeys>(visibility.keys).keys;
    visible.push_back({5, 1});
    visible.push_back({std::numeric_limits<std::uint32_t>::max(), 0});
    // A key at uint32 max is returned as it is, with no + 1 taken here.
    EXPECT_EQ(curve_last_frame(visibility), std::numeric_limits<std::uint32_t>::max());
}

}  // namespace
}  // namespace mirrel::animation
