#pragma once
// The virtual-texture cache: where each texture of the game's virtual texture lies (from the
// ".vmtr" description files) and the folder and page grid of its tile files (".mega2"), all in
// the game folder's "virtualtextures" folder. Mounted by every load.

#include "asset_error.hpp"
#include "byte_reader.hpp"

#include "mirrel/app/asset_store.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace doom {

// Pixels of the virtual texture space; pages are 120 pixels apart.
struct VmtrEntry {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    friend bool operator==(const VmtrEntry&, const VmtrEntry&) = default;
};

inline constexpr std::uint32_t kVirtualPageStride = 120;

struct VmtrCache {
    std::unordered_map<std::string, VmtrEntry> entries;
    // The folder of the tile files; null until the first tile file is mounted.
    std::shared_ptr<const std::filesystem::path> directory;
    // The page grid of one tile file, from the first one mounted.
    std::uint32_t pages_across = 0;
    std::uint32_t pages_down = 0;
};

// The first 80 bytes of a tile file (little-endian).
struct Mega2Header {
    std::uint32_t pages_across = 0;
    std::uint32_t pages_down = 0;
    std::uint64_t tile_table_offset = 0;
    std::uint64_t page_table_offset = 0;
};

inline constexpr std::size_t kMega2HeaderSize = 80;

mirrel::Result<Mega2Header, IoError> read_mega2_header(BufferedReader& reader);

// One description line: the name and its place, or none for a line that does not describe a
// texture (headers, comments, blank or broken lines).
std::optional<std::pair<std::string, VmtrEntry>> parse_vmtr_line(std::string_view line);

// Every line of a description file into `entries` (later lines replace earlier ones of the same
// name). A read failure or a line that is not UTF-8 fails with the I/O error.
mirrel::Status<IoError> read_vmtr_file(BufferedReader& reader,
                                       std::unordered_map<std::string, VmtrEntry>& entries);

// Clears the cache's names and tile folder, then mounts every ".mega2" and ".vmtr" file of
// game_folder/virtualtextures, taking the cache's write lock once per file. What was mounted
// before a failure stays.
mirrel::Status<AssetError> mount_virtual_textures(mirrel::app::Guarded<VmtrCache>& cache,
                                                  const std::filesystem::path& game_folder);

}  // namespace doom
