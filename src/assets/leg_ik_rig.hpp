#pragma once
// The game's character skeletons carry rig bones for a leg IK setup: a target, a pole and a ball
// bone per leg. When animations are not baked, the skeleton reader turns them into one IK handle
// per leg and, where the foot has a ball and a toe base, two constraints that tie the toe base to
// the leg's target. Bones are found by exact name; the first bone of a name counts.

#include "mirrel/model/model.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace doom {

// The bones of one leg, by role, and the name of its IK handle.
struct LegRigNames {
    std::string_view upleg;     // hip: the chain's start
    std::string_view leg;       // knee
    std::string_view foot;      // ankle: the chain's end
    std::string_view toe_base;
    std::string_view target;
    std::string_view pole;
    std::string_view ball;
    std::string_view ik_handle;
};

// Right leg first, then left: the order the rig (and the bake) handles them in.
inline constexpr std::array<LegRigNames, 2> kLegRigSides{{
    {"rightupleg", "rightleg", "rightfoot", "righttoebase", "rig_leg_right_target", "rig_leg_right_pole",
     "rig_leg_right_ball", "rig_leg_right_autoik"},
    {"leftupleg", "leftleg", "leftfoot", "lefttoebase", "rig_leg_left_target", "rig_leg_left_pole",
     "rig_leg_left_ball", "rig_leg_left_autoik"},
}};

// The index of the first bone named exactly `name`; nameless bones never match.
std::optional<std::size_t> find_bone(std::span<const mirrel::model::Bone> bones, std::string_view name);

// Appends an IK handle when its start, end and target bones exist (else nothing). The pole is
// none when no bone has its name; the handle uses the target's rotation.
void model_add_ik_handle(mirrel::model::Model& skeleton, std::string name, std::string_view start_bone,
                         std::string_view end_bone, std::string_view target_bone,
                         std::optional<mirrel::model::Vec3> target_offset,
                         std::optional<std::string_view> pole_bone);

// Appends a constraint of weight 1 on no skipped axis when both bones exist (else nothing).
void model_add_constraint(mirrel::model::Model& skeleton, std::optional<std::string> name,
                          mirrel::model::ConstraintType type, std::string_view constrained_bone,
                          std::string_view target_bone, mirrel::model::ConstraintOffset offset);

// Per leg, right then left: an IK handle from the upper leg to the foot aiming at the ball (with
// the toe base's negated position as offset) or, without a ball, at the target; with a ball and
// a toe base, orient and point constraints of the toe base to the target.
void add_leg_ik_rig(mirrel::model::Model& skeleton);

}  // namespace doom
