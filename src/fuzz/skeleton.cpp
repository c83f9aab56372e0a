// Skeleton entries. The first two bytes choose the bone count the entry is read with and whether
// the leg IK rig is added; the rest is a whole entry, or edits to a well-formed one. Whatever the
// entry holds, every parent must be -1 or another bone, and the rig may only refer to bones.
#include "assets/skeleton_asset.hpp"
#include "fuzz_input.hpp"

#include "kestrune/fixture/skeleton_entry.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

const std::vector<std::uint8_t>& well_formed_entry() {
    static const std::vector<std::uint8_t> bytes = kestrune::fixture::skeleton_entry({
        {"root", -1, {0, 0, 0, 1}, {1, 1, 1}, {0, 0, 0}},
        {"rightupleg", 0, {0, 0, 0.38268343f, 0.9238795f}, {1, 1, 1}, {0, -8, 38}},
        {"rightfoot", 1, {0, 0, 0, 1}, {2, 1, 1}, {0, 0, -36}},
        {"righttoebase", 2, {0, 0, 0, 1}, {1, 1, 1}, {6, 0, -2}},
        {"", 1, {0, 0, 0, 1}, {1, 1, 1}, {1, 1, 1}},
        {"rig_leg_right_target", 0, {0, 0, 0, 1}, {1, 1, 1}, {0, -8, 2}},
        {"rig_leg_right_pole", 7, {0, 0, 0, 1}, {1, 1, 1}, {30, -8, 22}},
        {"rig_leg_right_ball", 5, {0, 0, 0, 1}, {1, 1, 1}, {6, 0, -2}},
    });
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint32_t count = data[0] % 16;
    const bool skip_leg_rig = data[1] & 1;
    doom::ByteCursor cursor(doom::fuzz::entry_from_input({data + 2, size - 2}, well_formed_entry()));
    const auto skeleton = doom::parse_skeleton(cursor, count, skip_leg_rig);
    if (!skeleton) return 0;
    const std::size_t bones = skeleton->bones.size();
    for (std::size_t i = 0; i < bones; ++i) {
        const std::int32_t parent = skeleton->bones[i].parent;
        if (parent != -1 && (parent < 0 || static_cast<std::size_t>(parent) >= bones || static_cast<std::size_t>(parent) == i))
            std::abort();
    }
    for (const auto& handle : skeleton->ik_handles)
        if (handle.start_bone >= bones || handle.end_bone >= bones || handle.target_bone.value_or(0) >= bones ||
            handle.pole_bone.value_or(0) >= bones)
            std::abort();
    for (const auto& constraint : skeleton->constraints)
        if (constraint.constraint_bone >= bones || constraint.target_bone >= bones) std::abort();
    return 0;
}
