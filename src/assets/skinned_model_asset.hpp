#pragma once
// Skinned models (index type "baseModel"): meshes bound to the skeleton the entry names. Each
// vertex has one UV layer and four bone slots with packed weights; a slot value stands for a
// skeleton bone through the entry's slot table. Materials are assigned by runs of vertices.

#include "asset_error.hpp"
#include "assets/mesh_regroup.hpp"
#include "assets/skeleton_asset.hpp"
#include "byte_reader.hpp"
#include "export/export_asset.hpp"

#include "mirrel/core/result.hpp"
#include "mirrel/model/model.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace doom {

// Byte layout: big-endian counts and vertex fields, little-endian string and blob lengths.
inline constexpr std::size_t kSkinnedModelSkeletonPathOffset = 12;
inline constexpr std::size_t kSkinnedModelVertexSize = 48;

// The three normal bytes in the low 24 bits, each standing for b / 128 - 1; see
// decode_byte_normal.
mirrel::model::Vec3 decode_packed_normal(std::uint32_t packed);

// Weights 1 to 3 from their numerators (bits 56-62 over 254, 28-31 over 45, 24-27 over 60);
// weight 0 is what they leave of 1, kept within [0, 1].
std::array<float, 4> decode_packed_weights(std::uint64_t packed);

// The entry parsed against its skeleton (found through `skeletons` by the remapped path, read
// with the entry's bone count, with the leg IK rig unless `skip_leg_rig`), before its materials
// are resolved. The material names are those of the runs, in first-seen order.
//
// Short data gives Io UnexpectedEof, text that is not UTF-8 Io InvalidData, a skip past 2^64 - 1
// Io InvalidInput. Io InvalidData also for anything that would index past its list: a slot
// byte of the table not below the bone count B; a vertex slot plus the mesh's slot base not
// below B; a slot standing for a bone the skeleton did not give; a triangle index not below the
// mesh's vertex count; a run longer than 2^32 - 1 vertices.
mirrel::Result<ModelParse, AssetError> parse_skinned_model(ByteCursor& cursor, const SkeletonEntryLookup& skeletons,
                                                           bool skip_leg_rig);

// The entry read whole and parsed, its materials resolved (and, with a model folder, their images
// exported), then regrouped into one mesh per material. Declared in export_asset.hpp:
//
// mirrel::Result<mirrel::model::Model, AssetError> read_base_model(
//     const ResourceEntry& entry, const ExportContext& context, const AssetMap& assets,
//     std::optional<std::filesystem::path> model_folder);

}  // namespace doom
