/*
 * Bakes constrained animation over a shared AnimationSampler. Bake::prepare checks the frame and
 * bone counts, normalises parents, fixes a parent-first update order and turns every bone name
 * into an index. frame() then runs once per frame: it resets local transforms to rest where due,
 * samples the animation's curves through CurveCursor and rebuilds world values. It then applies
 * each entry to world values, writes those back to local ones, and records local values into the
 * bake curves. Local values are the source of truth, since every world update recomputes world
 * values from them, so an entry that moves world values must call to_local before the next update.
 */
#include "mirrel/animation/animation_sampler.hpp"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>
#include <utility>

namespace mirrel::animation {

namespace {

constexpr float kPi = 3.14159265f;
// Dot products beyond this are taken as parallel by the shortest-arc rotation.
constexpr float kParallel = 0.99999976f;
// The f32 cosine of pi / 2: the w of the half turn between opposite directions.
constexpr float kHalfTurnW = -4.371139e-8f;
// Below this cosine of the pitch the twist angle is read from the other matrix entries.
constexpr float kGimbalLimit = 1.6e-4f;
// Above this absolute quaternion dot product slerp keeps plain linear weights, because sin θ gets
// too small to divide by.
constexpr float kSlerpLinear = 0.9995f;

// ---------------------------------------------------------------------------------------------
// Vectors and quaternions.

Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float length(Vec3 v) { return std::sqrt(dot(v, v)); }

// Divided by its length only when that is above epsilon.
Vec3 normalized_above_epsilon(Vec3 v) {
    const float l = length(v);
    return l > kSamplerEpsilon ? v * (1.0f / l) : v;
}

Vec3 xyz(const Quat& q) { return {q.x, q.y, q.z}; }

// Hamilton product a × b: when rotating vectors, the result applies b first and then a.
Quat multiply(const Quat& a, const Quat& b) {
    const Vec3 av = xyz(a);
    const Vec3 bv = xyz(b);
    const Vec3 v = bv * a.w + av * b.w + cross(av, bv);
    return {v.x, v.y, v.z, a.w * b.w - dot(av, bv)};
}

// This is the inverse only for a unit quaternion.
Quat conjugate(const Quat& q) { return {-q.x, -q.y, -q.z, q.w}; }

// v + 2w (q × v) + 2 q × (q × v): exact for unit quaternions only.
Vec3 rotate(const Quat& q, Vec3 v) {
    const Vec3 u = xyz(q);
    const Vec3 t = cross(u, v);
    return v + t * (2.0f * q.w) + cross(u, t) * 2.0f;
}

// A point as a row vector times the upper 3 × 3 of a row-major matrix.
Vec3 transform_direction(Vec3 v, const Mat4& m) {
    return {v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0], v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1],
            v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2]};
}

// Through the rotation matrix, whose factor 2 / |q|² normalises q.
Vec3 rotate_by_matrix(const Quat& q, Vec3 v) { return transform_direction(v, model::quaternion_to_matrix(q)); }

// Takes half the rotation angle, so callers pass θ / 2 for a turn of θ.
Quat axis_angle(Vec3 unit_axis, float half_angle) {
    const float s = std::sin(half_angle);
    return {unit_axis.x * s, unit_axis.y * s, unit_axis.z * s, std::cos(half_angle)};
}

// The shortest rotation that turns unit vector a onto unit vector b.
Quat shortest_arc(Vec3 a, Vec3 b) {
    const float d = dot(a, b);
    if (d > kParallel) return {};
    if (d < -kParallel) {
        // Any axis perpendicular to a serves; this one is continuous in a.
        const float s = std::copysign(1.0f, a.z);
        const float m = -1.0f / (s + a.z);
        const float n = a.x * a.y * m;
        return {n, s + a.y * a.y * m, -a.y, kHalfTurnW};
    }
    // The unnormalised (a × b, 1 + a · b) has half the angle between a and b. E.g. a = x, b = y
    // gives (0, 0, 1, 1), which normalises to (0, 0, 0.7071, 0.7071), a quarter turn about z.
    const Vec3 c = cross(a, b);
    Quat q{c.x, c.y, c.z, 1.0f + d};
    const float l = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (l > kSamplerEpsilon) q = {q.x / l, q.y / l, q.z / l, q.w / l};
    return q;
}

