/*
 * Provides the timing and geometry for a splash screen: a fixed-duration frame loop, a background
 * grid, and a spinning cube drawn as six rotated, depth-sorted faces. splash_animation_step keeps
 * moving last forward until kSplashDuration has passed since start, then reports done with no next
 * wake time. splash_cube_angle derives the angle from last, so the cube turns only while steps
 * run.
 */
#include "mirrel/app/splash_animation.hpp"

#include <cmath>
#include <numbers>

namespace mirrel::app {

SplashAnimationState new_splash_animation_state(std::chrono::steady_clock::time_point now) { return {now, now}; }

SplashStep splash_animation_step(SplashAnimationState& state, std::chrono::steady_clock::time_point now) {
    // The check comes before last is updated, so the final frame keeps the previous angle.
    if (now - state.start >= kSplashDuration) return {true, std::nullopt};
    state.last = now;
    return {false, now + std::chrono::milliseconds(16)};
}

float splash_cube_angle(const SplashAnimationState& state) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(state.last - state.start).count();
    // Integer division counts whole 16 ms frames, so the angle moves in 0.96 degree steps; 100 ms
    // gives 6 frames, or 5.76 degrees.
    return 0.96f * static_cast<float>(ms / 16);
}

std::vector<GridLine> splash_grid(float width, float height) {
    std::vector<GridLine> lines;
    // Sizes below 1 in either dimension yield no lines.
    if (width < 1.0f || height < 1.0f) return lines;
    for (int i = 0;; ++i) {
        const float m = static_cast<float>(i) * 25.0f;
        // Runs while the offset fits either dimension, so both a vertical and a horizontal line
        // are pushed even past the shorter side. Every fourth line is drawn stronger.
        if (!(m <= width || m <= height)) break;
        const float alpha = i % 4 == 3 ? 0.5f : 0.2f;
        lines.push_back({m, 0.0f, m, height, alpha});
        lines.push_back({0.0f, m, width, m, alpha});
    }
    return lines;
}

namespace {

struct Vec3 {
    float x, y, z;
};

constexpr Color kDarkAmber = color_from_bytes(180, 123, 7);
constexpr Color kLightAmber = color_from_bytes(228, 171, 55);
constexpr Color kMidAmber = color_from_bytes(212, 155, 39);

struct FaceModel {
    std::array<Vec3, 4> corners;
    Color color;
};

// A cube of side 100 centred on the origin; opposite faces share a colour.
constexpr std::array<FaceModel, 6> kFaces{{
    {{{{-50, -50, -50}, {50, -50, -50}, {50, -50, 50}, {-50, -50, 50}}}, kDarkAmber},
    {{{{50, -50, -50}, {50, 50, -50}, {50, 50, 50}, {50, -50, 50}}}, kLightAmber},
    {{{{50, 50, -50}, {-50, 50, -50}, {-50, 50, 50}, {50, 50, 50}}}, kDarkAmber},
    {{{{-50, 50, -50}, {-50, -50, -50}, {-50, -50, 50}, {-50, 50, 50}}}, kLightAmber},
    {{{{-50, -50, -50}, {50, -50, -50}, {50, 50, -50}, {-50, 50, -50}}}, kMidAmber},
    {{{{-50, -50, 50}, {50, -50, 50}, {50, 50, 50}, {-50, 50, 50}}}, kMidAmber},
}};

}  // namespace

std::array<CubeFace, 6> splash_cube_faces(float angle_degrees, float width, float height, float bx, float by) {
    const float theta = angle_degrees * std::numbers::pi_v<float> / 180.0f;
    const float c = std::cos(theta);
    const float s = std::sin(theta);
    // These centre formulas land on the panel's middle in the splash layout, where the panel
    // starts about a third of the way across the window.
    const float cx = (width / 2.0f + bx) / 2.0f;
    const float cy = height / 2.0f + by;

    std::array<CubeFace, 6> faces{};
    std::array<float, 6> depth{};
    for (std::size_t f = 0; f < kFaces.size(); ++f) {
        float z_sum = 0.0f;
        for (std::size_t k = 0; k < 4; ++k) {
            const Vec3 p = kFaces[f].corners[k];
            // About z, then about x.
            const float x1 = p.x * c - p.y * s;
            const float y1 = p.x * s + p.y * c;
            const float y2 = y1 * c - p.z * s;
            const float z2 = y1 * s + p.z * c;
            // Orthographic projection: z2 is dropped from the screen position and kept only for
            // depth.
            faces[f].corners[k] = {cx + x1, cy + y2};
            z_sum += z2;
        }
        faces[f].color = kFaces[f].color;
        faces[f].index = static_cast<int>(f);
        // Faces are ordered by the mean depth of their four corners.
        depth[f] = z_sum / 4.0f;
    }
    // Stable insertion sort by mean depth, farthest (smallest z) first.
    for (std::size_t i = 1; i < faces.size(); ++i) {
        for (std::size_t j = i; j > 0 && depth[j - 1] > depth[j]; --j) {
            std::swap(depth[j - 1], depth[j]);
            std::swap(faces[j - 1], faces[j]);
        }
    }
    return faces;
}

}  // namespace mirrel::app
