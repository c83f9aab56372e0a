/*
 * Bakes the game's leg IK into an animation. For each leg, bake_side loads the whole skeleton into
 * an animation sampler, adds a reach limit, foot offsets and an IK handle as sampler entries, and
 * asks for absolute curves on the leg bones, which the bake writes into the returned animation.
 * bake_leg_ik_animation passes the animation through both sides in turn, so the left leg is baked
 * on top of the right leg's result.
 */
#include "assets/leg_ik_bake.hpp"

#include "assets/leg_ik_rig.hpp"
#include "export/export_asset.hpp"

#include <cmath>
#include <memory>
#include <utility>

namespace doom {
namespace {

namespace anim = mirrel::animation;
using mirrel::model::Bone;
using mirrel::model::Model;
using mirrel::model::Vec3;

// Wraps the sampler error in a shared AnimationBakeFailure, so AssetError holds it by pointer.
AssetError bake_error(anim::AnimationSamplerError error) {
    return asset_error::AnimationBake{std::make_shared<const AnimationBakeFailure>(AnimationBakeFailure{std::move(error)})};
}

float length(const Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

mirrel::Result<anim::Animation, AssetError> bake_side(anim::Animation animation, const Model& skeleton,
                                                      const LegRigNames& side) {
    const std::span<const Bone> bones = skeleton.bones;
    const auto hip = find_bone(bones, side.upleg);
    const auto knee = find_bone(bones, side.leg);
    const auto ankle = find_bone(bones, side.foot);
    const auto target = find_bone(bones, side.target);
    const auto pole = find_bone(bones, side.pole);
    // If any of the five chain and rig bones is missing, this leg is skipped and the animation
    // comes back untouched. The ball and toe base are optional.
    if (!hip || !knee || !ankle || !target || !pole) return animation;
    const auto ball = find_bone(bones, side.ball);
    const auto toe = find_bone(bones, side.toe_base);
    const bool complete_foot = ball && toe;

    anim::AnimationSampler sampler = anim::animation_sampler_new(std::move(animation));
    for (std::size_t i = 0; i < bones.size(); ++i) {
        const Bone& bone = bones[i];
        anim::SamplerBone sampled;
        sampled.local_rotation = bone.local_rotation;
        sampled.world_rotation = bone.world_rotation;
        sampled.parent = bone.parent;
        sampled.local_position = bone.local_position;
        sampled.world_position = bone.world_position;
        // The rig is solved without the skeleton's scales.
        sampled.local_scale = {1, 1, 1};
        sampled.world_scale = {1, 1, 1};
        // Only the solved bones are marked to reset each frame: hip, knee, ankle and, when
        // present, the ball. The comparison with ball is true only when it holds i.
        sampled.reset_each_frame = i == *hip || i == *knee || i == *ankle || i == ball;
        if (auto added = anim::animation_sampler_add_bone(sampler, bone.name, sampled); !added)
            return mirrel::err(bake_error(std::move(added).error()));
    }

    // The reach is the sum of the knee's and ankle's distances from their parents, plus the toe
    // base's with a complete foot. Lengths 40 and 38 give 78, and a toe of 10 makes 88.
    float reach = length(bones[*knee].local_position) + length(bones[*ankle].local_position);
    if (complete_foot) reach += length(bones[*toe].local_position);

    const std::string hip_name(side.upleg), knee_name(side.leg), ankle_name(side.foot), toe_name(side.toe_base),
        target_name(side.target), ball_name(side.ball);
    // Holds the target within reach of the hip, and is appended before the IK handle that aims at
    // it.
    sampler.entries.push_back(anim::distance_constraint_new(reach, hip_name, target_name));
    if (complete_foot) {
        const Vec3 toe_position = bones[*toe].local_position;
        // Moves the ball by the toe base's negated local position, back to where the ankle must
        // be. With a complete foot the IK handle appended next aims at this ball.
        sampler.entries.push_back(anim::offset_constraint_new(ball_name, ball_name,
                                                              {-toe_position.x, -toe_position.y, -toe_position.z}, {}));
    }
    sampler.entries.push_back(anim::sampler_ik_handle_new(hip_name, knee_name, ankle_name,
                                                          complete_foot ? ball_name : target_name,
                                                          std::string(side.pole)));
    // The toe base takes the target's transform with a zero offset.
    if (complete_foot) sampler.entries.push_back(anim::offset_constraint_new(target_name, toe_name, {}, {}));

    const auto bake = [&](anim::CurveKind kind, const std::string& bone) {
        sampler.bake_curves.push_back(anim::curve_new(kind, bone, anim::CurveMode::Absolute));
    };
    bake(anim::CurveKind::Rotation, hip_name);
    bake(anim::CurveKind::Rotation, knee_name);
    bake(anim::CurveKind::Rotation, ankle_name);
    if (complete_foot) {
        bake(anim::CurveKind::Translation, toe_name);
        bake(anim::CurveKind::Rotation, toe_name);
    }

    auto baked = anim::animation_sampler_bake(std::move(sampler));
    if (!baked) return mirrel::err(bake_error(std::move(baked).error()));
    return std::move(baked).value();
}

}  // namespace

mirrel::Result<anim::Animation, AssetError> bake_leg_ik_animation(anim::Animation animation, Model skeleton) {
    for (const LegRigNames& side : kLegRigSides) {
        MIRREL_TRY_ASSIGN(animation, bake_side(std::move(animation), skeleton, side));
    }
    return animation;
}

}  // namespace doom
