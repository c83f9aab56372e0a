/*
 * Tests the spinner's easing, arc geometry and phase stepping, and the splash animation's timing,
 * grid lines and cube face order. Each time is fixed relative to one Clock::now() sample, so no
 * result depends on how long the test takes to run.
 */
#include "mirrel/app/spinner.hpp"
#include "mirrel/app/splash_animation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace mirrel::app {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(Spinner, EasingRisesAlmostLinearlyAndLevelsOff) {
    // Inputs below 0 and above 1 clamp to 0 and 1. The samples in between are checked to within
    // 0.002.
    const std::pair<float, float> samples[] = {{-1.0f, 0.0f},  {0.0f, 0.0f},   {0.25f, 0.345f}, {0.5f, 0.700f},
                                               {0.75f, 0.935f}, {0.9f, 0.991f}, {1.0f, 1.0f},   {2.0f, 1.0f}};
    for (const auto& [x, y] : samples) EXPECT_NEAR(spinner_easing(x), y, 0.002f) << x;
}

TEST(Spinner, FirstFrameIsAShortArcAtAngleZero) {
    const Spinner spinner;
    const auto t0 = Clock::now();
    const SpinnerState state = new_spinner_state(t0);
    // In a 48 by 48 area the arc has radius 20 and centre 24. At angle zero it spans pi/8.
    const SpinnerArc arc = spinner_arc(spinner, state, 48, 48);
    EXPECT_FLOAT_EQ(arc.radius, 20.0f);
    EXPECT_FLOAT_EQ(arc.center_x, 24.0f);
    EXPECT_FLOAT_EQ(arc.start, 0.0f);
    EXPECT_FLOAT_EQ(arc.end, std::numbers::pi_v<float> / 8.0f);
}

TEST(Spinner, PhaseChangesOnlyAfterAFullCycleAndOncePerStep) {
    const Spinner spinner;
    const auto t0 = Clock::now();
    SpinnerState state = new_spinner_state(t0);
    const auto next = spinner_step(spinner, state, t0 + 1s);
    // Each step schedules the next redraw 16 ms after the time it was given.
    EXPECT_EQ(next, t0 + 1s + 16ms);
    EXPECT_EQ(state.phase, SpinnerPhase::Expanding) << "exactly one cycle is not past it";
    EXPECT_FLOAT_EQ(state.progress, 1.0f);
    // Rotation is a fraction of a turn stored in a 32-bit integer, so 2^31 is half a turn.
    EXPECT_EQ(state.rotation, 2147483648u) << "half a turn in one second";

    // One nanosecond past a full cycle is enough to flip the phase and reset progress to zero.
    spinner_step(spinner, state, t0 + 1s + 1ns);
    EXPECT_EQ(state.phase, SpinnerPhase::Contracting);
    EXPECT_FLOAT_EQ(state.progress, 0.0f);

    // A long stall changes the phase once; the jump back to expanding adds 0.8875 of a turn.
    const std::uint32_t before = state.rotation;
    spinner_step(spinner, state, t0 + 10s);
    EXPECT_EQ(state.phase, SpinnerPhase::Expanding);
    // The cast makes the expected sum wrap modulo 2^32, the same way the rotation counter does.
    EXPECT_EQ(state.rotation, static_cast<std::uint32_t>(before + 0xE3333333u));
    EXPECT_EQ(state.start, t0 + 10s);
}

TEST(Spinner, ContractingArcCatchesUpWithItsHead) {
    const Spinner spinner;
    SpinnerState state = new_spinner_state(Clock::now());
    state.phase = SpinnerPhase::Contracting;
    state.progress = 1.0f;
    state.rotation = 0xC0000000u;  // three quarters of a turn
    const SpinnerArc arc = spinner_arc(spinner, state, 48, 48);
    const float pi = std::numbers::pi_v<float>;
    // The start is the rotation (1.5π) plus a further 1.75π, with no reduction modulo 2π.
    EXPECT_NEAR(arc.start, 1.5f * pi + 1.75f * pi, 1e-4f);
    EXPECT_NEAR(arc.end - arc.start, pi / 8.0f, 1e-4f);
}

