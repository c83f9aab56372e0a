/*
 * Fades the alpha of an RGBA image outside a rounded rectangle whose corner radius is 12, or half
 * the smaller side if that is less, leaving the colour channels untouched.
 */
#include "mirrel/app/icon.hpp"

#include <algorithm>
#include <cmath>

namespace mirrel::app {

RgbaImage round_image_corners(RgbaImage image) {
    const float hw = static_cast<float>(image.width) / 2.0f;
    const float hh = static_cast<float>(image.height) / 2.0f;
    const float r = std::min({hw, 12.0f, hh});
    if (r == 0.0f || image.pixels.size() < 4) return image;
    const std::size_t count = image.pixels.size() / 4;
    for (std::size_t i = 0; i < count; ++i) {
        const float px = static_cast<float>(i % image.width) + 0.5f;
        const float py = static_cast<float>(i / image.width) + 0.5f;
        // Signed distance from the rounded rectangle's core; the edge is at r.
        const float qx = std::fabs(px - hw) - (hw - r);
        const float qy = std::fabs(py - hh) - (hh - r);
        const float d = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f);
        // Antialiased over one pixel: a pixel whose centre lies exactly on the edge keeps half its
        // alpha.
        const float coverage = std::clamp(r - d + 0.5f, 0.0f, 1.0f);
        std::uint8_t& alpha = image.pixels[i * 4 + 3];
        alpha = static_cast<std::uint8_t>(std::clamp(static_cast<float>(alpha) * coverage, 0.0f, 255.0f));
    }
    return image;
}

}  // namespace mirrel::app
