#include "resources/resource_container.hpp"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <new>

namespace doom {

namespace fs = std::filesystem;
using mirrel::err;
using mirrel::Result;
using mirrel::Status;

std::optional<fs::path> container_path(const ResourceEntry& entry) {
    if (!entry.index_path) return std::nullopt;
    const fs::path& index = *entry.index_path;
    std::optional<fs::path> parent = parent_folder(index);
    if (!parent) return std::nullopt;
    fs::path name = index;
    while (!name.has_filename() && name.has_relative_path()) name = name.parent_path();
    const fs::path file = name.filename();
    if (file.empty() || file == "." || file == "..") return std::nullopt;
    fs::path stem = file.stem();
    if (stem.empty()) return std::nullopt;
    // Giving the stem its extension replaces what follows its own last point, as for the
    // patch index name.
    stem.replace_extension(entry.patch_number == 0 ? ".resources" : ".patch");
    return *parent / stem;
}

namespace {

AssetError io(IoError e) { return asset_error::Io{std::move(e)}; }

// Inflates the stream handed out piece by piece by `next_input` (an empty piece: no more
// input). The buffer starts at twice the stored size (capped at the limit) and doubles when
// full, so it never outgrows twice what the stream really produces.
template <typename NextInput>
Result<std::vector<std::uint8_t>, AssetError> inflate_pieces(std::uint64_t limit,
                                                             std::uint64_t stored_size,
                                                             NextInput&& next_input) {
    limit = std::min<std::uint64_t>(limit, std::numeric_limits<uInt>::max());
    z_stream zs{};
    if (int rc = inflateInit(&zs); rc != Z_OK) return err(asset_error::Decompress{rc, {}});
    struct End {
        z_stream* zs;
        ~End() { inflateEnd(zs); }
    } end{&zs};

    std::uint64_t cap = std::min(limit, stored_size * 2);
    std::vector<std::uint8_t> out;
    auto grow_to = [&](std::uint64_t n) -> Status<AssetError> {
        try {
            out.resize(static_cast<std::size_t>(n));
        } catch (const std::bad_alloc&) {
            return err(io(io_error_out_of_memory()));
        }
        return {};
    };
    MIRREL_TRY(grow_to(cap));
    std::uint64_t produced = 0;
    bool input_done = false;
    for (;;) {
        if (zs.avail_in == 0 && !input_done) {
            MIRREL_TRY_ASSIGN(const std::span<const std::uint8_t> piece, next_input());
            if (piece.empty()) {
                input_done = true;
            } else {
                zs.next_in = const_cast<Bytef*>(piece.data());
                zs.avail_in = static_cast<uInt>(piece.size());
            }
        }
        // zlib refuses a null output pointer even for zero bytes.
        std::uint8_t none = 0;
        zs.next_out = out.empty() ? &none : out.data() + produced;
        zs.avail_out = static_cast<uInt>(cap - produced);
        const int rc = inflate(&zs, Z_NO_FLUSH);
        produced = cap - zs.avail_out;
        if (rc == Z_STREAM_END) break;
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            out.resize(static_cast<std::size_t>(produced));
            return err(asset_error::Decompress{rc, std::move(out)});
        }
        if (zs.avail_out == 0) {
            if (cap >= limit) break;  // the first `limit` bytes are all that was asked for
            MIRREL_TRY(grow_to(std::clamp<std::uint64_t>(cap * 2, 1, limit)));
            cap = out.size();
            continue;
        }
        if (zs.avail_in == 0) {
            if (input_done) break;  // cut short: keep what was produced
            continue;
        }
        // Input and output space both left, yet no progress.
        out.resize(static_cast<std::size_t>(produced));
        return err(asset_error::Decompress{rc, std::move(out)});
    }
    out.resize(static_cast<std::size_t>(produced));
    return out;
}

}  // namespace

