/*
 * Parses an animation entry against the skeleton it names into curves per bone and track.
 * parse_animation reads the skeleton path, the header and the bone lists, and derives the
 * skeleton's bone count from those lists before parsing the skeleton, so that curves can be named
 * and bones beyond the skeleton skipped. read_constant_curves adds one single-key curve per
 * constant bone. Each block-table entry then goes to read_block, which feeds one AnimatedCurves
 * shared by all blocks, so keys of the same bone and track gather into one curve under a single
 * key budget. Most reads seek to an absolute position first; only the further-key runs of a block
 * are read in sequence.
 */
#include "assets/animation_asset.hpp"

#include "assets/model_asset.hpp"
#include "byte_order.hpp"
#include "resources/resource_container.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <utility>

namespace doom {
namespace {

namespace anim = mirrel::animation;
using mirrel::model::Model;
using mirrel::model::Quat;
using mirrel::model::Vec3;

// Header fields, by offset in the header.
constexpr std::size_t kFlags = 42;
constexpr std::size_t kFrameCount = 44;
constexpr std::size_t kFrameRate = 46;
constexpr std::size_t kBlockCount = 48;
constexpr std::size_t kBlockTable = 52;
constexpr std::size_t kConstantRotations = 54;
constexpr std::size_t kConstantScales = 56;
constexpr std::size_t kConstantTranslations = 58;
constexpr std::size_t kSkippedCount = 172;
// The skipped count is the header's last u16, so this assert ties the offsets to kAnimHeaderSize;
// moving one without the other fails to compile.
static_assert(kSkippedCount + 2 == kAnimHeaderSize);

// Bit 0 makes every curve of the animation additive instead of absolute, and bit 11 sets looping;
// no other flag bit is read.
constexpr std::uint16_t kFlagAdditive = 0x0001;
constexpr std::uint16_t kFlagLooping = 0x0800;

// Block header fields, by offset in the block header: per track (rotation, scale, translation).
constexpr std::array<std::size_t, 3> kBlockFirstKeys{0, 2, 4};
// Each entry is a u16 offset from the block's start, one per track: first keys, the run of further
// keys, then the bit lists. First frame and frame count close the 38-byte block header.
constexpr std::array<std::size_t, 3> kBlockFurtherKeys{8, 10, 12};
constexpr std::array<std::size_t, 3> kBlockBitLists{16, 18, 20};
constexpr std::size_t kBlockFirstFrame = 34;
constexpr std::size_t kBlockFrameCount = 36;
static_assert(kBlockFrameCount + 2 == kAnimBlockHeaderSize);

// Rotation, scale and translation, in the order of the lists and blocks.
constexpr std::size_t kTracks = 3;
constexpr std::array<anim::CurveKind, kTracks> kTrackKinds{anim::CurveKind::Rotation, anim::CurveKind::Scale,
                                                           anim::CurveKind::Translation};
// Bytes per stored key: a rotation is a 48-bit packed quaternion, scale and translation a 12-byte
// big-endian Vec3. kMaxValueSize sizes the one buffer that all three tracks reuse.
constexpr std::array<std::size_t, kTracks> kValueSizes{6, 12, 12};
constexpr std::size_t kMaxValueSize = 12;

// Seeks before reading, so callers never depend on where the previous read left the cursor; short
// data comes back as an AssetError through lift_io.
mirrel::Status<AssetError> read_at(ByteCursor& cursor, std::uint64_t position, std::span<std::uint8_t> out) {
    cursor.set_position(position);
    return lift_io(cursor.read_into(out));
}

mirrel::Result<std::uint16_t, AssetError> read_u16_at(ByteCursor& cursor, std::uint64_t position) {
    cursor.set_position(position);
    return lift_io(cursor.read_u16_be());
}

// Track 0 decodes six bytes as a 48-bit quaternion, and tracks 1 and 2 load a big-endian Vec3.
// `value` must hold at least kValueSizes[track] bytes.
void push_value(anim::Curve& curve, std::size_t track, const std::uint8_t* value, std::uint32_t frame) {
    if (track == 0)
        anim::curve_push_quaternion_key(curve, decode_quaternion_48(std::span<const std::uint8_t, 6>(value, 6)), frame);
    else
        anim::curve_push_vector3_key(curve, load_vec3_be(value), frame);
}

// The caller must pass a bone below bones.size(). A bone without a name is named from its index,
// so bone 7 becomes mirrel_bone_7 and every curve still names a node.
std::string curve_node_name(const Model& skeleton, std::size_t bone) {
    const auto& name = skeleton.bones[bone].name;
    return name ? *name : fmt::format("mirrel_bone_{}", bone);
}

// The curves of animated bones, one per (bone, track) whichever block adds to it, kept in the
// order first seen so that exports are reproducible.
//
// Blocks are found through a table of offsets, so one stored block can be named any number of
// times; keys are therefore counted against what the entry can hold (each stored key takes at
// least 6 bytes of its own), so that a small entry cannot make an unbounded number of them.
class AnimatedCurves {
public:
    // The budget is the entry size over the smallest key size, so a 6000-byte entry allows 1000
    // keys across all blocks together.
    AnimatedCurves(const Model& skeleton, anim::CurveMode mode, std::uint64_t entry_size)
        : skeleton_(skeleton), mode_(mode), keys_left_(entry_size / kValueSizes[0]) {}

