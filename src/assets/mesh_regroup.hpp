#pragma once
// The game's models assign materials to runs of vertices inside a mesh; a Model gives each mesh
// one material. The model readers end by rebuilding the mesh list as one mesh per material name
// and vertex layout.

#include "asset_error.hpp"

#include "mirrel/core/result.hpp"
#include "mirrel/model/model.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace doom {

// Consecutive vertices of one mesh that share a material.
struct MaterialRun {
    std::string material_name;
    std::size_t mesh = 0;  // index into the model's meshes as the reader made them
    std::uint32_t first_vertex = 0;
    std::uint32_t vertex_count = 0;

    friend bool operator==(const MaterialRun&, const MaterialRun&) = default;
};

// A model entry parsed, before its materials are resolved: one mesh per stored mesh, the runs of
// vertices that share a material, and every material name the entry lists, in first-seen order.
struct ModelParse {
    mirrel::model::Model model;
    std::vector<MaterialRun> runs;
    std::vector<std::string> material_names;
};

// Replaces the meshes with one mesh per (material name, vertex layout), each pointing at the
// first material of that name (none when the model has no such material). Vertices are copied
// whole; a triangle goes with every material mesh that already holds one of its corners, taking
// copies of its other corners. Names and meshes come out in the order the runs first name them.
// An empty run list changes nothing. A run naming a mesh or vertex that does not exist, or a
// triangle of a regrouped mesh naming a vertex that does not exist, fails with InvalidData
// before anything is changed.
mirrel::Status<AssetError> regroup_meshes_by_material(mirrel::model::Model& model,
                                                      std::vector<MaterialRun> runs);

}  // namespace doom
