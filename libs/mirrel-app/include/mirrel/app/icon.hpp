#pragma once
// The game icon's soft corners, applied before the header shows it.

#include "mirrel/app/asset_manager.hpp"

namespace mirrel::app {

// Scales the alpha of a straight RGBA image (4 bytes a pixel, rows without padding) by its
// coverage of a rectangle with corners of radius min(12, width / 2, height / 2), in place. Colour
// bytes never change; an image without pixels or without area comes back unchanged.
RgbaImage round_image_corners(RgbaImage image);

}  // namespace mirrel::app
