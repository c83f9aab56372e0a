#pragma once
// Static render models (index type "model"): one mesh per material, each vertex with one UV
// layer and one RGBA8 colour layer, no bones; the materials resolved by name on the way.

#include "asset_error.hpp"
#include "byte_order.hpp"
#include "byte_reader.hpp"
#include "export/export_asset.hpp"
#include "assets/mesh_regroup.hpp"

#include "mirrel/core/result.hpp"
#include "mirrel/model/model.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace doom {

// Byte layout of a static model entry: big-endian counts and vertex fields, little-endian
// string lengths.
inline constexpr std::size_t kStaticModelMeshCountOffset = 8;
inline constexpr std::size_t kStaticModelVertexSize = 48;
inline constexpr std::size_t kStaticModelTriangleSize = 6;

// Three big-endian f32 (x, y, z) from bytes whose bounds the caller has checked: how the game's
// model, skeleton and animation entries store positions, scales and translations.
inline mirrel::model::Vec3 load_vec3_be(const std::uint8_t* p) {
    return {load_f32_be(p), load_f32_be(p + 4), load_f32_be(p + 8)};
}

// A normal stored as three bytes, each b standing for b / 128 - 1, made unit length unless it is
// (nearly) zero. Static and skinned models store their normals so.
mirrel::model::Vec3 decode_byte_normal(std::uint8_t x, std::uint8_t y, std::uint8_t z);

// `count` triangles of three big-endian u16 vertex indices, widened; an index not below
// `vertex_count` gives Io InvalidData, short data Io UnexpectedEof.
mirrel::Result<mirrel::model::FaceBuffer, AssetError> read_triangles(ByteCursor& cursor, std::uint32_t count,
                                                                    std::uint32_t vertex_count);

// Short data gives Io UnexpectedEof; a vertex material byte past the mesh's material names or a
// triangle index past its vertices gives Io InvalidData.
mirrel::Result<ModelParse, AssetError> parse_static_model(ByteCursor& cursor);

// The entry read whole and parsed, its materials resolved (and, with a model folder, their images
// exported: see model_export.hpp), then regrouped into one mesh per material. `assets` is the map
// the caller holds read-locked. Declared in export_asset.hpp:
//
// mirrel::Result<mirrel::model::Model, AssetError> read_model(
//     const ResourceEntry& entry, const ExportContext& context, const AssetMap& assets,
//     std::optional<std::filesystem::path> model_folder);

}  // namespace doom
