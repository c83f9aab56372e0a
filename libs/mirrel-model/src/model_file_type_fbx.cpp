/*
 * Builds a binary FBX document from a Model and writes it to disk. FbxModelBuilder fills the
 * document's objects and connections in a fixed order: the skeleton under a "Joints" Null, then
 * one Lambert material per model material, then a root Null named after the output file, then each
 * mesh. Each mesh gets its geometry, its material link and, when it has influence slots and the
 * model has bones, a skin. The skeleton and material passes record FBX ids by index in bone_ids_
 * and material_ids_, and the mesh pass reads them, so those passes must run first. A build failure
 * returns before write_fbx_file is called, so the half-built document is discarded.
 */
#include "mirrel/model/model_writer.hpp"
#include "mirrel/model/vertex_buffer.hpp"
#include "out_of_memory.hpp"
#include "text_writer.hpp"

#include "mirrel/core/utf8.hpp"
#include "mirrel/fbx/fbx_document.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace mirrel::model {
namespace {

using fbx::FbxDocument;
using fbx::FbxNode;
using fbx::fbx_add_connection;
using fbx::fbx_add_i32_child;
using fbx::fbx_add_text_child;
using fbx::fbx_add_p_record;
using fbx::fbx_node_add_child;
using fbx::fbx_node_add_id_property;
using fbx::fbx_object_name;
using fbx::fbx_push_f64;
using fbx::fbx_push_f64_array;
using fbx::fbx_push_i32;
using fbx::fbx_push_i32_array;
using fbx::fbx_push_i64;
using fbx::fbx_push_text;

// Io keeps its underlying error and OutOfMemory carries nothing. TooLarge, the only remaining
// kind, gets the FBX detail after a fixed prefix.
ModelWriteError from_fbx(fbx::FbxError e) {
    switch (e.kind) {
        case fbx::FbxErrorKind::Io: return {ModelWriteErrorKind::Io, std::move(e.io), {}};
        case fbx::FbxErrorKind::OutOfMemory: return {ModelWriteErrorKind::OutOfMemory, {}, {}};
        case fbx::FbxErrorKind::TooLarge: break;
    }
    return {ModelWriteErrorKind::TooLarge, {}, "the FBX file would pass 4 GiB: " + e.detail};
}

ModelWriteError out_of_range(std::string detail) {
    return {ModelWriteErrorKind::IndexOutOfRange, {}, std::move(detail)};
}

void push_vec3(FbxNode& p, const Vec3& v) {
    fbx_push_f64(p, v.x);
    fbx_push_f64(p, v.y);
    fbx_push_f64(p, v.z);
}
// Appends the 16 entries row by row, widened to double, so the translation row comes last.
void push_matrix(std::vector<double>& out, const Mat4& m) {
    out.reserve(16);
    for (const auto& row : m)
        for (float v : row) out.push_back(v);
}

// The general inverse, adjugate over determinant, in single precision; nothing for a singular
// matrix.
std::optional<Mat4> inverse(const Mat4& m) {
    // The b values are the 2×2 minors of the top two rows and of the bottom two rows. det combines
    // them by Laplace expansion over those pairs of rows.
    const float a00 = m[0][0], a01 = m[0][1], a02 = m[0][2], a03 = m[0][3];
    const float a10 = m[1][0], a11 = m[1][1], a12 = m[1][2], a13 = m[1][3];
    const float a20 = m[2][0], a21 = m[2][1], a22 = m[2][2], a23 = m[2][3];
    const float a30 = m[3][0], a31 = m[3][1], a32 = m[3][2], a33 = m[3][3];
    const float b00 = a00 * a11 - a01 * a10, b01 = a00 * a12 - a02 * a10, b02 = a00 * a13 - a03 * a10;
    const float b03 = a01 * a12 - a02 * a11, b04 = a01 * a13 - a03 * a11, b05 = a02 * a13 - a03 * a12;
    const float b06 = a20 * a31 - a21 * a30, b07 = a20 * a32 - a22 * a30, b08 = a20 * a33 - a23 * a30;
    const float b09 = a21 * a32 - a22 * a31, b10 = a21 * a33 - a23 * a31, b11 = a22 * a33 - a23 * a32;
    const float det = b00 * b11 - b01 * b10 + b02 * b09 + b03 * b08 - b04 * b07 + b05 * b06;
    // Only an exact zero counts as singular. A nearly singular matrix is still divided and can
    // give very large entries.
    if (det == 0.0f) return std::nullopt;
    const Mat4 adjugate{{
        {a11 * b11 - a12 * b10 + a13 * b09, a02 * b10 - a01 * b11 - a03 * b09, a31 * b05 - a32 * b04 + a33 * b03,
         a22 * b04 - a21 * b05 - a23 * b03},
        {a12 * b08 - a10 * b11 - a13 * b07, a00 * b11 - a02 * b08 + a03 * b07, a32 * b02 - a30 * b05 - a33 * b01,
         a20 * b05 - a22 * b02 + a23 * b01},
        {a10 * b10 - a11 * b08 + a13 * b06, a01 * b08 - a00 * b10 - a03 * b06, a30 * b04 - a31 * b02 + a33 * b00,
         a21 * b02 - a20 * b04 - a23 * b00},
        {a11 * b07 - a10 * b09 - a12 * b06, a00 * b09 - a01 * b07 + a02 * b06, a31 * b01 - a30 * b03 - a32 * b00,
         a20 * b03 - a21 * b01 + a22 * b00},
    }};
    Mat4 out;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) out[i][j] = adjugate[i][j] / det;
    return out;
}

