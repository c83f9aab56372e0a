#pragma once
// Skeleton entries (index type "skeleton"): per bone a name, a parent and a local transform, in
// arrays that the entry's header points at. The entry does not store its bone count: the skinned
// model or animation that names the skeleton gives it.

#include "asset_error.hpp"
#include "byte_reader.hpp"
#include "export/export_asset.hpp"

#include "mirrel/core/result.hpp"
#include "mirrel/model/model.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace doom {

// Byte layout: three big-endian u16 offsets of the arrays, each counted from byte 12 of the
// entry. Numbers are big-endian, the length prefixes of names little-endian.
inline constexpr std::size_t kSkeletonOffsetBase = 12;
inline constexpr std::size_t kSkeletonNamesOffsetAt = 12;
inline constexpr std::size_t kSkeletonTransformsOffsetAt = 20;
inline constexpr std::size_t kSkeletonParentsOffsetAt = 24;

// Reads `bone_count` stored bones into a model that holds only a skeleton. Bones with an empty
// name are left out and the later ones move up; parents index the bones kept. World transforms
// come from the parent chain (see compute_world_transforms); unless `skip_leg_rig`, the leg IK
// rig is added. Short data gives Io UnexpectedEof, a name that is not UTF-8 Io InvalidData.
mirrel::Result<mirrel::model::Model, AssetError> parse_skeleton(ByteCursor& cursor, std::uint32_t bone_count,
                                                                bool skip_leg_rig);

// World transforms from the local ones, bone by bone in list order: a bone takes its parent's
// world values as they stand at that moment, so a parent later in the list still holds its
// starting values (identity). A bone whose parent is negative, itself, or not a bone of the list
// becomes a root (parent -1) with its local values as world values.
void compute_world_transforms(std::vector<mirrel::model::Bone>& bones);

// The skeleton of some assets is stored under another path than the one they name; any other
// path is returned as it is.
std::string_view remap_skeleton_path(std::string_view path);

// Where the skinned model and animation readers get the entry of the skeleton they name: the
// path (already remapped) to the entry's bytes. Invalid when there is no such skeleton.
using SkeletonEntryLookup = std::function<mirrel::Result<ByteCursor, AssetError>(std::string_view path)>;

// The lookup over the asset map the caller holds read-locked: the asset keyed by the path must
// be a Skeleton; its entry is read whole.
mirrel::Result<ByteCursor, AssetError> read_skeleton_entry(const AssetMap& assets, std::string_view path);

}  // namespace doom
