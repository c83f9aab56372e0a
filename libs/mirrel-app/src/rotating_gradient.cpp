/*
 * Drives a gradient that turns once every five seconds. The state holds a start time, whether the
 * animation is on, and the seconds elapsed. Activation and redraw return the time of the next
 * wanted redraw, or none when inactive; redraw also refreshes the elapsed time. The angle and the
 * bounds then give the end points of a linear gradient line.
 */
#include "mirrel/app/rotating_gradient.hpp"

#include <algorithm>
#include <cmath>

namespace mirrel::app {

namespace {

constexpr float kFullTurn = 6.2831855f;
// Past 2^24 s a float second count loses the precision of a frame.
constexpr float kRestartSeconds = 16777216.0f;

}  // namespace

RotatingGradientState new_rotating_gradient_state(std::chrono::steady_clock::time_point now) {
    return RotatingGradientState{now, 0.0f, true};
}

std::optional<std::chrono::steady_clock::time_point> rotating_gradient_activation(
    RotatingGradientState& state, bool active, std::chrono::steady_clock::time_point now) {
    state.active = active;
    if (!active) return std::nullopt;
    return now;
}

std::optional<std::chrono::steady_clock::time_point> rotating_gradient_redraw(
    RotatingGradientState& state, std::chrono::steady_clock::time_point now) {
    if (!state.active) return std::nullopt;
    // A clock reading before the start counts as zero elapsed rather than as a negative time.
    float e = now < state.start ? 0.0f : std::chrono::duration<float>(now - state.start).count();
    if (e > kRestartSeconds) {
        state.start = now;
        e = 0.0f;
    }
    state.elapsed = e;
    return now + kRotatingGradientFrame;
}

float rotating_gradient_angle(const RotatingGradientState& state) {
    // Example: 7.5 s elapsed gives 7.5 / 5 = 1.5 turns, and fmod leaves half a turn, pi.
    return std::fmod(state.elapsed / 5.0f * kFullTurn, kFullTurn);
}

GradientLine linear_gradient_line(float angle, const Rect& bounds) {
    const float dx = std::sin(angle);
    const float dy = -std::cos(angle);
    const float cx = bounds.x + bounds.width / 2.0f;
    const float cy = bounds.y + bounds.height / 2.0f;
    // At angle 0, dx is 0 and dy is -1, so reach is half the height and the line runs from (cx, cy
    // + h/2) to (cx, cy - h/2).
    const float reach = std::max(std::fabs(dx) * bounds.width / 2.0f, std::fabs(dy) * bounds.height / 2.0f);
    return {{cx - dx * reach, cy - dy * reach}, {cx + dx * reach, cy + dy * reach}};
}

}  // namespace mirrel::app
