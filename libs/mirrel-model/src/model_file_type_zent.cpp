/*
 * Exports a model as a Zent node tree and writes it to a .zent file. write_model_zent builds the
 * tree with ZentModelBuilder, whose build adds metadata and a modl child. It then adds the
 * skeleton, materials, meshes (each followed by its blend shapes) and hairs, in that order. Later
 * nodes refer to earlier ones by node hash, so the builder records bone and material hashes as it
 * creates them and looks them up for IK handles, constraints, meshes and hairs. That is why
 * skeleton and materials must come first. Bad indices stop the export with IndexOutOfRange, and
 * from_zent maps Zent errors to ModelWriteError.
 */
#include "mirrel/model/model_writer.hpp"
#include "mirrel/model/vertex_buffer.hpp"
#include "mirrel/zent/zent_build.hpp"
#include "out_of_memory.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace mirrel::model {
namespace {

using zent::zent_add_text;
using zent::zent_identifier;
using zent::zent_uint_type;
using zent::zent_node_create_child;
using zent::zent_node_create_property;
using zent::ZentNode;
using zent::ZentProperty;
using T = zent::ZentPropertyType;

// Io keeps the underlying io error and OutOfMemory carries nothing. TooLarge, like any kind value
// the switch does not list, falls through to the size error.
ModelWriteError from_zent(zent::ZentError e) {
    switch (e.kind) {
        case zent::ZentErrorKind::Io: return {ModelWriteErrorKind::Io, std::move(e.io), {}};
        case zent::ZentErrorKind::OutOfMemory: return {ModelWriteErrorKind::OutOfMemory, {}, {}};
        case zent::ZentErrorKind::TooLarge: break;
    }
    return {ModelWriteErrorKind::TooLarge, {}, "the Zent tree passes 4 GiB"};
}

// Wraps zent_property_reserve so that a failed reservation comes back as a ModelWriteError.
Status<ModelWriteError> reserve(ZentProperty& property, std::size_t count) {
    auto status = zent::zent_property_reserve(property, count);
    if (!status) return err(from_zent(std::move(status).error()));
    return {};
}

ModelWriteError out_of_range(std::string detail) {
    return {ModelWriteErrorKind::IndexOutOfRange, {}, std::move(detail)};
}

// Booleans are stored as a UInt8 property holding 0 or 1.
void byte(ZentNode& node, std::string_view name, bool value) {
    zent_node_create_property(node, T::UInt8, name).push_u8(value ? 1 : 0);
}
// References to other nodes are stored as their 64-bit node hashes.
void hash_ref(ZentNode& node, std::string_view name, std::uint64_t hash) {
    zent_node_create_property(node, T::UInt64, name).push_u64(hash);
}
void vec3(ZentNode& node, std::string_view name, const Vec3& v) {
    zent_node_create_property(node, T::Vector3, name).push_vec3(v.x, v.y, v.z);
}
// Quaternions are stored x, y, z, w in a Vector4.
void quat(ZentNode& node, std::string_view name, const Quat& q) {
    zent_node_create_property(node, T::Vector4, name).push_vec4(q.x, q.y, q.z, q.w);
}

class ZentModelBuilder {
public:
    explicit ZentModelBuilder(const Model& model) : model_(model) {}

    Status<ModelWriteError> build(ZentNode& root) {
        zent::zent_add_meta(root, model_.up_axis);

        ZentNode& modl = zent_node_create_child(root, zent_identifier("modl"));
        // A skel node appears only when bones exist; without one, bone_hashes_ stays empty.
        if (!model_.bones.empty()) MIRREL_TRY(skeleton(modl));
        // Materials go in model order, so material_hashes_[j] is the hash of materials[j], the
        // index that meshes and hairs look up.
        for (const Material& material : model_.materials) this->material(modl, material);
        for (std::size_t m = 0; m < model_.meshes.size(); ++m) MIRREL_TRY(mesh(modl, m));
        for (const Hair& hair : model_.hairs) MIRREL_TRY(this->hair(modl, hair));
        return {};
    }

private:
    // Turns a bone index into the hash recorded by skeleton, or into an IndexOutOfRange error
    // naming the referrer. Bone 7 in a 5-bone model gives "IK handle 0 refers to bone 7 of 5".
    Result<std::uint64_t, ModelWriteError> bone_hash(std::size_t bone, std::string_view what) {
        if (bone >= bone_hashes_.size())
            return err(out_of_range(fmt::format("{} refers to bone {} of {}", what, bone,
                                                bone_hashes_.size())));
        return bone_hashes_[bone];
    }