// A cluster's "Transform": the inverse of the bone's bind matrix. A bone scaled to zero has none;
// it gets the inverse of its rotation and translation alone (scale 1) rather than NaN values.
Mat4 bind_inverse(const Bone& bone) {
    // The scaled world matrix is tried first. The fallback below drops the scale only when that
    // determinant is exactly zero.
    if (const std::optional<Mat4> m = inverse(bone_world_matrix(bone))) return *m;
    // Rows are points: the rotation's inverse is its transpose, the translation becomes -t R^T.
    const Mat4 r = quaternion_to_matrix(bone.world_rotation);
    const float t[3] = {bone.world_position.x, bone.world_position.y, bone.world_position.z};
    Mat4 out{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) out[i][j] = r[j][i];
        // Row i of the rotation dotted with t gives component i of t R^T.
        out[3][i] = -(t[0] * r[i][0] + t[1] * r[i][1] + t[2] * r[i][2]);
    }
    out[3][3] = 1.0f;
    return out;
}

// A model-space matrix as the scene's global under a Null: after it, the PreRotation (-90, 0, 0)
// fbx_add_model_node gives "Joints" and the root Null, which sends (x, y, z) to (x, z, -y). Done
// as a swap and a sign it stays exact; 0 - v keeps a zero +0.
Mat4 under_null(const Mat4& m) {
    // Every row is turned, the translation row included. Example: a bone at (0, 5, 2) has the last
    // row (0, 5, 2, 1), which becomes (0, 2, -5, 1).
    Mat4 out = m;
    for (auto& row : out) {
        const float y = row[1];
        row[1] = row[2];
        row[2] = 0.0f - y;
    }
    return out;
}

// The influences of one bone on one mesh, in ascending vertex order.
struct BoneWeights {
    // This runs parallel to weights, which has the same length: weights[i] is the weight of
    // vertices[i].
    std::vector<std::int32_t> vertices;
    std::vector<float> weights;
};

class FbxModelBuilder {
public:
    // The builder keeps references to the model and to the document's Objects and Connections
    // nodes, so all of these must outlive it.
    FbxModelBuilder(const Model& model, FbxDocument& document)
        : model_(model), document_(document), objects_(fbx::fbx_objects(document)),
          connections_(fbx::fbx_connections(document)) {}

