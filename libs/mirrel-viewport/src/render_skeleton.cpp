// A model's bones as lines from each bone to its parent.

#include "viewport_internal.hpp"

#include <limits>

namespace mirrel::viewport {

// Six floats per bone, walked from the last bone to the first. For bones [root, child of 0], the
// result is child position, root position, then root position, origin.
std::vector<float> build_bone_lines(const std::vector<model::Bone>& bones) {
    std::vector<float> lines;
    lines.reserve(bones.size() * 6);
    for (std::size_t i = bones.size(); i-- > 0;) {
        const model::Bone& bone = bones[i];
        // A parent index past the bones draws like a root: a line to the origin.
        const bool has_parent =
            bone.parent >= 0 && static_cast<std::size_t>(bone.parent) < bones.size();
        const model::Vec3 from = bone.world_position;
        const model::Vec3 to = has_parent
                                   ? bones[static_cast<std::size_t>(bone.parent)].world_position
                                   : model::Vec3{};
        lines.insert(lines.end(), {from.x, from.y, from.z, to.x, to.y, to.z});
    }
    return lines;
}

namespace detail {

Result<RenderSkeleton, SceneError> create_render_skeleton(ViewportBackend& backend,
                                                          const std::vector<model::Bone>& bones) {
    RenderSkeleton skeleton;
    if (bones.empty()) return skeleton;
    // Two positions of 12 bytes each make 24 bytes per bone.
    const std::uint64_t bytes = std::uint64_t{bones.size()} * 24;
    if (bytes > backend.limits().max_buffer_size ||
        bones.size() > std::numeric_limits<std::uint32_t>::max() / 2)
        return err(out_of_memory(bytes));
    const std::vector<float> lines = build_bone_lines(bones);
    auto made = backend.create_geometry(
        {reinterpret_cast<const std::uint8_t*>(lines.data()), lines.size() * sizeof(float)}, {});
    if (!made) return err(io_failure(std::move(made).error()));
    skeleton.bones = std::move(made).value();
    skeleton.bone_count = bones.size();
    return skeleton;
}

}  // namespace detail
}  // namespace mirrel::viewport
