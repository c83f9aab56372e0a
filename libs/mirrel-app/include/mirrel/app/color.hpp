#pragma once

#include <cstdint>

namespace mirrel::app {

// Linear RGBA, each channel 0 to 1.
struct Color {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;

    friend bool operator==(const Color&, const Color&) = default;
};

// An opaque colour from 8-bit channels (each divided by 255).
constexpr Color color_from_bytes(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return Color{static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f,
                 static_cast<float>(b) / 255.0f, 1.0f};
}

}  // namespace mirrel::app
