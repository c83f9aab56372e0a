#pragma once
// Resource index files: a base index (".index") and its patch index (".pindex") list the
// entries whose bytes lie in the container beside them. Also: which index files one chosen file
// stands for, and how the game folder is found from a chosen file.

#include "byte_reader.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace doom {

// One entry record as it lies in the index.
struct IndexEntry {
    std::string type;
    std::string name;
    std::string second_name;
    std::uint64_t offset = 0;
    std::uint32_t size = 0;
    std::uint32_t stored_size = 0;
    std::uint8_t patch_number = 0;
};

// What an asset keeps of its index entry.
struct ResourceEntry {
    std::string name;
    // Shared by every entry of one index file.
    std::shared_ptr<const std::filesystem::path> index_path;
    std::uint64_t offset = 0;
    std::uint32_t stored_size = 0;  // never 0 for a kept entry
    std::uint32_t size = 0;         // once inflated
    std::uint8_t patch_number = 0;  // the variant number of `index_path`
};

inline constexpr int kMaxIndexVariant = 254;

// The nearest ancestor of the first chosen file whose base/gameresources.index exists; the top
// of the path when none does. Absent only when nothing was chosen.
std::optional<std::filesystem::path> find_game_folder(std::span<const std::filesystem::path> chosen);

// Variant 0 is the chosen file itself; every other variant is its patch index (".pindex").
std::filesystem::path index_variant_path(const std::filesystem::path& chosen, int n);

// The 36-byte header; returns the entry count.
mirrel::Result<std::uint32_t, IoError> read_index_header(BufferedReader& reader);
mirrel::Result<IndexEntry, IoError> read_index_entry(BufferedReader& reader);

// The entry name an asset goes by: the record's `name` for the types that name assets, its
// second name for every other type.
const std::string& index_entry_asset_name(const IndexEntry& entry);

// The kept-entry rule of variant n: a stored size other than 0 and patch number n.
bool index_entry_kept(const IndexEntry& entry, int n);

// A kept entry as a ResourceEntry; absent for a skipped one.
std::optional<ResourceEntry> resource_entry_from_index(const IndexEntry& entry, int n,
                                                       std::shared_ptr<const std::filesystem::path> index_path);

// Header and every record of an index file, in file order.
mirrel::Result<std::vector<IndexEntry>, IoError> read_index_file(const std::filesystem::path& path);
mirrel::Result<std::vector<IndexEntry>, IoError> read_index_bytes(std::span<const std::uint8_t> bytes);

// The parent folder as the game sees it: none for a root or an empty path.
std::optional<std::filesystem::path> parent_folder(const std::filesystem::path& path);

// A metadata query; any failure counts as "does not exist".
bool path_exists(const std::filesystem::path& path);

}  // namespace doom
