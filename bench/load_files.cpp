// Times load_files on synthetic installs against a minimal reference load doing the same work
// (one read per index walked in place, head prefixes read with pread and inflated only as far as
// the parsers need, XXH3 ids into a flat hash map, the stable sort), and reports the peak memory
// of each. Every load runs in a process of its own, so that its peak is its own.
//
//   bench_load_files [--runs N] [--keep DIR]
//       writes two installs into DIR (a temporary folder without --keep) and times them: 300 000
//       index entries in two index files and a patch index, about 100 000 of them image, model
//       and animation heads (a third stored compressed); and one index of 2 000 000 raw files.
//   bench_load_files [--runs N] FOLDER...
//       times installs written before with --keep (FOLDER/300k, FOLDER/2m) or any game folder:
//       every "*.index" below FOLDER/base is chosen, in path order.

#include "asset_kind.hpp"
#include "bench_support.hpp"
#include "doom.hpp"

#include "kestrune/fixture/byte_writer.hpp"
#include "kestrune/fixture/game_folder.hpp"
#include "kestrune/fixture/list_heads.hpp"
#include "kestrune/fixture/resource_files.hpp"
#include "kestrune/fixture/virtual_textures.hpp"

#include "mirrel/threads/pool.hpp"

#include <fmt/format.h>
#include <xxhash.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <execution>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// posix_spawn below passes this to give the child the same environment as the parent.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using kestrune::fixture::EntryOptions;
using kestrune::fixture::ResourcePair;

// ---- the installs ----

std::vector<std::uint8_t> padded(std::vector<std::uint8_t> head, std::size_t length) {
    // The head is only ever grown, with 0x5a filler; a head already longer than `length` is kept
    // as it is.
    head.resize(std::max(head.size(), length), 0x5a);
    return head;
}

// Entry i of a file: one in three is a head the list reads, one in three of those compressed.
void add_entry(ResourcePair& pair, std::size_t i, const std::string& prefix, std::uint8_t patch) {
    // Names are zero-padded to seven digits; for example, base prefix and i = 42 give
    // "base/0000042".
    const std::string n = fmt::format("{}/{:07}", prefix, i);
    EntryOptions options;
    options.patch(patch);
    // (i / 3) % 3 is 0 exactly when i % 9 is 0, 1 or 2. As a result, every image entry (case 0) is
    // compressed, and model and animation entries (cases 3 and 6) never are.
    const bool packed = (i / 3) % 3 == 0;
    // i % 9 picks the kind. Cases 0, 3 and 6, a third of all entries, get real heads. The rest get
    // small fixed-size bodies.
    switch (i % 9) {
        case 0:
            pair.add("image", n + ".tga", padded(kestrune::fixture::image_head(static_cast<std::uint32_t>(i % 4096), 256), 320),
                     EntryOptions(options).compressed(packed));
            break;
        case 3:
            // i = 9k + 3 alternates in parity, so static and skinned model heads come in equal
            // numbers.
            if (i % 2)
                pair.add("model", n + ".bmd6model", padded(kestrune::fixture::static_model_head(static_cast<std::uint32_t>(i % 17)), 600),
                         EntryOptions(options).compressed(packed));
            else
                pair.add("baseModel", n + ".bmd6model",
                         padded(kestrune::fixture::skinned_model_head(static_cast<std::uint8_t>(i % 90), 3, {{1, 2, 3}, {4, 5}}, 24), 700),
                         EntryOptions(options).compressed(packed));
            break;
        case 6:
            pair.add("anim", n + ".bmd6anim", padded(kestrune::fixture::animation_head(static_cast<std::uint16_t>(i % 300), 30, 32), 500),
                     EntryOptions(options).compressed(packed));
            break;
        case 1: pair.add("material", n + ".mtr", std::vector<std::uint8_t>(48, 1), options); break;
        case 2: pair.add("skeleton", n + ".bskel", std::vector<std::uint8_t>(40, 2), options); break;
        // EntryOptions(options) copies the patch number before adding the second name, which
        // leaves `options` unchanged for the other cases.
        case 4: pair.add("decl", "decl/" + n, std::vector<std::uint8_t>(64, 3), EntryOptions(options).second(n + ".decl")); break;
        case 5: pair.add("file", n + ".txt", std::vector<std::uint8_t>(32, 4), options); break;
        case 7: pair.add("entityDef", "def/" + n, std::vector<std::uint8_t>(24, 5), EntryOptions(options).second(n + ".def")); break;
        default: pair.add("file", n + ".entities", std::vector<std::uint8_t>(40, 6), EntryOptions(options).second(n + ".entities")); break;
    }
}

