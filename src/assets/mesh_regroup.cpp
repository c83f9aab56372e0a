/*
 * Rebuilds a model's mesh list from material runs: the runs are checked against the meshes first,
 * then bucketed by material name in first-seen order, each name holding its ranges per source
 * mesh. For each name and source mesh, a group mesh keyed by name and vertex layout is found or
 * created, the run vertices are copied into it, and a VertexMap records where each copied source
 * vertex landed so the source triangles can be renumbered. The original meshes are moved out
 * before the rebuild and only read from then on; a mesh that no run names contributes nothing to
 * the new list.
 */
#include "assets/mesh_regroup.hpp"

#include "mirrel/model/vertex_buffer.hpp"

#include <limits>
#include <map>
#include <optional>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace doom {
namespace {

using mirrel::model::Mesh;
using mirrel::model::Model;

// A run's vertices within its source mesh: the first index and how many follow it.
struct Range {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
};

// The ranges of one name, by ascending source mesh.
struct NameRanges {
    std::string name;
    std::map<std::size_t, std::vector<Range>> meshes;
};

// The same material name with a different colour, UV or influence layout gets its own mesh, since
// vertex bytes are copied whole and one mesh needs one stride. The name views a string owned by
// the names list, which is not resized while the groups exist.
struct GroupKey {
    std::string_view name;
    std::uint32_t colour_layers = 0;
    std::uint32_t uv_layers = 0;
    std::uint32_t maximum_influence = 0;

    friend bool operator==(const GroupKey&, const GroupKey&) = default;
};

// Starts from the name's hash and folds in each layer count by multiplying by 1000003 and XOR-ing;
// equal keys give equal hashes, which is all the map needs.
struct GroupKeyHash {
    std::size_t operator()(const GroupKey& key) const {
        std::size_t h = std::hash<std::string_view>{}(key.name);
        for (std::uint32_t v : {key.colour_layers, key.uv_layers, key.maximum_influence})
            h = h * 1000003u ^ v;
        return h;
    }
};

// Runs first so that regrouping fails before the meshes are moved out. Triangles are checked only
// in meshes some run names, since only those are read below. Example: a run with first_vertex 8
// and vertex_count 4 on a 10-vertex mesh ends at 12 and fails.
mirrel::Status<AssetError> check_runs(const Model& model, const std::vector<MaterialRun>& runs) {
    std::vector<bool> used(model.meshes.size(), false);
    for (const MaterialRun& run : runs) {
        if (run.mesh >= model.meshes.size()) return mirrel::err(invalid_data_error("material run names no mesh"));
        // A run without vertices reads none, wherever it starts.
        const std::uint64_t end = std::uint64_t{run.first_vertex} + run.vertex_count;
        // The end is summed in 64 bits, so a first vertex near 2^32 plus a count cannot wrap round
        // to a small end.
        if (run.vertex_count > 0 && end > mirrel::model::vertex_buffer_len(model.meshes[run.mesh].vertices))
            return mirrel::err(invalid_data_error("material run past the mesh's vertices"));
        used[run.mesh] = true;
    }
    for (std::size_t m = 0; m < model.meshes.size(); ++m) {
        if (!used[m]) continue;
        const std::size_t vertex_count = mirrel::model::vertex_buffer_len(model.meshes[m].vertices);
        for (const auto& face : model.meshes[m].faces)
            for (const std::uint32_t corner : face)
                if (corner >= vertex_count) return mirrel::err(invalid_data_error("triangle index past the mesh's vertices"));
    }
    return {};
}

// Source vertex -> vertex of the group mesh, for one group and one source mesh.
class VertexMap {
public:
    // One slot per source vertex, all starting absent; find and set take an index below
    // source_vertices, which check_runs ensures for run vertices and triangle corners.
    explicit VertexMap(std::size_t source_vertices) : slots_(source_vertices, kAbsent) {}
    std::optional<std::uint32_t> find(std::uint32_t v) const {
        return slots_[v] == kAbsent ? std::nullopt : std::optional(slots_[v]);
    }
    void set(std::uint32_t v, std::uint32_t target) { slots_[v] = target; }

private:
    // Group meshes stay far below 2^32 - 1 vertices: every copy comes from entry bytes.
    static constexpr std::uint32_t kAbsent = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> slots_;
};

}  // namespace