    // Unlike bone_hash, a missing or out-of-range material index is not an error; the reference is
    // simply left out.
    std::optional<std::uint64_t> material_hash(const std::optional<std::size_t>& material) const {
        if (!material || *material >= material_hashes_.size()) return std::nullopt;
        return material_hashes_[*material];
    }

    Status<ModelWriteError> skeleton(ZentNode& modl) {
        ZentNode& skel = zent_node_create_child(modl, zent_identifier("skel"));
        bone_hashes_.reserve(model_.bones.size());
        const std::vector<std::int32_t> parents = bone_tree_parents(model_.bones);
        for (std::size_t i = 0; i < model_.bones.size(); ++i) {
            const Bone& b = model_.bones[i];
            ZentNode& bone = zent_node_create_child(skel, zent_identifier("bone"));
            // The hash is stored at the bone's own index right after its node is created, which
            // bone_hash relies on.
            bone_hashes_.push_back(bone.hash);
            zent_add_text(bone, "n", b.name ? *b.name : fmt::format("mirrel_bone_{}", i));
            // Parent indices are stored as unsigned 32-bit values, so a negative parent wraps; -1
            // becomes 4294967295.
            zent_node_create_property(bone, T::UInt32, "p").push_u32(static_cast<std::uint32_t>(parents[i]));
            byte(bone, "ssc", b.segment_scale_compensate);
            vec3(bone, "lp", b.local_position);
            quat(bone, "lr", b.local_rotation);
            vec3(bone, "wp", b.world_position);
            quat(bone, "wr", b.world_rotation);
            vec3(bone, "s", b.local_scale);
        }
        for (std::size_t i = 0; i < model_.ik_handles.size(); ++i) {
            const IkHandle& ik = model_.ik_handles[i];
            const std::string what = fmt::format("IK handle {}", i);
            // All bone lookups for a handle happen before its ikhd node is created, so a bad index
            // returns without creating that node.
            MIRREL_TRY_ASSIGN(const std::uint64_t start, bone_hash(ik.start_bone, what));
            MIRREL_TRY_ASSIGN(const std::uint64_t end, bone_hash(ik.end_bone, what));
            std::optional<std::uint64_t> target, pole_vector, pole;
            if (ik.target_bone) { MIRREL_TRY_ASSIGN(target, bone_hash(*ik.target_bone, what)); }
            if (ik.pole_vector_bone) { MIRREL_TRY_ASSIGN(pole_vector, bone_hash(*ik.pole_vector_bone, what)); }
            if (ik.pole_bone) { MIRREL_TRY_ASSIGN(pole, bone_hash(*ik.pole_bone, what)); }

            ZentNode& node = zent_node_create_child(skel, zent_identifier("ikhd"));
            if (ik.name) zent_add_text(node, "n", *ik.name);
            hash_ref(node, "sb", start);
            hash_ref(node, "eb", end);
            if (target) hash_ref(node, "tb", *target);
            if (ik.target_offset) vec3(node, "to", *ik.target_offset);
            if (pole_vector) hash_ref(node, "pv", *pole_vector);
            if (pole) hash_ref(node, "pb", *pole);
            byte(node, "tr", ik.use_target_rotation);
        }
        for (std::size_t i = 0; i < model_.constraints.size(); ++i) {
            const Constraint& c = model_.constraints[i];
            const std::string what = fmt::format("constraint {}", i);
            MIRREL_TRY_ASSIGN(const std::uint64_t constrained, bone_hash(c.constraint_bone, what));
            MIRREL_TRY_ASSIGN(const std::uint64_t target, bone_hash(c.target_bone, what));

            ZentNode& node = zent_node_create_child(skel, zent_identifier("cnst"));
            if (c.name) zent_add_text(node, "n", *c.name);
            // Orient maps to or, Scale to sc, and every other constraint type to pt.
            zent_add_text(node, "ct", c.constraint_type == ConstraintType::Orient  ? "or"
                                      : c.constraint_type == ConstraintType::Scale ? "sc"
                                                                                   : "pt");
            hash_ref(node, "cb", constrained);
            hash_ref(node, "tb", target);
            // The offset alternative decides what is written: mo for no offset or a maintained
            // offset, or co as a Vector3 or Vector4 for an explicit offset.
            if (std::holds_alternative<NoOffset>(c.offset)) byte(node, "mo", false);
            if (std::holds_alternative<MaintainOffset>(c.offset)) byte(node, "mo", true);
            if (const auto* v = std::get_if<OffsetVector>(&c.offset)) vec3(node, "co", v->value);
            if (const auto* q = std::get_if<OffsetRotation>(&c.offset)) quat(node, "co", q->value);
            zent_node_create_property(node, T::Float32, "wt").push_f32(c.weight);
            byte(node, "sx", c.skip_x);
            byte(node, "sy", c.skip_y);
            byte(node, "sz", c.skip_z);
        }
        return {};
    }

