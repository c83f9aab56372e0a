/*
 * Turns an Animation into a Zent node tree and writes it, once per requested file type. build adds
 * the meta data and an "anim" node holding framerate and looping. It then adds one "curv" node per
 * component of each keyed curve, then each notification curve as "ntif", then each mode override
 * as "CMOV". curve_node does the shared work of one "curv". write_animation_zent wraps build and
 * write_zent_file and turns allocation failures into OutOfMemory, and animation_to_file_par runs
 * it on the thread pool for each listed type.
 */
#include "mirrel/animation/animation_writer.hpp"
#include "mirrel/threads/pool.hpp"
#include "mirrel/zent/zent_build.hpp"

#include <atomic>
#include <mutex>
#include <new>
#include <optional>

namespace mirrel::animation {
namespace {

using zent::zent_add_text;
using zent::zent_identifier;
using zent::zent_node_create_child;
using zent::zent_node_create_property;
using zent::ZentNode;
using zent::ZentProperty;
using T = zent::ZentPropertyType;

// One "curv" node: key frames and the values `value_of` picks from each key.
template <typename Key, typename PushValue>
Status<AnimationWriteError> curve_node(ZentNode& anim, const Curve& curve,
                                       const std::vector<Key>& keys, std::string_view key_property,
                                       T value_type, PushValue push_value) {
    // Each "curv" records the target node, the mode and which key property it holds, then parallel
    // "kb" frames and "kv" values, one entry per key in list order.
    ZentNode& node = zent_node_create_child(anim, zent_identifier("curv"));
    zent_add_text(node, "nn", curve.node_name);
    zent_add_text(node, "m", curve_mode_name(curve.mode));
    zent_add_text(node, "kp", key_property);
    auto pair = zent::zent_node_create_property_pair(
        node, {zent::zent_uint_type(curve_last_frame(curve)), "kb"}, {value_type, "kv"});
    // Both properties are reserved before any key is pushed, so a reservation failure returns
    // before any key value is written.
    MIRREL_TRY(zent::zent_property_reserve(pair.first, keys.size()));
    MIRREL_TRY(zent::zent_property_reserve(pair.second, keys.size()));
    for (const Key& key : keys) {
        pair.first.push_uint(key.frame);
        push_value(pair.second, key);
    }
    return {};
}

Status<AnimationWriteError> vector_curve(ZentNode& anim, const Curve& curve,
                                         const std::vector<TranslationKey>& keys, char prefix) {
    // Each name is the prefix followed by an axis letter, so one vector curve becomes three "curv"
    // nodes with the same frames, each holding one component.
    const std::string names[3] = {{prefix, 'x'}, {prefix, 'y'}, {prefix, 'z'}};
    MIRREL_TRY(curve_node(anim, curve, keys, names[0], T::Float32,
                          [](ZentProperty& p, const TranslationKey& k) { p.push_f32(k.value.x); }));
    MIRREL_TRY(curve_node(anim, curve, keys, names[1], T::Float32,
                          [](ZentProperty& p, const TranslationKey& k) { p.push_f32(k.value.y); }));
    return curve_node(anim, curve, keys, names[2], T::Float32,
                      [](ZentProperty& p, const TranslationKey& k) { p.push_f32(k.value.z); });
}

Status<AnimationWriteError> curve_nodes(ZentNode& anim, const Curve& curve) {
    switch (curve_kind(curve)) {
        case CurveKind::Translation:
            return vector_curve(anim, curve, std::get<TranslationKeys>(curve.keys).keys, 't');
        case CurveKind::Scale:
            // Scale keys are TranslationKey values, so the translation writer serves both kinds.
            return vector_curve(anim, curve, std::get<ScaleKeys>(curve.keys).keys, 's');
        case CurveKind::Rotation:
            return curve_node(anim, curve, std::get<RotationKeys>(curve.keys).keys, "rq", T::Vector4,
                              [](ZentProperty& p, const RotationKey& k) {
                                  // Stored as one Vector4 per key, in x, y, z, w order.
                                  p.push_vec4(k.value.x, k.value.y, k.value.z, k.value.w);
                              });
        case CurveKind::Visibility:
            return curve_node(anim, curve, std::get<VisibilityKeys>(curve.keys).keys, "vb", T::UInt8,
                              [](ZentProperty& p, const VisibilityKey& k) { p.push_u8(k.visible); });
        case CurveKind::BlendShapeWeight:
            return curve_node(anim, curve, std::get<BlendShapeWeightKeys>(curve.keys).keys, "bs",
                              T::Float32,
                              [](ZentProperty& p, const BlendShapeWeightKey& k) { p.push_f32(k.weight); });
        case CurveKind::Notification: break;  // written as "ntif" after every "curv"
    }
    return {};
}

Status<AnimationWriteError> build(const Animation& animation, ZentNode& root) {
    zent::zent_add_meta(root, animation.up_axis);

    ZentNode& anim = zent_node_create_child(root, zent_identifier("anim"));
    zent_node_create_property(anim, T::Float32, "fr").push_f32(animation.framerate);
    zent_node_create_property(anim, T::UInt8, "lo").push_u8(animation.looping ? 1 : 0);
    // Every non-notification curve is written before the first "ntif", so curve nodes come ahead
    // of notifications whatever the curve order in the animation.
    for (const Curve& curve : animation.curves) MIRREL_TRY(curve_nodes(anim, curve));
    for (const Curve& curve : animation.curves) {
        const auto* notifications = std::get_if<NotificationKeys>(&curve.keys);
        if (!notifications) continue;
        ZentNode& node = zent_node_create_child(anim, zent_identifier("ntif"));
        zent_add_text(node, "n", curve.node_name);
        // Notifications carry frames only, always as UInt32, unlike the "kb" of a "curv".
        ZentProperty& frames = zent_node_create_property(node, T::UInt32, "kb");
        MIRREL_TRY(zent::zent_property_reserve(frames, notifications->keys.size()));
        for (const NotificationKey& key : notifications->keys) frames.push_u32(key.frame);
    }
    // Each override becomes its own "CMOV" node, holding the mode and three flags stored as 0 or
    // 1.
    for (const CurveModeOverride& override : animation.mode_overrides) {
        ZentNode& node = zent_node_create_child(anim, zent_identifier("CMOV"));
        zent_add_text(node, "nn", override.node_name);
        zent_add_text(node, "m", curve_mode_name(override.mode));
        zent_node_create_property(node, T::UInt8, "ot").push_u8(override.override_translation ? 1 : 0);
        zent_node_create_property(node, T::UInt8, "or").push_u8(override.override_rotation ? 1 : 0);
        zent_node_create_property(node, T::UInt8, "os").push_u8(override.override_scale ? 1 : 0);
    }
    return {};
}

}  // namespace

Status<AnimationWriteError> write_animation_zent(const Animation& animation,
                                                 const std::filesystem::path& folder,
                                                 std::string_view name) {
    try {
        // An extension in `name` is replaced, and ".zent" is appended when there is none; e.g.
        // "walk.fbx" becomes "walk.zent".
        std::filesystem::path path = folder / std::filesystem::path(name);
        path.replace_extension("zent");
        ZentNode root = zent::zent_root_node();
        MIRREL_TRY(build(animation, root));
        return zent::write_zent_file(path, root);
    } catch (const std::bad_alloc&) {
        return err(AnimationWriteError{zent::ZentErrorKind::OutOfMemory, {}});
    } catch (const std::length_error&) {
        return err(AnimationWriteError{zent::ZentErrorKind::OutOfMemory, {}});
    }
}

Status<AnimationWriteError> animation_to_file_par(const Animation& animation,
                                                  const std::filesystem::path& folder,
                                                  std::string_view name,
                                                  std::span<const AnimationFileType> types) {
    // The flag only keeps writes that have not begun from starting; writes that are already
    // running finish.
    std::atomic<bool> stop{false};
    std::mutex first_mutex;
    std::optional<AnimationWriteError> first;
    threads::parallel_for(std::size_t{0}, types.size(), [&](std::size_t i) {
        if (stop.load()) return;
        Status<AnimationWriteError> written;
        switch (types[i]) {
            case AnimationFileType::Zent: written = write_animation_zent(animation, folder, name); break;
        }
        if (written) return;
        stop.store(true);
        // Under the lock only the first failure to arrive is kept and later ones are dropped. With
        // several failing writes, this is whichever reaches the lock first, not the lowest index.
        const std::lock_guard lock(first_mutex);
        if (!first) first = std::move(written).error();
    });
    // An empty type list runs nothing and reports success.
    if (first) return err(std::move(*first));
    return {};
}

}  // namespace mirrel::animation
