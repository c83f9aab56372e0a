/*
 * Builds the VmtrCache that virtual texture reads use. mount_virtual_textures scans the game
 * folder's virtualtextures directory, taking the page grid from each .mega2 header and texture
 * entries from each .vmtr text file. Each .vmtr line is split on Unicode white space: four leading
 * numbers become a VmtrEntry, and the name comes from the eighth token on. The cache is emptied
 * first and then filled one file at a time under its write lock. The first .mega2 found fixes the
 * directory and grid, and every later one must match them.
 */
#include "resources/vmtr_cache.hpp"

#include "byte_order.hpp"

#include "mirrel/app/file_names.hpp"

#include <array>
#include <charconv>
#include <system_error>
#include <vector>

namespace doom {

namespace fs = std::filesystem;
using mirrel::err;
using mirrel::Result;
using mirrel::Status;

// Reads exactly kMega2HeaderSize bytes and keeps four little-endian fields: the grid at bytes 40
// and 44, the tile-table offset at 56 and the page-table offset at 64. No other header bytes are
// looked at.
Result<Mega2Header, IoError> read_mega2_header(BufferedReader& reader) {
    std::array<std::uint8_t, kMega2HeaderSize> raw;
    MIRREL_TRY(reader.read_exact(raw));
    Mega2Header h;
    h.pages_across = load_u32_le(raw.data() + 40);
    h.pages_down = load_u32_le(raw.data() + 44);
    h.tile_table_offset = load_u64_le(raw.data() + 56);
    h.page_table_offset = load_u64_le(raw.data() + 64);
    return h;
}

namespace {

// Decodes one code point of valid UTF-8 at `i`, advancing `i`.
char32_t next_code_point(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    // The length comes from the lead byte alone, so any non-ASCII byte below 0xE0 counts as two
    // bytes. The mask keeps the lead's payload bits: 0xFF >> 3 = 0x1F for two bytes, 0x0F for
    // three and 0x07 for four.
    const int len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
    char32_t cp = b0 & (0xFF >> (len + 1));
    // A sequence cut off by the string's end uses the bytes that are there. `i` still steps the
    // full length, past the end, which ends the caller's loop.
    for (int k = 1; k < len && i + static_cast<std::size_t>(k) < s.size(); ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0x3F);
    i += static_cast<std::size_t>(len);
    return cp;
}

// Tokens view `line`, so they live no longer than it. Runs of white space give no empty tokens: "a
// b " gives "a" and "b".
std::vector<std::string_view> split_white_space(std::string_view line) {
    std::vector<std::string_view> tokens;
    std::size_t i = 0;
    std::size_t start = std::string_view::npos;
    while (i < line.size()) {
        const std::size_t at = i;
        const char32_t c = next_code_point(line, i);
        if (mirrel::app::is_unicode_white_space(c)) {
            if (start != std::string_view::npos) tokens.push_back(line.substr(start, at - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = at;
        }
    }
    if (start != std::string_view::npos) tokens.push_back(line.substr(start));
    return tokens;
}

// Decimal digits with an optional leading "+", no larger than 2^32 - 1.
std::optional<std::uint32_t> parse_u32(std::string_view token) {
    // std::from_chars accepts no sign, so a leading plus is stripped here. A minus, a second plus,
    // trailing text or a value past the limit makes from_chars fail or stop short.
    if (!token.empty() && token.front() == '+') token.remove_prefix(1);
    if (token.empty()) return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value, 10);
    if (ec != std::errc{} || end != token.data() + token.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::pair<std::string, VmtrEntry>> parse_vmtr_line(std::string_view line) {
    const std::vector<std::string_view> tokens = split_white_space(line);
    // A line needs four numbers, three more tokens that are never read, and a name starting at the
    // eighth token. Shorter lines or lines with a non-numeric field give nothing.
    if (tokens.size() < 8) return std::nullopt;
    std::array<std::uint32_t, 4> numbers{};
    for (std::size_t k = 0; k < 4; ++k) {
        const auto n = parse_u32(tokens[k]);
        if (!n) return std::nullopt;
        numbers[k] = *n;
    }
    std::string joined;
    // A name token ending in a quote is taken alone, and any later tokens are dropped. Otherwise
    // the rest of the line is joined with single spaces, so a run of white space inside a name
    // becomes one space. Worked example: tokens "my and tex" give "my tex", then my tex once the
    // quotes are removed.
    if (tokens[7].back() == '"') {
        joined = tokens[7];
    } else {
        for (std::size_t k = 7; k < tokens.size(); ++k) {
            if (k > 7) joined += ' ';
            joined += tokens[k];
        }
    }
    // Tokens hold no white space, so only the quotes remain to go.
    std::string name;
    name.reserve(joined.size());
    for (char c : joined)
        if (c != '"') name += c;
    // The four numbers fill VmtrEntry's first four fields in order.
    return std::pair{std::move(name), VmtrEntry{numbers[0], numbers[1], numbers[2], numbers[3]}};
}

Status<IoError> read_vmtr_file(BufferedReader& reader,
                               std::unordered_map<std::string, VmtrEntry>& entries) {
    std::string line;
    for (;;) {
        // Lines that do not parse are skipped. A name seen again replaces the earlier entry, and
        // entries already in the map are kept.
        MIRREL_TRY_ASSIGN(const bool more, reader.read_line(line));
        if (!more) return {};
        if (auto parsed = parse_vmtr_line(line)) {
            try {
                entries.insert_or_assign(std::move(parsed->first), parsed->second);
            } catch (const std::bad_alloc&) {
                return err(io_error_out_of_memory());
            }
        }
    }
}

Status<AssetError> mount_virtual_textures(mirrel::app::Guarded<VmtrCache>& cache,
                                          const fs::path& game_folder) {
    {
        // Cleared in its own lock scope first, so a failed mount leaves only what it read before
        // the failure and never entries from an earlier mount.
        auto lock = cache.write();
        cache.value.entries.clear();
        cache.value.directory.reset();
    }
    auto io = [](IoError e) -> AssetError { return asset_error::Io{std::move(e)}; };

    std::error_code ec;
    fs::directory_iterator it(game_folder / "virtualtextures", ec);
    if (ec) return err(io(mirrel::io_error_from_std(ec)));
    // Directory order is unspecified, so .vmtr and .mega2 files may come in any order. The lock is
    // taken for each file and released between files.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return err(io(mirrel::io_error_from_std(ec)));
        const fs::path& path = it->path();
        const fs::path extension = path.extension();
        if (extension == ".mega2") {
            auto lock = cache.write();
            auto reader = BufferedReader::open(path);
            if (!reader) return err(io(std::move(reader).error()));
            auto header = read_mega2_header(*reader);
            if (!header) return err(io(std::move(header).error()));
            VmtrCache& c = cache.value;
            if (!c.directory) {
                // The first .mega2 fixes the directory (its parent folder) and the grid. A later
                // file with a different grid fails the mount with Invalid, and whatever was read
                // so far stays in the cache.
                c.directory = std::make_shared<const fs::path>(path.parent_path());
                c.pages_across = header->pages_across;
                c.pages_down = header->pages_down;
            } else if (header->pages_across != c.pages_across || header->pages_down != c.pages_down) {
                return err(asset_error::Invalid{});
            }
        } else if (extension == ".vmtr") {
            auto lock = cache.write();
            auto reader = BufferedReader::open(path);
            if (!reader) return err(io(std::move(reader).error()));
            if (auto read = read_vmtr_file(*reader, cache.value.entries); !read)
                return err(io(std::move(read).error()));
        }
    }
    // An increment that fails may end the loop before the check at its top, so ec is checked here
    // as well.
    if (ec) return err(io(mirrel::io_error_from_std(ec)));
    return {};
}

}  // namespace doom
