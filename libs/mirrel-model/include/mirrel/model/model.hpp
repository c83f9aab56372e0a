#pragma once
// The in-memory model: skeleton, meshes with interleaved vertex buffers, hair and materials.
// Readers build it, writers and the preview only read it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace mirrel::model {

struct Vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    friend bool operator==(const Vec3&, const Vec3&) = default;
};

// x, y, z, w; the default is the identity rotation.
struct Quat {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;
    friend bool operator==(const Quat&, const Quat&) = default;
};

// Row-major; points are row vectors, so translations sit in row 3.
using Mat4 = std::array<std::array<float, 4>, 4>;

struct Bone {
    Quat local_rotation;
    Quat world_rotation;
    std::optional<std::string> name;  // writers fall back to "mirrel_bone_<index>"
    std::int32_t parent = -1;         // -1 for a root
    Vec3 local_position;
    Vec3 local_scale{1.0f, 1.0f, 1.0f};
    Vec3 world_position;
    Vec3 world_scale{1.0f, 1.0f, 1.0f};
    bool segment_scale_compensate = false;
};

// Vertices back to back, little-endian, packed: position (3 f32), normal (3 f32), then
// `uv_layers` × (u, v), then `maximum_influence` × (u16 bone, f32 weight), then
// `colour_layers` × RGBA8. See vertex_buffer.hpp for sizing and access.
struct VertexBuffer {
    std::vector<std::uint8_t> data;
    std::uint32_t colour_layers = 0;
    std::uint32_t uv_layers = 0;
    std::uint32_t maximum_influence = 0;
};

// One triangle: three vertex indices (12 bytes, uploaded as they are by the preview).
using Face = std::array<std::uint32_t, 3>;
using FaceBuffer = std::vector<Face>;
static_assert(sizeof(Face) == 12);

struct BlendShape {
    std::string name;
    std::map<std::uint32_t, Vec3> targets;  // vertex index -> position delta
    float target_scale = 1.0f;
};

enum class SkinningMethod : std::uint8_t { Linear = 0, Quaternion = 1 };

struct Mesh {
    std::optional<std::size_t> material;
    FaceBuffer faces;
    VertexBuffer vertices;
    std::vector<BlendShape> blend_shapes;
    std::optional<std::string> name;
    SkinningMethod skinning_method = SkinningMethod::Linear;
};

struct Hair {
    std::optional<std::size_t> material;
    std::vector<std::uint32_t> segments;  // per strand; a strand of n segments owns n + 1 particles
    std::vector<Vec3> particles;
    std::optional<std::string> name;
};

enum class MaterialTextureRefUsage : std::uint32_t {
    Albedo = 0,
    Diffuse,
    Specular,
    Normal,
    Emissive,
    EmissiveMask,
    EmissiveStrength,
    Gloss,
    Roughness,
    AmbientOcclusion,
    Anisotropy,
    Cavity,
    Metalness,
    Unknown,
    Count,
};

struct MaterialTextureRef {
    std::string file_name;  // as the model writers reference it
    std::string source_name;
    std::uint64_t source_id = 0;
    MaterialTextureRefUsage usage = MaterialTextureRefUsage::Albedo;
    friend bool operator==(const MaterialTextureRef&, const MaterialTextureRef&) = default;
};

struct LinearColor {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
    friend bool operator==(const LinearColor&, const LinearColor&) = default;
};
struct SrgbColor {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
    friend bool operator==(const SrgbColor&, const SrgbColor&) = default;
};
// Text, LinearColor, SrgbColor in this order.
using MaterialParameterValue = std::variant<std::string, LinearColor, SrgbColor>;

struct MaterialParameter {
    MaterialParameterValue value;
    MaterialTextureRefUsage usage = MaterialTextureRefUsage::Albedo;
};

struct Material {
    std::string name;
    std::vector<MaterialTextureRef> textures;
    std::vector<MaterialParameter> parameters;
};

struct IkHandle {
    std::optional<std::size_t> target_bone;
    std::optional<std::size_t> pole_vector_bone;
    std::optional<std::size_t> pole_bone;
    std::optional<std::string> name;
    std::optional<Vec3> target_offset;
    std::size_t start_bone = 0;
    std::size_t end_bone = 0;
    bool use_target_rotation = false;
};

struct NoOffset {};
struct MaintainOffset {};
struct OffsetVector {
    Vec3 value;
};
struct OffsetRotation {
    Quat value;
};
// The variant index is the offset code: 0 none, 1 maintain, 2 vector, 3 rotation.
using ConstraintOffset = std::variant<NoOffset, MaintainOffset, OffsetVector, OffsetRotation>;

enum class ConstraintType : std::uint8_t { Point = 0, Orient = 1, Scale = 2 };

struct Constraint {
    ConstraintOffset offset;
    std::size_t constraint_bone = 0;
    std::size_t target_bone = 0;
    std::optional<std::string> name;
    float weight = 1.0f;
    ConstraintType constraint_type = ConstraintType::Point;
    bool skip_x = false;
    bool skip_y = false;
    bool skip_z = false;
};

struct Model {
    std::vector<Bone> bones;
    std::vector<IkHandle> ik_handles;
    std::vector<Constraint> constraints;
    std::vector<Mesh> meshes;
    std::vector<Hair> hairs;
    std::vector<Material> materials;
    std::uint8_t up_axis = 2;  // 0 x, 1 y, 2 z
};

// An empty model with room for the given numbers of bones and meshes.
Model model_with_capacity(std::size_t bone_capacity, std::size_t mesh_capacity);

// Sum of the vertex counts of the meshes.
std::size_t model_vertex_count(std::span<const Mesh> meshes);

Mat4 quaternion_to_matrix(const Quat& q);
// World rotation scaled per column by the world scale, world position in row 3.
Mat4 bone_world_matrix(const Bone& bone);

// Per bone the parent a writer writes: the bone's own, except where the links form a loop (a
// bone its own parent, or bones that reach themselves through their parents). The game's
// skeletons allow loops; readers of the written files drop every bone of one. Of each loop, its
// highest-indexed bone becomes a root (-1): the link that closes the loop when bones are taken
// in order. Every other parent, a later bone or one past the list included, is kept as it is.
std::vector<std::int32_t> bone_tree_parents(std::span<const Bone> bones);

// The material's first Albedo texture, else its first Diffuse one, else none: the texture of a
// format's one colour slot.
const MaterialTextureRef* colour_texture(const Material& material);

// Merges equal materials, drops those no mesh uses and renumbers the meshes' material
// indices (hair indices are left as they are). Returns per remaining material its
// colour_texture. A mesh whose index is out of range is treated as having no material.
std::vector<std::optional<MaterialTextureRef>> dedup_material_records(Model& model);

// "Albedo", "Emissive Mask", ...; a value outside the enumeration gives "Albedo".
std::string_view texture_usage_name(MaterialTextureRefUsage usage);

// Inserts after every reference whose usage is not larger, so equal usages keep their order.
void insert_sorted_by_key(Material& material, MaterialTextureRef texture);

// The triangles the preview draws for hair strands: two thin quads' worth per segment.
Mesh hair_to_mesh(const Hair& hair);

}  // namespace mirrel::model
