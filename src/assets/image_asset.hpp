#pragma once
// Image entries (index types "image", "decalatlas" and "transsortatlas"): the top level of the
// texture as an Image of one frame and one level.

#include "asset_error.hpp"
#include "resources/resource_index.hpp"

#include "mirrel/core/result.hpp"
#include "mirrel/texture/image.hpp"

#include <cstdint>
#include <optional>
#include <span>

namespace doom {

// Byte layout of an image entry: the format code (little-endian) in the head, the big-endian
// width and height after it, then the top level's pixels, tightly packed.
inline constexpr std::size_t kImageEntryFormatCodeOffset = 32;
inline constexpr std::size_t kImageEntrySizeOffset = 50;
inline constexpr std::size_t kImageEntryPixelOffset = 62;

struct ImageAssetFormat {
    mirrel::texture::ImageFormat format;
    std::uint32_t block_side;  // the sides are rounded up to a multiple of it
};

// The format of a texture format code; absent for the codes the game's images do not use.
std::optional<ImageAssetFormat> image_asset_format(std::uint32_t code);

// Reads the entry whole (inflated when stored compressed) and makes the image.
mirrel::Result<mirrel::texture::Image, AssetError> read_image_asset(const ResourceEntry& entry);

// The image from an entry's bytes as read_resource_entry returns them.
mirrel::Result<mirrel::texture::Image, AssetError> image_from_entry_bytes(std::span<const std::uint8_t> bytes);

}  // namespace doom