    Status<ModelWriteError> build(std::string_view root_name) {
        // Every object hangs off this id, either directly or through the Joints and root Nulls.
        const std::int64_t scene_root = fbx::fbx_document_root_id(document_);
        if (!model_.bones.empty()) skeleton(scene_root);
        // Material ids are pushed in model order, so material_ids_[i] belongs to
        // model_.materials[i].
        for (const Material& material : model_.materials) this->material(material);
        auto [root_null, root_id] = model_object(root_name, "Null");
        fbx::fbx_add_model_node(root_null);
        fbx_add_connection(connections_, root_id, scene_root);
        // A failing mesh ends the build at once. Objects from earlier meshes stay in the document,
        // but the caller then writes nothing.
        for (std::size_t k = 0; k < model_.meshes.size(); ++k) MIRREL_TRY(mesh(k, root_id));
        return {};
    }

private:
    struct Object {
        FbxNode& node;
        std::int64_t id;
    };

    // A "Model" object: id, name + class, type.
    Object model_object(std::string_view name, std::string_view type) {
        // Each call adds a new object with a fresh id under Objects. The returned node is used
        // straight away to add the object's children.
        FbxNode& node = fbx_node_add_child(objects_, "Model");
        const std::int64_t id = fbx_node_add_id_property(node);
        fbx_push_text(node, fbx_object_name(name, "Model"));
        fbx_push_text(node, type);
        return {node, id};
    }

    // Each bone becomes a LimbNode NodeAttribute joined to a LimbNode Model that carries the
    // bone's local translation, rotation and scale. The Models nest by parent under one "Joints"
    // Null, and bone_ids_[i] receives the Model id of bone i.
    void skeleton(std::int64_t scene_root) {
        auto [joints, joints_id] = model_object("Joints", "Null");
        fbx::fbx_add_model_node(joints);
        fbx_add_connection(connections_, joints_id, scene_root);

        bone_ids_.reserve(model_.bones.size());
        for (std::size_t i = 0; i < model_.bones.size(); ++i) {
            const Bone& bone = model_.bones[i];
            FbxNode& attribute = fbx_node_add_child(objects_, "NodeAttribute");
            const std::int64_t attribute_id = fbx_node_add_id_property(attribute);
            fbx_push_text(attribute, fbx_object_name("", "NodeAttribute"));
            fbx_push_text(attribute, "LimbNode");
            FbxNode& attribute_properties = fbx_node_add_child(attribute, "Properties70");
            fbx_push_f64(fbx_add_p_record(attribute_properties, "Size", "double", "Number", ""), 33.333333333333336);
            fbx_add_text_child(attribute, "TypeFlags", "Skeleton");

            // An unnamed bone is named by its index, for example mirrel_bone_3. A named bone goes
            // through sanitize_node_name.
            const std::string name = bone.name ? sanitize_node_name(*bone.name) : fmt::format("mirrel_bone_{}", i);
            auto [limb, limb_id] = model_object(name, "LimbNode");
            fbx_add_i32_child(limb, "Version", 232);
            FbxNode& properties = fbx_node_add_child(limb, "Properties70");
            fbx_push_i32(fbx_add_p_record(properties, "RotationActive", "bool", "", ""), 1);
            fbx_push_i32(fbx_add_p_record(properties, "InheritType", "enum", "", ""), 1);
            push_vec3(fbx_add_p_record(properties, "ScalingMax", "Vector3D", "Vector", ""), {});
            fbx_push_i32(fbx_add_p_record(properties, "DefaultAttributeIndex", "int", "Integer", ""), 0);
            // These values are local, relative to the parent, whereas the bind pose written for
            // skins uses world matrices.
            push_vec3(fbx_add_p_record(properties, "Lcl Translation", "Lcl Translation", "", "A"), bone.local_position);
            // Degrees computed in single precision, as the rest of the skeleton is.
            push_vec3(fbx_add_p_record(properties, "Lcl Rotation", "Lcl Rotation", "", "A"),
                      detail::euler_degrees(bone.local_rotation));
            push_vec3(fbx_add_p_record(properties, "Lcl Scaling", "Lcl Scaling", "", "A"), bone.local_scale);
            fbx_push_i32(fbx_add_p_record(properties, "lockInfluenceWeights", "Bool", "", "A+U"), 0);

            // This hangs the attribute on its limb Model.
            fbx_add_connection(connections_, attribute_id, limb_id);
            // Only an earlier bone has a Model to hang under; any other parent (none, itself, a
            // later bone, past the list) puts the bone under "Joints", so no loop can form.
            const std::int32_t parent = bone.parent;
            const bool earlier = parent >= 0 && static_cast<std::size_t>(parent) < i;
            // Reading bone_ids_ here stays in range because parent < i and ids are pushed in bone
            // order. Example: bone 2 with parent 5 goes under Joints even though bone 5 exists.
            const std::int64_t parent_id = earlier ? bone_ids_[static_cast<std::size_t>(parent)] : joints_id;
            fbx_add_connection(connections_, limb_id, parent_id);
            bone_ids_.push_back(limb_id);
        }
    }