// Creates the parent folders and truncates any old file. The stream state is checked once, after
// the write, so any failure along the way throws.
void write_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void write_pair(const fs::path& index, const ResourcePair& pair) {
    write_file(index, pair.index_bytes());
    // The container file sits at the path derived from the index path, which is where the loaders
    // open it.
    write_file(kestrune::fixture::container_path_of(index), pair.container_bytes());
}

// Both installs get the same small virtual-texture material text and mega2 header.
void write_virtual_textures(const fs::path& root) {
    const std::string vmtr = kestrune::fixture::VmtrText().texture(0, 0, 240, 240, "vt/a").text();
    write_file(root / "virtualtextures/a.vmtr", {reinterpret_cast<const std::uint8_t*>(vmtr.data()), vmtr.size()});
    write_file(root / "virtualtextures/_vmtr_sq1.mega2", kestrune::fixture::mega2_header_bytes({32, 32, 80, 80}));
}

// 200 000 base entries, 20 000 patch entries over four patch numbers, 80 000 in a map index.
void write_mixed_install(const fs::path& root) {
    {
        ResourcePair base;
        for (std::size_t i = 0; i < 200000; ++i) add_entry(base, i, "base", 0);
        write_pair(root / "base/gameresources.index", base);
    }
    {
        ResourcePair patch;
        // Patches replace a tenth of the base entries, spread over a few patch numbers.
        for (std::size_t i = 0; i < 200000; i += 10) add_entry(patch, i, "base", static_cast<std::uint8_t>(1 + i % 4));
        write_pair(root / "base/gameresources.pindex", patch);
    }
    {
        ResourcePair map;
        // The map's own prefix gives its 80000 entries names distinct from the base ones.
        for (std::size_t i = 0; i < 80000; ++i) add_entry(map, i, "maps/e1m1", 0);
        write_pair(root / "base/maps/e1m1.index", map);
    }
    write_virtual_textures(root);
}

// One index of raw files (decls, scripts, definitions) whose bytes the load never reads: every
// record points at the same few container bytes. Written record by record, not held whole.
void write_raw_install(const fs::path& root, std::size_t count) {
    static constexpr std::array<std::string_view, 6> kTypes = {"file", "decl", "entityDef", "renderParm", "lightRig", "file"};
    static constexpr std::array<std::string_view, 6> kExtensions = {"txt", "decl", "def", "rparm", "lrig", "script"};
    kestrune::fixture::ByteWriter out;
    // A 32-byte zero header and then the record count as big-endian u32 at offset 32, which is
    // exactly where walk and time_install read it.
    out.fill(32, 0).u32_be(static_cast<std::uint32_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        kestrune::fixture::IndexRecord r;
        const std::size_t k = i % kTypes.size();
        // kTypes holds "file" twice, so a third of the records are "file" entries, split between
        // the "txt" and "script" extensions.
        r.type = kTypes[k];
        r.second_name = fmt::format("generated/{}/{:03}/{:07}.{}", kTypes[k], i % 997, i, kExtensions[k]);
        r.name = fmt::format("{}/{}", kTypes[k], i);
        // Stored size equals size, so each record counts as an uncompressed entry in the
        // reference's head().
        r.size = 64;
        r.stored_size = 64;
        kestrune::fixture::write_index_record(out, r);
    }
    write_file(root / "base/gameresources.index", out.data());
    write_file(root / "base/gameresources.resources", std::vector<std::uint8_t>(64, 7));
    write_virtual_textures(root);
}