    void material(ZentNode& modl, const Material& m) {
        ZentNode& node = zent_node_create_child(modl, zent_identifier("matl"));
        // Recorded before any child is added, so position j in material_hashes_ belongs to
        // materials[j].
        material_hashes_.push_back(node.hash);
        zent_add_text(node, "n", m.name);
        zent_add_text(node, "t", "pbr");
        // fallback and used are shared by the texture and parameter loops, so slot names stay
        // unique across both within one material.
        std::uint32_t fallback = 0;
        std::set<std::string> used;
        for (const MaterialTextureRef& texture : m.textures) {
            ZentNode& file = zent_node_create_child(node, zent_identifier("file"));
            zent_add_text(file, "p", texture.file_name);
            const std::uint64_t hash = file.hash;
            // Each texture becomes a file child holding its path. The material gets a UInt64
            // property under the slot name that holds that child's hash.
            hash_ref(node, zent_material_slot_name(fallback, used, texture.usage), hash);
        }
        for (const MaterialParameter& parameter : m.parameters) {
            // Every parameter draws a slot name, even a text one that writes nothing.
            const std::string slot = zent_material_slot_name(fallback, used, parameter.usage);
            const char* space = nullptr;
            std::array<float, 4> rgba{};
            if (const auto* c = std::get_if<LinearColor>(&parameter.value)) {
                space = "linear";
                rgba = {c->r, c->g, c->b, c->a};
            } else if (const auto* s = std::get_if<SrgbColor>(&parameter.value)) {
                space = "srgb";
                rgba = {s->r, s->g, s->b, s->a};
            }
            // Only the two colour alternatives produce a colr node.
            if (!space) continue;
            ZentNode& colr = zent_node_create_child(node, zent_identifier("colr"));
            zent_add_text(colr, "cs", space);
            zent_node_create_property(colr, T::Vector4, "rgba").push_vec4(rgba[0], rgba[1], rgba[2], rgba[3]);
            const std::uint64_t hash = colr.hash;
            hash_ref(node, slot, hash);
        }
    }

    // Copies `size` bytes at `offset` of every vertex into the property.
    Status<ModelWriteError> per_vertex(ZentProperty& property, const VertexBuffer& vb,
                                       std::size_t offset, std::size_t size) {
        const std::size_t count = vertex_buffer_len(vb);
        // The reservation is count * size bytes divided by the element size of the property's
        // type; when the element size equals size, that is one element per vertex.
        MIRREL_TRY(reserve(property, count * size / zent::zent_element_size(property.type_code)));
        const std::size_t stride = vertex_buffer_stride(vb);
        for (std::size_t v = 0; v < count; ++v)
            property.push_bytes(std::span<const std::uint8_t>(vb.data.data() + v * stride + offset, size));
        return {};
    }