    // Writes a Lambert material and links at most two textures to it: the colour texture (Albedo
    // before Diffuse) as DiffuseColor, and the first Normal texture as NormalMap. Textures of any
    // other usage are left out.
    void material(const Material& material) {
        FbxNode& node = fbx_node_add_child(objects_, "Material");
        const std::int64_t id = fbx_node_add_id_property(node);
        fbx_push_text(node, fbx_object_name(sanitize_node_name(material.name), "Material"));
        fbx_push_text(node, "");
        fbx_add_i32_child(node, "Version", 102);
        fbx_add_text_child(node, "ShadingModel", "Lambert");
        fbx_add_i32_child(node, "MultiLayer", 0);
        // The id is pushed for every material, so the list keeps one entry per model material.
        material_ids_.push_back(id);

        if (const MaterialTextureRef* diffuse = colour_texture(material))
            fbx::fbx_add_texture_node(document_, diffuse->file_name, id, "DiffuseColor");
        const auto normal = std::find_if(material.textures.begin(), material.textures.end(), [](const auto& t) {
            return t.usage == MaterialTextureRefUsage::Normal;
        });
        if (normal != material.textures.end()) fbx::fbx_add_texture_node(document_, normal->file_name, id, "NormalMap");
    }

    // Adds mesh k as a Model named MirrelMesh{k} under the root Null, together with its geometry
    // and its material when the index is in range. The geometry is built first, so an out-of-range
    // face index returns before any connection is added.
    Status<ModelWriteError> mesh(std::size_t k, std::int64_t root_id) {
        const Mesh& mesh = model_.meshes[k];
        auto [node, model_id] = model_object(fmt::format("MirrelMesh{}", k), "Mesh");
        fbx_add_i32_child(node, "Version", 232);
        FbxNode& properties = fbx_node_add_child(node, "Properties70");
        push_vec3(fbx_add_p_record(properties, "Lcl Rotation", "Lcl Rotation", "", "A"), {});
        fbx_push_i32(fbx_add_p_record(properties, "DefaultAttributeIndex", "int", "Integer", ""), 0);
        fbx_push_i32(fbx_add_p_record(properties, "InheritType", "enum", "", ""), 1);
        fbx_add_i32_child(node, "MultiLayer", 0);
        fbx_add_i32_child(node, "MultiTake", 0);
        fbx::fbx_push_bool(fbx_node_add_child(node, "Shading"), true);
        fbx_add_text_child(node, "Culling", "CullingOff");

        MIRREL_TRY_ASSIGN(const std::int64_t geometry_id, geometry(k));
        fbx_add_connection(connections_, model_id, root_id);
        fbx_add_connection(connections_, geometry_id, model_id);
        // A material index past material_ids_ leaves the mesh without a material connection.
        if (mesh.material && *mesh.material < material_ids_.size())
            fbx_add_connection(connections_, material_ids_[*mesh.material], model_id);
        // Weights without bones have nothing to name: such a mesh is written unskinned.
        if (mesh.vertices.maximum_influence > 0 && !model_.bones.empty())
            MIRREL_TRY(fbx_add_mesh_skin(k, model_id, geometry_id));
        return {};
    }