// Only ".index" files are chosen. Each load finds its ".pindex" by swapping the extension. Sorting
// the paths makes the load order the same on every run.
std::vector<fs::path> chosen_files(const fs::path& root) {
    std::vector<fs::path> chosen;
    for (const auto& item : fs::recursive_directory_iterator(root / "base"))
        if (item.is_regular_file() && item.path().extension() == ".index") chosen.push_back(item.path());
    std::sort(chosen.begin(), chosen.end());
    return chosen;
}

// ---- the minimal reference load ----

namespace reference {

using doom::DoomAssetKind;

std::optional<std::vector<std::uint8_t>> read_file(const fs::path& path) {
    // The whole file is read into one vector. Record and Asset names later view into these bytes.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    ::fstat(fd, &st);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    // read may return fewer bytes than asked, so the loop continues until the file is filled. An
    // error or EOF leaves `done` short, and the function returns nullopt.
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    ::close(fd);
    if (done != bytes.size()) return std::nullopt;
    return bytes;
}

// memcpy avoids unaligned loads. le32 gives the file's little-endian value only on a little-endian
// host; be32 and be64 byte-swap that.
std::uint32_t le32(const std::uint8_t* p) { std::uint32_t v; std::memcpy(&v, p, 4); return v; }
std::uint32_t be32(const std::uint8_t* p) { return __builtin_bswap32(le32(p)); }
std::uint64_t be64(const std::uint8_t* p) { std::uint64_t v; std::memcpy(&v, p, 8); return __builtin_bswap64(v); }

// The string_views point into the index bytes that load_index keeps in Loaded::files.
struct Record {
    std::string_view type, name, second;
    std::uint64_t offset;
    std::uint32_t size, stored;
    std::uint8_t patch;
};

// Records start at byte 36. Each has 4 skipped bytes, three u32-length-prefixed texts, then 21
// bytes: offset be64 at +0, size be32 at +8, stored size be32 at +12 and patch at +20. Bytes
// +16..+19 are not read.
bool walk(const std::vector<std::uint8_t>& b, std::vector<Record>& out) {
    if (b.size() < 36) return false;
    const std::uint32_t count = be32(b.data() + 32);
    std::size_t p = 36;
    // 37 bytes is the smallest record (4 + 3 x 4 + 21), so a corrupt count cannot reserve more
    // records than the file could hold.
    out.reserve(std::min<std::size_t>(count, b.size() / 37));
    for (std::uint32_t i = 0; i < count; ++i) {
        Record r;
        std::string_view* texts[3] = {&r.type, &r.name, &r.second};
        // Each check is written as remaining bytes compared with the need. Since p never passes
        // b.size(), the subtraction cannot wrap.
        if (b.size() - p < 4) return false;
        p += 4;
        for (auto* t : texts) {
            if (b.size() - p < 4) return false;
            const std::uint32_t n = le32(b.data() + p);
            if (b.size() - p - 4 < n) return false;
            *t = {reinterpret_cast<const char*>(b.data() + p + 4), n};
            p += 4 + std::size_t{n};
        }
        if (b.size() - p < 21) return false;
        r.offset = be64(b.data() + p);
        r.size = be32(b.data() + p + 8);
        r.stored = be32(b.data() + p + 12);
        r.patch = b[p + 20];
        p += 21;
        out.push_back(r);
    }
    return true;
}

// The start of an entry as head mode gives it: `prefix` bytes of a stored one, the first 2048
// inflated bytes of a compressed one.
bool head(int fd, const Record& r, std::size_t prefix, std::vector<std::uint8_t>& out, bool& whole) {
    // Equal stored and full sizes mean an uncompressed entry: only `prefix` bytes are read. For
    // example, prefix 64 of a 320-byte image reads 64 bytes with whole false, and the caller may
    // then reread the entry in full.
    if (r.stored == r.size) {
        const std::size_t n = std::min<std::size_t>(prefix, r.stored);
        out.resize(n);
        whole = n == r.stored;
        return ::pread(fd, out.data(), n, static_cast<off_t>(r.offset)) == static_cast<ssize_t>(n);
    }
    // A compressed entry ignores `prefix`. It is inflated until 2048 bytes come out, the stream
    // ends or fails, or all stored bytes are fed. whole = true means the caller never retries it.
    whole = true;
    z_stream zs{};
    inflateInit(&zs);
    out.resize(2048);
    zs.next_out = out.data();
    zs.avail_out = 2048;
    std::uint8_t piece[4096];
    std::uint64_t fed = 0;
    int rc = Z_OK;
    while (zs.avail_out > 0 && rc == Z_OK && fed < r.stored) {
        // Input goes through a 4096-byte stack buffer, so a large compressed entry is read only as
        // far as the 2048 output bytes need.
        const std::size_t n = std::min<std::uint64_t>(sizeof piece, r.stored - fed);
        if (::pread(fd, piece, n, static_cast<off_t>(r.offset + fed)) != static_cast<ssize_t>(n)) break;
        fed += n;
        zs.next_in = piece;
        zs.avail_in = static_cast<uInt>(n);
        rc = inflate(&zs, Z_NO_FLUSH);
    }
    // Trims the buffer to the bytes actually inflated.
    out.resize(2048 - zs.avail_out);
    inflateEnd(&zs);
    return true;
}

struct Asset {
    std::string_view name;
    std::uint64_t id = 0;
    DoomAssetKind kind = DoomAssetKind::RawFile;
    // The two list fields: width and height for images, meshes and bones for models, frame count
    // and rate for animations.
    std::uint32_t a = 0, b = 0;  // the list fields
    std::uint8_t count = 0;      // assets the entry makes: 0, 1 or 2
    bool failed = false;
};

std::string_view asset_name(const Record& r) {
    static constexpr std::array<std::string_view, 8> kNamed = {"image", "model", "anim", "skeleton",
                                                               "material", "baseModel", "decalatlas", "transsortatlas"};
    // The listed asset types are named by their first name; every other type is named by its
    // second name.
    for (auto t : kNamed)
        if (r.type == t) return r.name;
    return r.second;
}

// Hashes "type/name" with XXH3. For example, the decl entry i = 4 of the base file has type "decl"
// and second name "base/0000004.decl", so the key is "decl/base/0000004.decl".
std::uint64_t raw_id(std::string_view type, std::string_view name) {
    char key[512];
    if (type.size() + 1 + name.size() > sizeof key) return 0;
    std::memcpy(key, type.data(), type.size());
    key[type.size()] = '/';
    std::memcpy(key + type.size() + 1, name.data(), name.size());
    return XXH3_64bits(key, type.size() + 1 + name.size());
}

Asset classify(int fd, const Record& r, std::uint32_t settings) {
    Asset a;
    a.name = asset_name(r);
    // Parses the head. If parsing fails on a prefix that was not the whole entry, the full stored
    // entry is read and parsed again. A failed read yields an Invalid error in the parser's own
    // result type.
    const auto parse = [&](std::size_t prefix, auto parser) {
        std::vector<std::uint8_t> bytes;
        bool whole = true;
        if (!head(fd, r, prefix, bytes, whole)) return decltype(parser(bytes)){mirrel::err(doom::AssetError{doom::asset_error::Invalid{}})};
        auto parsed = parser(bytes);
        if (!parsed && !whole) {
            head(fd, r, r.stored, bytes, whole);
            parsed = parser(bytes);
        }
        return parsed;
    };
    // By default the entry makes one asset. Some branches below set the count to 0 (dropped) or 2
    // (also a raw file).
    a.count = 1;
    // With bit 0x40 set, every entry becomes a single raw file and no head is read.
    if (settings & 0x40) {
        a.kind = DoomAssetKind::RawFile;
    } else if (r.type == "image" || r.type == "decalatlas" || r.type == "transsortatlas") {
        auto h = parse(64, doom::parse_image_head);
        a.kind = DoomAssetKind::Image;
        // A bad image head only drops the entry. A bad model or animation head sets `failed`, and
        // that fails the whole index.
        if (!h) a.count = 0; else { a.a = h->width; a.b = h->height; }
    } else if (r.type == "model" || r.type == "baseModel") {
        auto h = r.type == "model" ? parse(16, doom::parse_static_model_head) : parse(512, doom::parse_skinned_model_head);
        a.kind = DoomAssetKind::Model;
        if (!h) a.failed = true; else { a.a = h->mesh_count; a.b = h->bone_count; }
    } else if (r.type == "anim") {
        auto h = parse(512, doom::parse_animation_head);
        a.kind = DoomAssetKind::Animation;
        if (!h) a.failed = true; else { a.a = h->frame_count; a.b = h->frame_rate; }
    } else if (r.type == "skeleton") {
        a.kind = DoomAssetKind::Skeleton;
    } else if (r.type == "material") {
        a.kind = DoomAssetKind::Material;
    } else {
        // For the remaining types, ".entities" files make a World asset, and bit 0x20 adds a raw
        // file. With 0x3f, an ".entities" file counts 2 and a decl counts 1. With 0x1f, a decl
        // counts 0 and is dropped.
        const bool raw = (settings & 0x20) != 0;
        const bool world = r.type == "file" && r.name.ends_with(".entities");
        a.kind = world ? DoomAssetKind::World : DoomAssetKind::RawFile;
        a.count = static_cast<std::uint8_t>((world ? 1 : 0) + (raw ? 1 : 0));
    }
    if (a.count == 0) return a;
    // Animation ids hash the name only up to its first '$', so "a$b" and "a" share an id and the
    // later one replaces the earlier in the map.
    if (a.kind == DoomAssetKind::RawFile) a.id = raw_id(r.type, a.name);
    else if (a.kind == DoomAssetKind::Animation) a.id = XXH3_64bits(a.name.data(), std::min(a.name.find('$'), a.name.size()));
    else a.id = XXH3_64bits(a.name.data(), a.name.size());
    return a;
}

// An open-addressed hash map: `table` holds positions into `assets` plus one, so 0 marks an empty
// slot. Its size is a power of two, so `mask` replaces the modulo.
struct Loaded {
    std::vector<std::vector<std::uint8_t>> files;  // the names view them
    std::vector<Asset> assets;
    std::vector<std::string_view> raw_types;
    std::vector<std::uint32_t> table;  // position + 1
    std::size_t mask = 0;

