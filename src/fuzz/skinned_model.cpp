// Skinned model entries, read against a fixed 16-bone skeleton and regrouped by material as the
// reader does. The input is a whole entry, or edits to a well-formed one. Whatever the entry
// holds, every influence must name a bone and every triangle a vertex.
#include "assets/skinned_model_asset.hpp"
#include "fuzz_input.hpp"

#include "kestrune/fixture/model_entry.hpp"

#include "mirrel/model/vertex_buffer.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The skeleton path the well-formed entry names; chain_skeleton answers every path with the same
// bytes, so only its presence matters.
constexpr const char* kSkeletonPath = "md6/characters/monsters/imp/base/assets/mesh/imp.md6skl";

const std::vector<std::uint8_t>& well_formed_entry() {
    static const std::vector<std::uint8_t> bytes = [] {
        kestrune::fixture::SkinnedModelEntry entry;
        entry.skeleton_path = kSkeletonPath;
        // Twelve slot bytes, reversed: byte i holds 11 - i, so 0 reads 11 and 11 reads 0.
        for (std::uint8_t i = 0; i < 12; ++i) entry.slot_bytes.push_back(static_cast<std::uint8_t>(11 - i));
        entry.blobs = {{1, 2}};
        kestrune::fixture::SkinnedModelMesh mesh;
        mesh.text = "m";
        for (std::uint8_t v = 0; v < 4; ++v) {
            kestrune::fixture::SkinnedModelVertex vertex;
            vertex.position = {float(v), 1, 2};
            vertex.weight1 = 60;
            vertex.weight2 = v;
            // Each vertex gets four slots that differ per vertex; for the last vertex, v + 1 is 4.
            vertex.slots = {v, static_cast<std::uint8_t>(v + 1), 0, 2};
            mesh.vertices.push_back(vertex);
        }
        mesh.triangles = {{0, 1, 2}, {2, 3, 0}};
        mesh.slot_base = 1;
        mesh.extra_count = 1;
        // The second mesh is a copy that differs only in having slot_base 0.
        kestrune::fixture::SkinnedModelMesh second = mesh;
        second.slot_base = 0;
        entry.meshes = {mesh, second};
        // Three runs, two of them named "a", so the regroup meets a repeated name.
        entry.runs = {{"a", 0, 0, 1}, {"b", 0, 2, 3}, {"a", 1, 0, 3}};
        return kestrune::fixture::skinned_model_entry(entry);
    }();
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    doom::ByteCursor cursor(doom::fuzz::entry_from_input({data, size}, well_formed_entry()));
    // Sixteen bones in one chain, with bone 9 nameless; the lookup is built once and kept across
    // runs.
    static const doom::SkeletonEntryLookup skeletons = doom::fuzz::chain_skeleton(16, 9);
    // The top bit of the input's last byte is the third argument; an empty input passes false.
    auto parsed = doom::parse_skinned_model(cursor, skeletons, size > 0 && (data[size - 1] & 0x80));
    if (!parsed) return 0;
    (void)doom::regroup_meshes_by_material(parsed->model, std::move(parsed->runs));
    const auto& model = parsed->model;
    // These checks run after the regroup: every face index must be below the vertex count, and
    // every influence up to maximum_influence must name a bone of the model.
    for (const auto& mesh : model.meshes) {
        // The vertex count comes from the vertex buffer, not from the faces.
        const std::size_t vertices = mirrel::model::vertex_buffer_len(mesh.vertices);
        for (const auto& face : mesh.faces)
            for (const std::uint32_t v : face)
                if (v >= vertices) std::abort();
        for (std::size_t v = 0; v < vertices; ++v)
            for (std::size_t k = 0; k < mesh.vertices.maximum_influence; ++k)
                if (mirrel::model::vertex_influence(mesh.vertices, v, k).bone >= model.bones.size()) std::abort();
    }
    return 0;
}
