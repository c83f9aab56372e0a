#pragma once
// Small in-memory models for the writer tests, and a temporary folder per test.

#include "mirrel/model/model.hpp"
#include "mirrel/model/vertex_buffer.hpp"
#include "kestrune/fixture/external_program.hpp"
#include "kestrune/fixture/game_folder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace model_test {

using namespace mirrel::model;
using Usage = MaterialTextureRefUsage;

struct VertexFields {
    Vec3 position;
    Vec3 normal{0.0f, 0.0f, 1.0f};
    std::array<float, 2> uv{};
    std::array<float, 2> uv2{};
    std::array<Influence, 2> influences{};
    std::array<std::uint8_t, 4> colour{};
};

// A mesh with the given layer counts; fields beyond the counts are ignored.
inline Mesh make_mesh(const std::vector<VertexFields>& vertices, FaceBuffer faces, std::uint32_t uv_layers,
                      std::uint32_t influences, std::uint32_t colour_layers) {
    Mesh mesh;
    mesh.vertices = vertex_buffer_with_capacity(vertices.size(), colour_layers, uv_layers, influences);
    for (const VertexFields& fields : vertices) {
        const std::size_t v = vertex_buffer_create_vertex(mesh.vertices);
        set_vertex_position(mesh.vertices, v, fields.position);
        set_vertex_normal(mesh.vertices, v, fields.normal);
        if (uv_layers > 0) set_vertex_uv(mesh.vertices, v, 0, fields.uv[0], fields.uv[1]);
        if (uv_layers > 1) set_vertex_uv(mesh.vertices, v, 1, fields.uv2[0], fields.uv2[1]);
        for (std::uint32_t k = 0; k < influences && k < 2; ++k)
            set_vertex_influence(mesh.vertices, v, k, fields.influences[k]);
        if (colour_layers > 0) set_vertex_colour(mesh.vertices, v, 0, fields.colour);
    }
    mesh.faces = std::move(faces);
    return mesh;
}

// A single triangle mesh without UVs, weights or colours.
inline Mesh triangle_mesh(Vec3 a = {0, 0, 0}, Vec3 b = {1, 0, 0}, Vec3 c = {0, 1, 0}) {
    return make_mesh({{a}, {b}, {c}}, {{0, 1, 2}}, 0, 0, 0);
}

// One triangle whose three vertices carry the same influence slots, as many as given; UVs (0.5,
// 0.25) when asked for.
inline Mesh weighted_triangle(const std::vector<Influence>& slots, std::uint32_t uv_layers = 0) {
    Mesh mesh;
    const auto count = static_cast<std::uint32_t>(slots.size());
    mesh.vertices = vertex_buffer_with_capacity(3, 0, uv_layers, count);
    for (int i = 0; i < 3; ++i) {
        const std::size_t v = vertex_buffer_create_vertex(mesh.vertices);
        if (uv_layers > 0) set_vertex_uv(mesh.vertices, v, 0, 0.5f, 0.25f);
        for (std::uint32_t k = 0; k < count; ++k) set_vertex_influence(mesh.vertices, v, k, slots[k]);
    }
    mesh.faces = {{0, 1, 2}};
    return mesh;
}

inline MaterialTextureRef texture(std::string file, MaterialTextureRefUsage usage,
                                  std::string source = "source") {
    return {std::move(file), std::move(source), 0, usage};
}

// Two bones with an IK handle and a constraint; a quad mesh with two UV layers, two
// influences, one colour layer and a blend shape; a triangle mesh with one UV layer and no
// colours; two materials (textures and a colour); one hair.
inline Model fixture_model() {
    Model model = model_with_capacity(2, 2);
    Bone root;
    root.name = "root";
    root.world_position = {0, 0, 1};
    root.local_position = {0, 0, 1};
    Bone arm;
    arm.parent = 0;
    arm.local_position = {1, 0, 0};
    arm.world_position = {1, 0, 1};
    arm.local_rotation = {0, 0, 0.70710677f, 0.70710677f};
    model.bones = {root, arm};

    IkHandle ik;
    ik.name = "arm_ik";
    ik.start_bone = 0;
    ik.end_bone = 1;
    ik.target_bone = 1;
    ik.target_offset = Vec3{0, 1, 0};
    model.ik_handles.push_back(ik);
    Constraint constraint;
    constraint.constraint_bone = 1;
    constraint.target_bone = 0;
    constraint.constraint_type = ConstraintType::Orient;
    constraint.offset = OffsetVector{{1, 2, 3}};
    constraint.weight = 0.5f;
    constraint.skip_y = true;
    model.constraints.push_back(constraint);

    const Influence to_root{0, 1.0f}, to_arm{1, 0.75f}, rest{0, 0.25f};
    Mesh body = make_mesh({{{0, 0, 0}, {0, 0, 1}, {0, 0}, {0.5f, 0.5f}, {to_root, {}}, {255, 0, 0, 255}},
                           {{1, 0, 0}, {0, 0, 1}, {1, 0}, {0.5f, 0.5f}, {to_arm, rest}, {0, 255, 0, 255}},
                           {{1, 1, 0}, {0, 0, 1}, {1, 1}, {0.5f, 0.5f}, {to_arm, rest}, {0, 0, 255, 255}},
                           {{0, 1, 0}, {0, 0, 1}, {0, 1}, {0.5f, 0.5f}, {to_root, {}}, {9, 9, 9, 9}}},
                          {{0, 1, 2}, {0, 2, 3}}, 2, 2, 1);
    body.name = "Body";
    body.material = 0;
    BlendShape smile;
    smile.name = "smile";
    smile.targets = {{1, {0, 0, 0.5f}}, {2, {0, 0, 1}}};
    smile.target_scale = 1.0f;
    body.blend_shapes.push_back(smile);
    model.meshes.push_back(std::move(body));

    Mesh visor = make_mesh({{{0, 0, 2}, {0, 1, 0}, {0, 0.25f}}, {{1, 0, 2}, {0, 1, 0}, {1, 0.25f}},
                            {{0, 1, 2}, {0, 1, 0}, {0, 1}}},
                           {{0, 1, 2}}, 1, 2, 0);
    visor.name = "Visor";
    visor.material = 1;
    model.meshes.push_back(std::move(visor));

    Material skin;
    skin.name = "skin";
    skin.textures = {texture("skin_d.png", MaterialTextureRefUsage::Albedo),
                     texture("skin_n.png", MaterialTextureRefUsage::Normal)};
    Material glass;
    glass.name = "glass";
    glass.textures = {texture("glass_d.png", MaterialTextureRefUsage::Diffuse)};
    glass.parameters = {{LinearColor{0.1f, 0.2f, 0.3f, 1.0f}, MaterialTextureRefUsage::Albedo}};
    model.materials = {skin, glass};

    Hair hair;
    hair.name = "fur";
    hair.material = 0;
    hair.segments = {1, 2};
    hair.particles = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {1, 0, 1}, {1, 0, 2}};
    model.hairs.push_back(hair);
    return model;
}

