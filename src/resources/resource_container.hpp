#pragma once
// Resource containers (".resources" beside ".index", ".patch" beside ".pindex"): raw entry bytes
// with no header. An entry is stored compressed, as one zlib stream, exactly when its stored
// size differs from its size.

#include "asset_error.hpp"
#include "byte_reader.hpp"
#include "resources/resource_index.hpp"

#include "mirrel/core/input_file.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace doom {

// Where an entry's bytes lie in its container.
struct EntrySpan {
    std::uint64_t offset = 0;
    std::uint32_t stored_size = 0;
    std::uint32_t size = 0;  // once inflated
};
inline EntrySpan entry_span(const ResourceEntry& entry) { return {entry.offset, entry.stored_size, entry.size}; }

// Head mode inflates at most this many bytes: enough for every list field.
inline constexpr std::uint32_t kHeadLimit = 2048;

// The container beside the entry's index; absent when the index path has no parent folder or
// no file stem.
std::optional<std::filesystem::path> container_path(const ResourceEntry& entry);

// The entry's bytes, inflated when stored compressed. Head mode caps the inflated output at
// kHeadLimit bytes; uncompressed entries are returned whole in either mode.
mirrel::Result<ByteCursor, AssetError> read_resource_entry(const ResourceEntry& entry, bool head_only);

// Inflates one zlib stream into at most `limit` bytes. A stream that ends early or goes on past
// the limit is not an error; the result is the bytes produced. Anything else malformed gives
// Decompress.
mirrel::Result<std::vector<std::uint8_t>, AssetError> inflate_entry(std::span<const std::uint8_t> stored,
                                                                    std::uint64_t limit);

// A container opened once and read by many: reads are positioned, so concurrent calls on one
// ContainerFile are safe.
class ContainerFile {
public:
    static mirrel::Result<ContainerFile, IoError> open(const std::filesystem::path& path);

    // As read_resource_entry, from this container.
    mirrel::Result<ByteCursor, AssetError> read_entry(const EntrySpan& entry, bool head_only) const;
    mirrel::Result<ByteCursor, AssetError> read_entry(const ResourceEntry& entry, bool head_only) const {
        return read_entry(entry_span(entry), head_only);
    }

    // The start of what head mode returns, reading only what is needed: for an uncompressed
    // entry its first `prefix` bytes (all of it when shorter), for a compressed one the whole
    // head-mode result. `whole` tells whether `bytes` is all that head mode would return.
    struct Head {
        std::vector<std::uint8_t> bytes;
        bool whole = true;
    };
    mirrel::Result<Head, AssetError> read_head(const EntrySpan& entry, std::size_t prefix) const;
    mirrel::Result<Head, AssetError> read_head(const ResourceEntry& entry, std::size_t prefix) const {
        return read_head(entry_span(entry), prefix);
    }

private:
    explicit ContainerFile(mirrel::InputFile file) : file_(std::move(file)) {}
    mirrel::Status<AssetError> check_span(const EntrySpan& entry) const;
    mirrel::Result<std::vector<std::uint8_t>, AssetError> read_stored(const EntrySpan& entry,
                                                                      std::uint64_t count) const;

    mirrel::InputFile file_;
};

}  // namespace doom