Vec3 lerp(Vec3 a, Vec3 b, float t) { return a + (b - a) * t; }

Quat slerp(const Quat& a, const Quat& b, float t) {
    const float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    const float abs_d = std::fabs(d);
    float w0 = 1.0f - t;
    float w1 = t;
    // At or below the limit the sine weights use acos of |d|, so the angle is at most π/2, and the
    // sign flip below keeps the shorter arc.
    if (abs_d <= kSlerpLinear) {
        const float theta = std::acos(abs_d);
        const float sin_theta = std::sin(theta);
        w0 = std::sin((1.0f - t) * theta) / sin_theta;
        w1 = std::sin(t * theta) / sin_theta;
    }
    if (d < 0.0f) w1 = -w1;  // the short way round
    Quat q{w0 * a.x + w1 * b.x, w0 * a.y + w1 * b.y, w0 * a.z + w1 * b.z, w0 * a.w + w1 * b.w};
    const float l = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // Renormalising also brings the linear blend back to unit length.
    if (l > kSamplerEpsilon) q = {q.x / l, q.y / l, q.z / l, q.w / l};
    return q;
}

// ---------------------------------------------------------------------------------------------
// Curve sampling.

Vec3 key_value(const TranslationKey& key) { return key.value; }
Quat key_value(const RotationKey& key) { return key.value; }
Vec3 interpolate(const TranslationKey& a, const TranslationKey& b, float t) { return lerp(a.value, b.value, t); }
Quat interpolate(const RotationKey& a, const RotationKey& b, float t) { return slerp(a.value, b.value, t); }

// Keys k and k + 1 bracket `frame` (frame(k) <= frame < frame(k + 1)).
template <typename Key>
auto interpolate_pair(const std::vector<Key>& keys, std::size_t k, std::uint32_t frame) {
    // The span is never zero, because a bracketing pair needs frame(k) < frame(k + 1). E.g. keys
    // at 10 and 20 sampled at frame 15 give t = 0.5.
    const auto into = static_cast<float>(frame - keys[k].frame);
    const auto span = static_cast<float>(keys[k + 1].frame - keys[k].frame);
    return interpolate(keys[k], keys[k + 1], into / span);
}

// The first bracketing pair in list order, else the last key's value. Keys must not be empty.
template <typename Key>
auto sample_keys(const std::vector<Key>& keys, std::uint32_t frame) {
    // Walks the pairs from the start on every call, and neighbouring keys with equal frames never
    // bracket a frame.
    for (std::size_t k = 0; k + 1 < keys.size(); ++k)
        if (keys[k].frame <= frame && frame < keys[k + 1].frame) return interpolate_pair(keys, k, frame);
    return key_value(keys.back());
}

template <typename Key>
bool frames_non_decreasing(const std::vector<Key>& keys) {
    return std::is_sorted(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.frame < b.frame; });
}

// Samples one curve at frames that mostly grow by one. With keys in non-decreasing frames the
// only pair that can bracket a frame is the one ending at the first key past it, so a cursor
// that moves forward finds it without walking the keys again; other key orders take the walk.
class CurveCursor {
public:
    CurveCursor(const Curve& curve, std::size_t bone) : curve_(&curve), bone_(bone) {
        // Sortedness is checked once per curve; the cursor path is taken only when it holds.
        sorted_ = std::visit([](const auto& list) { return frames_non_decreasing(list.keys); }, curve.keys);
    }

    template <typename Key>
    auto sample(const std::vector<Key>& keys, std::uint32_t frame) {
        if (!sorted_) return sample_keys(keys, frame);
        // A step backwards, as at a restart, rewinds the cursor to the first key.
        if (frame < last_frame_) passed_ = 0;
        last_frame_ = frame;
        while (passed_ < keys.size() && keys[passed_].frame <= frame) ++passed_;
        // Before the first key, or at or after the last one, the last key's value is used, as in
        // sample_keys. E.g. keys at 5 and 10 give key 10's value at frames 0–4 as well.
        if (passed_ == 0 || passed_ == keys.size()) return key_value(keys.back());
        return interpolate_pair(keys, passed_ - 1, frame);
    }