    // Writes the positions, the triangles, the per-vertex normals, every UV and colour layer and a
    // single-material layer. It then writes the Layer records that tie these together and returns
    // the Geometry's id.
    Result<std::int64_t, ModelWriteError> geometry(std::size_t k) {
        const Mesh& mesh = model_.meshes[k];
        const VertexBuffer& vb = mesh.vertices;
        // Only whole vertices are counted, and every per-vertex array below has this many entries.
        const std::size_t vertices = vertex_buffer_len(vb);

        FbxNode& node = fbx_node_add_child(objects_, "Geometry");
        const std::int64_t id = fbx_node_add_id_property(node);
        fbx_push_text(node, fbx_object_name(fmt::format("MirrelMesh{}", k), "Geometry"));
        fbx_push_text(node, "Mesh");
        fbx_node_add_child(node, "Properties70");
        fbx_add_i32_child(node, "GeometryVersion", 124);

        std::vector<double>& positions = fbx_push_f64_array(fbx_node_add_child(node, "Vertices"));
        positions.reserve(3 * vertices);
        for (std::size_t v = 0; v < vertices; ++v) {
            const Vec3 p = vertex_position(vb, v);
            positions.insert(positions.end(), {p.x, p.y, p.z});
        }

        // Triangles are written unchecked against the vertex count, but the signed array holds
        // no index past 2^31 - 1. Winding reversed; the last corner of each is complemented.
        std::vector<std::int32_t>& polygons = fbx_push_i32_array(fbx_node_add_child(node, "PolygonVertexIndex"));
        polygons.reserve(3 * mesh.faces.size());
        constexpr std::uint32_t kLargest = std::numeric_limits<std::int32_t>::max();
        for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
            const Face& face = mesh.faces[f];
            for (std::uint32_t index : face)
                if (index > kLargest)
                    return err(out_of_range(fmt::format(
                        "mesh {} face {} uses vertex {}, past the {} an FBX index holds", k, f, index, kLargest)));
            // Example: face (0, 1, 2) gives 2, 1, -1, and face (4, 5, 6) gives 6, 5, -5; the
            // negative value ends each polygon.
            polygons.insert(polygons.end(), {static_cast<std::int32_t>(face[2]), static_cast<std::int32_t>(face[1]),
                                             ~static_cast<std::int32_t>(face[0])});
        }

        FbxNode& normals = fbx_node_add_child(node, "LayerElementNormal");
        // This is layer element index 0, and Layer 0 below refers back to it by that index.
        fbx_push_i32(normals, 0);
        layer_element_head(normals, 101, "", "ByVertice", "Direct");
        std::vector<double>& normal_values = fbx_push_f64_array(fbx_node_add_child(normals, "Normals"));
        normal_values.reserve(3 * vertices);
        for (std::size_t v = 0; v < vertices; ++v) {
            const Vec3 n = vertex_normal(vb, v);
            normal_values.insert(normal_values.end(), {n.x, n.y, n.z});
        }

