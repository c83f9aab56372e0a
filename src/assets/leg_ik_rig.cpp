/*
 * Builds IK handles and constraints on a skeleton from bones looked up by name. find_bone scans
 * the bones in order, and both add functions do nothing when a required bone is absent. That lets
 * add_leg_ik_rig call them for every leg without checking the bones first.
 */
#include "assets/leg_ik_rig.hpp"

#include <utility>

namespace doom {

using mirrel::model::Model;

std::optional<std::size_t> find_bone(std::span<const mirrel::model::Bone> bones, std::string_view name) {
    for (std::size_t i = 0; i < bones.size(); ++i)
        if (bones[i].name && *bones[i].name == name) return i;
    return std::nullopt;
}

void model_add_ik_handle(Model& skeleton, std::string name, std::string_view start_bone, std::string_view end_bone,
                         std::string_view target_bone, std::optional<mirrel::model::Vec3> target_offset,
                         std::optional<std::string_view> pole_bone) {
    const auto start = find_bone(skeleton.bones, start_bone);
    const auto end = find_bone(skeleton.bones, end_bone);
    const auto target = find_bone(skeleton.bones, target_bone);
    if (!start || !end || !target) return;
    mirrel::model::IkHandle handle;
    handle.target_bone = target;
    handle.pole_bone = pole_bone ? find_bone(skeleton.bones, *pole_bone) : std::nullopt;
    handle.name = std::move(name);
    handle.target_offset = target_offset;
    handle.start_bone = *start;
    handle.end_bone = *end;
    handle.use_target_rotation = true;
    skeleton.ik_handles.push_back(std::move(handle));
}

void model_add_constraint(Model& skeleton, std::optional<std::string> name, mirrel::model::ConstraintType type,
                          std::string_view constrained_bone, std::string_view target_bone,
                          mirrel::model::ConstraintOffset offset) {
    const auto constrained = find_bone(skeleton.bones, constrained_bone);
    const auto target = find_bone(skeleton.bones, target_bone);
    // Both bones must exist; the offset, type and name are stored as given.
    if (!constrained || !target) return;
    mirrel::model::Constraint constraint;
    constraint.offset = offset;
    constraint.constraint_bone = *constrained;
    constraint.target_bone = *target;
    constraint.name = std::move(name);
    constraint.constraint_type = type;
    skeleton.constraints.push_back(std::move(constraint));
}

void add_leg_ik_rig(Model& skeleton) {
    for (const LegRigNames& side : kLegRigSides) {
        // The toe base is looked up only when the ball exists, so a toe base without a ball gives
        // neither an offset nor constraints.
        const bool ball = find_bone(skeleton.bones, side.ball).has_value();
        const auto toe = ball ? find_bone(skeleton.bones, side.toe_base) : std::nullopt;
        std::optional<mirrel::model::Vec3> offset;
        if (toe) {
            const mirrel::model::Vec3 p = skeleton.bones[*toe].local_position;
            // Negates the toe base's position relative to its parent: a toe base at (0, 12, -3)
            // gives (0, -12, 3).
            offset = mirrel::model::Vec3{-p.x, -p.y, -p.z};
        }
        model_add_ik_handle(skeleton, std::string(side.ik_handle), side.upleg, side.foot,
                            ball ? side.ball : side.target, offset, side.pole);
        if (!toe) continue;
        // The toe base follows the target, not the ball, also when the handle aims at the ball.
        model_add_constraint(skeleton, std::nullopt, mirrel::model::ConstraintType::Orient, side.toe_base,
                             side.target, mirrel::model::NoOffset{});
        // These constraints are added even when the handle above was not, since they need only the
        // toe base and the target.
        model_add_constraint(skeleton, std::nullopt, mirrel::model::ConstraintType::Point, side.toe_base,
                             side.target, mirrel::model::NoOffset{});
    }
}

}  // namespace doom
