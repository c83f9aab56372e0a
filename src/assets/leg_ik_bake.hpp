#pragma once
// With anim_bake set, the leg IK of the game's rig is solved over every frame of an animation and
// written as keyed rotations of the leg bones, so that the exported animation poses the legs
// without an IK solver. Per leg, right then left: the target is pulled back within reach of the
// hip, the ball (when the foot has one and a toe base) is moved back to where the ankle must be,
// the hip-knee-ankle chain is solved toward it with the pole as twist, and the toe base takes the
// target's transform.

#include "asset_error.hpp"

#include "mirrel/animation/animation_sampler.hpp"

namespace doom {

// What AssetError's AnimationBake carries: the sampler's error.
struct AnimationBakeFailure {
    mirrel::animation::AnimationSamplerError error;
};

// Declared in export_asset.hpp: the animation with, per leg whose hip, knee, ankle, target and pole
// bones the skeleton holds, curves keyed at every frame appended after its own: the rotations of
// hip, knee and ankle, and with ball and toe base also the toe base's translation and rotation.
// A leg without those bones is left as it is; a sampler failure is AnimationBake.
//
// mirrel::Result<mirrel::animation::Animation, AssetError> bake_leg_ik_animation(
//     mirrel::animation::Animation animation, mirrel::model::Model skeleton);

}  // namespace doom
