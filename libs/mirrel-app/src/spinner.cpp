/*
 * Drives a loading spinner whose arc alternately grows and shrinks. spinner_step advances a
 * SpinnerState once per frame. Rotation is an unsigned 32-bit fraction of a turn that wraps on
 * overflow, progress runs from 0 to 1 within each cycle, and the phase flips between Expanding and
 * Contracting when a cycle ends. spinner_arc turns that state into start and end angles, shaping
 * progress through spinner_easing, which moves along the cubic at constant speed by arc length.
 * new_spinner_state seeds both timestamps before the first step.
 */
#include "mirrel/app/spinner.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace mirrel::app {

namespace {

// The easing path measured once: a polyline of the cubic from (0,0) with controls (0.2,0) and
// (0,1) to (1,1), with cumulative lengths (the closing line to (1,1) has no length).
struct EasingCurve {
    std::vector<float> x;
    std::vector<float> y;
    std::vector<double> length;  // from the start to each point
};

const EasingCurve& easing_curve() {
    // Built once on first use by a function-local static and shared by every later call.
    static const EasingCurve curve = [] {
        constexpr int kSegments = 8192;
        EasingCurve c;
        c.x.reserve(kSegments + 1);
        c.y.reserve(kSegments + 1);
        c.length.reserve(kSegments + 1);
        double total = 0.0;
        double px = 0.0;
        double py = 0.0;
        for (int i = 0; i <= kSegments; ++i) {
            const double t = static_cast<double>(i) / kSegments;
            const double u = 1.0 - t;
            // Bezier terms in t. The zero product is the second control point's x, and the y terms
            // drop the first control point's zero y.
            const double x = 3 * u * u * t * 0.2 + 3 * u * t * t * 0.0 + t * t * t;
            const double y = 3 * u * t * t * 1.0 + t * t * t;
            // Lengths only grow or stay equal, which is what lets spinner_easing search them with
            // lower_bound.
            if (i > 0) total += std::hypot(x - px, y - py);
            c.x.push_back(static_cast<float>(x));
            c.y.push_back(static_cast<float>(y));
            c.length.push_back(total);
            px = x;
            py = y;
        }
        return c;
    }();
    return curve;
}

}  // namespace

float spinner_easing(float x) {
    const EasingCurve& curve = easing_curve();
    // Maps x to a fraction of the total path length, not of t. For example, x = 0.5 finds the
    // point halfway along the polyline, and y is then interpolated linearly inside the segment
    // that holds it.
    const double fraction = std::clamp(static_cast<double>(x), 0.0, 1.0);
    const double target = fraction * curve.length.back();
    const auto it = std::lower_bound(curve.length.begin(), curve.length.end(), target);
    if (it == curve.length.begin()) return curve.y.front();
    if (it == curve.length.end()) return curve.y.back();
    const auto i = static_cast<std::size_t>(it - curve.length.begin());
    const double span = curve.length[i] - curve.length[i - 1];
    // Zero-length segments fall back to the segment start rather than divide by zero.
    const double t = span > 0.0 ? (target - curve.length[i - 1]) / span : 0.0;
    return static_cast<float>(curve.y[i - 1] + (curve.y[i] - curve.y[i - 1]) * t);
}

SpinnerState new_spinner_state(AnimationClock::time_point now) {
    SpinnerState state;
    state.start = now;
    state.last = now;
    return state;
}

namespace {

float seconds(std::chrono::nanoseconds d) { return std::chrono::duration<float>(d).count(); }

std::uint32_t saturate_u32(float value) {
    // NaN and non-positive values give 0, and values at or above 2^32 saturate to the maximum.
    if (!(value > 0.0f)) return 0;
    if (value >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(value);
}

}  // namespace

AnimationClock::time_point spinner_step(const Spinner& spinner, SpinnerState& state, AnimationClock::time_point now) {
    const auto elapsed = now - state.start;
    const auto step = now - state.last;
    // The fraction of rotation_duration that passed since the last frame, scaled so that 2^32 is a
    // full turn. A 16 ms step of a 1 s rotation adds about 68.7 million.
    const std::uint32_t turn = saturate_u32(seconds(step) / seconds(spinner.rotation_duration) * 4294967296.0f);
    // When the cycle runs out, progress resets and start restarts. Going from Expanding to
    // Contracting still adds the ordinary turn.
    if (elapsed > spinner.cycle_duration) {
        if (state.phase == SpinnerPhase::Expanding) {
            state.phase = SpinnerPhase::Contracting;
            state.rotation += turn;
        } else {
            // The head jumps on by the arc's 7/8 turn of sweep plus 1/80 turn, so the figure
            // continues where the tail stopped.
            state.phase = SpinnerPhase::Expanding;
            state.rotation += 0xE3333333u;
        }
        state.progress = 0.0f;
        state.start = now;
    } else {
        state.progress = seconds(elapsed) / seconds(spinner.cycle_duration);
        state.rotation += turn;
    }
    state.last = now;
    // Asks to be stepped again about 16 ms later.
    return now + std::chrono::milliseconds(16);
}

SpinnerArc spinner_arc(const Spinner& spinner, const SpinnerState& state, float width, float height) {
    constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
    constexpr float kMin = std::numbers::pi_v<float> / 8.0f;
    constexpr float kWrap = 7.0f * std::numbers::pi_v<float> / 4.0f;
    SpinnerArc arc;
    arc.center_x = width / 2.0f;
    arc.center_y = height / 2.0f;
    // The radius is shrunk by bar_height so the stroke stays inside the width.
    arc.radius = width / 2.0f - spinner.bar_height;
    const float base = static_cast<float>(state.rotation) / 4294967296.0f * kTwoPi;
    const float e = spinner_easing(state.progress);
    if (state.phase == SpinnerPhase::Expanding) {
        arc.start = base;
        // While expanding, the tail is fixed at base and the head sweeps from pi/8 up to pi/8 +
        // 7pi/4. While contracting, the head stays at full sweep and the tail catches up, leaving
        // a pi/8 arc when e reaches 1.
        arc.end = base + kMin + e * kWrap;
    } else {
        arc.start = base + e * kWrap;
        arc.end = base + kMin + kWrap;
    }
    return arc;
}

}  // namespace mirrel::app
