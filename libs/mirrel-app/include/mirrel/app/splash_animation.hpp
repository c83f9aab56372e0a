#pragma once
// The splash window's animated panel: a faint grid with an amber cube turning over it. It also
// times the splash: 3.072 s after it starts it reports that the splash has finished.

#include "mirrel/app/color.hpp"

#include <array>
#include <chrono>
#include <optional>
#include <vector>

namespace mirrel::app {

inline constexpr std::chrono::milliseconds kSplashDuration{3072};

struct SplashAnimationState {
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point last;
};

SplashAnimationState new_splash_animation_state(std::chrono::steady_clock::time_point now);

struct SplashStep {
    bool finished = false;  // publish Splash(Finished)
    std::optional<std::chrono::steady_clock::time_point> next_redraw;
};
SplashStep splash_animation_step(SplashAnimationState& state, std::chrono::steady_clock::time_point now);

// The cube's angle in degrees: 0.96 per whole 16 ms elapsed up to the last step.
float splash_cube_angle(const SplashAnimationState& state);

struct GridLine {
    float x0, y0, x1, y1;
    float alpha;
};
// The grid lines of a panel w by h, every 25 px; every fourth line is brighter.
std::vector<GridLine> splash_grid(float width, float height);

struct CubeFace {
    std::array<std::array<float, 2>, 4> corners;  // projected, in the panel's coordinates
    Color color;
    int index = 0;
};
// The six faces in painting order (farthest first) for the angle in degrees, for a panel w by h
// whose top-left corner lies at (bx, by) in its window.
std::array<CubeFace, 6> splash_cube_faces(float angle_degrees, float width, float height, float bx, float by);

}  // namespace mirrel::app