    void apply(std::uint32_t frame, std::vector<SamplerBone>& bones) {
        SamplerBone& bone = bones[bone_];
        switch (curve_kind(*curve_)) {
            case CurveKind::Translation: {
                const auto& keys = std::get<TranslationKeys>(curve_->keys).keys;
                // An empty key list leaves the pose from rest or from the previous frame
                // untouched; other curve kinds never change a bone.
                if (!keys.empty()) bone.local_position = sample(keys, frame);
                break;
            }
            case CurveKind::Rotation: {
                const auto& keys = std::get<RotationKeys>(curve_->keys).keys;
                if (!keys.empty()) bone.local_rotation = sample(keys, frame);
                break;
            }
            case CurveKind::Scale: {
                const auto& keys = std::get<ScaleKeys>(curve_->keys).keys;
                if (!keys.empty()) bone.local_scale = sample(keys, frame);
                break;
            }
            default: break;
        }
    }

private:
    const Curve* curve_;
    std::size_t bone_;
    bool sorted_ = false;
    std::size_t passed_ = 0;  // keys at or before last_frame_
    std::uint32_t last_frame_ = 0;
};

// ---------------------------------------------------------------------------------------------
// The bake: names resolved to indices once, world updates in an order where parents come first.

const SamplerBone* parent_of(const std::vector<SamplerBone>& bones, const SamplerBone& bone) {
    // Parents are normalised before the first use, so a non-negative index is in range.
    return bone.parent >= 0 ? &bones[static_cast<std::size_t>(bone.parent)] : nullptr;
}

struct ResolvedDistance {
    std::size_t anchor, bone;
    float distance;
};
struct ResolvedOffset {
    std::size_t source, bone;
    std::optional<Quat> rotation_offset;
    std::optional<Vec3> position_offset;
};
struct ResolvedIk {
    std::size_t start, middle, end, target;
    std::optional<std::size_t> twist;
    bool use_target_rotation;
};
using ResolvedEntry = std::variant<ResolvedDistance, ResolvedOffset, ResolvedIk>;

// Works on the caller's sampler by reference. prepare must succeed before frame runs, because
// frame relies on the update order, cursors and resolved indices that prepare builds.
class Bake {
public:
    explicit Bake(AnimationSampler& sampler) : s_(sampler) {}

    Status<AnimationSamplerError> prepare() {
        // The frame count is checked before the bone count, so a sampler failing both reports
        // OutOfMemory. animation_sampler_add_bone never passes the limit, so the bone check
        // catches only bones pushed into the vector directly.
        MIRREL_TRY(reserve_bake_keys());
        if (s_.bones.size() > kSamplerMaxBones) return err(AnimationSamplerError{AnimationSamplerErrorKind::TooManyBones, 0, {}});
        sampler_normalize_parents(s_.bones);
        build_update_order();
        for (const Curve& curve : s_.animation.curves)
            if (const auto bone = sampler_find_bone(s_, curve.node_name)) cursors_.emplace_back(curve, *bone);
        for (const SamplerEntry& entry : s_.entries) {
            MIRREL_TRY_ASSIGN(ResolvedEntry resolved, resolve(entry));
            entries_.push_back(std::move(resolved));
        }
        for (const Curve& curve : s_.bake_curves) {
            MIRREL_TRY_ASSIGN(const std::size_t bone, find(curve.node_name));
            bake_bones_.push_back(bone);
        }
        return {};
    }