mirrel::Status<AssetError> regroup_meshes_by_material(Model& model, std::vector<MaterialRun> runs) {
    if (runs.empty()) return {};
    MIRREL_TRY(check_runs(model, runs));

    // First-seen order throughout, so that the same entry always gives the same files.
    std::vector<NameRanges> names;
    std::unordered_map<std::string, std::size_t> name_index;
    // Runs are moved from here: their names go into the names list, so the runs are not read after
    // this loop.
    for (MaterialRun& run : runs) {
        auto [it, added] = name_index.try_emplace(run.material_name, names.size());
        if (added) names.push_back({std::move(run.material_name), {}});
        names[it->second].meshes[run.mesh].push_back({run.first_vertex, run.vertex_count});
    }

    // A moved-from vector is valid but unspecified, hence the clear before group meshes are
    // appended.
    std::vector<Mesh> sources = std::move(model.meshes);
    model.meshes.clear();
    std::unordered_map<GroupKey, std::size_t, GroupKeyHash> groups;

    for (const NameRanges& entry : names) {
        // The first material with a matching name wins; none leaves the group mesh without a
        // material.
        std::optional<std::size_t> material;
        for (std::size_t i = 0; i < model.materials.size(); ++i) {
            if (model.materials[i].name == entry.name) {
                material = i;
                break;
            }
        }

        for (const auto& [m, ranges] : entry.meshes) {
            const Mesh& source = sources[m];
            const auto& layout = source.vertices;
            const GroupKey key{entry.name, layout.colour_layers, layout.uv_layers, layout.maximum_influence};
            // The stored value is the index the new mesh will get, so new and existing groups
            // alike map to their slot in model.meshes.
            auto [group, created] = groups.try_emplace(key, model.meshes.size());
            if (created) {
                Mesh mesh;
                mesh.vertices.colour_layers = layout.colour_layers;
                mesh.vertices.uv_layers = layout.uv_layers;
                mesh.vertices.maximum_influence = layout.maximum_influence;
                // A group takes its name and skinning method from the source mesh that creates it;
                // later sources with the same key leave them unchanged.
                mesh.name = source.name;
                mesh.skinning_method = source.skinning_method;
                model.meshes.push_back(std::move(mesh));
            }
            Mesh& target = model.meshes[group->second];
            target.material = material;

            const std::size_t stride = mirrel::model::vertex_buffer_stride(layout);
            // Numbering continues after vertices already copied in from earlier source meshes with
            // the same key, so indices stay unique within the group.
            auto next = static_cast<std::uint32_t>(mirrel::model::vertex_buffer_len(target.vertices));
            VertexMap map(mirrel::model::vertex_buffer_len(layout));
            // Appends one source vertex's stride bytes to the group, records where it went and
            // returns its new index.
            auto add = [&](std::uint32_t v) {
                const auto* from = layout.data.data() + std::size_t{v} * stride;
                target.vertices.data.insert(target.vertices.data.end(), from, from + stride);
                map.set(v, next);
                return next++;
            };

            // Example: a range {first 4, count 2} on a group that holds 10 vertices copies source
            // vertices 4 and 5 to group vertices 10 and 11.
            for (const Range& range : ranges)
                for (std::uint32_t k = 0; k < range.count; ++k) add(range.first + k);

            // A triangle is kept when any corner is already mapped; its missing corners are copied
            // in and mapped, so they then count as held for later triangles of the same source
            // mesh. Triangles with no mapped corner are skipped here.
            for (const auto& face : source.faces) {
                const std::optional<std::uint32_t> found[3] = {map.find(face[0]), map.find(face[1]),
                                                               map.find(face[2])};
                if (!found[0] && !found[1] && !found[2]) continue;
                mirrel::model::Face out{};
                for (int c = 0; c < 3; ++c) out[c] = found[c] ? *found[c] : add(face[c]);
                target.faces.push_back(out);
            }
        }
    }
    return {};
}

}  // namespace doom
