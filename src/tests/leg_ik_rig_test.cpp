/*
 * Checks add_leg_ik_rig, which matches bones by name and adds per leg one IK handle from the upper
 * leg to the foot plus, in some cases, orient and point constraints from the toe base to the
 * target. A handle aims at the ball bone when it exists, with an offset that is the toe base's
 * position negated, and otherwise at the target; the pole is optional. Without the chain's start
 * or end there is no handle, though constraints can remain. find_bone resolves names to the first
 * matching bone index.
 */
#include "assets/leg_ik_rig.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace doom {
namespace {

using mirrel::model::ConstraintType;
using mirrel::model::Model;
using mirrel::model::Vec3;

// Order fixes indices: after skeleton_of's nameless bone 0, rig_leg_right_ball lands at index 7.
const std::vector<std::string> kBothLegs = {
    "rightupleg", "rightleg", "rightfoot", "righttoebase", "rig_leg_right_target", "rig_leg_right_pole",
    "rig_leg_right_ball", "leftupleg", "leftleg", "leftfoot", "lefttoebase", "rig_leg_left_target",
    "rig_leg_left_pole", "rig_leg_left_ball",
};

// A skeleton of bones with the given names (a leading nameless bone shows that names, not
// positions, are matched); the toe bases stand at (1, 0, -2) and (3, 4, 5).
Model skeleton_of(std::vector<std::string> names) {
    Model model;
    // The nameless first bone shifts every named bone's index by one.
    model.bones.emplace_back();
    for (auto& name : names) {
        mirrel::model::Bone bone;
        if (name == "righttoebase") bone.local_position = {1, 0, -2};
        if (name == "lefttoebase") bone.local_position = {3, 4, 5};
        bone.name = std::move(name);
        model.bones.push_back(std::move(bone));
    }
    return model;
}

std::vector<std::string> without(std::vector<std::string> names, std::vector<std::string> drop) {
    // Drops every name listed in drop; the order of the rest is kept.
    std::erase_if(names, [&](const std::string& n) { return std::find(drop.begin(), drop.end(), n) != drop.end(); });
    return names;
}

const std::string* name_of(const Model& model, std::optional<std::size_t> bone) {
    // Dereferences the bone's name, so only bones that have one may be passed; an absent index
    // gives null.
    return bone ? &*model.bones.at(*bone).name : nullptr;
}

// What a handle or constraint refers to, by bone name.
std::string describe_handle(const Model& m, const mirrel::model::IkHandle& h) {
    // std::to_string prints six decimals, hence "-1.000000", and negating the 0 y of the toe base
    // gives "-0.000000".
    std::string out = *h.name + ": " + *name_of(m, h.start_bone) + " -> " + *name_of(m, h.end_bone) + " at " +
                      *name_of(m, h.target_bone);
    if (h.pole_bone) out += ", pole " + *name_of(m, h.pole_bone);
    if (h.target_offset)
        out += ", offset " + std::to_string(h.target_offset->x) + " " + std::to_string(h.target_offset->y) + " " +
               std::to_string(h.target_offset->z);
    return out;
}

std::string describe_constraint(const Model& m, const mirrel::model::Constraint& c) {
    // Any type other than Orient is printed as point; only these two appear in the expectations.
    return std::string(c.constraint_type == ConstraintType::Orient ? "orient " : "point ") +
           *name_of(m, c.constraint_bone) + " to " + *name_of(m, c.target_bone);
}

TEST(LegIkRig, HandlesAndConstraintsFollowTheBonesThatExist) {
    struct Case {
        const char* what;
        std::vector<std::string> names;
        std::vector<std::string> handles;
        std::vector<std::string> constraints;
    };
    // Right toe base at (1, 0, -2) gives the offset (-1, -0, 2); the left one at (3, 4, 5) gives
    // (-3, -4, -5).
    const std::string right_full = "rig_leg_right_autoik: rightupleg -> rightfoot at rig_leg_right_ball, pole "
                                   "rig_leg_right_pole, offset -1.000000 -0.000000 2.000000";
    const std::string left_full = "rig_leg_left_autoik: leftupleg -> leftfoot at rig_leg_left_ball, pole "
                                  "rig_leg_left_pole, offset -3.000000 -4.000000 -5.000000";
    const std::string right_target =
        "rig_leg_right_autoik: rightupleg -> rightfoot at rig_leg_right_target, pole rig_leg_right_pole";
    const std::string left_target =
        "rig_leg_left_autoik: leftupleg -> leftfoot at rig_leg_left_target, pole rig_leg_left_pole";
    const std::vector<std::string> right_constraints = {"orient righttoebase to rig_leg_right_target",
                                                        "point righttoebase to rig_leg_right_target"};
    const std::vector<std::string> left_constraints = {"orient lefttoebase to rig_leg_left_target",
                                                       "point lefttoebase to rig_leg_left_target"};
    const Case cases[] = {
        {"every rig bone", kBothLegs, {right_full, left_full},
         {right_constraints[0], right_constraints[1], left_constraints[0], left_constraints[1]}},
        {"no ball bones: aim at the targets, no constraints though the toe bases exist",
         without(kBothLegs, {"rig_leg_right_ball", "rig_leg_left_ball"}), {right_target, left_target}, {}},
        {"a ball but no toe base",
         without(kBothLegs, {"righttoebase"}),
         {"rig_leg_right_autoik: rightupleg -> rightfoot at rig_leg_right_ball, pole rig_leg_right_pole", left_full},
         left_constraints},
        {"only the left leg has ball and toe base", without(kBothLegs, {"rig_leg_right_ball"}),
         {right_target, left_full}, left_constraints},
        {"no right chain start: no right handle, the right constraints stay",
         without(kBothLegs, {"rightupleg"}), {left_full},
         {right_constraints[0], right_constraints[1], left_constraints[0], left_constraints[1]}},
        {"no right chain end", without(kBothLegs, {"rightfoot"}), {left_full},
         {right_constraints[0], right_constraints[1], left_constraints[0], left_constraints[1]}},
        {"no right target: no handle aiming at it, no constraints to it",
         without(kBothLegs, {"rig_leg_right_target", "rig_leg_right_ball"}), {left_full}, left_constraints},
        {"no pole", without(kBothLegs, {"rig_leg_left_pole"}),
         {right_full, "rig_leg_left_autoik: leftupleg -> leftfoot at rig_leg_left_ball, offset -3.000000 "
                      "-4.000000 -5.000000"},
         {right_constraints[0], right_constraints[1], left_constraints[0], left_constraints[1]}},
        {"an empty skeleton", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Model model = skeleton_of(c.names);
        add_leg_ik_rig(model);
        std::vector<std::string> handles;
        for (const auto& h : model.ik_handles) {
            // Every handle uses the target's rotation and no pole-vector bone, in every case.
            EXPECT_TRUE(h.use_target_rotation);
            EXPECT_FALSE(h.pole_vector_bone);
            handles.push_back(describe_handle(model, h));
        }
        std::vector<std::string> constraints;
        for (const auto& k : model.constraints) {
            // Every constraint is unnamed, at full weight, with no offset and no skipped axis.
            EXPECT_FALSE(k.name);
            EXPECT_EQ(k.weight, 1.0f);
            EXPECT_TRUE(std::holds_alternative<mirrel::model::NoOffset>(k.offset));
            EXPECT_FALSE(k.skip_x || k.skip_y || k.skip_z);
            constraints.push_back(describe_constraint(model, k));
        }
        EXPECT_EQ(handles, c.handles);
        EXPECT_EQ(constraints, c.constraints);
    }
}

TEST(LegIkRig, TheFirstBoneOfANameCountsAndNamelessBonesNeverMatch) {
    Model model = skeleton_of(kBothLegs);
    // A second bone with the same name goes at the end, after the first at index 7.
    mirrel::model::Bone second;
    second.name = "rig_leg_right_ball";
    model.bones.push_back(second);
    EXPECT_EQ(find_bone(model.bones, "rig_leg_right_ball"), 7u);
    // Bone 0 has no name, yet looking up the empty name still finds nothing; a prefix of a name
    // does not match either.
    EXPECT_EQ(find_bone(model.bones, ""), std::nullopt);
    EXPECT_EQ(find_bone(model.bones, "rig_leg_right"), std::nullopt);
    add_leg_ik_rig(model);
    // The right handle aims at the first match, index 7, not the duplicate.
    EXPECT_EQ(model.ik_handles[0].target_bone, 7u);
}

}  // namespace
}  // namespace doom