    // Curves are sampled at current_frame while keys are recorded at f. When current_frame starts
    // at kSamplerNoFrame and f runs 0, 1, 2 …, the two are the same.
    void frame(std::uint32_t f) {
        advance();
        for (CurveCursor& cursor : cursors_) cursor.apply(s_.current_frame, s_.bones);
        update_world();
        for (const ResolvedEntry& entry : entries_) {
            std::visit([this](const auto& e) { apply(e); }, entry);
            // Each entry sees the world pose left by the entry before it.
            update_world();
        }
        // bake_bones_ lines up with bake_curves by index, because prepare builds it in the same
        // order.
        for (std::size_t i = 0; i < s_.bake_curves.size(); ++i) record(s_.bake_curves[i], s_.bones[bake_bones_[i]], f);
    }

private:
    Status<AnimationSamplerError> reserve_bake_keys() {
        // Frames are 32-bit and the last one must not be the "no frame" value.
        const AnimationSamplerError out_of_memory{AnimationSamplerErrorKind::OutOfMemory, s_.frame_count, {}};
        // A key at frame 4294967295 makes frame_count 4294967296, which fails here; a last key one
        // frame earlier passes.
        if (s_.frame_count > kSamplerNoFrame) return err(out_of_memory);
        try {
            for (Curve& curve : s_.bake_curves)
                std::visit([&](auto& list) { list.keys.reserve(static_cast<std::size_t>(s_.frame_count)); }, curve.keys);
        } catch (const std::bad_alloc&) {
            return err(out_of_memory);
        } catch (const std::length_error&) {
            return err(out_of_memory);
        }
        return {};
    }