    // One key of the budget is spent before anything else, so the error comes before any curve
    // grows. Curves are keyed by bone * 3 + track: bone 5 gives 15 for its rotation and 17 for its
    // translation. The first push for a key appends a new curve at the end of curves_, and that
    // fixes the export order.
    mirrel::Status<AssetError> push(std::size_t bone, std::size_t track, const std::uint8_t* value,
                                    std::uint32_t frame) {
        if (keys_left_ == 0) return mirrel::err(invalid_data_error("more animation keys than the entry holds"));
        --keys_left_;
        const auto [it, added] = index_.try_emplace(bone * kTracks + track, curves_.size());
        if (added) curves_.push_back(anim::curve_new(kTrackKinds[track], curve_node_name(skeleton_, bone), mode_));
        push_value(curves_[it->second], track, value, frame);
        return {};
    }
    // Moves the curves out, so it runs once, on std::move(animated), after every block has been
    // read.
    std::vector<anim::Curve> take() && { return std::move(curves_); }

private:
    const Model& skeleton_;
    anim::CurveMode mode_;
    // Keys still allowed; counts down across every block pushed through this object.
    std::uint64_t keys_left_;
    // Maps bone * kTracks + track to the curve's place in curves_.
    std::unordered_map<std::size_t, std::size_t> index_;
    std::vector<anim::Curve> curves_;
};

// The constant lists of the three tracks, then the animated ones.
using BoneLists = std::array<std::vector<std::uint16_t>, 2 * kTracks>;

// Indices 0 to 2 hold the constant lists and 3 to 5 the animated ones, each group in rotation,
// scale, translation order.
const std::vector<std::uint16_t>& constant_list(const BoneLists& lists, std::size_t track) { return lists[track]; }
const std::vector<std::uint16_t>& animated_list(const BoneLists& lists, std::size_t track) {
    return lists[kTracks + track];
}

// The animated lists are read only when `animated` is set; otherwise they stay empty, and
// read_block then finds no bones to read.
mirrel::Result<BoneLists, AssetError> read_bone_lists(ByteCursor& cursor, std::uint64_t list_base,
                                                      const std::array<std::uint16_t, 8>& table, bool animated) {
    BoneLists lists;
    for (std::size_t i = 0; i < (animated ? lists.size() : kTracks); ++i) {
        // The list table keeps an unused slot after the constant lists.
        const std::size_t slot = i < kTracks ? i : i + 1;
        // Each list is found from the list base plus its own table entry, not from where the
        // previous list ended; slot 7 of the table is not read.
        cursor.set_position(list_base + table[slot]);
        MIRREL_TRY_ASSIGN(lists[i], lift_io(cursor_read_index_runs(cursor)));
    }
    return lists;
}

// Each bone of a constant list gets its own curve with one key at frame 0. Values sit back to back
// from the track's header offset in list order, so the third translation (j = 2) is read at
// header_base + constant_translations + 24.
mirrel::Status<AssetError> read_constant_curves(ByteCursor& cursor, std::uint64_t header_base, const AnimHeader& header,
                                                const BoneLists& lists, const Model& skeleton, anim::CurveMode mode,
                                                std::vector<anim::Curve>& curves) {
    const std::array<std::uint16_t, kTracks> offsets{header.constant_rotations, header.constant_scales,
                                                     header.constant_translations};
    std::array<std::uint8_t, kMaxValueSize> value{};
    for (std::size_t track = 0; track < kTracks; ++track) {
        const std::size_t size = kValueSizes[track];
        const std::vector<std::uint16_t>& list = constant_list(lists, track);
        for (std::size_t j = 0; j < list.size(); ++j) {
            // A bone the skeleton does not hold has no curve; its value keeps its place.
            if (list[j] >= skeleton.bones.size()) continue;
            MIRREL_TRY(read_at(cursor, header_base + offsets[track] + std::uint64_t{size} * j,
                               std::span<std::uint8_t>(value.data(), size)));
            anim::Curve curve = anim::curve_new(kTrackKinds[track], curve_node_name(skeleton, list[j]), mode);
            push_value(curve, track, value.data(), 0);
            curves.push_back(std::move(curve));
        }
    }
    return {};
}

// One block: per track its bit lists, the first key of every bone at the block's first frame,
// then per bone a run of further keys, one for each set flag.
mirrel::Status<AssetError> read_block(ByteCursor& cursor, std::uint64_t start, const BoneLists& lists,
                                      const Model& skeleton, AnimatedCurves& curves) {
    // The 38-byte block header is read in one go; every offset in it counts from the block's
    // start.
    std::array<std::uint8_t, kAnimBlockHeaderSize> header{};
    MIRREL_TRY(read_at(cursor, start, header));
    const std::uint32_t first_frame = load_u16_be(header.data() + kBlockFirstFrame);
    const std::uint32_t frame_count = load_u16_be(header.data() + kBlockFrameCount);
    std::array<std::uint8_t, kMaxValueSize> value{};

    for (std::size_t track = 0; track < kTracks; ++track) {
        const std::vector<std::uint16_t>& list = animated_list(lists, track);
        const std::size_t size = kValueSizes[track];
        cursor.set_position(start + load_u16_be(header.data() + kBlockBitLists[track]));
        // There is one flag list per animated bone of the track, rounded up to whole bytes: 10
        // frames take (10 + 7) / 8 = 2 bytes, which gives 16 flags, the last 6 past the block.
        MIRREL_TRY_ASSIGN(const BitLists bits,
                          lift_io(cursor_read_bit_lists(cursor, list.size(), (frame_count + 7) / 8)));

        const std::uint64_t first_keys = start + load_u16_be(header.data() + kBlockFirstKeys[track]);
        // First keys are read at fixed strides for every listed bone, so a bone beyond the
        // skeleton still keeps its slot; each key lands on the block's first frame.
        for (std::size_t k = 0; k < list.size(); ++k) {
            MIRREL_TRY(read_at(cursor, first_keys + std::uint64_t{size} * k, std::span<std::uint8_t>(value.data(), size)));
            if (list[k] < skeleton.bones.size()) MIRREL_TRY(curves.push(list[k], track, value.data(), first_frame));
        }

        // Further keys are read in sequence: each bone's run follows the previous one, so the runs
        // of bones beyond the skeleton must be skipped, not ignored, to keep the next bone
        // aligned.
        cursor.set_position(start + load_u16_be(header.data() + kBlockFurtherKeys[track]));
        for (std::size_t k = 0; k < list.size(); ++k) {
            const std::span<const std::uint8_t> flags = bits.list(k);
            // Every set flag has a value, also those at or past the block's frame count.
            const auto stored = static_cast<std::uint64_t>(std::count(flags.begin(), flags.end(), std::uint8_t{1}));
            if (list[k] >= skeleton.bones.size()) {
                MIRREL_TRY(lift_io(cursor_skip_exact(cursor, stored * size)));
                continue;
            }
            // All stored values of the bone are read at once; `next` walks them in the order of
            // the set flags.
            MIRREL_TRY_ASSIGN(const std::vector<std::uint8_t> values, lift_io(cursor_read_bytes(cursor, stored * size)));
            std::size_t next = 0;
            // Only flags below frame_count make keys, at first_frame + i. With frame_count 10 and
            // flags set at 0, 3 and 12, three values are read and keys land at first_frame and
            // first_frame + 3.
            for (std::uint32_t i = 0; i < frame_count; ++i)
                if (flags[i] != 0) MIRREL_TRY(curves.push(list[k], track, values.data() + size * next++, first_frame + i));
        }
    }
    return {};
}

}  // namespace

// Only these nine fields are converted; the other bytes of the 174-byte header are not read.
AnimHeader swap_anim_header(std::span<const std::uint8_t, kAnimHeaderSize> bytes) {
    const std::uint8_t* h = bytes.data();
    AnimHeader header;
    header.flags = load_u16_be(h + kFlags);
    header.frame_count = load_u16_be(h + kFrameCount);
    header.frame_rate = load_u16_be(h + kFrameRate);
    header.block_count = load_u16_be(h + kBlockCount);
    header.block_table = load_u16_be(h + kBlockTable);
    header.constant_rotations = load_u16_be(h + kConstantRotations);
    header.constant_scales = load_u16_be(h + kConstantScales);
    header.constant_translations = load_u16_be(h + kConstantTranslations);
    header.skipped_count = load_u16_be(h + kSkippedCount);
    return header;
}

// Runs are added until the 8-bit sum reaches the total. Total 5 with runs (3, 10) and (2, 20)
// gives 10, 11, 12, 20, 21.
mirrel::Result<std::vector<std::uint16_t>, IoError> cursor_read_index_runs(ByteCursor& cursor) {
    MIRREL_TRY_ASSIGN(const std::uint8_t total, cursor.read_u8());
    std::vector<std::uint16_t> indices;
    std::uint8_t sum = 0;
    while (sum < total) {
        std::array<std::uint8_t, 2> run{};
        MIRREL_TRY(cursor.read_into(run));
        const auto [length, first] = run;
        // The check comes before the run is added, so the list never reaches
        // kAnimMaxBoneListLength; first + i is at most 255 + 254, which fits in 16 bits.
        if (indices.size() + length >= kAnimMaxBoneListLength)
            return mirrel::err(IoError{mirrel::IoErrorKind::InvalidData, "bone list too long", 0});
        for (std::uint16_t i = 0; i < length; ++i) indices.push_back(static_cast<std::uint16_t>(first + i));
        sum = static_cast<std::uint8_t>(sum + length);
    }
    return indices;
}

mirrel::Result<BitLists, IoError> cursor_read_bit_lists(ByteCursor& cursor, std::uint64_t count,
                                                       std::uint64_t byte_length) {
    // The product count * byte_length * 8 is checked against kMaxReadSize by division, so neither
    // the read size nor the flag count can overflow. A byte length of 0 reads nothing and gives
    // lists of 0 flags.
    if (byte_length != 0 && count > kMaxReadSize / 8 / byte_length) return mirrel::err(io_error_out_of_memory());
    // Read first: the expansion is allocated only for bytes that are there.
    MIRREL_TRY_ASSIGN(const std::vector<std::uint8_t> bytes, cursor_read_bytes(cursor, count * byte_length));
    BitLists lists;
    lists.flags_per_list = static_cast<std::size_t>(byte_length * 8);
    lists.flags.resize(bytes.size() * 8);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        for (std::size_t bit = 0; bit < 8; ++bit) lists.flags[i * 8 + bit] = (bytes[i] >> (7 - bit)) & 1;
    return lists;
}

Quat decode_quaternion_48(std::span<const std::uint8_t, 6> bytes) {
    const std::uint16_t w0 = load_u16_be(bytes.data());
    const std::uint16_t w1 = load_u16_be(bytes.data() + 2);
    const std::uint16_t w2 = load_u16_be(bytes.data() + 4);
    // The f32 nearest to 1/√2: the smaller three components of a unit quaternion lie within it.
    constexpr float kScale = 0.70710677f;
    const auto component = [](std::uint16_t w) {
        // The low 15 bits map onto [-1, 1) before scaling: 0 gives -0.7071, 0x4000 gives 0, and
        // 0x7FFF gives just under 0.7071. The top bit is left for the selector.
        return (static_cast<float>(w & 0x7FFF) / 16384.0f - 1.0f) * kScale;
    };
    const float a = component(w0);
    const float b = component(w1);
    const float c = component(w2);
    // Not clamped: a radicand below zero gives NaN, as stored.
    const float d = std::pow(((1.0f - a * a) - b * b) - c * c, 0.5f);
    // The top bits of w0 and w1 form a selector s from 0 to 3. The rebuilt component goes to index
    // 3 - s, and a, b, c follow it cyclically.
    switch ((w0 >> 15) | ((w1 >> 15) << 1)) {
        case 0: return {a, b, c, d};
        case 1: return {b, c, d, a};
        case 2: return {c, d, a, b};
        default: return {d, a, b, c};
    }
}

std::uint32_t anim_skeleton_bone_count(std::span<const std::vector<std::uint16_t>> lists) {
    bool any = false;
    std::uint32_t largest = 0;
    for (const auto& list : lists)
        for (const std::uint16_t index : list) {
            any = true;
            largest = std::max<std::uint32_t>(largest, index);
        }
    // A largest index of 13 gives 8 + 8 = 16, and 16 gives 24 rather than 16; a single index of 0
    // still gives 8.
    return any ? (largest & ~std::uint32_t{7}) + 8 : 0;
}

mirrel::Result<AnimationWithSkeleton, AssetError> parse_animation(ByteCursor& cursor,
                                                                  const SkeletonEntryLookup& skeletons,
                                                                  bool skip_leg_rig) {
    // The path length sits at a fixed offset, so the cursor is set absolutely; after the path is
    // read, the cursor stands at the header start h.
    cursor.set_position(kAnimPathLengthOffset);
    MIRREL_TRY_ASSIGN(const std::string skeleton_path, lift_io(cursor_read_prefixed_string(cursor)));
    MIRREL_TRY_ASSIGN(ByteCursor skeleton_entry, skeletons(remap_skeleton_path(skeleton_path)));

    const std::uint64_t h = cursor.position();
    const std::uint64_t header_base = h + kAnimHeaderOffsetBase;
    std::array<std::uint8_t, kAnimHeaderSize> raw_header{};
    MIRREL_TRY(lift_io(cursor.read_into(raw_header)));
    const AnimHeader header = swap_anim_header(raw_header);
    // The skipped u16 values are passed over unread to reach the list table that follows them.
    MIRREL_TRY(lift_io(cursor.skip(2 * std::uint64_t{header.skipped_count})));
    std::array<std::uint8_t, kAnimListTableSize> raw_table{};
    MIRREL_TRY(lift_io(cursor.read_into(raw_table)));
    std::array<std::uint16_t, 8> table{};
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = load_u16_be(raw_table.data() + 2 * i);

    // The lists come before the skeleton because the bone count given to parse_skeleton is derived
    // from them; animated lists are read only when there are frames.
    MIRREL_TRY_ASSIGN(const BoneLists lists,
                      read_bone_lists(cursor, h + kAnimListOffsetBase, table, header.frame_count != 0));
    MIRREL_TRY_ASSIGN(Model skeleton, parse_skeleton(skeleton_entry, anim_skeleton_bone_count(lists), skip_leg_rig));
    // The skeleton entry's cursor is replaced by an empty one once the skeleton is parsed; it is
    // not used again.
    skeleton_entry = ByteCursor();

    anim::Animation animation;
    animation.framerate = static_cast<float>(header.frame_rate);
    animation.looping = (header.flags & kFlagLooping) != 0;
    animation.up_axis = 2;
    const anim::CurveMode mode = (header.flags & kFlagAdditive) != 0 ? anim::CurveMode::Additive : anim::CurveMode::Absolute;
    MIRREL_TRY(read_constant_curves(cursor, header_base, header, lists, skeleton, mode, animation.curves));

    // The budget uses the whole entry's size, not what is left after the header, and it bounds the
    // keys of every block together.
    AnimatedCurves animated(skeleton, mode, cursor.size());
    for (std::uint32_t b = 0; b < header.block_count; ++b) {
        // Each table entry is a u16 at header_base + block_table + 2b, and its block starts 16 ×
        // entry bytes from header_base, so entry 3 points 48 bytes in. Entries may repeat.
        MIRREL_TRY_ASSIGN(const std::uint16_t entry, read_u16_at(cursor, header_base + header.block_table + 2 * b));
        MIRREL_TRY(read_block(cursor, header_base + std::uint64_t{kAnimBlockAlignment} * entry, lists, skeleton, animated));
    }
    // Animated curves are appended after all constant curves.
    for (anim::Curve& curve : std::move(animated).take()) animation.curves.push_back(std::move(curve));
    return AnimationWithSkeleton{std::move(animation), std::move(skeleton)};
}

mirrel::Result<AnimationWithSkeleton, AssetError> read_animation(const ResourceEntry& entry, const AssetMap& assets,
                                                                 const mirrel::app::Settings& settings) {
    MIRREL_TRY_ASSIGN(ByteCursor cursor, read_resource_entry(entry, false));
    // The lookup captures the asset map by reference and is used only inside parse_animation,
    // while the map is still in scope.
    const SkeletonEntryLookup skeletons = [&](std::string_view path) { return read_skeleton_entry(assets, path); };
    return parse_animation(cursor, skeletons, settings.anim_bake);
}

}  // namespace doom
