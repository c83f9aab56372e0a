#pragma once
// The busy spinner: an arc running round a dim track, growing and shrinking along an easing curve
// while the whole figure turns. The animation state steps on every redraw; the Qt widget draws
// the arc this computes.

#include "mirrel/app/color.hpp"
#include "mirrel/app/style.hpp"

#include <chrono>
#include <cstdint>

namespace mirrel::app {

using AnimationClock = std::chrono::steady_clock;

struct Spinner {
    std::chrono::nanoseconds cycle_duration = std::chrono::seconds(1);
    std::chrono::nanoseconds rotation_duration = std::chrono::seconds(2);
    Color track_color = palette::window_dark;
    Color bar_color = palette::accent;
    float size = 48.0f;
    float bar_height = 4.0f;
};

enum class SpinnerPhase : std::uint8_t { Expanding = 0, Contracting = 1 };

struct SpinnerState {
    SpinnerPhase phase = SpinnerPhase::Expanding;
    float progress = 0.0f;   // fraction of the current phase
    std::uint32_t rotation = 0;  // fraction of a turn scaled by 2^32, wrapping
    AnimationClock::time_point start;
    AnimationClock::time_point last;
};

SpinnerState new_spinner_state(AnimationClock::time_point now);

// One animation step at a redraw stamped `now`; returns when the next redraw is due.
AnimationClock::time_point spinner_step(const Spinner& spinner, SpinnerState& state, AnimationClock::time_point now);

// The y of the easing path at the fraction x (clamped to 0..1) of its arc length.
float spinner_easing(float x);

// The arc to stroke, in the widget's coordinates; angles in radians, increasing clockwise on
// screen (y down), end after start.
struct SpinnerArc {
    float center_x = 0.0f;
    float center_y = 0.0f;
    float radius = 0.0f;
    float start = 0.0f;
    float end = 0.0f;
};
SpinnerArc spinner_arc(const Spinner& spinner, const SpinnerState& state, float width, float height);

}  // namespace mirrel::app
