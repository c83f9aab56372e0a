#pragma once
// The in-memory animation: a flat list of curves, each animating one property of one named
// node with keys at integer frames. Keys stay in the order they were appended.

#include "mirrel/model/model.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace mirrel::animation {

using model::Quat;
using model::Vec3;

struct TranslationKey {
    Vec3 value;
    std::uint32_t frame = 0;
};
struct RotationKey {
    Quat value;
    std::uint32_t frame = 0;
};
struct VisibilityKey {
    std::uint32_t frame = 0;
    std::uint8_t visible = 0;
};
struct NotificationKey {
    std::uint32_t frame = 0;
};
struct BlendShapeWeightKey {
    float weight = 0.0f;
    std::uint32_t frame = 0;
};

// One key list per kind; the variant index is the kind's tag (see CurveKind).
struct TranslationKeys {
    std::vector<TranslationKey> keys;
};
struct RotationKeys {
    std::vector<RotationKey> keys;
};
struct ScaleKeys {
    std::vector<TranslationKey> keys;
};
struct VisibilityKeys {
    std::vector<VisibilityKey> keys;
};
struct NotificationKeys {
    std::vector<NotificationKey> keys;
};
struct BlendShapeWeightKeys {
    std::vector<BlendShapeWeightKey> keys;
};
using CurveKeys = std::variant<TranslationKeys, RotationKeys, ScaleKeys, VisibilityKeys,
                               NotificationKeys, BlendShapeWeightKeys>;

enum class CurveKind : std::uint8_t {
    Translation = 0,
    Rotation = 1,
    Scale = 2,
    Visibility = 3,
    Notification = 4,
    BlendShapeWeight = 5,
};

enum class CurveMode : std::uint8_t { Absolute = 0, Additive = 1, Relative = 2 };

struct Curve {
    CurveKeys keys;
    std::string node_name;
    CurveMode mode = CurveMode::Absolute;
};

struct CurveModeOverride {
    std::string node_name;
    bool override_translation = false;
    bool override_rotation = false;
    bool override_scale = false;
    CurveMode mode = CurveMode::Absolute;
};

struct Animation {
    std::vector<Curve> curves;
    std::vector<CurveModeOverride> mode_overrides;
    float framerate = 30.0f;
    bool looping = false;
    std::uint8_t up_axis = 2;  // 0 x, 1 y, 2 z
};

inline CurveKind curve_kind(const Curve& curve) {
    return static_cast<CurveKind>(curve.keys.index());
}

// A curve of the given kind with no keys.
Curve curve_new(CurveKind kind, std::string node_name, CurveMode mode);
// Appends to Translation and Scale curves; other kinds are left unchanged.
void curve_push_vector3_key(Curve& curve, Vec3 value, std::uint32_t frame);
// Appends to Rotation curves; other kinds are left unchanged.
void curve_push_quaternion_key(Curve& curve, Quat value, std::uint32_t frame);
// The largest frame of any key (unsigned), 0 without keys.
std::uint32_t curve_last_frame(const Curve& curve);

// "absolute", "additive", "relative".
std::string_view curve_mode_name(CurveMode mode);

}  // namespace mirrel::animation
