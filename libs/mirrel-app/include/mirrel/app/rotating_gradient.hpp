#pragma once
// The frame of the game icon: a rounded square whose 2 px rim shows a green linear gradient
// turning once every five seconds. It animates only while its window is active.

#include "mirrel/app/color.hpp"
#include "mirrel/app/message.hpp"
#include "mirrel/app/style.hpp"

#include <array>
#include <chrono>
#include <optional>

namespace mirrel::app {

struct RotatingGradient {
    float width = 36.0f;
    float height = 36.0f;
    float radius = 8.0f;  // of the outer square
    float inset = 2.0f;   // width of the rim
};

struct GradientStop {
    float offset = 0.0f;
    Color color;
};
inline constexpr std::array<GradientStop, 3> kRotatingGradientStops{{
    {0.0f, palette::note_green},
    {0.5f, color_from_bytes(18, 105, 54)},
    {1.0f, palette::note_green},
}};
inline constexpr Color kRotatingGradientFill = palette::panel;
inline constexpr std::chrono::milliseconds kRotatingGradientFrame{33};

struct RotatingGradientState {
    std::chrono::steady_clock::time_point start;
    float elapsed = 0.0f;  // seconds since start at the last redraw
    bool active = true;    // the window is active
};

RotatingGradientState new_rotating_gradient_state(std::chrono::steady_clock::time_point now);

// The window became active or inactive; the redraw to ask for (now when it became active).
std::optional<std::chrono::steady_clock::time_point> rotating_gradient_activation(RotatingGradientState& state,
                                                                                 bool active,
                                                                                 std::chrono::steady_clock::time_point now);

// A redraw at `now`: the new elapsed time and the next redraw 33 ms on; nothing while inactive.
std::optional<std::chrono::steady_clock::time_point> rotating_gradient_redraw(RotatingGradientState& state,
                                                                             std::chrono::steady_clock::time_point now);

// The gradient's angle in radians, one turn every 5 s.
float rotating_gradient_angle(const RotatingGradientState& state);

// Where a linear gradient at `angle` starts (offset 0) and ends (offset 1) over a rectangle: angle
// 0 runs bottom to top, pi/2 left to right. The direction is (sin a, -cos a) with y down; the
// ends lie at the centre -/+ the direction times max(|dx| w/2, |dy| h/2).
struct GradientLine {
    Point start;
    Point end;
};
GradientLine linear_gradient_line(float angle, const Rect& bounds);

}  // namespace mirrel::app