    Status<ModelWriteError> mesh(ZentNode& modl, std::size_t index) {
        const Mesh& m = model_.meshes[index];
        const VertexBuffer& vb = m.vertices;
        const std::size_t vertices = vertex_buffer_len(vb);

        ZentNode& node = zent_node_create_child(modl, zent_identifier("mesh"));
        if (m.name) zent_add_text(node, "n", *m.name);
        zent_node_create_property(node, T::UInt8, "ul").push_u8(static_cast<std::uint8_t>(vb.uv_layers));
        zent_node_create_property(node, T::UInt8, "mi").push_u8(static_cast<std::uint8_t>(vb.maximum_influence));
        zent_node_create_property(node, T::UInt8, "cl").push_u8(static_cast<std::uint8_t>(vb.colour_layers));
        zent_add_text(node, "sm", m.skinning_method == SkinningMethod::Quaternion ? "quaternion" : "linear");
        // Position and normal are read as the first 24 bytes of each vertex: 12 bytes of position
        // at offset 0, then 12 bytes of normal.
        MIRREL_TRY(per_vertex(zent_node_create_property(node, T::Vector3, "vp"), vb, 0, 12));
        MIRREL_TRY(per_vertex(zent_node_create_property(node, T::Vector3, "vn"), vb, 12, 12));
        // Colour layer c becomes property c<c> of four bytes and UV layer u becomes u<u> of eight
        // bytes, at the offsets the vertex buffer reports, such as c0 or u1.
        for (std::uint32_t c = 0; c < vb.colour_layers; ++c)
            MIRREL_TRY(per_vertex(zent_node_create_property(node, T::UInt32, fmt::format("c{}", c)),
                                  vb, vertex_colour_offset(vb, c), 4));
        for (std::uint32_t u = 0; u < vb.uv_layers; ++u)
            MIRREL_TRY(per_vertex(zent_node_create_property(node, T::Vector2, fmt::format("u{}", u)),
                                  vb, vertex_uv_offset(vb, u), 8));
        // Weights are written only when the model has bones, since each influence is checked
        // against the bone count.
        if (!model_.bones.empty()) MIRREL_TRY(weights(node, index));

        // The index type is chosen by zent_uint_type from this mesh's vertex count.
        ZentProperty& faces = zent_node_create_property(node, zent_uint_type(vertices), "f");
        MIRREL_TRY(reserve(faces, m.faces.size() * 3));
        for (std::size_t f = 0; f < m.faces.size(); ++f) {
            const Face& face = m.faces[f];
            // A face is checked in full before any corner is pushed. Index 40 in a 40-vertex mesh
            // reports "mesh 0 face 3 uses vertex 40 of 40".
            for (std::uint32_t v : face)
                if (v >= vertices)
                    return err(out_of_range(
                        fmt::format("mesh {} face {} uses vertex {} of {}", index, f, v, vertices)));
            // Triangles are written with reversed winding.
            faces.push_uint(face[2]);
            faces.push_uint(face[1]);
            faces.push_uint(face[0]);
        }
        // The material reference comes after the faces; a mesh without a valid material gets no m
        // property.
        if (const auto hash = material_hash(m.material)) hash_ref(node, "m", *hash);
        // Blend shapes point back to this mesh through this hash.
        const std::uint64_t mesh_hash = node.hash;

        for (const BlendShape& shape : m.blend_shapes) MIRREL_TRY(blend_shape(modl, index, mesh_hash, shape));
        return {};
    }

    Status<ModelWriteError> weights(ZentNode& node, std::size_t index) {
        const VertexBuffer& vb = model_.meshes[index].vertices;
        const std::size_t vertices = vertex_buffer_len(vb);
        // Every vertex writes exactly maximum_influence pairs, zero weights included, so wb and wv
        // each hold vertices * maximum_influence entries; 100 vertices with 4 influences give 400.
        const std::size_t slots = vertices * vb.maximum_influence;
        auto pair = zent::zent_node_create_property_pair(
            node, {zent_uint_type(model_.bones.size()), "wb"}, {T::Float32, "wv"});
        MIRREL_TRY(reserve(pair.first, slots));
        MIRREL_TRY(reserve(pair.second, slots));
        for (std::size_t v = 0; v < vertices; ++v) {
            for (std::uint32_t k = 0; k < vb.maximum_influence; ++k) {
                const Influence influence = vertex_influence(vb, v, k);
                // An influence pointing past the bone list stops the export, even when its weight
                // is zero.
                if (influence.bone >= model_.bones.size())
                    return err(out_of_range(fmt::format("mesh {} vertex {} is weighted to bone {} of {}",
                                                        index, v, influence.bone, model_.bones.size())));
                pair.first.push_uint(influence.bone);
                pair.second.push_f32(influence.weight);
            }
        }
        return {};
    }

    Status<ModelWriteError> blend_shape(ZentNode& modl, std::size_t index, std::uint64_t mesh_hash,
                                        const BlendShape& shape) {
        const VertexBuffer& vb = model_.meshes[index].vertices;
        const std::size_t vertices = vertex_buffer_len(vb);
        // The last key of targets is range-checked here and also picks the index type of vi.
        const std::uint32_t largest = shape.targets.empty() ? 0 : shape.targets.rbegin()->first;
        if (!shape.targets.empty() && largest >= vertices)
            return err(out_of_range(fmt::format("blend shape {} of mesh {} moves vertex {} of {}",
                                                shape.name, index, largest, vertices)));

        ZentNode& node = zent_node_create_child(modl, zent_identifier("blsh"));
        zent_add_text(node, "n", shape.name);
        hash_ref(node, "b", mesh_hash);
        zent_node_create_property(node, T::Float32, "ts").push_f32(shape.target_scale);
        ZentProperty& indices = zent_node_create_property(node, zent_uint_type(largest), "vi");
        MIRREL_TRY(reserve(indices, shape.targets.size()));
        // Indices and positions come from two passes over the same targets, so entry i of vi
        // matches entry i of vp.
        for (const auto& [vertex, delta] : shape.targets) indices.push_uint(vertex);
        ZentProperty& positions = zent_node_create_property(node, T::Vector3, "vp");
        MIRREL_TRY(reserve(positions, shape.targets.size()));
        for (const auto& [vertex, delta] : shape.targets) {
            const Vec3 p = vertex_position(vb, vertex);
            // Positions are stored as absolute values, the base plus the delta. A base of (1, 0,
            // 0) with a delta of (0, 0.5, 0) gives (1, 0.5, 0).
            positions.push_vec3(p.x + delta.x, p.y + delta.y, p.z + delta.z);
        }
        return {};
    }

