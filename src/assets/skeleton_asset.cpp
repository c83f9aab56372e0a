/*
 * Reads skeleton entries into a bone-only Model: three u16 offsets at fixed header positions
 * locate the transform, parent and name arrays, each read whole before any bone is built. Bones
 * then get world transforms by walking the list in order and combining each with its parent's, and
 * the leg IK rig is appended unless skipped. A fixed table redirects some skeleton paths to
 * others, and read_skeleton_entry fetches a path's entry bytes from the asset map.
 */
#include "assets/skeleton_asset.hpp"

#include "assets/leg_ik_rig.hpp"
#include "assets/model_asset.hpp"
#include "byte_order.hpp"
#include "resources/resource_container.hpp"

#include <array>
#include <utility>

namespace doom {
namespace {

using mirrel::model::Bone;
using mirrel::model::Quat;
using mirrel::model::Vec3;

// Four big-endian f32 per rotation, read in x, y, z, w order into the Quat.
constexpr std::size_t kRotationSize = 16;
// Three big-endian f32 per scale or position.
constexpr std::size_t kVectorSize = 12;
// One big-endian u16 per parent, later read as signed.
constexpr std::size_t kParentSize = 2;

// Example: a stored offset of 100 puts the cursor at byte 112; widening first keeps the sum from
// wrapping in 16 bits.
void seek_to_array(ByteCursor& cursor, std::uint16_t offset) {
    cursor.set_position(std::uint64_t{offset} + kSkeletonOffsetBase);
}

// The position is absolute, not counted from the offset base.
mirrel::Result<std::uint16_t, AssetError> read_offset_at(ByteCursor& cursor, std::size_t at) {
    cursor.set_position(at);
    return lift_io(cursor.read_u16_be());
}

// The Hamilton product a ⊗ b in (x, y, z, w) layout, not normalised.
Quat multiply(const Quat& a, const Quat& b) {
    // With a as the identity (0, 0, 0, 1) the result is b; the order of the operands matters, as
    // the product is not commutative.
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// `v` as a row vector times the rotation matrix of `q`.
Vec3 rotate(const Vec3& v, const Quat& q) {
    const mirrel::model::Mat4 m = mirrel::model::quaternion_to_matrix(q);
    return {v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0], v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1],
            v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2]};
}

// Paths are compared whole and case-sensitively, and a returned target is not looked up in the
// table again.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kSkeletonRemaps{{
    {"md6/archived/zion/characters/imp/mesh/imp.md6skl",
     "md6/characters/monsters/imp/base/assets/mesh/imp.md6skl"},
    {"md6/archived/player/3rdpersonhands/mesh/3rdperson.md6skl",
     "md6/characters/monsters/imp/base/assets/mesh/imp.md6skl"},
    {"md6/characters/monsters/zombie/base/assets/mesh/zombie.md6skl",
     "md6/characters/monsters/zombie/base/assets/mesh/zombie_hell.md6skl"},
    {"md6/characters/humans/male/base/assets/mesh/scientist_corpse.md6skl",
     "md6/characters/humans/male/base/assets/mesh/scientist_corpse_light.md6skl"},
    {"md6/objects/weapons/pistols/pistol_9mm/assets/mesh/pistol_9mm.md6skl",
     "md6/objects/weapons/pistols/pistol/assets/mesh/pistol.md6skl"},
    {"md6/characters/monsters/hellified_soldier/base/assets/mesh/hellified_soldier.md6skl",
     "md6/characters/monsters/hellified_soldier/base/assets/mesh/hellified_soldier_uac_security.md6skl"},
    {"md6/characters/monsters/possessed_soldier/base/assets/mesh/possessed_soldier.md6skl",
     "md6/characters/monsters/hellified_soldier/base/assets/mesh/hellified_soldier_uac_security.md6skl"},
    {"md6/archived/zion/characters/hellified_soldier/mesh/hellified_soldier_default.md6skl",
     "md6/characters/monsters/hellified_soldier/base/assets/mesh/hellified_soldier_uac_security.md6skl"},
}};

}  // namespace

