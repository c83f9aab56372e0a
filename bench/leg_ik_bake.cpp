// The leg IK bake of one long animation: 2000 frames over a 160-bone skeleton whose legs both
// have their complete rig, every bone keyed at every frame. A second run gives every curve its
// keys in descending frames, which the bake cannot walk with a cursor: the cost of walking each
// curve's keys at every frame.
// Usage: bench_leg_ik_bake [frames] [bones]

#include "assets/leg_ik_bake.hpp"
#include "assets/skeleton_asset.hpp"
#include "export/export_asset.hpp"

#include "kestrune/fixture/skeleton_entry.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace anim = mirrel::animation;
using mirrel::model::Model;
using mirrel::model::Quat;

// The legs and their rig, then short chains hanging from the hips up to `count` bones, read from
// a skeleton entry.
Model skeleton(std::size_t count) {
    auto bones = kestrune::fixture::leg_rig_bones(1.0f);
    while (bones.size() < count) {
        const auto index = static_cast<std::int16_t>(bones.size());
        bones.push_back({fmt::format("upper_{}", index), static_cast<std::int16_t>(index % 8 == 0 ? 1 : index - 1),
                         {0, 0, 0, 1}, {1, 1, 1}, {0.5f, 0.25f, 3.0f}});
    }
    doom::ByteCursor entry(kestrune::fixture::skeleton_entry(bones));
    auto model = doom::parse_skeleton(entry, static_cast<std::uint32_t>(count), true);
    if (!model) std::abort();
    return std::move(*model);
}

// A rotation curve per bone, a key at every frame, and the leg targets stepping up and down.
anim::Animation animation(const Model& skeleton, std::uint32_t frames, bool descending) {
    anim::Animation out;
    const auto frame_at = [&](std::uint32_t i) { return descending ? frames - 1 - i : i; };
    for (std::size_t b = 0; b < skeleton.bones.size(); ++b) {
        anim::Curve curve = anim::curve_new(anim::CurveKind::Rotation, *skeleton.bones[b].name, anim::CurveMode::Absolute);
        for (std::uint32_t i = 0; i < frames; ++i) {
            const float angle = 0.1f * std::sin(0.05f * static_cast<float>(frame_at(i)) + static_cast<float>(b));
            anim::curve_push_quaternion_key(curve, Quat{std::sin(angle / 2), 0, 0, std::cos(angle / 2)}, frame_at(i));
        }
        out.curves.push_back(std::move(curve));
    }
    for (const char* target : {"rig_leg_right_target", "rig_leg_left_target"}) {
        anim::Curve curve = anim::curve_new(anim::CurveKind::Translation, target, anim::CurveMode::Absolute);
        const float side = target[8] == 'r' ? -8.0f : 8.0f;
        for (std::uint32_t i = 0; i < frames; ++i) {
            const float lift = 6.0f * std::max(0.0f, std::sin(0.1f * static_cast<float>(frame_at(i))));
            anim::curve_push_vector3_key(curve, {0, side, 2 + lift}, frame_at(i));
        }
        out.curves.push_back(std::move(curve));
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const auto frames = static_cast<std::uint32_t>(argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 2000);
    const std::size_t bones = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 160;
    const Model rig = skeleton(bones);
    for (const bool descending : {false, true}) {
        std::vector<double> runs;
        std::size_t curves = 0;
        for (int run = 0; run < (descending ? 1 : 5); ++run) {
            anim::Animation input = animation(rig, frames, descending);
            const auto start = std::chrono::steady_clock::now();
            auto baked = doom::bake_leg_ik_animation(std::move(input), rig);
            runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            if (!baked) {
                fmt::print("bake failed: {}\n", doom::describe(baked.error()));
                return 1;
            }
            curves = baked->curves.size();
        }
        std::sort(runs.begin(), runs.end());
        fmt::print("bake of {} frames over {} bones, keys {}: {} curves out, best {:.1f} ms, median {:.1f} ms "
                   "({:.2f} us a frame)\n",
                   frames, bones, descending ? "in descending frames (walked)" : "in frame order", curves,
                   runs.front() * 1e3, runs[runs.size() / 2] * 1e3, runs.front() * 1e6 / frames);
    }
    return 0;
}