    Status<ModelWriteError> hair(ZentNode& modl, const Hair& h) {
        ZentNode& node = zent_node_create_child(modl, zent_identifier("hair"));
        if (h.name) zent_add_text(node, "n", *h.name);
        // The largest segment value picks the index type for se; an empty list uses 0.
        const std::uint32_t largest =
            h.segments.empty() ? 0 : *std::max_element(h.segments.begin(), h.segments.end());
        ZentProperty& segments = zent_node_create_property(node, zent_uint_type(largest), "se");
        MIRREL_TRY(reserve(segments, h.segments.size()));
        for (std::uint32_t s : h.segments) segments.push_uint(s);
        ZentProperty& particles = zent_node_create_property(node, T::Vector3, "pt");
        MIRREL_TRY(reserve(particles, h.particles.size()));
        for (const Vec3& p : h.particles) particles.push_vec3(p.x, p.y, p.z);
        if (const auto hash = material_hash(h.material)) hash_ref(node, "m", *hash);
        return {};
    }

    const Model& model_;
    std::vector<std::uint64_t> bone_hashes_;
    std::vector<std::uint64_t> material_hashes_;
};

}  // namespace

// Returns a usage's fixed slot name the first time that name is seen in used; otherwise it returns
// extra<N> and advances the counter. Two Albedo textures get albedo and then extra0, and an
// Unknown one after them gets extra1.
std::string zent_material_slot_name(std::uint32_t& fallback_counter, std::set<std::string>& used,
                                    MaterialTextureRefUsage usage) {
    std::string_view fixed;
    switch (usage) {
        case MaterialTextureRefUsage::Albedo: fixed = "albedo"; break;
        case MaterialTextureRefUsage::Diffuse: fixed = "diffuse"; break;
        case MaterialTextureRefUsage::Specular: fixed = "specular"; break;
        case MaterialTextureRefUsage::Normal: fixed = "normal"; break;
        case MaterialTextureRefUsage::Emissive: fixed = "emissive"; break;
        case MaterialTextureRefUsage::EmissiveMask: fixed = "emask"; break;
        case MaterialTextureRefUsage::EmissiveStrength: fixed = "estrength"; break;
        case MaterialTextureRefUsage::Gloss: fixed = "gloss"; break;
        case MaterialTextureRefUsage::Roughness: fixed = "roughness"; break;
        case MaterialTextureRefUsage::AmbientOcclusion: fixed = "ao"; break;
        case MaterialTextureRefUsage::Anisotropy: fixed = "aniso"; break;
        case MaterialTextureRefUsage::Cavity: fixed = "cavity"; break;
        case MaterialTextureRefUsage::Metalness: fixed = "metal"; break;
        case MaterialTextureRefUsage::Unknown:
        case MaterialTextureRefUsage::Count: break;
    }
    if (fixed.empty() || used.contains(std::string(fixed)))
        return fmt::format("extra{}", fallback_counter++);
    used.emplace(fixed);
    return std::string(fixed);
}

Status<ModelWriteError> write_model_zent(const Model& model, const std::filesystem::path& path) {
    return detail::catching_out_of_memory([&]() -> Status<ModelWriteError> {
        ZentNode root = zent::zent_root_node();
        // The whole tree is built in memory first, so a builder error returns before
        // write_zent_file is called.
        MIRREL_TRY(ZentModelBuilder(model).build(root));
        std::filesystem::path file = path;
        // The output always carries the zent extension, replacing any given one.
        file.replace_extension("zent");
        auto written = zent::write_zent_file(file, root);
        if (!written) return err(from_zent(std::move(written).error()));
        return {};
    });
}

}  // namespace mirrel::model