    // Parents first; otherwise index order. Parents are normalised, so every chain ends.
    void build_update_order() {
        const std::size_t n = s_.bones.size();
        std::vector<std::uint8_t> placed(n, 0);
        std::vector<std::size_t> chain;
        order_.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            // Walks up from bone i until it reaches a bone already placed, then adds the chain
            // reversed so each ancestor comes before its child. E.g. with bone 0 under 2, 2 under
            // 1 and 1 a root, i = 0 adds 1, 2, 0.
            for (std::size_t b = i; !placed[b];) {
                chain.push_back(b);
                placed[b] = 1;
                const std::int32_t p = s_.bones[b].parent;
                if (p < 0) break;
                b = static_cast<std::size_t>(p);
            }
            order_.insert(order_.end(), chain.rbegin(), chain.rend());
            chain.clear();
        }
    }

    Result<std::size_t, AnimationSamplerError> find(const std::string& name,
                                                    AnimationSamplerErrorKind missing = AnimationSamplerErrorKind::BoneNotFound) const {
        if (const auto bone = sampler_find_bone(s_, name)) return *bone;
        return err(AnimationSamplerError{missing, 0, name});
    }

    // Resolution stops at the first missing name, taking entries in list order and each entry's
    // names in field order.
    Result<ResolvedEntry, AnimationSamplerError> resolve(const SamplerEntry& entry) const {
        if (const auto* d = std::get_if<DistanceConstraint>(&entry)) {
            MIRREL_TRY_ASSIGN(const std::size_t anchor, find(d->anchor));
            MIRREL_TRY_ASSIGN(const std::size_t bone, find(d->bone));
            return ResolvedEntry{ResolvedDistance{anchor, bone, d->distance}};
        }
        if (const auto* o = std::get_if<OffsetConstraint>(&entry)) {
            MIRREL_TRY_ASSIGN(const std::size_t source, find(o->source));
            MIRREL_TRY_ASSIGN(const std::size_t bone, find(o->bone));
            return ResolvedEntry{ResolvedOffset{source, bone, o->rotation_offset, o->position_offset}};
        }
        const auto& ik = std::get<SamplerIkHandle>(entry);
        MIRREL_TRY_ASSIGN(const std::size_t start, find(ik.start_bone));
        MIRREL_TRY_ASSIGN(const std::size_t middle, find(ik.middle_bone));
        MIRREL_TRY_ASSIGN(const std::size_t end, find(ik.end_bone));
        MIRREL_TRY_ASSIGN(const std::size_t target, find(ik.target_bone));
        std::optional<std::size_t> twist;
        if (ik.twist_bone) {
            MIRREL_TRY_ASSIGN(twist, find(*ik.twist_bone, AnimationSamplerErrorKind::TwistBoneNotFound));
        }
        return ResolvedEntry{ResolvedIk{start, middle, end, target, twist, ik.use_target_rotation}};
    }

    // Back to the rest pose at the first frame; later only the bones that ask for it.
    void advance() {
        // A restart also happens once current_frame reaches frame_count, e.g. when frame is called
        // past the bake's loop.
        const bool restart = s_.current_frame == kSamplerNoFrame || s_.current_frame >= s_.frame_count;
        s_.current_frame = restart ? 0 : s_.current_frame + 1;
        for (std::size_t i = 0; i < s_.bones.size(); ++i) {
            SamplerBone& bone = s_.bones[i];
            if (!restart && !bone.reset_each_frame) continue;
            const SamplerTransform& rest = s_.rest_transforms[i];
            bone.local_rotation = rest.local_rotation;
            bone.local_position = rest.local_position;
            bone.local_scale = rest.local_scale;
        }
    }

    void update_world() {
        // Following this order, each parent's world values are current before its children read
        // them.
        for (const std::size_t i : order_) sampler_bone_local_to_world(s_.bones[i], parent_of(s_.bones, s_.bones[i]));
    }

    void to_local(std::size_t bone) { sampler_bone_world_to_local(s_.bones[bone], parent_of(s_.bones, s_.bones[bone])); }

    void apply(const ResolvedDistance& d) {
        const SamplerBone& anchor = s_.bones[d.anchor];
        SamplerBone& bone = s_.bones[d.bone];
        const Vec3 v = bone.world_position - anchor.world_position;
        const float l = length(v);
        // Only a bone farther away than the distance moves; a NaN length also fails the test and
        // leaves the bone where it is.
        if (!(l > d.distance)) return;
        // A length at or below epsilon keeps v unscaled. E.g. anchor at the origin, bone at (3, 4,
        // 0), distance 2: l = 5, direction (0.6, 0.8, 0), new position (1.2, 1.6, 0).
        const Vec3 direction = l > kSamplerEpsilon ? v * (1.0f / l) : v;
        bone.world_position = anchor.world_position + direction * d.distance;
        // Without this the next world update would rebuild the old position from the unchanged
        // local values.
        to_local(d.bone);
    }

    void apply(const ResolvedOffset& o) {
        // Read everything first: the source may be the bone itself.
        const SamplerBone source = s_.bones[o.source];
        SamplerBone& bone = s_.bones[o.bone];
        // offset_constraint_new always sets both offsets, so the local fallbacks apply only to
        // constraints built directly.
        const Vec3 position_offset = o.position_offset.value_or(bone.local_position);
        const Quat rotation_offset = o.rotation_offset.value_or(bone.local_rotation);
        // The offset is turned by the source's world rotation; the source's scale is not applied
        // to it.
        bone.world_position = source.world_position + rotate_by_matrix(source.world_rotation, position_offset);
        bone.world_rotation = multiply(source.world_rotation, rotation_offset);
        to_local(o.bone);
    }

    // Half the twist bone's angle about x (through degrees and back, as the rig's values were made).
    float half_twist(std::size_t twist) const {
        const Mat4 m = model::quaternion_to_matrix(s_.bones[twist].world_rotation);
        const float cy = std::sqrt(m[0][0] * m[0][0] + m[0][1] * m[0][1]);
        const float angle = cy > kGimbalLimit ? std::atan2(m[1][2], m[2][2]) : std::atan2(-m[2][1], m[1][1]);
        return angle * 57.29578f * 0.017453292f * 0.5f;
    }

    void apply(const ResolvedIk& ik) {
        const std::vector<SamplerBone>& bones = s_.bones;
        const Vec3 a = bones[ik.start].world_position;
        const Vec3 b = bones[ik.middle].world_position;
        const Vec3 c = bones[ik.end].world_position;
        const Vec3 t = bones[ik.target].world_position;
        const float h_twist = ik.twist ? half_twist(*ik.twist) : 0.0f;

        const Vec3 u = b - a;
        const Vec3 l = c - b;
        const Vec3 e0 = t - a;
        const float l1 = length(u);
        const float l2 = length(l);
        const float d = length(e0);
        const float cos_current = dot(normalized_above_epsilon(u), normalized_above_epsilon(l));
        // The clamped cases avoid taking acos of values that rounding has pushed past ±1.
        const float current = cos_current >= 1.0f ? 0.0f : cos_current <= -1.0f ? kPi : std::acos(cos_current);
        // The law of cosines gives the angle between u and l that makes |u + l| = d, and a target
        // out of reach clamps to a straight chain. E.g. with l1 = l2 = 1, d = 2 gives 0 and d = √2
        // gives π/2.
        const float wanted = std::acos(std::clamp((d * d - l1 * l1 - l2 * l2) / (2.0f * l1 * l2), -1.0f, 1.0f));

        const Vec3 normal = cross(u, l);
        Quat bend;
        // A straight or zero-length chain has no bend plane, so bend keeps its default value and
        // only the aim below moves the chain.
        if (dot(normal, normal) > kSamplerEpsilon) bend = axis_angle(normalized_above_epsilon(normal), (wanted - current) / 2.0f);

        // This is the start-to-end direction after the bend, which aim then turns onto the
        // start-to-target direction.
        const Vec3 end_direction = normalized_above_epsilon(u + rotate(bend, l));
        const Vec3 target_direction = normalized_above_epsilon(e0);
        const Quat aim = shortest_arc(end_direction, target_direction);
        // The twist spins the whole chain about the aim direction, using the twist bone's angle
        // about x.
        const Quat twist = axis_angle(target_direction, h_twist);

        // Both against the parents as they stand before either is written back.
        SamplerBone middle = bones[ik.middle];
        // The bend is a turn in world space, so it multiplies from the left.
        middle.world_rotation = multiply(bend, middle.world_rotation);
        sampler_bone_world_to_local(middle, parent_of(bones, middle));
        SamplerBone start = bones[ik.start];
        // Aim and then twist, both in world space, turn the start bone; middle and end follow it
        // through the hierarchy.
        start.world_rotation = multiply(multiply(twist, aim), start.world_rotation);
        sampler_bone_world_to_local(start, parent_of(bones, start));
        s_.bones[ik.middle] = middle;
        s_.bones[ik.start] = start;

        if (!ik.use_target_rotation) return;
        // Refreshes world values so the end bone's parent rotation includes the bend and the aim
        // just applied.
        update_world();
        SamplerBone& end = s_.bones[ik.end];
        Quat inverse_parent;
        if (const SamplerBone* parent = parent_of(s_.bones, end)) {
            const Quat& p = parent->world_rotation;
            const float n = p.x * p.x + p.y * p.y + p.z * p.z + p.w * p.w;
            inverse_parent = conjugate(p);
            // Dividing the conjugate by the squared norm gives the true inverse even for a
            // non-unit rotation; a zero norm keeps the plain conjugate.
            if (n > 0.0f) inverse_parent = {inverse_parent.x / n, inverse_parent.y / n, inverse_parent.z / n, inverse_parent.w / n};
        }
        // After the next world update the end bone's world rotation equals the target's.
        end.local_rotation = multiply(inverse_parent, s_.bones[ik.target].world_rotation);
    }

    // Records local values, so keys are relative to each bone's parent; curves of other kinds get
    // no key.
    static void record(Curve& curve, const SamplerBone& bone, std::uint32_t frame) {
        switch (curve_kind(curve)) {
            case CurveKind::Translation: curve_push_vector3_key(curve, bone.local_position, frame); break;
            case CurveKind::Rotation: curve_push_quaternion_key(curve, bone.local_rotation, frame); break;
            case CurveKind::Scale: curve_push_vector3_key(curve, bone.local_scale, frame); break;
            default: break;
        }
    }

    AnimationSampler& s_;
    std::vector<std::size_t> order_;
    std::vector<CurveCursor> cursors_;
    std::vector<ResolvedEntry> entries_;
    std::vector<std::size_t> bake_bones_;
};

}  // namespace