// The model the golden files of the text formats were written from by hand: two bones (the
// second nameless, turned half way about z), a mesh with a UV layer, a colour layer and two
// influences, a bare mesh without material, and two materials, one textured through a
// backslash path. Names hold quotes, blanks, backslashes and non-ASCII letters.
inline Model golden_model() {
    Model model;
    Bone arm;
    arm.name = "  Arm \"L\" \\ \xC3\xA9 ";
    arm.local_position = {1, 2, 3};
    arm.world_position = {1, 2, 3};
    Bone hand;
    hand.parent = 0;
    hand.local_position = {0, 0.5f, 0};
    hand.world_position = {1, 2.5f, 3};
    hand.local_rotation = {0, 0, 1, 0};
    hand.world_rotation = {0, 0, 1, 0};
    hand.local_scale = {2, 2, 2};
    model.bones = {arm, hand};

    const Vec3 up{0, 0, 1};
    Mesh body = make_mesh({{{0, 0, 0}, up, {0, 0.25f}, {}, {{{0, 1.0f}, {}}}, {255, 0, 128, 255}},
                           {{1, 0, 0}, up, {1, 0.25f}, {}, {{{1, 0.75f}, {0, 0.25f}}}, {0, 255, 0, 255}},
                           {{1, 1, 0}, up, {1, 1}, {}, {{{1, 0.5f}, {1, 0.5f}}}, {0, 0, 255, 128}},
                           {{0, 1, 0.1f}, up, {0, 1}, {}, {{{0, 0.25f}, {1, 0.25f}}}, {10, 20, 30, 40}}},
                          {{0, 1, 2}, {0, 2, 3}}, 1, 2, 1);
    body.name = " Body \"A\" \\ \xC3\xBC";
    body.material = 1;
    const Vec3 side{0, 1, 0};
    Mesh bare = make_mesh({{{0, 0, -0.25f}, side}, {{1, 0, -0.25f}, side}, {{0, 1, -0.25f}, side}}, {{0, 1, 2}}, 0, 0,
                          0);
    model.meshes = {body, bare};

    model.materials = {{" Plain \"Mat\" ", {texture("plain_n.png", MaterialTextureRefUsage::Normal)}, {}},
                       {"Skin\\Tone \xC3\xA9", {texture("textures\\skin\\tone.png", MaterialTextureRefUsage::Diffuse)}, {}}};
    return model;
}

// The file stem the golden files were written for: H, the Maya name hash, is b7592cb4.
inline constexpr const char* kGoldenStem = "cr\"ate \xC3\xA9";

inline bool contains(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Compares a written file with a golden file byte for byte; on a difference the message names
// the first line that differs.
inline ::testing::AssertionResult same_as_golden(const std::string& written, const std::string& golden_name) {
    const std::string golden =
        kestrune::fixture::read_file_text(std::filesystem::path(KESTRUNE_TEST_DATA_DIR) / golden_name);
    if (golden.empty()) return ::testing::AssertionFailure() << "no golden file " << golden_name;
    if (written == golden) return ::testing::AssertionSuccess();
    std::size_t line = 1, start = 0, at = 0;
    while (at < written.size() && at < golden.size() && written[at] == golden[at]) {
        if (written[at] == '\n') {
            ++line;
            start = at + 1;
        }
        ++at;
    }
    const auto line_of = [&](const std::string& text) {
        const std::size_t end = text.find('\n', start);
        return start < text.size() ? text.substr(start, end == std::string::npos ? std::string::npos : end - start)
                                   : std::string("<end of file>");
    };
    return ::testing::AssertionFailure() << golden_name << " differs at line " << line << "\n  written: "
                                         << line_of(written) << "\n  golden:  " << line_of(golden);
}

// A fresh folder under the system's temporary folder, removed with the test.
class TempFolderTest : public ::testing::Test {
protected:
    static std::string read_text(const std::filesystem::path& path) { return kestrune::fixture::read_file_text(path); }
    // Names of everything in the folder, to show that a failed write leaves nothing behind.
    std::vector<std::string> folder_entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    kestrune::fixture::TempDir temp_;
    std::filesystem::path dir_ = temp_.path();
};

}  // namespace model_test
