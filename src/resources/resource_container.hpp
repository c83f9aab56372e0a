#pragma once
// Resource containers (".resources" beside ".index", ".patch" beside ".pindex"): raw entry bytes
// with no header. An entry is stored compressed, as one zlib stream, exactly when its stored
// size differs from its size.

#include "asset_error.hpp"
#include "byte_reader.hpp"
#include "resources/resource_index.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace doom {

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

    ContainerFile(ContainerFile&& other) noexcept;
    ContainerFile& operator=(ContainerFile&& other) noexcept;
    ContainerFile(const ContainerFile&) = delete;
    ContainerFile& operator=(const ContainerFile&) = delete;
    ~ContainerFile();

    // As read_resource_entry, from this container.
    mirrel::Result<ByteCursor, AssetError> read_entry(const ResourceEntry& entry, bool head_only) const;

    // The start of what head mode returns, reading only what is needed: for an uncompressed
    // entry its first `prefix` bytes (all of it when shorter), for a compressed one the whole
    // head-mode result. `whole` tells whether `bytes` is all that head mode would return.
    struct Head {
        std::vector<std::uint8_t> bytes;
        bool whole = true;
    };
    mirrel::Result<Head, AssetError> read_head(const ResourceEntry& entry, std::size_t prefix) const;

private:
    ContainerFile() = default;
    mirrel::Status<AssetError> check_span(const ResourceEntry& entry) const;
    mirrel::Status<IoError> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const;
    mirrel::Result<std::vector<std::uint8_t>, AssetError> read_stored(const ResourceEntry& entry,
                                                                      std::uint64_t count) const;

    int fd_ = -1;
    std::uint64_t size_ = 0;
    bool regular_ = false;
};

}  // namespace doom
