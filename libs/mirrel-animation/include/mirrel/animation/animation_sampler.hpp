#pragma once
// Evaluates an Animation on a bone hierarchy frame by frame, applies distance constraints,
// offset constraints and two-bone IK handles on top of the sampled pose, and records chosen bone
// properties as new per-frame curves (the bake). Bones, entries and bake curves name bones by
// name; a sampler is built once and consumed by one bake.

#include "mirrel/animation/animation.hpp"
#include "mirrel/core/result.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace mirrel::animation {

using model::Mat4;

inline constexpr std::size_t kSamplerMaxBones = 2048;
// The f32 machine epsilon: lengths at or below it are not divided by.
inline constexpr float kSamplerEpsilon = 1.1920929e-7f;
// `current_frame` before the first frame.
inline constexpr std::uint32_t kSamplerNoFrame = 0xFFFFFFFFu;

struct SamplerBone {
    Quat local_rotation;
    Quat world_rotation;
    std::int32_t parent = -1;  // negative: no parent
    Vec3 local_position;
    Vec3 local_scale{1.0f, 1.0f, 1.0f};
    Vec3 world_position;
    Vec3 world_scale{1.0f, 1.0f, 1.0f};
    // The local transform goes back to the rest transform at every frame.
    bool reset_each_frame = false;
};

struct SamplerTransform {
    Quat local_rotation;
    Vec3 local_position;
    Vec3 local_scale{1.0f, 1.0f, 1.0f};
};

// Pulls `bone` back to within `distance` of `anchor`.
struct DistanceConstraint {
    std::string anchor;
    std::string bone;
    float distance = 0.0f;
};

// Places `bone` at `source`'s world transform moved by the offsets; an absent offset is the
// bone's own local value.
struct OffsetConstraint {
    std::optional<Quat> rotation_offset;
    std::optional<Vec3> position_offset;
    std::string source;
    std::string bone;
};

// Two-bone IK from `start_bone` over `middle_bone` to `end_bone`, aimed at `target_bone` and
// twisted about the aim by the twist bone's rotation about x.
struct SamplerIkHandle {
    std::string start_bone;
    std::string middle_bone;
    std::string end_bone;
    std::string target_bone;
    std::optional<std::string> twist_bone;
    bool use_target_rotation = true;
};

using SamplerEntry = std::variant<DistanceConstraint, OffsetConstraint, SamplerIkHandle>;

enum class AnimationSamplerErrorKind : std::uint8_t {
    BoneNotFound,       // a bone named by an entry or a bake curve is not among the bones
    TwistBoneNotFound,  // the twist bone of an IK handle is not among the bones
    TooManyBones,       // more than kSamplerMaxBones bones
    OutOfMemory,        // the bake curves' key lists cannot be reserved
};

struct AnimationSamplerError {
    AnimationSamplerErrorKind kind = AnimationSamplerErrorKind::BoneNotFound;
    // OutOfMemory: the keys asked for per curve (the frame count).
    std::uint64_t requested = 0;
    // BoneNotFound, TwistBoneNotFound: the name that is missing.
    std::string bone;
};

struct AnimationSampler {
    Animation animation;
    std::vector<SamplerEntry> entries;  // applied in list order
    std::vector<SamplerBone> bones;
    std::vector<SamplerTransform> rest_transforms;  // one per bone
    std::unordered_map<std::string, std::size_t> bone_names;
    // The largest last frame of any curve + 1 (1 without curves), in 64 bits: a key at the
    // largest frame must not wrap it to 0.
    std::uint64_t frame_count = 1;
    std::uint32_t current_frame = kSamplerNoFrame;
    std::vector<Curve> bake_curves;  // keyed at every frame by the bake
};

AnimationSampler animation_sampler_new(Animation animation);

// Appends the bone (its local values are also its rest transform) and points the name at it; a
// name already present now finds the new bone. TooManyBones, adding nothing, past the limit.
Status<AnimationSamplerError> animation_sampler_add_bone(AnimationSampler& sampler,
                                                         std::optional<std::string> name, SamplerBone bone);

SamplerEntry distance_constraint_new(float distance, std::string anchor, std::string bone);
SamplerEntry offset_constraint_new(std::string source, std::string bone, Vec3 position_offset,
                                   Quat rotation_offset);
SamplerEntry sampler_ik_handle_new(std::string start_bone, std::string middle_bone, std::string end_bone,
                                   std::string target_bone, std::optional<std::string> twist_bone);

std::optional<std::size_t> sampler_find_bone(const AnimationSampler& sampler, std::string_view name);

// Every frame from 0 to frame_count - 1: rest or previous pose, the animation's curves, a world
// update, each entry followed by a world update, then a key in every bake curve. Returns the
// animation with the bake curves after its own. Nothing is returned on failure.
//
// Parents are normalised once first: negative, out of range or the bone itself make a root, and
// walking each bone's chain in index order, the bone whose parent closes a cycle becomes a root.
Result<Animation, AnimationSamplerError> animation_sampler_bake(AnimationSampler sampler);

// ---------------------------------------------------------------------------------------------
// The steps of the bake, for callers that pose bones themselves.

// The normalisation above, in place.
void sampler_normalize_parents(std::span<SamplerBone> bones);

// World values from the local ones and the parent's world values (none: the identity parent).
// The local position is turned by the parent's rotation, then scaled along the world axes.
void sampler_bone_local_to_world(SamplerBone& bone, const SamplerBone* parent);
// Local values from the world ones. The parent's scale is not divided out of the position; an
// axis whose parent scale is below kSamplerEpsilon gets local scale 0.
void sampler_bone_world_to_local(SamplerBone& bone, const SamplerBone* parent);

// Row-major 4 × 4 product b × a: row i of the result is the sum over j of b[i][j] times row j of a.
Mat4 matrix4_multiply(const Mat4& a, const Mat4& b);

// A curve's value at `frame`: the pair of neighbouring keys that first brackets it interpolates
// (vectors linearly, rotations along the short arc); any other frame gives the last key's value.
// None without keys or for other kinds.
std::optional<Vec3> sample_vector3_curve(const Curve& curve, std::uint32_t frame);
std::optional<Quat> sample_quaternion_curve(const Curve& curve, std::uint32_t frame);

}  // namespace mirrel::animation
