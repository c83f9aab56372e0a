#include "resources/resource_index.hpp"

#include "byte_order.hpp"

#include <algorithm>
#include <array>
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

Result<std::uint32_t, IoError> read_index_header(BufferedReader& reader) {
    std::array<std::uint8_t, 36> head;
    MIRREL_TRY(reader.read_exact(head));
    return load_u32_be(head.data() + 32);
}

namespace {

Result<std::string, IoError> read_text_field(BufferedReader& reader) {
    std::array<std::uint8_t, 4> len;
    MIRREL_TRY(reader.read_exact(len));
    return read_string_exact(reader, load_u32_le(len.data()));
}

}  // namespace

Result<IndexEntry, IoError> read_index_entry(BufferedReader& reader) {
    IndexEntry e;
    std::array<std::uint8_t, 4> unknown;
    MIRREL_TRY(reader.read_exact(unknown));
    MIRREL_TRY_ASSIGN(e.type, read_text_field(reader));
    MIRREL_TRY_ASSIGN(e.name, read_text_field(reader));
    MIRREL_TRY_ASSIGN(e.second_name, read_text_field(reader));
    std::array<std::uint8_t, 21> tail;
    MIRREL_TRY(reader.read_exact(tail));
    e.offset = load_u64_be(tail.data());
    e.size = load_u32_be(tail.data() + 8);
    e.stored_size = load_u32_be(tail.data() + 12);
    e.patch_number = tail[20];
    return e;
}

const std::string& index_entry_asset_name(const IndexEntry& entry) {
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
    r.name = index_entry_asset_name(entry);
    r.index_path = std::move(index_path);
    r.offset = entry.offset;
    r.stored_size = entry.stored_size;
    r.size = entry.size;
    r.patch_number = entry.patch_number;
    return r;
}

namespace {

Result<std::vector<IndexEntry>, IoError> read_all_entries(BufferedReader& reader) {
    MIRREL_TRY_ASSIGN(const std::uint32_t count, read_index_header(reader));
    std::vector<IndexEntry> entries;
    // A record takes at least 37 bytes, so the file's length bounds what the count may reserve.
    const std::uint64_t fits = reader.remaining() / 37;
    entries.reserve(static_cast<std::size_t>(std::min<std::uint64_t>({std::uint64_t{count}, fits, std::uint64_t{1} << 20})));
    for (std::uint32_t i = 0; i < count; ++i) {
        MIRREL_TRY_ASSIGN(IndexEntry e, read_index_entry(reader));
        entries.push_back(std::move(e));
    }
    return entries;
}

}  // namespace

Result<std::vector<IndexEntry>, IoError> read_index_file(const fs::path& path) {
    MIRREL_TRY_ASSIGN(BufferedReader reader, BufferedReader::open(path));
    try {
        return read_all_entries(reader);
    } catch (const std::bad_alloc&) {
        return err(io_error_out_of_memory());
    }
}

Result<std::vector<IndexEntry>, IoError> read_index_bytes(std::span<const std::uint8_t> bytes) {
    BufferedReader reader = BufferedReader::from_memory(bytes);
    try {
        return read_all_entries(reader);
    } catch (const std::bad_alloc&) {
        return err(io_error_out_of_memory());
    }
}

}  // namespace doom
