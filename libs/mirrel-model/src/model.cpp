/*
 * Shared model helpers: creating a Model, counting vertices, turning bone rotations into matrices,
 * breaking loops in bone parents, merging duplicate materials and keeping a material's textures
 * ordered by usage. Matrices keep points as rows, with the translation in the last row, and both
 * the quaternion conversion and bone_world_matrix follow this layout.
 */
#include "mirrel/model/model.hpp"

#include "mirrel/model/vertex_buffer.hpp"

#include <algorithm>

namespace mirrel::model {

Model model_with_capacity(std::size_t bone_capacity, std::size_t mesh_capacity) {
    Model model;
    model.bones.reserve(bone_capacity);
    model.meshes.reserve(mesh_capacity);
    model.up_axis = 2;
    return model;
}

std::size_t model_vertex_count(std::span<const Mesh> meshes) {
    std::size_t count = 0;
    for (const Mesh& mesh : meshes) count += vertex_buffer_len(mesh.vertices);
    return count;
}

Mat4 quaternion_to_matrix(const Quat& q) {
    const float n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    // The code divides by the squared norm instead of assuming a unit quaternion, so a scaled
    // quaternion gives the same rotation. An all-zero quaternion gets f = 0 and therefore the
    // identity.
    const float f = n > 0.0f ? 2.0f / n : 0.0f;
    const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
    const float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    const float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    return Mat4{{
        {1.0f - f * (yy + zz), f * (xy + wz), f * (xz - wy), 0.0f},
        {f * (xy - wz), 1.0f - f * (xx + zz), f * (yz + wx), 0.0f},
        {f * (xz + wy), f * (yz - wx), 1.0f - f * (xx + yy), 0.0f},
        {0.0f, 0.0f, 0.0f, 1.0f},
    }};
}

Mat4 bone_world_matrix(const Bone& bone) {
    Mat4 m = quaternion_to_matrix(bone.world_rotation);
    const float scale[3] = {bone.world_scale.x, bone.world_scale.y, bone.world_scale.z};
    // Column j of the rotation block is multiplied by scale component j. The last row is then
    // replaced by the position with w = 1.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] *= scale[j];
    m[3] = {bone.world_position.x, bone.world_position.y, bone.world_position.z, 1.0f};
    return m;
}

// Returns the parents with every loop broken and every other entry left as given, including
// negative parents and parents past the list. Example: if bone 0 has parent 1 and bone 1 has
// parent 0, the walk from 0 visits 0, then 1, then meets 0 again, and bone 1, the highest index in
// the loop, becomes a root (-1).
std::vector<std::int32_t> bone_tree_parents(std::span<const Bone> bones) {
    const std::size_t n = bones.size();
    std::vector<std::int32_t> parents(n);
    for (std::size_t i = 0; i < n; ++i) parents[i] = bones[i].parent;
    // Each bone is walked through once: a walk stops at a root, at a parent past the list, at a
    // bone an earlier walk went through, or at one of its own bones, which closes a loop.
    enum : std::uint8_t { kNotWalked, kOnThisWalk, kWalked };
    std::vector<std::uint8_t> state(n, kNotWalked);
    std::vector<std::size_t> walk;
    for (std::size_t start = 0; start < n; ++start) {
        for (std::size_t b = start; state[b] == kNotWalked;) {
            state[b] = kOnThisWalk;
            walk.push_back(b);
            const std::int32_t parent = parents[b];
            if (parent < 0 || static_cast<std::size_t>(parent) >= n) break;
            b = static_cast<std::size_t>(parent);
            if (state[b] == kOnThisWalk) {
                const auto loop = std::find(walk.begin(), walk.end(), b);
                // The loop is the tail of the walk from b onward. Taking its highest index picks
                // the same bone wherever the walk entered the loop. A bone that is its own parent
                // forms a loop of one and becomes a root.
                parents[*std::max_element(loop, walk.end())] = -1;
                break;
            }
        }
        for (const std::size_t b : walk) state[b] = kWalked;
        walk.clear();
    }
    return parents;
}

namespace {

bool same_material(const Material& a, const Material& b) {
    // Texture lists and parameters are compared in order, so the same entries in a different order
    // count as different materials.
    if (a.name != b.name || a.textures != b.textures) return false;
    if (a.parameters.size() != b.parameters.size()) return false;
    for (std::size_t i = 0; i < a.parameters.size(); ++i) {
        // Colours compare as floats, so a NaN component never matches.
        if (a.parameters[i].usage != b.parameters[i].usage ||
            a.parameters[i].value != b.parameters[i].value)
            return false;
    }
    return true;
}

}  // namespace

const MaterialTextureRef* colour_texture(const Material& material) {
    // Albedo wins over Diffuse wherever the two sit in the list; within one usage, the first entry
    // is taken.
    for (const MaterialTextureRefUsage usage : {MaterialTextureRefUsage::Albedo, MaterialTextureRefUsage::Diffuse})
        for (const MaterialTextureRef& texture : material.textures)
            if (texture.usage == usage) return &texture;
    return nullptr;
}

// Rewrites each mesh's material index to point into a merged list. Duplicates are merged in order
// of first use by a mesh, materials no mesh uses are dropped, and an index past the list is
// cleared. Example: with materials [A, B, A2], where A2 equals A, and meshes using 2, 0, 1, the
// list becomes [A2, B] and the meshes use 0, 0, 1. The result holds one colour texture, or
// nothing, per remaining material.
std::vector<std::optional<MaterialTextureRef>> dedup_material_records(Model& model) {
    std::vector<Material> unique;
    for (Mesh& mesh : model.meshes) {
        if (!mesh.material) continue;
        if (*mesh.material >= model.materials.size()) {
            mesh.material.reset();
            continue;
        }
        const Material& material = model.materials[*mesh.material];
        const auto found = std::find_if(unique.begin(), unique.end(),
                                        [&](const Material& u) { return same_material(u, material); });
        // The distance is taken before the push, so for a new material it equals the index that
        // material is about to get.
        mesh.material = static_cast<std::size_t>(found - unique.begin());
        if (found == unique.end()) unique.push_back(material);
    }
    model.materials = std::move(unique);

    std::vector<std::optional<MaterialTextureRef>> images;
    images.reserve(model.materials.size());
    for (const Material& material : model.materials) {
        const MaterialTextureRef* colour = colour_texture(material);
        images.push_back(colour ? std::optional<MaterialTextureRef>(*colour) : std::nullopt);
    }
    return images;
}

std::string_view texture_usage_name(MaterialTextureRefUsage usage) {
    switch (usage) {
        case MaterialTextureRefUsage::Albedo: return "Albedo";
        case MaterialTextureRefUsage::Diffuse: return "Diffuse";
        case MaterialTextureRefUsage::Specular: return "Specular";
        case MaterialTextureRefUsage::Normal: return "Normal";
        case MaterialTextureRefUsage::Emissive: return "Emissive";
        case MaterialTextureRefUsage::EmissiveMask: return "Emissive Mask";
        case MaterialTextureRefUsage::EmissiveStrength: return "Emissive Strength";
        case MaterialTextureRefUsage::Gloss: return "Gloss";
        case MaterialTextureRefUsage::Roughness: return "Roughness";
        case MaterialTextureRefUsage::AmbientOcclusion: return "Ambient Occlusion";
        case MaterialTextureRefUsage::Anisotropy: return "Anisotropy";
        case MaterialTextureRefUsage::Cavity: return "Cavity";
        case MaterialTextureRefUsage::Metalness: return "Metalness";
        case MaterialTextureRefUsage::Unknown: return "Unknown";
        case MaterialTextureRefUsage::Count: return "Count";
    }
    // This is reached only by a value outside the listed cases.
    return "Albedo";
}

void insert_sorted_by_key(Material& material, MaterialTextureRef texture) {
    const auto key = static_cast<std::uint32_t>(texture.usage);
    // upper_bound places the new texture after any textures of the same usage. If the list was
    // sorted by usage before, it stays sorted, and equal usages keep their insertion order.
    const auto at = std::upper_bound(
        material.textures.begin(), material.textures.end(), key,
        [](std::uint32_t k, const MaterialTextureRef& t) { return k < static_cast<std::uint32_t>(t.usage); });
    material.textures.insert(at, std::move(texture));
}

}  // namespace mirrel::model
