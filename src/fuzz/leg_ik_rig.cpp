// The leg IK rig over any bone list: each 5 input bytes make a bone, its name picked from the
// rig's name table (or none, or one the rig does not know), its parent and its position. The rig
// may only ever refer to bones of the list.
#include "assets/leg_ik_rig.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> rig_names() {
    std::vector<std::string> names;
    for (const doom::LegRigNames& side : doom::kLegRigSides)
        for (const std::string_view name : {side.upleg, side.leg, side.foot, side.toe_base, side.target, side.pole,
                                            side.ball, side.ik_handle})
            names.emplace_back(name);
    names.emplace_back("spine");
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<std::string> names = rig_names();
    mirrel::model::Model skeleton;
    for (std::size_t at = 0; at + 5 <= size; at += 5) {
        mirrel::model::Bone bone;
        // One value past the table leaves the bone without a name.
        const std::size_t pick = data[at] % (names.size() + 1);
        if (pick < names.size()) bone.name = names[pick];
        bone.parent = static_cast<std::int8_t>(data[at + 1]);
        bone.local_position = {static_cast<float>(data[at + 2]) - 128, static_cast<float>(data[at + 3]) - 128,
                               static_cast<float>(data[at + 4]) - 128};
        skeleton.bones.push_back(std::move(bone));
    }
    doom::add_leg_ik_rig(skeleton);
    const std::size_t bones = skeleton.bones.size();
    for (const auto& handle : skeleton.ik_handles)
        if (handle.start_bone >= bones || handle.end_bone >= bones || !handle.target_bone ||
            *handle.target_bone >= bones || handle.pole_bone.value_or(0) >= bones)
            std::abort();
    for (const auto& constraint : skeleton.constraints)
        if (constraint.constraint_bone >= bones || constraint.target_bone >= bones) std::abort();
    return 0;
}
