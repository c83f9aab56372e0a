#pragma once
// Reading one texture out of the virtual texture: its page-table rows and tiles from the tile
// file that holds it, each page layer decoded (LZ4-compressed BC7 or JPEG XR) and assembled into
// four RGBA8 images.

#include "asset_error.hpp"
#include "resources/vmtr_cache.hpp"

#include "mirrel/app/asset_store.hpp"
#include "mirrel/core/result.hpp"
#include "mirrel/texture/image.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace doom {

// Layers 0 to 3, each R8G8B8A8_UNORM of the texture's size with one level and one frame; a layer
// that was not decoded stays zero.
struct VirtualTextureLayers {
    std::array<mirrel::texture::Image, 4> layers;
};

inline constexpr std::uint32_t kVirtualPageSide = 128;  // 4 pixels of border on every side
inline constexpr std::uint32_t kVirtualPageBorder = 4;
inline constexpr std::uint32_t kAbsentVirtualPage = 0xFFFFFFFF;
inline constexpr std::uint8_t kTileCodecLz4Bc7 = 4;
inline constexpr std::uint8_t kTileCodecJpegXr = 30;

// The number N of the tile file "_vmtr_sqN.mega2" that holds the texture: the tile files form a
// grid four files wide, each of pages_across x pages_down pages. Both must be non-zero.
std::uint64_t virtual_texture_tile_file_number(const VmtrEntry& entry, std::uint32_t pages_across,
                                               std::uint32_t pages_down);
std::string virtual_texture_tile_file_name(std::uint64_t number);

// Reads the texture `name` under the cache's read lock. With `single_layer` only the layer
// `layer_index` is decoded and the other three stay zero. Errors: Invalid when no tile file is
// mounted, the page grid is empty or the texture does not lie inside one tile file's grid;
// MissingVirtualTexture for a name that is not mounted; Io for short or failed reads, tiles past
// the end of the file included; DecompressBlock for an LZ4 layer that does not decompress;
// ImageFailed when a layer image cannot be made or a page not converted. A JPEG XR layer that
// does not decode leaves its square zero.
mirrel::Result<VirtualTextureLayers, AssetError> read_virtual_texture(const mirrel::app::Guarded<VmtrCache>& cache,
                                                                      std::string_view name, bool single_layer,
                                                                      std::uint32_t layer_index);

// The same once the tile file is found: the texture at `entry` from the tile file's bytes, for
// a page grid of pages_across x pages_down.
mirrel::Result<VirtualTextureLayers, AssetError> read_virtual_texture_from_tile_file(
    std::span<const std::uint8_t> tile_file, const VmtrEntry& entry, std::uint32_t pages_across,
    std::uint32_t pages_down, bool single_layer, std::uint32_t layer_index);

}  // namespace doom