// Counting in 64 bits, a key at frame 4294967295 gives 4294967296 instead of wrapping to 0. Curves
// without keys count as last frame 0.
AnimationSampler animation_sampler_new(Animation animation) {
    AnimationSampler sampler;
    std::uint64_t last = 0;
    for (const Curve& curve : animation.curves) last = std::max<std::uint64_t>(last, curve_last_frame(curve));
    sampler.frame_count = animation.curves.empty() ? 1 : last + 1;
    sampler.animation = std::move(animation);
    return sampler;
}

Status<AnimationSamplerError> animation_sampler_add_bone(AnimationSampler& sampler, std::optional<std::string> name,
                                                         SamplerBone bone) {
    // The check comes before anything is appended, so a refused bone leaves bones, rest transforms
    // and names in step.
    if (sampler.bones.size() >= kSamplerMaxBones) return err(AnimationSamplerError{AnimationSamplerErrorKind::TooManyBones, 0, {}});
    sampler.rest_transforms.push_back({bone.local_rotation, bone.local_position, bone.local_scale});
    // The index is read before the push, so it is the new bone's position. An unnamed bone cannot
    // be named by entries or bake curves.
    if (name) sampler.bone_names.insert_or_assign(std::move(*name), sampler.bones.size());
    sampler.bones.push_back(bone);
    return {};
}

