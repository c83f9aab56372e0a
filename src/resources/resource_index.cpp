#include "resources/resource_index.hpp"

#include "byte_order.hpp"

#include "mirrel/core/input_file.hpp"
#include "mirrel/threads/pool.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <system_error>

namespace doom {

namespace fs = std::filesystem;
using mirrel::err;
using mirrel::Result;

std::optional<fs::path> parent_folder(const fs::path& path) {
    fs::path p = path;
    // "a/b/" names the folder b: drop the empty last component first.
    while (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
    if (!p.has_relative_path()) return std::nullopt;
    return p.parent_path();
}

bool path_exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec) && !ec;
}

std::optional<fs::path> find_game_folder(std::span<const fs::path> chosen) {
    if (chosen.empty()) return std::nullopt;
    fs::path p = chosen.front();
    for (;;) {
        std::optional<fs::path> q = parent_folder(p);
        if (!q) return p;
        if (path_exists(*q / "base" / "gameresources.index")) return *q;
        p = std::move(*q);
    }
}

fs::path index_variant_path(const fs::path& chosen, int n) {
    if (n == 0) return chosen;
    fs::path p = chosen;
    p.replace_extension(".pindex");
    return p;
}

namespace {

// Record layout: a u32 not read, three texts (a little-endian u32 length and the bytes), then
// the big-endian offset, size and stored size, 4 bytes not read and the patch number.
constexpr std::size_t kTailSize = 21;
constexpr std::size_t kMinRecordSize = 4 + 3 * 4 + kTailSize;

// Records at least this many are checked on the pool; fewer are not worth the hand-over.
constexpr std::size_t kParallelCheckRecords = 4096;

struct RecordTexts {
    std::size_t at[3];
    std::uint32_t length[3];
};

// The texts of the record at `at`, whose extent is already known to lie inside `bytes`.
RecordTexts record_texts(std::span<const std::uint8_t> bytes, std::size_t at) {
    RecordTexts t{};
    at += 4;
    for (int k = 0; k < 3; ++k) {
        t.length[k] = load_u32_le(bytes.data() + at);
        t.at[k] = at + 4;
        at += 4 + std::size_t{t.length[k]};
    }
    return t;
}

bool record_is_utf8(std::span<const std::uint8_t> bytes, std::size_t at) {
    const RecordTexts t = record_texts(bytes, at);
    for (int k = 0; k < 3; ++k)
        if (!is_valid_utf8(bytes.subspan(t.at[k], t.length[k]))) return false;
    return true;
}

// The first of [0, n) whose record is not UTF-8, or n.
std::size_t first_not_utf8(std::span<const std::uint8_t> bytes, std::span<const std::uint64_t> starts) {
    const std::size_t n = starts.size();
    if (n < kParallelCheckRecords) {
        for (std::size_t i = 0; i < n; ++i)
            if (!record_is_utf8(bytes, static_cast<std::size_t>(starts[i]))) return i;
        return n;
    }
    std::atomic<std::size_t> first{n};
    mirrel::threads::parallel_for_ranges(std::size_t{0}, n, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end && i < first.load(std::memory_order_relaxed); ++i) {
            if (record_is_utf8(bytes, static_cast<std::size_t>(starts[i]))) continue;
            std::size_t seen = first.load();
            while (i < seen && !first.compare_exchange_weak(seen, i)) {
            }
            return;
        }
    });
    return first.load();
}

}  // namespace

IndexEntry IndexFile::operator[](std::size_t i) const {
    const auto at = static_cast<std::size_t>(starts_[i]);
    const RecordTexts t = record_texts(bytes(), at);
    const auto text = [&](int k) {
        return std::string_view(reinterpret_cast<const char*>(bytes_.get() + t.at[k]), t.length[k]);
    };
    IndexEntry e;
    e.type = text(0);
    e.name = text(1);
    e.second_name = text(2);
    const std::uint8_t* tail = bytes_.get() + t.at[2] + t.length[2];
    e.offset = load_u64_be(tail);
    e.size = load_u32_be(tail + 8);
    e.stored_size = load_u32_be(tail + 12);
    e.patch_number = tail[20];
    return e;
}