        for (std::uint32_t j = 0; j < vb.uv_layers; ++j) {
            FbxNode& uv = fbx_node_add_child(node, "LayerElementUV");
            fbx_push_i32(uv, static_cast<std::int32_t>(j));
            layer_element_head(uv, 101, fmt::format("map{}", j + 1), "ByVertice", "Direct");
            std::vector<double>& values = fbx_push_f64_array(fbx_node_add_child(uv, "UV"));
            values.reserve(2 * vertices);
            for (std::size_t v = 0; v < vertices; ++v) {
                const auto [u, w] = vertex_uv(vb, v, j);
                // V is flipped to 1 - v. Example: a stored v of 0.25 is written as 0.75.
                values.insert(values.end(), {u, 1.0 - static_cast<double>(w)});
            }
        }
        for (std::uint32_t j = 0; j < vb.colour_layers; ++j) {
            FbxNode& colour = fbx_node_add_child(node, "LayerElementColor");
            fbx_push_i32(colour, static_cast<std::int32_t>(j));
            // UV sets are named from map1, but colour sets from colorSet0.
            layer_element_head(colour, 101, fmt::format("colorSet{}", j), "ByVertice", "Direct");
            std::vector<double>& values = fbx_push_f64_array(fbx_node_add_child(colour, "Colors"));
            values.reserve(4 * vertices);
            // Each RGBA byte becomes a fraction of 255, so 255 gives 1.0 and 128 gives about
            // 0.502.
            for (std::size_t v = 0; v < vertices; ++v)
                for (std::uint8_t channel : vertex_colour(vb, v, j)) values.push_back(channel / 255.0);
        }
        if (mesh.material) {
            FbxNode& material = fbx_node_add_child(node, "LayerElementMaterial");
            fbx_push_i32(material, 0);
            // AllSame with the single index 0 means the whole mesh uses the one material connected
            // to its Model.
            layer_element_head(material, 101, "", "AllSame", "IndexToDirect");
            fbx_push_i32_array(fbx_node_add_child(material, "Materials")).push_back(0);
        }