TEST(SplashAnimation, FinishesAt3072Milliseconds) {
    const auto t0 = Clock::now();
    SplashAnimationState state = new_splash_animation_state(t0);
    const SplashStep running = splash_animation_step(state, t0 + 3071ms);
    EXPECT_FALSE(running.finished);
    ASSERT_TRUE(running.next_redraw);
    EXPECT_EQ(*running.next_redraw, t0 + 3071ms + 16ms);
    EXPECT_FLOAT_EQ(splash_cube_angle(state), 0.96f * 191.0f);

    // At 3072 ms the animation reports finished and asks for no further redraw. The state keeps
    // the time of the previous frame.
    const SplashStep finished = splash_animation_step(state, t0 + 3072ms);
    EXPECT_TRUE(finished.finished);
    EXPECT_FALSE(finished.next_redraw);
    EXPECT_EQ(state.last, t0 + 3071ms) << "the clock stops with the last frame";
    EXPECT_TRUE(splash_animation_step(state, t0 + 5s).finished) << "reported again on later redraws";
}

TEST(SplashAnimation, GridBrightensEveryFourthLine) {
    EXPECT_TRUE(splash_grid(0.5f, 100).empty());
    const auto lines = splash_grid(100, 60);  // m = 0, 25, 50, 75, 100
    // Each of the five steps gives two lines, so there are ten. Index 6 and index 7 are the pair
    // for m = 75.
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_FLOAT_EQ(lines[0].alpha, 0.2f);
    EXPECT_FLOAT_EQ(lines[6].x0, 75.0f);
    EXPECT_FLOAT_EQ(lines[6].alpha, 0.5f);
    EXPECT_FLOAT_EQ(lines[7].y0, 75.0f) << "both lines are drawn for every step";
    EXPECT_FLOAT_EQ(lines[7].x1, 100.0f);
}

TEST(SplashAnimation, CubeFacesArePaintedBackToFront) {
    // At angle zero, face 4 is painted first and face 5 last.
    const auto flat = splash_cube_faces(0.0f, 576, 568, 288, 1);
    EXPECT_EQ(flat.back().index, 5) << "the face toward the viewer last";
    EXPECT_EQ(flat.front().index, 4);
    // Centre lands in the middle of the panel for the splash layout.
    EXPECT_FLOAT_EQ(flat.back().corners[0][0], 288.0f - 50.0f);
    EXPECT_FLOAT_EQ(flat.back().corners[0][1], 285.0f - 50.0f);

    // Sweeps the angle in steps of 6.72 degrees up to 184. At each angle it checks that the
    // returned faces run from far to near.
    for (float angle = 0.0f; angle < 184.0f; angle += 0.96f * 7) {
        const auto faces = splash_cube_faces(angle, 576, 568, 288, 1);
        const float theta = angle * std::numbers::pi_v<float> / 180.0f;
        // The rotated depth of a face's centre along the x-rotation; larger is nearer.
        const auto depth = [&](int index) {
            const float centre_y[] = {-50, 0, 50, 0, 0, 0};
            const float centre_x[] = {0, 50, 0, -50, 0, 0};
            const float centre_z[] = {0, 0, 0, 0, -50, 50};
            const float y1 = centre_x[index] * std::sin(theta) + centre_y[index] * std::cos(theta);
            return y1 * std::sin(theta) + centre_z[index] * std::cos(theta);
        };
        for (std::size_t i = 1; i < faces.size(); ++i) {
            // The 1e-3 tolerance lets faces of equal depth appear in either order.
            EXPECT_LE(depth(faces[i - 1].index), depth(faces[i].index) + 1e-3f) << angle;
        }
    }
}

}  // namespace
}  // namespace mirrel::app
