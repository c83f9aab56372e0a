#pragma once
// Static render models (index type "model"): one mesh per material, each vertex with one UV
// layer and one RGBA8 colour layer, no bones; the materials resolved by name on the way.

#include "asset_error.hpp"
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

// An entry parsed, before its materials are resolved: one mesh per stored mesh, the runs of
// vertices that share a material, and every material name the meshes list, in first-seen order
// (also names no vertex uses).
struct StaticModelParse {
    mirrel::model::Model model;
    std::vector<MaterialRun> runs;
    std::vector<std::string> material_names;
};

// Short data gives Io UnexpectedEof; a vertex material byte past the mesh's material names or a
// triangle index past its vertices gives Io InvalidData.
mirrel::Result<StaticModelParse, AssetError> parse_static_model(ByteCursor& cursor);

// The entry read whole and parsed, its materials resolved (and, with a model folder, their images
// exported: see model_export.hpp), then regrouped into one mesh per material. `assets` is the map
// the caller holds read-locked. Declared in export_asset.hpp:
//
// mirrel::Result<mirrel::model::Model, AssetError> read_model(
//     const ResourceEntry& entry, const ExportContext& context, const AssetMap& assets,
//     std::optional<std::filesystem::path> model_folder);

}  // namespace doom