        // There is one Layer per UV or colour layer, and always at least one. Example: two UV
        // layers and one colour layer give Layers 0 and 1. Layer 0 holds the normals, the
        // material, UV 0 and colour 0, and Layer 1 holds only UV 1.
        const std::uint32_t layers = std::max({vb.uv_layers, vb.colour_layers, 1u});
        for (std::uint32_t i = 0; i < layers; ++i) {
            FbxNode& layer = fbx_node_add_child(node, "Layer");
            fbx_push_i32(layer, static_cast<std::int32_t>(i));
            fbx_add_i32_child(layer, "Version", 100);
            if (i == 0) {
                layer_element(layer, "LayerElementNormal", 0);
                if (mesh.material) layer_element(layer, "LayerElementMaterial", 0);
            }
            if (i < vb.uv_layers) layer_element(layer, "LayerElementUV", i);
            if (i < vb.colour_layers) layer_element(layer, "LayerElementColor", i);
        }
        return id;
    }

    static void layer_element_head(FbxNode& element, std::int32_t version, std::string_view name,
                                   std::string_view mapping, std::string_view reference) {
        fbx_add_i32_child(element, "Version", version);
        fbx_add_text_child(element, "Name", name);
        fbx_add_text_child(element, "MappingInformationType", mapping);
        fbx_add_text_child(element, "ReferenceInformationType", reference);
    }

    // Layer records only point at elements by type and index; the data itself stays in the
    // LayerElement nodes written above.
    static void layer_element(FbxNode& layer, std::string_view type, std::uint32_t index) {
        FbxNode& element = fbx_node_add_child(layer, "LayerElement");
        fbx_add_text_child(element, "Type", type);
        fbx_add_i32_child(element, "TypedIndex", static_cast<std::int32_t>(index));
    }

    // The skin deformer, the bind pose of every bone the mesh depends on, and one cluster per
    // influencing bone. Bones are taken in ascending order, so a model always gives the same bytes.
    Status<ModelWriteError> fbx_add_mesh_skin(std::size_t k, std::int64_t model_id, std::int64_t geometry_id) {
        const Mesh& mesh = model_.meshes[k];
        const VertexBuffer& vb = mesh.vertices;
        const std::size_t vertices = vertex_buffer_len(vb);
        const std::size_t bone_count = model_.bones.size();

        // Vertices are visited in order, so a bone's list stays sorted and a bone repeated
        // within one vertex meets that vertex at the end of its list.
        std::vector<BoneWeights> per_bone(bone_count);
        for (std::size_t v = 0; v < vertices; ++v) {
            for (std::uint32_t slot = 0; slot < vb.maximum_influence; ++slot) {
                const Influence influence = vertex_influence(vb, v, slot);
                // This check runs before per_bone is indexed. A bone index at or past the bone
                // count fails the whole write.
                if (influence.bone >= bone_count)
                    return err(out_of_range(fmt::format("mesh {} vertex {} is weighted to bone {} of {}", k, v,
                                                        influence.bone, bone_count)));
                BoneWeights& weights = per_bone[influence.bone];
                const auto vertex = static_cast<std::int32_t>(v);
                // Every slot is counted, including slots with weight 0. Example: vertex 4 with
                // slots (bone 2, 0.5) and (bone 2, 0.25) leaves one entry for vertex 4 under bone
                // 2, with weight 0.75.
                if (!weights.vertices.empty() && weights.vertices.back() == vertex) {
                    weights.weights.back() += influence.weight;
                } else {
                    weights.vertices.push_back(vertex);
                    weights.weights.push_back(influence.weight);
                }
            }
        }

        // The bind pose holds every weighted bone and its ancestors. A walk stops at a parent
        // that is none, past the list or already taken, so a looping hierarchy ends too.
        std::vector<char> in_pose(bone_count, 0);
        // Weighted bones are marked first, so the ancestor walk below can stop at any bone already
        // taken.
        for (std::size_t b = 0; b < bone_count; ++b) in_pose[b] = per_bone[b].vertices.empty() ? 0 : 1;
        for (std::size_t b = 0; b < bone_count; ++b) {
            if (per_bone[b].vertices.empty()) continue;
            for (std::int32_t p = model_.bones[b].parent;
                 p >= 0 && static_cast<std::size_t>(p) < bone_count && !in_pose[static_cast<std::size_t>(p)];
                 p = model_.bones[static_cast<std::size_t>(p)].parent)
                in_pose[static_cast<std::size_t>(p)] = 1;
        }

        FbxNode& deformer = fbx_node_add_child(objects_, "Deformer");
        const std::int64_t deformer_id = fbx_node_add_id_property(deformer);
        fbx_push_text(deformer, fbx_object_name(fmt::format("MirrelMesh{}", k), "Deformer"));
        fbx_push_text(deformer, "Skin");
        fbx_add_i32_child(deformer, "Version", 101);
        fbx_push_f64(fbx_node_add_child(deformer, "Link_DeformAcuracy"), 50.0);
        // The skin hangs on the mesh's Geometry, not on its Model.
        fbx_add_connection(connections_, deformer_id, geometry_id);

        FbxNode& pose = fbx_node_add_child(objects_, "Pose");
        // The pose's id is not kept, since nothing is connected to the pose.
        fbx_node_add_id_property(pose);
        // The class leads in this one name.
        fbx_push_text(pose, fbx_object_name("Pose", fmt::format("skinCluster{}", k + 1)));
        fbx_push_text(pose, "BindPose");
        fbx_add_text_child(pose, "Type", "BindPose");
        fbx_add_i32_child(pose, "Version", 100);
        // The count starts at 1 for the mesh's own pose node, which is added after the bones.
        std::int32_t pose_nodes = 1;
        for (char taken : in_pose) pose_nodes += taken;
        fbx_add_i32_child(pose, "NbPoseNodes", pose_nodes);
        // Each pose entry holds a node id and its 16-value matrix in row order.
        const auto pose_node = [&](std::int64_t id, const Mat4& matrix) {
            FbxNode& entry = fbx_node_add_child(pose, "PoseNode");
            fbx_push_i64(fbx_node_add_child(entry, "Node"), id);
            push_matrix(fbx_push_f64_array(fbx_node_add_child(entry, "Matrix")), matrix);
        };
        // Readers build the rest pose from these: each node's global in the scene, the Nulls'
        // rotation included. The mesh sits unmoved under its Null.
        for (std::size_t b = 0; b < bone_count; ++b)
            if (in_pose[b]) pose_node(bone_ids_[b], under_null(bone_world_matrix(model_.bones[b])));
        // This is the identity turned by under_null: rows (1, 0, 0, 0), (0, 0, -1, 0), (0, 1, 0,
        // 0), (0, 0, 0, 1).
        pose_node(model_id, under_null(Mat4{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}));

        // Clusters follow the same ascending bone order as the pose, and a bone with no weights on
        // this mesh gets no cluster.
        for (std::size_t b = 0; b < bone_count; ++b) {
            BoneWeights& weights = per_bone[b];
            if (weights.vertices.empty()) continue;
            FbxNode& cluster = fbx_node_add_child(objects_, "Deformer");
            const std::int64_t cluster_id = fbx_node_add_id_property(cluster);
            fbx_push_text(cluster, fbx_object_name(fmt::format("MirrelMesh{}_Bone{}", k, b), "SubDeformer"));
            fbx_push_text(cluster, "Cluster");
            fbx_add_i32_child(cluster, "Version", 100);
            // The vertex list is moved out, which uses up per_bone[b] here. The weights are copied
            // as doubles and then released.
            fbx_push_i32_array(fbx_node_add_child(cluster, "Indexes")) = std::move(weights.vertices);
            std::vector<double>& values = fbx_push_f64_array(fbx_node_add_child(cluster, "Weights"));
            values.assign(weights.weights.begin(), weights.weights.end());
            weights.weights = {};
            // Transform maps the mesh's space to the bone's: both gain the Nulls' rotation, so it
            // stays the inverse of the model-space bind.
            const Mat4 link = under_null(bone_world_matrix(model_.bones[b]));
            push_matrix(fbx_push_f64_array(fbx_node_add_child(cluster, "Transform")), bind_inverse(model_.bones[b]));
            push_matrix(fbx_push_f64_array(fbx_node_add_child(cluster, "TransformLink")), link);
            // The cluster hangs under the skin, and the bone's Model hangs under the cluster.
            fbx_add_connection(connections_, cluster_id, deformer_id);
            fbx_add_connection(connections_, bone_ids_[b], cluster_id);
        }
        return {};
    }

    const Model& model_;
    FbxDocument& document_;
    FbxNode& objects_;
    FbxNode& connections_;
    std::vector<std::int64_t> bone_ids_;
    std::vector<std::int64_t> material_ids_;
};