mirrel::Result<mirrel::model::Model, AssetError> parse_skeleton(ByteCursor& cursor, std::uint32_t bone_count,
                                                                bool skip_leg_rig) {
    MIRREL_TRY_ASSIGN(const std::uint16_t names_offset, read_offset_at(cursor, kSkeletonNamesOffsetAt));
    MIRREL_TRY_ASSIGN(const std::uint16_t transforms_offset, read_offset_at(cursor, kSkeletonTransformsOffsetAt));
    MIRREL_TRY_ASSIGN(const std::uint16_t parents_offset, read_offset_at(cursor, kSkeletonParentsOffsetAt));

    mirrel::model::Model skeleton = mirrel::model::model_with_capacity(0, 0);
    if (bone_count > 0) {
        // Widened so that the bone count times the record sizes is computed in 64 bits and cannot
        // overflow 32.
        const std::uint64_t n = bone_count;
        // Rotations, scales and positions lie back to back; each array is read whole (and so
        // checked against the entry) before anything is built from it.
        seek_to_array(cursor, transforms_offset);
        MIRREL_TRY_ASSIGN(const std::vector<std::uint8_t> rotations, lift_io(cursor_read_bytes(cursor, n * kRotationSize)));
        MIRREL_TRY_ASSIGN(const std::vector<std::uint8_t> scales, lift_io(cursor_read_bytes(cursor, n * kVectorSize)));
        MIRREL_TRY_ASSIGN(const std::vector<std::uint8_t> positions, lift_io(cursor_read_bytes(cursor, n * kVectorSize)));
        seek_to_array(cursor, parents_offset);
        MIRREL_TRY_ASSIGN(const std::vector<std::uint8_t> parents, lift_io(cursor_read_bytes(cursor, n * kParentSize)));
        seek_to_array(cursor, names_offset);
        std::vector<std::string> names;
        // Four bytes is the smallest name: a bare length prefix.
        names.reserve(capacity_for(n, 4, cursor));
        for (std::uint64_t i = 0; i < n; ++i) {
            MIRREL_TRY_ASSIGN(std::string name, lift_io(cursor_read_prefixed_string(cursor)));
            names.push_back(std::move(name));
        }

        skeleton.bones.reserve(names.size());
        for (std::size_t i = 0; i < names.size(); ++i) {
            // Data of a skipped bone is passed over, not shifted: index i still selects the i-th
            // stored rotation, scale, position and parent.
            if (names[i].empty()) continue;
            const std::uint8_t* r = rotations.data() + i * kRotationSize;
            Bone bone;
            bone.local_rotation = {load_f32_be(r), load_f32_be(r + 4), load_f32_be(r + 8), load_f32_be(r + 12)};
            bone.local_scale = load_vec3_be(scales.data() + i * kVectorSize);
            bone.local_position = load_vec3_be(positions.data() + i * kVectorSize);
            // Reading the u16 as signed makes 0xFFFF a parent of -1, the root marker
            // compute_world_transforms looks for.
            bone.parent = static_cast<std::int16_t>(load_u16_be(parents.data() + i * kParentSize));
            bone.name = std::move(names[i]);
            bone.segment_scale_compensate = true;
            skeleton.bones.push_back(std::move(bone));
        }
    }
    // Both steps run even when bone_count is 0 and no arrays were read.
    compute_world_transforms(skeleton.bones);
    if (!skip_leg_rig) add_leg_ik_rig(skeleton);
    return skeleton;
}

void compute_world_transforms(std::vector<Bone>& bones) {
    for (std::size_t i = 0; i < bones.size(); ++i) {
        Bone& bone = bones[i];
        // Widened to 64 bits so the sign test and the comparisons with sizes below need no mixed
        // signed and unsigned arithmetic.
        const std::int64_t parent = bone.parent;
        if (parent < 0 || static_cast<std::size_t>(parent) == i || static_cast<std::size_t>(parent) >= bones.size()) {
            // A bone that is its own parent would take its own starting values, which gives
            // the same world values as a root.
            bone.parent = -1;
            bone.world_position = bone.local_position;
            bone.world_rotation = bone.local_rotation;
            bone.world_scale = bone.local_scale;
            continue;
        }
        const Bone& p = bones[static_cast<std::size_t>(parent)];
        // The parent's world rotation turns the local offset, then the parent's world scale
        // stretches it per axis. Example: a parent at (1, 0, 0) with identity rotation and scale
        // (2, 2, 2) and a child at local (0, 1, 0) give world (1, 2, 0).
        const Vec3 offset = rotate(bone.local_position, p.world_rotation);
        const Vec3 world_position{p.world_position.x + offset.x * p.world_scale.x,
                                  p.world_position.y + offset.y * p.world_scale.y,
                                  p.world_position.z + offset.z * p.world_scale.z};
        // Parent on the left of the product, the bone's local rotation on the right.
        const Quat world_rotation = multiply(p.world_rotation, bone.local_rotation);
        // Scales multiply per axis, with no rotation applied: parent (2, 2, 2) and local (1, 3, 1)
        // give (2, 6, 2).
        const Vec3 world_scale{p.world_scale.x * bone.local_scale.x, p.world_scale.y * bone.local_scale.y,
                               p.world_scale.z * bone.local_scale.z};
        bone.world_position = world_position;
        bone.world_rotation = world_rotation;
        bone.world_scale = world_scale;
    }
}

std::string_view remap_skeleton_path(std::string_view path) {
    // Linear scan of the table; the first exact match wins.
    for (const auto& [from, to] : kSkeletonRemaps)
        if (path == from) return to;
    return path;
}

mirrel::Result<ByteCursor, AssetError> read_skeleton_entry(const AssetMap& assets, std::string_view path) {
    // The path is turned into an asset id before the lookup; a missing id and an asset of another
    // kind both give Invalid, so only Skeleton entries are read.
    const auto it = assets.find(asset_id_of_key(path));
    if (it == assets.end() || it->second.kind != DoomAssetKind::Skeleton) return mirrel::err(AssetError{asset_error::Invalid{}});
    return read_resource_entry(it->second.entry, false);
}

}  // namespace doom