Result<std::vector<std::uint8_t>, AssetError> inflate_entry(std::span<const std::uint8_t> stored,
                                                            std::uint64_t limit) {
    // zlib counts input in 32-bit pieces.
    constexpr std::size_t kPiece = std::numeric_limits<uInt>::max();
    std::size_t fed = 0;
    return inflate_pieces(limit, stored.size(), [&]() -> Result<std::span<const std::uint8_t>, AssetError> {
        const std::size_t n = std::min(kPiece, stored.size() - fed);
        auto piece = stored.subspan(fed, n);
        fed += n;
        return piece;
    });
}

// ---- ContainerFile ----

Result<ContainerFile, IoError> ContainerFile::open(const fs::path& path) {
    MIRREL_TRY_ASSIGN(mirrel::InputFile file, mirrel::InputFile::open(path));
    return ContainerFile(std::move(file));
}

Status<AssetError> ContainerFile::check_span(const EntrySpan& entry) const {
    // The stored size is checked against the container before anything is allocated.
    const std::uint64_t size = file_.size();
    if (entry.offset > size || entry.stored_size > size - entry.offset)
        return err(io(mirrel::io_error_unexpected_eof()));
    return {};
}

Result<std::vector<std::uint8_t>, AssetError> ContainerFile::read_stored(const EntrySpan& entry,
                                                                         std::uint64_t count) const {
    std::vector<std::uint8_t> bytes;
    try {
        bytes.resize(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        return err(io(io_error_out_of_memory()));
    }
    if (auto r = file_.read_at(entry.offset, bytes); !r) return err(io(std::move(r).error()));
    return bytes;
}

Result<ByteCursor, AssetError> ContainerFile::read_entry(const EntrySpan& entry, bool head_only) const {
    MIRREL_TRY(check_span(entry));
    MIRREL_TRY_ASSIGN(std::vector<std::uint8_t> stored, read_stored(entry, entry.stored_size));
    if (entry.stored_size == entry.size) return ByteCursor(std::move(stored));
    const std::uint64_t limit = head_only ? kHeadLimit : entry.size;
    MIRREL_TRY_ASSIGN(std::vector<std::uint8_t> inflated, inflate_entry(stored, limit));
    return ByteCursor(std::move(inflated));
}

Result<ContainerFile::Head, AssetError> ContainerFile::read_head(const EntrySpan& entry,
                                                                 std::size_t prefix) const {
    MIRREL_TRY(check_span(entry));
    Head head;
    if (entry.stored_size == entry.size) {
        const std::uint64_t n = std::min<std::uint64_t>(prefix, entry.stored_size);
        MIRREL_TRY_ASSIGN(head.bytes, read_stored(entry, n));
        head.whole = n == entry.stored_size;
        return head;
    }
    // Compressed: feed the stream in pieces and stop once the head limit is reached, so a
    // large entry costs a few kilobytes of reading.
    constexpr std::uint64_t kPiece = 4096;
    std::vector<std::uint8_t> piece;
    std::uint64_t fed = 0;
    auto next = [&]() -> Result<std::span<const std::uint8_t>, AssetError> {
        const std::uint64_t n = std::min<std::uint64_t>(kPiece, entry.stored_size - fed);
        if (n == 0) return std::span<const std::uint8_t>{};
        piece.resize(static_cast<std::size_t>(n));
        if (auto r = file_.read_at(entry.offset + fed, piece); !r) return err(io(std::move(r).error()));
        fed += n;
        return std::span<const std::uint8_t>(piece);
    };
    MIRREL_TRY_ASSIGN(head.bytes, inflate_pieces(kHeadLimit, entry.stored_size, next));
    return head;
}

Result<ByteCursor, AssetError> read_resource_entry(const ResourceEntry& entry, bool head_only) {
    std::optional<fs::path> path = container_path(entry);
    if (!path) return err(asset_error::Invalid{});
    auto file = ContainerFile::open(*path);
    if (!file) return err(io(std::move(file).error()));
    return file->read_entry(entry, head_only);
}

}  // namespace doom