SamplerEntry distance_constraint_new(float distance, std::string anchor, std::string bone) {
    return DistanceConstraint{std::move(anchor), std::move(bone), distance};
}

SamplerEntry offset_constraint_new(std::string source, std::string bone, Vec3 position_offset, Quat rotation_offset) {
    return OffsetConstraint{rotation_offset, position_offset, std::move(source), std::move(bone)};
}

SamplerEntry sampler_ik_handle_new(std::string start_bone, std::string middle_bone, std::string end_bone,
                                   std::string target_bone, std::optional<std::string> twist_bone) {
    // use_target_rotation is always set here.
    return SamplerIkHandle{std::move(start_bone), std::move(middle_bone), std::move(end_bone),
                           std::move(target_bone), std::move(twist_bone), true};
}

std::optional<std::size_t> sampler_find_bone(const AnimationSampler& sampler, std::string_view name) {
    // Returning early for an empty map avoids building the string key.
    if (sampler.bone_names.empty()) return std::nullopt;
    const auto it = sampler.bone_names.find(std::string(name));
    if (it == sampler.bone_names.end()) return std::nullopt;
    return it->second;
}

Result<Animation, AnimationSamplerError> animation_sampler_bake(AnimationSampler sampler) {
    Bake bake(sampler);
    MIRREL_TRY(bake.prepare());
    // prepare has limited frame_count to at most 4294967295, so every f fits in 32 bits.
    for (std::uint64_t f = 0; f < sampler.frame_count; ++f) bake.frame(static_cast<std::uint32_t>(f));
    Animation animation = std::move(sampler.animation);
    for (Curve& curve : sampler.bake_curves) animation.curves.push_back(std::move(curve));
    return animation;
}

void sampler_normalize_parents(std::span<SamplerBone> bones) {
    const std::size_t n = bones.size();
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t p = bones[i].parent;
        // Self-parents and negative or out-of-range indices all become roots first, so the walk
        // below follows only valid indices.
        if (p < 0 || static_cast<std::size_t>(p) >= n || static_cast<std::size_t>(p) == i) bones[i].parent = -1;
    }
    // 0: not seen, 1: on the chain being walked, 2: its chain ends at a root.
    std::vector<std::uint8_t> state(n, 0);
    std::vector<std::size_t> chain;
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t b = i;
        while (state[b] == 0) {
            state[b] = 1;
            chain.push_back(b);
            const std::int32_t p = bones[b].parent;
            if (p < 0) break;
            const auto parent = static_cast<std::size_t>(p);
            // A parent already on the current walk closes a cycle, and the bone that reaches back
            // is the one made a root. E.g. for 0 → 1 → 2 → 0, starting at 0, bone 2 loses its
            // parent.
            if (state[parent] == 1) {
                bones[b].parent = -1;
                break;
            }
            b = parent;
        }
        // Every bone walked now reaches a root, so later walks stop as soon as they meet one of
        // them.
        for (const std::size_t c : chain) state[c] = 2;
        chain.clear();
    }
}

