#pragma once
// Resource index files: a base index (".index") and its patch index (".pindex") list the
// entries whose bytes lie in the container beside them. Also: which index files one chosen file
// stands for, and how the game folder is found from a chosen file.

#include "byte_reader.hpp"
#include "shared_text.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace doom {

// One entry record as it lies in the index; the texts view the bytes of the IndexFile it came
// from, so it lives no longer than that.
struct IndexEntry {
    std::string_view type;
    std::string_view name;
    std::string_view second_name;
    std::uint64_t offset = 0;
    std::uint32_t size = 0;
    std::uint32_t stored_size = 0;
    std::uint8_t patch_number = 0;
};

// What the assets of one index file share: its path, and one block holding the texts (names,
// raw types) that their SharedTexts view.
struct IndexSource {
    std::filesystem::path path;
    std::unique_ptr<char[]> texts;
};

// What an asset keeps of its index entry.
struct ResourceEntry {
    SharedText name;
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

// An index file read whole, in one read: its bytes and where each record starts. Every record
// lies inside the bytes and its texts are UTF-8; entries are parsed in place on request.
class IndexFile {
public:
    // The records of the header's count.
    std::size_t size() const { return starts_.size(); }
    bool empty() const { return starts_.empty(); }
    IndexEntry operator[](std::size_t i) const;

    // Checks the `size` bytes and takes them over. A record running past the end fails with
    // UnexpectedEof, a text that is not UTF-8 with InvalidData: whichever comes first in the
    // file, as a reader going record by record finds it.
    static mirrel::Result<IndexFile, IoError> parse(std::unique_ptr<std::uint8_t[]> bytes, std::size_t size);

private:
    std::span<const std::uint8_t> bytes() const { return {bytes_.get(), size_}; }

    // Not zeroed before it is filled: an index of millions of entries is hundreds of megabytes.
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t size_ = 0;
    std::vector<std::uint64_t> starts_;
};

inline constexpr std::size_t kIndexHeaderSize = 36;

// The entry name an asset goes by: the record's `name` for the types that name assets, its
// second name for every other type.
std::string_view index_entry_asset_name(const IndexEntry& entry);

// The kept-entry rule of variant n: a stored size other than 0 and patch number n.
bool index_entry_kept(const IndexEntry& entry, int n);

// A kept entry as a ResourceEntry (its name an own copy); absent for a skipped one.
std::optional<ResourceEntry> resource_entry_from_index(const IndexEntry& entry, int n,
                                                       std::shared_ptr<const std::filesystem::path> index_path);

// The file through the one safe door (mirrel::InputFile), read in one go and checked.
mirrel::Result<IndexFile, IoError> read_index_file(const std::filesystem::path& path);
mirrel::Result<IndexFile, IoError> read_index_bytes(std::span<const std::uint8_t> bytes);

// The parent folder as the game sees it: none for a root or an empty path.
std::optional<std::filesystem::path> parent_folder(const std::filesystem::path& path);

// A metadata query; any failure counts as "does not exist".
bool path_exists(const std::filesystem::path& path);

}  // namespace doom
