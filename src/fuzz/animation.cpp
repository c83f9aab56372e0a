// Animation entries, read against a fixed 64-bone skeleton. The input is a whole entry, or edits
// to a well-formed one with constant and animated curves over two blocks. Whatever the entry
// holds, every curve must name a bone of the skeleton.
#include "assets/animation_asset.hpp"
#include "fuzz_input.hpp"

#include "kestrune/fixture/animation_entry.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace fixture = kestrune::fixture;

// Built once and kept as the base that inputs edit. Curves use bones 0 to 7 and 62, all below the
// fuzz skeleton's 64 bones, so the unedited entry passes the check. Its two 12-frame blocks start
// at frames 0 and 12 and cover all 24 frames.
const std::vector<std::uint8_t>& well_formed_entry() {
    static const std::vector<std::uint8_t> bytes = [] {
        fixture::AnimEntry e;
        e.skeleton_path = "md6/archived/zion/characters/imp/mesh/imp.md6skl";
        e.frame_count = 24;
        e.flags = 0x0801;
        e.skipped_count = 1;
        e.constant_rotation_bones = fixture::anim_bone_list({0, 1});
        e.constant_rotations = {fixture::pack_quaternion_48(0, 0, 0, 1), fixture::pack_quaternion_48(0.6f, 0, 0, 0.8f)};
        e.constant_scale_bones = fixture::anim_bone_list({2});
        e.constant_scales = {{1, 1, 1}};
        e.constant_translation_bones = fixture::anim_bone_list({3, 62});
        e.constant_translations = {{1, 2, 3}, {4, 5, 6}};
        e.animated_rotation_bones = fixture::anim_bone_list({4, 5});
        e.animated_scale_bones = fixture::anim_bone_list({6});
        e.animated_translation_bones = fixture::anim_bone_list({7});
        for (std::uint16_t first : {0, 12}) {
            fixture::AnimBlock block;
            block.first_frame = first;
            block.frame_count = 12;
            const auto q = fixture::pack_quaternion_48(0, 0.6f, 0, 0.8f);
            block.rotation = {{{0x88, 0x10}, {0x01, 0x00}}, {q, q}, {{q, q, q}, {q}}};
            block.scale = {{{0x40, 0x00}}, {{1, 1, 1}}, {{{2, 2, 2}}}};
            // One animated translation bone, with twelve vectors to match the block's twelve
            // frames.
            block.translation = {{{0xFF, 0xF0}}, {{0, 0, 0}}, std::vector<std::vector<fixture::AnimVector>>(1, std::vector<fixture::AnimVector>(12, {1, 0, 0}))};
            e.blocks.push_back(block);
        }
        return fixture::anim_entry(e);
    }();
    return bytes;
}

}  // namespace

// Inputs the parser rejects end the run quietly; only a successful read is checked. The top bit of
// the last input byte sets parse_animation's third argument, and an empty input leaves it false.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    doom::ByteCursor cursor(doom::fuzz::entry_from_input({data, size}, well_formed_entry()));
    // Built once for the process and shared by every input.
    static const doom::SkeletonEntryLookup skeletons = doom::fuzz::chain_skeleton(64, 5);
    const auto read = doom::parse_animation(cursor, skeletons, size > 0 && (data[size - 1] & 0x80));
    if (!read) return 0;
    for (const auto& curve : read->animation.curves) {
        const auto& bones = read->skeleton.bones;
        // Checks against the skeleton the read returned: a curve naming no bone there aborts, so
        // the fuzzer reports the input.
        if (std::none_of(bones.begin(), bones.end(), [&](const auto& b) { return b.name == curve.node_name; }))
            std::abort();
    }
    return 0;
}
