/*
 * Turns hair strands into a mesh of thin ribbons. Each segment between two consecutive particles
 * of a strand becomes two triangles with six unshared vertices, and each vertex carries only a
 * position and a normal. Strands lie back to back in the particle list, and a strand of n segments
 * uses n + 1 particles.
 */
#include "mirrel/model/model.hpp"
#include "mirrel/model/vertex_buffer.hpp"

#include <algorithm>
#include <cmath>

namespace mirrel::model {
namespace {

// A vector at or below this length counts as zero, so a degenerate direction or normal is passed
// on unchanged instead of being divided by a near-zero length.
constexpr float kEpsilon = 1.1920929e-7f;

Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 add(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Left unchanged when too short to normalise.
Vec3 normalised(Vec3 v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (length > kEpsilon) return {v.x / length, v.y / length, v.z / length};
    return v;
}

}  // namespace

Mesh hair_to_mesh(const Hair& hair) {
    Mesh mesh;
    mesh.material = hair.material;
    mesh.name = hair.name;
    mesh.skinning_method = SkinningMethod::Linear;

    // Each segment needs six vertices and two faces. The summed segment count overstates the
    // particles used, since each strand uses one particle more than its segments.
    std::uint64_t total = 0;
    for (std::uint32_t s : hair.segments) total += s;
    // Segment counts that ask for more particles than there are must not size the buffers.
    const std::uint64_t drawable = std::min<std::uint64_t>(total, hair.particles.size());
    mesh.vertices = vertex_buffer_with_capacity(static_cast<std::size_t>(drawable * 6), 0, 0, 0);
    mesh.faces.reserve(static_cast<std::size_t>(drawable * 2));

    // This fixed offset along +z gives each ribbon its width. The first triangle is p0, p1, p0 + e
    // and the second is p0, p1, p1 + e.
    const Vec3 e{0.0f, 0.0f, 0.01f};
    std::size_t k = 0;
    for (std::uint32_t segments : hair.segments) {
        for (std::uint32_t j = 0; j < segments; ++j) {
            // A strand that runs out of particles ends the whole conversion, and the ribbons built
            // so far are kept. Example: with segments {2, 3} and 6 particles, the second strand
            // starts at particle 3 and stops when j = 2 would need particle 6.
            if (k + j + 1 >= hair.particles.size()) return mesh;
            const Vec3 p0 = hair.particles[k + j];
            const Vec3 p1 = hair.particles[k + j + 1];
            const Vec3 d = normalised(sub(p1, p0));
            const Vec3 na = normalised(cross(e, d));
            const Vec3 nb = normalised(cross(sub(add(p1, e), p0), d));
            const Vec3 corners[6][2] = {{p0, na}, {p1, na}, {add(p0, e), na},
                                        {p0, nb}, {p1, nb}, {add(p1, e), nb}};
            const auto first = static_cast<std::uint32_t>(vertex_buffer_len(mesh.vertices));
            for (const auto& corner : corners) {
                const std::size_t v = vertex_buffer_create_vertex(mesh.vertices);
                set_vertex_position(mesh.vertices, v, corner[0]);
                set_vertex_normal(mesh.vertices, v, corner[1]);
            }
            mesh.faces.push_back({first, first + 1, first + 2});
            mesh.faces.push_back({first + 3, first + 4, first + 5});
        }
        // This skips the strand's last particle, so the next strand starts on its own first
        // particle.
        k += std::size_t{segments} + 1;
    }
    return mesh;
}

}  // namespace mirrel::model