Result<IndexFile, IoError> IndexFile::parse(std::unique_ptr<std::uint8_t[]> owned, std::size_t n) {
    IndexFile file;
    const std::span<const std::uint8_t> bytes(owned.get(), n);
    if (n < kIndexHeaderSize) return err(mirrel::io_error_unexpected_eof());
    const std::uint32_t count = load_u32_be(bytes.data() + 32);
    try {
        // The bytes bound what the count may reserve.
        file.starts_.reserve(std::min<std::size_t>(count, (n - kIndexHeaderSize) / kMinRecordSize));
    } catch (const std::bad_alloc&) {
        return err(io_error_out_of_memory());
    }

    // Walk the records: only their lengths, which say where the next one starts.
    std::size_t at = kIndexHeaderSize;
    std::optional<IoError> cut;
    bool cut_texts_utf8 = true;  // the whole texts of the record that runs past the end
    for (std::uint32_t i = 0; i < count; ++i) {
        std::size_t p = at;
        bool complete = false;
        if (n - p >= 4) {
            p += 4;
            int k = 0;
            for (; k < 3; ++k) {
                if (n - p < 4) break;
                const std::uint32_t length = load_u32_le(bytes.data() + p);
                if (n - p - 4 < length) break;
                p += 4 + std::size_t{length};
            }
            if (k == 3 && n - p >= kTailSize) {
                complete = true;
            } else {
                // A reader going text by text checks each whole text before it meets the end.
                std::size_t q = at + 4;
                for (int j = 0; j < k; ++j) {
                    const std::uint32_t length = load_u32_le(bytes.data() + q);
                    if (!is_valid_utf8(bytes.subspan(q + 4, length))) cut_texts_utf8 = false;
                    q += 4 + std::size_t{length};
                }
            }
        }
        if (!complete) {
            cut = mirrel::io_error_unexpected_eof();
            break;
        }
        file.starts_.push_back(at);
        at = p + kTailSize;
    }
    if (first_not_utf8(bytes, file.starts_) < file.starts_.size() || !cut_texts_utf8)
        return err(io_error_invalid_utf8());
    if (cut) return err(std::move(*cut));
    file.bytes_ = std::move(owned);
    file.size_ = n;
    return file;
}

std::string_view index_entry_asset_name(const IndexEntry& entry) {
    static constexpr std::array<std::string_view, 8> kNamedTypes = {
        "image", "model", "anim", "skeleton", "material", "baseModel", "decalatlas", "transsortatlas"};
    for (std::string_view t : kNamedTypes)
        if (entry.type == t) return entry.name;
    return entry.second_name;
}

bool index_entry_kept(const IndexEntry& entry, int n) {
    return entry.stored_size != 0 && entry.patch_number == n;
}

std::optional<ResourceEntry> resource_entry_from_index(const IndexEntry& entry, int n,
                                                       std::shared_ptr<const fs::path> index_path) {
    if (!index_entry_kept(entry, n)) return std::nullopt;
    ResourceEntry r;
    r.name = SharedText(index_entry_asset_name(entry));
    r.index_path = std::move(index_path);
    r.offset = entry.offset;
    r.stored_size = entry.stored_size;
    r.size = entry.size;
    r.patch_number = entry.patch_number;
    return r;
}

namespace {

Result<std::unique_ptr<std::uint8_t[]>, IoError> allocate_bytes(std::size_t n) {
    try {
        return std::make_unique_for_overwrite<std::uint8_t[]>(n);
    } catch (const std::bad_alloc&) {
        return err(io_error_out_of_memory());
    }
}

// Pieces of a large index are read on the pool: filling fresh memory is the costly part.
constexpr std::size_t kReadPiece = std::size_t{8} << 20;

}  // namespace

Result<IndexFile, IoError> read_index_file(const fs::path& path) {
    // One read of the whole file through the safe door; no cap beyond the file's own size, and
    // a failed allocation is an error like any other.
    MIRREL_TRY_ASSIGN(const mirrel::InputFile file, mirrel::InputFile::open(path));
    if (file.size() > std::numeric_limits<std::size_t>::max()) return err(io_error_out_of_memory());
    const auto n = static_cast<std::size_t>(file.size());
    MIRREL_TRY_ASSIGN(std::unique_ptr<std::uint8_t[]> bytes, allocate_bytes(n));
    const std::size_t pieces = (n + kReadPiece - 1) / kReadPiece;
    std::vector<std::optional<IoError>> failures(pieces);
    const auto read_piece = [&](std::size_t p) {
        const std::size_t at = p * kReadPiece;
        if (auto r = file.read_at(at, {bytes.get() + at, std::min(kReadPiece, n - at)}); !r)
            failures[p] = std::move(r).error();
    };
    if (pieces > 1)
        mirrel::threads::parallel_for(std::size_t{0}, pieces, read_piece);
    else if (pieces == 1)
        read_piece(0);
    for (auto& failure : failures)
        if (failure) return err(std::move(*failure));
    return IndexFile::parse(std::move(bytes), n);
}

Result<IndexFile, IoError> read_index_bytes(std::span<const std::uint8_t> bytes) {
    MIRREL_TRY_ASSIGN(std::unique_ptr<std::uint8_t[]> copy, allocate_bytes(bytes.size()));
    if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
    return IndexFile::parse(std::move(copy), bytes.size());
}

}  // namespace doom
