#pragma once
// Animation entries (index type "anim"), read against the skeleton they name. Per kind
// (rotation, scale, translation) a list of bone indices: constant poses are stored once per
// bone, animated ones in blocks of frames where a bit per frame says whether a key is stored.
// Rotations are packed into 48 bits.

#include "asset_error.hpp"
#include "assets/skeleton_asset.hpp"
#include "byte_reader.hpp"
#include "export/export_asset.hpp"

#include "mirrel/animation/animation.hpp"
#include "mirrel/core/result.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace doom {

// Byte layout, big-endian unless said: at 12 the little-endian length n of the skeleton path,
// the path, then at H = 16 + n the header, 2 × (header's skipped count) bytes and the list table
// of eight u16. Offsets in the header and the block table count from H + 28, those of the list
// table from H + 172; a block starts at 16 × its block table entry from H + 28.
inline constexpr std::size_t kAnimPathLengthOffset = 12;
inline constexpr std::size_t kAnimHeaderSize = 174;
inline constexpr std::size_t kAnimHeaderOffsetBase = 28;
inline constexpr std::size_t kAnimListOffsetBase = 172;
inline constexpr std::size_t kAnimListTableSize = 16;
inline constexpr std::size_t kAnimBlockHeaderSize = 38;
inline constexpr std::size_t kAnimBlockAlignment = 16;
// A bone list reaching this many indices fails: its 8-bit total wraps, so a run of two bytes can
// add 255 indices over and over, while real lists name at most 512 bones.
inline constexpr std::size_t kAnimMaxBoneListLength = 65536;

// The header fields the reader uses, converted from big-endian.
struct AnimHeader {
    std::uint16_t flags = 0;  // bit 0: every curve additive; bit 11: looping
    std::uint16_t frame_count = 0;  // 0: a pose, without animated bones
    std::uint16_t frame_rate = 0;
    std::uint16_t block_count = 0;
    std::uint16_t block_table = 0;
    std::uint16_t constant_rotations = 0;
    std::uint16_t constant_scales = 0;
    std::uint16_t constant_translations = 0;
    std::uint16_t skipped_count = 0;  // u16 values between the header and the list table
};
AnimHeader swap_anim_header(std::span<const std::uint8_t, kAnimHeaderSize> bytes);

// A bone list: a total byte, then runs of (length, first index) bytes, each adding first,
// first + 1, ..., until the lengths, summed in 8 bits, reach the total.
mirrel::Result<std::vector<std::uint16_t>, IoError> cursor_read_index_runs(ByteCursor& cursor);

// `count` lists of `byte_length` bytes, expanded to 8 flags (0 or 1) a byte, most significant
// bit first.
struct BitLists {
    std::vector<std::uint8_t> flags;
    std::size_t flags_per_list = 0;

    std::span<const std::uint8_t> list(std::size_t i) const {
        return std::span<const std::uint8_t>(flags).subspan(i * flags_per_list, flags_per_list);
    }
};
mirrel::Result<BitLists, IoError> cursor_read_bit_lists(ByteCursor& cursor, std::uint64_t count,
                                                       std::uint64_t byte_length);

// Three big-endian u16: the three smaller components (15 bits each, within ±1/√2), the fourth
// rebuilt from them; the top bits of the first two say where it goes.
mirrel::model::Quat decode_quaternion_48(std::span<const std::uint8_t, 6> bytes);

// The bone count the skeleton is read with: the largest index of the lists rounded up past the
// next multiple of 8; 0 when every list is empty.
std::uint32_t anim_skeleton_bone_count(std::span<const std::vector<std::uint16_t>> lists);

// The entry parsed against its skeleton (found through `skeletons` by the remapped path, with the
// leg IK rig unless `skip_leg_rig`). Constant curves come first (rotations, scales,
// translations, each in list order), then the animated curves in the order first seen. A bone
// index the skeleton does not hold makes no curve; its values are passed over.
//
// Short data gives Io UnexpectedEof, a path that is not UTF-8 Io InvalidData, a bone list of
// kAnimMaxBoneListLength indices Io InvalidData, and so do more animated keys than the entry has
// room for at 6 bytes a key (blocks named again and again); a missing skeleton gives what
// `skeletons` gives.
mirrel::Result<AnimationWithSkeleton, AssetError> parse_animation(ByteCursor& cursor,
                                                                  const SkeletonEntryLookup& skeletons,
                                                                  bool skip_leg_rig);

// The entry read whole and parsed, the skeleton looked up in the asset map the caller holds
// read-locked, the rig skipped when anim_bake is set. Declared in export_asset.hpp:
//
// mirrel::Result<AnimationWithSkeleton, AssetError> read_animation(
//     const ResourceEntry& entry, const AssetMap& assets, const mirrel::app::Settings& settings);

}  // namespace doom