// The root Null's name: the stem of the path as given, before its extension is replaced.
std::string root_name(const std::filesystem::path& path) {
    // Example: "exports/robot.v2" gives "robot", the stem of the written "exports/robot.fbx". A
    // path whose file name is empty, "." or ".." gives "MirrelModel".
    const std::filesystem::path file_name = path.filename();
    if (file_name.empty() || file_name == "." || file_name == "..") return "MirrelModel";
    return to_utf8_lossy(path.stem().native());
}

}  // namespace

Status<ModelWriteError> write_model_fbx(const Model& model, const std::filesystem::path& path) {
    // The document is built and written inside the lambda, so it is freed before the result is
    // returned.
    return detail::catching_out_of_memory([&]() -> Status<ModelWriteError> {
        FbxDocument document = fbx::fbx_document_new();
        MIRREL_TRY(FbxModelBuilder(model, document).build(root_name(path)));
        std::filesystem::path file = path;
        // replace_extension swaps only the last extension: "robot.v2" and "robot" both become
        // "robot.fbx".
        file.replace_extension("fbx");
        // The nodes are moved into the writer, and the document is not used afterwards.
        auto written = fbx::write_fbx_file(file, std::move(document.nodes));
        if (!written) return err(from_fbx(std::move(written).error()));
        return {};
    });
}

}  // namespace mirrel::model