    void put(Asset a, std::string_view type) {
        // The table grows once the next insert would pass 70% load. The first call creates 1024
        // slots, since the table starts empty. At 1024 slots the 717th asset triggers growth (7170
        // > 7168): the table doubles and every position is reinserted.
        if ((assets.size() + 1) * 10 > table.size() * 7) {
            table.assign(std::max<std::size_t>(1024, table.size() * 2), 0);
            mask = table.size() - 1;
            for (std::size_t i = 0; i < assets.size(); ++i) {
                std::size_t s = assets[i].id & mask;
                while (table[s]) s = (s + 1) & mask;
                table[s] = static_cast<std::uint32_t>(i + 1);
            }
        }
        std::size_t s = a.id & mask;
        while (table[s] && assets[table[s] - 1].id != a.id) s = (s + 1) & mask;
        // A repeated id overwrites the earlier asset in place and keeps its position. A patch
        // entry therefore replaces the base asset without reordering.
        if (table[s]) {
            assets[table[s] - 1] = a;
            raw_types[table[s] - 1] = type;
            return;
        }
        // New ids append, so `assets` keeps first-seen order.
        table[s] = static_cast<std::uint32_t>(assets.size() + 1);
        assets.push_back(a);
        raw_types.push_back(type);
    }
};

bool load_index(Loaded& loaded, const fs::path& path, bool patch, std::uint32_t settings) {
    auto bytes = read_file(path);
    if (!bytes) return false;
    std::vector<Record> records;
    if (!walk(*bytes, records)) return false;
    // Pass order: base entries of patch 0; patch entries by ascending patch number.
    std::vector<std::uint32_t> kept;
    // Entries with no stored bytes are skipped. A base pass keeps patch 0; a patch pass keeps
    // 1..254.
    for (std::size_t i = 0; i < records.size(); ++i)
        if (records[i].stored != 0 && (patch ? records[i].patch != 0 && records[i].patch != 255 : records[i].patch == 0))
            kept.push_back(static_cast<std::uint32_t>(i));
    // A stable sort by patch number puts higher patches later, so their puts win, while entries
    // with equal numbers keep file order.
    if (patch)
        std::stable_sort(kept.begin(), kept.end(), [&](std::uint32_t x, std::uint32_t y) { return records[x].patch < records[y].patch; });
    fs::path container = path;
    container.replace_extension(patch ? ".patch" : ".resources");
    // If the container cannot be opened, fd is -1 and the reads in head() fail. The fd is only
    // closed when it was opened.
    const int fd = ::open(container.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<Asset> out(kept.size());
    // Classification runs in parallel but writes by position. The puts below stay serial and in
    // kept order, since Loaded has no locking.
    mirrel::threads::parallel_for(std::size_t{0}, kept.size(), [&](std::size_t k) { out[k] = classify(fd, records[kept[k]], settings); });
    if (fd >= 0) ::close(fd);
    // Any model or animation head that failed aborts this index before anything is put.
    for (const Asset& a : out)
        if (a.failed) return false;
    for (std::size_t k = 0; k < kept.size(); ++k) {
        const Record& r = records[kept[k]];
        Asset a = out[k];
        if (a.count == 0) continue;
        loaded.put(a, r.type);
        // A count of 2 adds a second asset: the same entry as a raw file under its raw id.
        if (a.count == 2) {
            a.kind = DoomAssetKind::RawFile;
            a.id = raw_id(r.type, a.name);
            loaded.put(a, r.type);
        }
    }
    // Moving the vector keeps its heap buffer, so the views into it made above stay valid for the
    // life of `loaded`.
    loaded.files.push_back(std::move(*bytes));
    return true;
}

// Listed rows and assets in the map, as load_files leaves them.
std::pair<std::size_t, std::size_t> load(const std::vector<fs::path>& chosen, std::uint32_t settings) {
    Loaded loaded;
    for (const fs::path& p : chosen) {
        // Any failed index makes the whole load report {0, 0}.
        if (!load_index(loaded, p, false, settings)) return {0, 0};
        fs::path patch = p;
        patch.replace_extension(".pindex");
        // A patch index is read only when one sits next to the index, and right after it, so its
        // entries override that index's assets.
        if (fs::exists(patch) && !load_index(loaded, patch, true, settings)) return {0, 0};
    }
    struct Row {
        std::uint8_t rank;
        std::string_view name;
        std::uint64_t id;
    };
    // Ranks are indexed by the kind's integer value and decide the order of the kinds in the
    // sorted list.
    static constexpr std::array<std::uint8_t, 7> kRank = {1, 3, 5, 2, 0, 4, 6};  // by type text
    std::vector<Row> rows;
    for (const Asset& a : loaded.assets) {
        if (!doom::asset_kind_listed(a.kind, settings)) continue;
        std::string_view shown = a.name;
        // All kinds except materials and raw files are shown without their extension; for example,
        // "base/0000000.tga" becomes "base/0000000".
        if (a.kind != DoomAssetKind::Material && a.kind != DoomAssetKind::RawFile) shown = shown.substr(0, std::min(shown.find('.'), shown.size()));
        rows.push_back({kRank[static_cast<std::size_t>(a.kind)], shown, a.id});
    }
    // The parallel stable sort runs inside the pool. Ties on rank and name keep map order.
    mirrel::threads::run_in_pool([&] {
        std::stable_sort(std::execution::par, rows.begin(), rows.end(), [](const Row& x, const Row& y) {
            return x.rank != y.rank ? x.rank < y.rank : x.name < y.name;
        });
    });
    // The id list is built only to do the same work as the program's row list; the function
    // returns just the counts.
    std::vector<std::uint64_t> ids(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) ids[i] = rows[i].id;
    return {ids.size(), loaded.assets.size()};
}

}  // namespace reference

// ---- one load in this process ----

int run_child(std::string_view which, const fs::path& root, std::uint32_t settings) {
    // The pool is started before the clock, so pool startup is not part of the timed load.
    mirrel::threads::init_thread_pool();
    const std::vector<fs::path> chosen = chosen_files(root);
    const auto start = std::chrono::steady_clock::now();
    std::size_t listed = 0;
    std::size_t assets = 0;
    if (which == "program") {
        doom::DoomAssetManager manager;
        mirrel::app::Settings s;
        s.load_settings = settings;
        if (const auto answer = manager.load_files(s, chosen)) {
            fmt::print(stderr, "load failed: {}\n", *answer);
            return 1;
        }
        listed = manager.loaded_len();
        // The read lock is held while the asset map's size is taken.
        auto lock = manager.parts().assets->read();
        assets = manager.parts().assets->value.size();
    } else {
        std::tie(listed, assets) = reference::load(chosen, settings);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Prints five space-separated numbers: seconds, listed, assets, peak KiB and pool threads, in
    // the order spawn_child's sscanf expects. The peak is 0 where VmHWM is missing.
    fmt::print("{} {} {} {} {}\n", seconds, listed, assets, bench::status_kib("VmHWM:").value_or(0),
               mirrel::threads::pool_size());
    return 0;
}

struct ChildResult {
    double seconds = 0;
    std::size_t listed = 0;
    std::size_t assets = 0;
    std::uint64_t peak_kib = 0;
    std::size_t threads = 0;
};

// Reruns this same program with "--child", with the child's stdout redirected into a pipe. The
// child thereby has its own peak memory, and its one output line comes back through the pipe.
std::optional<ChildResult> spawn_child(std::string_view which, const fs::path& root, std::uint32_t settings) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    // The child closes the read end. The parent closes the write end after spawning, so its reads
    // see EOF once the child exits.
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    const std::string which_text(which);
    const std::string root_text = root.string();
    const std::string settings_text = std::to_string(settings);
    std::string self = "/proc/self/exe";
    // Five arguments after the program path, which matches the argc == 5 check in main.
    std::array<char*, 6> argv = {self.data(), const_cast<char*>("--child"), const_cast<char*>(which_text.c_str()),
                                 const_cast<char*>(root_text.c_str()), const_cast<char*>(settings_text.c_str()), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    if (rc != 0) {
        ::close(pipe_fds[0]);
        return std::nullopt;
    }
    std::string text;
    char buf[256];
    // The pipe is drained before waitpid, so a child writing more than the pipe holds cannot block
    // forever.
    for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child that was killed by a signal or exited non-zero yields no result.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    ChildResult r;
    if (std::sscanf(text.c_str(), "%lf %zu %zu %lu %zu", &r.seconds, &r.listed, &r.assets, &r.peak_kib, &r.threads) != 5)
        return std::nullopt;
    return r;
}

// The best of `runs` loads, each in a fresh process, after one that warms the page cache.
std::optional<ChildResult> best_of(std::string_view which, const fs::path& root, std::uint32_t settings, int runs) {
    // The first load is discarded; it warms the page cache. A failure there ends the measurement.
    if (!spawn_child(which, root, settings)) return std::nullopt;
    std::optional<ChildResult> best;
    for (int i = 0; i < runs; ++i) {
        auto r = spawn_child(which, root, settings);
        if (!r) return std::nullopt;
        if (!best || r->seconds < best->seconds) best = r;
    }
    return best;
}

bool time_install(const fs::path& root, int runs) {
    // Adds the record counts (be32 at offset 32) of each chosen index and its ".pindex". Missing
    // or short files are skipped because the 36-byte read fails.
    const std::size_t entries = [&] {
        std::size_t n = 0;
        for (const fs::path& index : chosen_files(root)) {
            for (const fs::path& p : {index, fs::path(index).replace_extension(".pindex")}) {
                std::ifstream in(p, std::ios::binary);
                std::array<std::uint8_t, 36> header{};
                if (in.read(reinterpret_cast<char*>(header.data()), 36)) n += reference::be32(header.data() + 32);
            }
        }
        return n;
    }();
    // The two settings differ only in bit 0x20. In the reference load, that bit makes the other
    // raw types count as assets.
    for (const std::uint32_t settings : {0x1fu, 0x3fu}) {
        const auto program = best_of("program", root, settings, runs);
        const auto minimal = best_of("reference", root, settings, runs);
        if (!program || !minimal) {
            fmt::print(stderr, "{}: a load failed\n", root.string());
            return false;
        }
        // A count mismatch is only reported; the timing line still prints.
        if (program->listed != minimal->listed || program->assets != minimal->assets)
            fmt::print(stderr, "{}: the reference lists {} of {}, the program {} of {}\n", root.string(),
                       minimal->listed, minimal->assets, program->listed, program->assets);
        fmt::print("{:>9} entries  load_settings 0x{:02x}  {:>8} listed of {:>8} assets  program {:7.3f} s {:6.1f} MiB  "
                   "reference {:7.3f} s {:6.1f} MiB  ratio {:4.2f}  ({} pool threads, best of {})\n",
                   entries, settings, program->listed, program->assets, program->seconds, program->peak_kib / 1024.0,
                   minimal->seconds, minimal->peak_kib / 1024.0, program->seconds / minimal->seconds, program->threads, runs);
        // Flushing after each line makes the results appear one at a time when stdout is a pipe.
        std::fflush(stdout);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Child mode: runs one load and prints its figures for the parent.
    if (argc == 5 && std::string_view(argv[1]) == "--child")
        return run_child(argv[2], argv[3], static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10)));

    int runs = 5;
    std::optional<fs::path> keep;
    std::vector<fs::path> folders;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // atoi gives 0 for text that is not a number, and max raises that to 1.
        if (arg == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--keep" && i + 1 < argc) keep = fs::path(argv[++i]);
        else if (!arg.empty() && arg.front() == '-') {
            fmt::print(stderr, "usage: bench_load_files [--runs N] [--keep DIR] | [--runs N] FOLDER...\n");
            return 2;
        } else folders.emplace_back(arg);
    }

    // The temporary folder lives in main's scope, so it outlasts every child that reads it.
    std::optional<kestrune::fixture::TempDir> temp;
    if (folders.empty()) {
        const fs::path root = keep ? *keep : temp.emplace().path();
        // Both installs are written under one root, as the 300k and 2m subfolders that a later run
        // can name.
        write_mixed_install(root / "300k");
        write_raw_install(root / "2m", 2000000);
        folders = {root / "300k", root / "2m"};
    }
    for (const fs::path& folder : folders)
        if (!time_install(folder, runs)) return 1;
    return 0;
}