void sampler_bone_local_to_world(SamplerBone& bone, const SamplerBone* parent) {
    if (!parent) {
        bone.world_rotation = bone.local_rotation;
        bone.world_position = bone.local_position;
        bone.world_scale = bone.local_scale;
        return;
    }
    // Row 3 of (local translation) × (parent's rotation scaled per column, its position in row 3):
    // the one row of that 4 × 4 product the position needs, summed in the same order.
    const Mat4 r = model::quaternion_to_matrix(parent->world_rotation);
    const Vec3 p = bone.local_position;
    const Vec3 s = parent->world_scale;
    const Vec3 o = parent->world_position;
    // Each axis of the rotated offset is scaled by the parent's scale on that world axis. E.g.
    // parent scale (2, 1, 1), identity rotation and local position (1, 1, 0) give a world offset
    // of (2, 1, 0).
    bone.world_position = {p.x * (r[0][0] * s.x) + p.y * (r[1][0] * s.x) + p.z * (r[2][0] * s.x) + o.x,
                           p.x * (r[0][1] * s.y) + p.y * (r[1][1] * s.y) + p.z * (r[2][1] * s.y) + o.y,
                           p.x * (r[0][2] * s.z) + p.y * (r[1][2] * s.z) + p.z * (r[2][2] * s.z) + o.z};
    bone.world_rotation = multiply(parent->world_rotation, bone.local_rotation);
    // Scale multiplies per axis and takes no account of rotation.
    bone.world_scale = {s.x * bone.local_scale.x, s.y * bone.local_scale.y, s.z * bone.local_scale.z};
}

void sampler_bone_world_to_local(SamplerBone& bone, const SamplerBone* parent) {
    // With no parent, a default-built bone is used as the parent.
    static const SamplerBone kIdentity;
    const SamplerBone& p = parent ? *parent : kIdentity;
    bone.local_rotation = multiply(conjugate(p.world_rotation), bone.world_rotation);
    // rotate_by_matrix normalises the conjugate, so a non-unit parent rotation still gives a pure
    // rotation here.
    bone.local_position = rotate_by_matrix(conjugate(p.world_rotation), bone.world_position - p.world_position);
    const auto ratio = [](float world, float parent_scale) {
        // E.g. world scale 3 under parent scale 1.5 gives 2 locally, and a parent scale near zero
        // gives 0 instead of an infinite value.
        return std::fabs(parent_scale) < kSamplerEpsilon ? 0.0f : world / parent_scale;
    };
    bone.local_scale = {ratio(bone.world_scale.x, p.world_scale.x), ratio(bone.world_scale.y, p.world_scale.y),
                        ratio(bone.world_scale.z, p.world_scale.z)};
}

Mat4 matrix4_multiply(const Mat4& a, const Mat4& b) {
    Mat4 out{};
    for (std::size_t i = 0; i < 4; ++i)
        for (std::size_t k = 0; k < 4; ++k) {
            float sum = 0.0f;
            for (std::size_t j = 0; j < 4; ++j) sum += b[i][j] * a[j][k];
            out[i][k] = sum;
        }
    return out;
}

std::optional<Vec3> sample_vector3_curve(const Curve& curve, std::uint32_t frame) {
    const std::vector<TranslationKey>* keys = nullptr;
    if (const auto* t = std::get_if<TranslationKeys>(&curve.keys)) keys = &t->keys;
    // Translation and scale share the key type. Sampling walks all keys on every call, with no
    // cursor.
    if (const auto* s = std::get_if<ScaleKeys>(&curve.keys)) keys = &s->keys;
    if (!keys || keys->empty()) return std::nullopt;
    return sample_keys(*keys, frame);
}

std::optional<Quat> sample_quaternion_curve(const Curve& curve, std::uint32_t frame) {
    const auto* r = std::get_if<RotationKeys>(&curve.keys);
    if (!r || r->keys.empty()) return std::nullopt;
    return sample_keys(r->keys, frame);
}

}  // namespace mirrel::animation
