/*
 * Builds curves of each kind and reads their keys back. curve_new picks the key list by kind, and
 * the push helpers append only to a list of the matching kind. curve_last_frame and
 * curve_mode_name are the read side that the writer and the sampler call.
 */
#include "mirrel/animation/animation.hpp"

#include <algorithm>

namespace mirrel::animation {

Curve curve_new(CurveKind kind, std::string node_name, CurveMode mode) {
    // Every curve starts with translation keys and each other kind replaces the list, so a kind
    // value outside the enum keeps translation keys.
    Curve curve{TranslationKeys{}, std::move(node_name), mode};
    switch (kind) {
        case CurveKind::Translation: break;
        case CurveKind::Rotation: curve.keys = RotationKeys{}; break;
        case CurveKind::Scale: curve.keys = ScaleKeys{}; break;
        case CurveKind::Visibility: curve.keys = VisibilityKeys{}; break;
        case CurveKind::Notification: curve.keys = NotificationKeys{}; break;
        case CurveKind::BlendShapeWeight: curve.keys = BlendShapeWeightKeys{}; break;
    }
    return curve;
}

void curve_push_vector3_key(Curve& curve, Vec3 value, std::uint32_t frame) {
    // Scale keys share the translation key type; a curve of any other kind ignores the push.
    if (auto* t = std::get_if<TranslationKeys>(&curve.keys)) t->keys.push_back({value, frame});
    if (auto* s = std::get_if<ScaleKeys>(&curve.keys)) s->keys.push_back({value, frame});
}

void curve_push_quaternion_key(Curve& curve, Quat value, std::uint32_t frame) {
    if (auto* r = std::get_if<RotationKeys>(&curve.keys)) r->keys.push_back({value, frame});
}

std::uint32_t curve_last_frame(const Curve& curve) {
    return std::visit(
        [](const auto& list) {
            // An empty key list gives 0, the same result as a single key at frame 0.
            std::uint32_t last = 0;
            for (const auto& key : list.keys) last = std::max(last, key.frame);
            return last;
        },
        curve.keys);
}

std::string_view curve_mode_name(CurveMode mode) {
    switch (mode) {
        case CurveMode::Absolute: return "absolute";
        case CurveMode::Additive: return "additive";
        case CurveMode::Relative: return "relative";
    }
    // Reached only for a value outside the enum.
    return "absolute";
}

}  // namespace mirrel::animation
