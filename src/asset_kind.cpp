/*
 * Gives listed assets their type text, a 64-bit key hash and names, and reads the few head fields
 * the list shows from the start of a container entry. Head reads go through HeadSource, which
 * opens one index file's container on its first read and shares it across threads. read_head_with
 * asks for a short prefix and grows it only when a parser runs out of bytes. classify_entry picks
 * a kind from the entry's type text and fills an EntryClass. make_classified_asset then turns it
 * into zero, one or two DoomAssets, where a second asset is always a raw file.
 */
#include "asset_kind.hpp"

#include "byte_order.hpp"

#include "mirrel/app/settings.hpp"

// The streaming state is declared only for static use; it lives on the stack here.
#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>

namespace doom {

namespace fs = std::filesystem;
using mirrel::err;
using mirrel::Result;

std::string_view asset_kind_type_text(DoomAssetKind kind) {
    switch (kind) {
        case DoomAssetKind::Image: return "Image";
        case DoomAssetKind::Model: return "Model";
        case DoomAssetKind::Skeleton: return "Skeleton";
        case DoomAssetKind::Material: return "Material";
        case DoomAssetKind::Animation: return "Animation";
        case DoomAssetKind::RawFile: return "Raw File";
        case DoomAssetKind::World: return "World";
    }
    // Reached only for a value outside the enumerators, such as one cast from an unchecked byte.
    return "";
}

// XXH3 64-bit with the default seed, so the same key text gives the same id in every run.
AssetId asset_id_of_key(std::string_view key) { return XXH3_64bits(key.data(), key.size()); }

AssetId asset_id_of(DoomAssetKind kind, std::string_view name, std::string_view raw_type) {
    switch (kind) {
        // find gives npos when there is no '$', and min clamps that to the size. So "run$fast"
        // hashes "run", while "run" hashes itself.
        case DoomAssetKind::Animation: return asset_id_of_key(name.substr(0, std::min(name.find('$'), name.size())));
        case DoomAssetKind::RawFile: {
            // The key text is put together on the stack, or hashed as it streams by when longer:
            // never an allocation for it.
            std::array<char, 256> key;
            // Example: raw type "file" and a 10-character name need 4 + 1 + 10 = 15 chars, which
            // fits the 256-char buffer.
            if (raw_type.size() + 1 + name.size() <= key.size()) {
                const auto end = std::copy(raw_type.begin(), raw_type.end(), key.begin());
                *end = '/';
                const auto last = std::copy(name.begin(), name.end(), end + 1);
                // The key length is the distance from the buffer start to the end of the copied
                // name.
                return asset_id_of_key({key.data(), static_cast<std::size_t>(last - key.begin())});
            }
            // XXH3's streaming digest equals its one-shot hash of the same bytes, so long keys get
            // the same id they would get if joined first.
            XXH3_state_t state;
            XXH3_64bits_reset(&state);
            XXH3_64bits_update(&state, raw_type.data(), raw_type.size());
            XXH3_64bits_update(&state, "/", 1);
            XXH3_64bits_update(&state, name.data(), name.size());
            return XXH3_64bits_digest(&state);
        }
        // Image, Model, Skeleton, Material and World assets hash their entry name unchanged.
        default: return asset_id_of_key(name);
    }
}

AssetId asset_id(const DoomAsset& asset) { return asset_id_of(asset.kind, asset.entry.name, asset.raw_type); }

std::string asset_base_name(std::string_view name) {
    // Cuts at the first dot, not the last: "a.b.c" gives "a".
    return std::string(name.substr(0, std::min(name.find('.'), name.size())));
}

std::string asset_display_name(const DoomAsset& asset) {
    if (asset.kind == DoomAssetKind::Material || asset.kind == DoomAssetKind::RawFile)
        return asset.entry.name.str();
    return asset_base_name(asset.entry.name);
}

// ---- head parsers ----

namespace {

// Built as the same UnexpectedEof a short read gives, so read_head_with treats both as "read a
// longer prefix".
AssetError eof() { return asset_error::Io{mirrel::io_error_unexpected_eof()}; }

bool is_eof(const AssetError& e) {
    const IoError* io = asset_io_error(e);
    return io && io->kind == mirrel::IoErrorKind::UnexpectedEof;
}

// Positions are 64-bit: they are sums of lengths read from the data.
struct Bytes {
    std::span<const std::uint8_t> data;

    // Tests n against size minus pos only after pos is known to be in range, so a large pos plus n
    // cannot overflow. Size 10, pos 8, n 4 fails because 4 > 2.
    bool has(std::uint64_t pos, std::uint64_t n) const {
        return pos <= data.size() && n <= data.size() - pos;
    }
    Result<std::uint8_t, AssetError> u8(std::uint64_t pos) const {
        if (!has(pos, 1)) return err(eof());
        return data[pos];
    }
    Result<std::uint16_t, AssetError> u16_be(std::uint64_t pos) const {
        if (!has(pos, 2)) return err(eof());
        // Big-endian: bytes 0x12 0x34 give 0x1234.
        return static_cast<std::uint16_t>((data[pos] << 8) | data[pos + 1]);
    }
    Result<std::uint32_t, AssetError> u32_be(std::uint64_t pos) const {
        if (!has(pos, 4)) return err(eof());
        return load_u32_be(data.data() + pos);
    }
    Result<std::uint32_t, AssetError> u32_le(std::uint64_t pos) const {
        if (!has(pos, 4)) return err(eof());
        return load_u32_le(data.data() + pos);
    }
};

}  // namespace

Result<ImageHead, AssetError> parse_image_head(std::span<const std::uint8_t> bytes) {
    const Bytes b{bytes};
    // All 50 bytes are required before any field is judged, so a short prefix yields EOF and a
    // retry, not Invalid. It also covers the direct indexing below.
    if (!b.has(0, 50)) return err(eof());
    MIRREL_TRY_ASSIGN(const std::uint32_t format_code, b.u32_le(32));
    if (format_code == 32) return err(asset_error::Invalid{});
    if (bytes[4] != 0x07 || bytes[5] != 0x4D || bytes[6] != 0x49 || bytes[7] != 0x42)
        return err(asset_error::Invalid{});
    ImageHead head;
    // Width and height are big-endian at offsets 12 and 16, unlike the little-endian format code
    // at 32.
    MIRREL_TRY_ASSIGN(head.width, b.u32_be(12));
    MIRREL_TRY_ASSIGN(head.height, b.u32_be(16));
    // Only a zero-by-zero image is a placeholder; one zero side still counts as Loaded.
    head.status = head.width == 0 && head.height == 0 ? AssetStatus::Placeholder : AssetStatus::Loaded;
    return head;
}

Result<ModelHead, AssetError> parse_static_model_head(std::span<const std::uint8_t> bytes) {
    ModelHead head;
    // The mesh count at offsets 8 to 11 fits within the 16-byte static prefix.
    MIRREL_TRY_ASSIGN(head.mesh_count, Bytes{bytes}.u32_be(8));
    head.status = head.mesh_count == 0 ? AssetStatus::Placeholder : AssetStatus::Loaded;
    return head;
}

Result<ModelHead, AssetError> parse_skinned_model_head(std::span<const std::uint8_t> bytes) {
    const Bytes b{bytes};
    MIRREL_TRY_ASSIGN(const std::uint32_t lead, b.u32_le(12));
    // The little-endian length at offset 12 skips a variable region that starts at 16. With lead
    // 20, p is 36 and the bone count byte is at 66.
    const std::uint64_t p = 16 + std::uint64_t{lead};
    ModelHead head;
    head.bones_known = true;
    MIRREL_TRY_ASSIGN(head.bone_count, b.u8(p + 30));
    // Skips bone_count bytes after that byte, so 3 bones give q = p + 34.
    const std::uint64_t q = p + 31 + head.bone_count;
    MIRREL_TRY_ASSIGN(const std::uint32_t blocks, b.u32_be(q + 24));
    std::uint64_t r = q + 28;
    // Each block's length must itself be in the data, so the walk ends within the data's size
    // whatever the block count claims.
    for (std::uint32_t i = 0; i < blocks; ++i) {
        // Each block is a 4-byte little-endian length k followed by k bytes, so r advances by 4 +
        // k.
        MIRREL_TRY_ASSIGN(const std::uint32_t k, b.u32_le(r));
        r += 4 + std::uint64_t{k};
    }
    // The mesh count lies 36 bytes past the last block, so its offset depends on every length read
    // before it.
    MIRREL_TRY_ASSIGN(head.mesh_count, b.u32_be(r + 36));
    // A placeholder needs both counts to be zero; bones alone keep the model Loaded.
    head.status = head.mesh_count == 0 && head.bone_count == 0 ? AssetStatus::Placeholder
                                                               : AssetStatus::Loaded;
    return head;
}

Result<AnimationHead, AssetError> parse_animation_head(std::span<const std::uint8_t> bytes) {
    const Bytes b{bytes};
    MIRREL_TRY_ASSIGN(const std::uint32_t lead, b.u32_le(12));
    const std::uint64_t p = 16 + std::uint64_t{lead};
    // Demands 174 bytes from p, more than the counts at p + 44 to p + 47 need. Data that ends in
    // between still gives EOF.
    if (!b.has(p, 174)) return err(eof());
    AnimationHead head;
    MIRREL_TRY_ASSIGN(head.frame_count, b.u16_be(p + 44));
    MIRREL_TRY_ASSIGN(head.frame_rate, b.u16_be(p + 46));
    head.status = head.frame_count == 0 ? AssetStatus::Placeholder : AssetStatus::Loaded;
    return head;
}

// ---- HeadSource ----

struct HeadSource::State {
    std::shared_ptr<const fs::path> index_path;
    bool patch = false;
    std::once_flag opened;
    std::optional<ContainerFile> file;
    // The call_once below sets exactly one of file and open_error.
    std::optional<AssetError> open_error;
};

HeadSource::HeadSource(std::shared_ptr<const fs::path> index_path, bool patch)
    : state_(std::make_unique<State>()) {
    state_->index_path = std::move(index_path);
    state_->patch = patch;
}

HeadSource::~HeadSource() = default;

// Pointers are compared before path values to skip the string compare for shared paths. A null
// path on either side never matches, and the patch flags must agree.
bool HeadSource::serves(const ResourceEntry& entry) const {
    const State& s = *state_;
    return entry.index_path && s.index_path &&
           (entry.index_path == s.index_path || *entry.index_path == *s.index_path) &&
           (entry.patch_number != 0) == s.patch;
}

Result<ContainerFile::Head, AssetError> HeadSource::read(const ResourceEntry& entry, std::size_t prefix) const {
    if (!serves(entry)) {
        // An entry of another container gets a temporary source, opened for this one read and then
        // dropped.
        HeadSource own(entry.index_path, entry.patch_number != 0);
        return own.read(entry_span(entry), prefix);
    }
    return read(entry_span(entry), prefix);
}

Result<ContainerFile::Head, AssetError> HeadSource::read(const EntrySpan& entry, std::size_t prefix) const {
    State& s = *state_;
    // One open per container, shared by all reads; an open failure is answered to each of them,
    // as a fresh open per read would.
    std::call_once(s.opened, [&] {
        // Only the index path and patch flag are set for container_path; 1 stands for any nonzero
        // patch number, since serves tests only for nonzero.
        ResourceEntry where;
        where.index_path = s.index_path;
        where.patch_number = s.patch ? 1 : 0;
        std::optional<fs::path> path = container_path(where);
        if (!path) {
            // With no container path, every read through this source gives Invalid.
            s.open_error = asset_error::Invalid{};
            return;
        }
        auto file = ContainerFile::open(*path);
        if (file)
            s.file.emplace(std::move(file).value());
        else
            s.open_error = asset_error::Io{std::move(file).error()};
    });
    // The open runs once, so a failure is kept and returned to every later read instead of being
    // retried.
    if (s.open_error) return err(*s.open_error);
    // file is set whenever open_error is not, so the dereference follows from the check above.
    return s.file->read_head(entry, prefix);
}

namespace {

// Reads a prefix first and a longer one only when the parser ran past it: the result is the one
// a parse of the whole head gives, at a fraction of the reading.
template <typename Parse>
auto read_head_with(const HeadSource& source, const EntrySpan& span, std::size_t prefix, Parse parse)
    -> decltype(parse(std::span<const std::uint8_t>{})) {
    for (;;) {
        MIRREL_TRY_ASSIGN(const ContainerFile::Head head, source.read(span, prefix));
        auto parsed = parse(std::span<const std::uint8_t>(head.bytes));
        // Stops on success, on a head that was already the whole entry, or on an error that is not
        // EOF; only a true shortfall retries.
        if (parsed || head.whole || !is_eof(parsed.error())) return parsed;
        // Grows sixteenfold and saturates at SIZE_MAX, e.g. 512, then 8192, then 131072.
        prefix = prefix > SIZE_MAX / 16 ? SIZE_MAX : prefix * 16;
    }
}

// Each prefix covers its parser's fixed offsets: 64 covers the image's 50 bytes and 16 the static
// model's 12. The skinned model and animation depend on lengths read from the data.
constexpr std::size_t kImagePrefix = 64;
constexpr std::size_t kStaticModelPrefix = 16;
constexpr std::size_t kSkinnedModelPrefix = 512;
constexpr std::size_t kAnimationPrefix = 512;

// Each kind's head: its parser with the prefix that usually holds all it needs.
Result<ImageHead, AssetError> image_head_of(const HeadSource& source, const EntrySpan& span) {
    return read_head_with(source, span, kImagePrefix, parse_image_head);
}

Result<ModelHead, AssetError> model_head_of(const HeadSource& source, const EntrySpan& span, bool skinned) {
    return read_head_with(source, span, skinned ? kSkinnedModelPrefix : kStaticModelPrefix,
                          skinned ? parse_skinned_model_head : parse_static_model_head);
}

Result<AnimationHead, AssetError> animation_head_of(const HeadSource& source, const EntrySpan& span) {
    return read_head_with(source, span, kAnimationPrefix, parse_animation_head);
}

// The source that serves `entry`: the one given when it does, else one of its own.
const HeadSource& source_for(const ResourceEntry& entry, const HeadSource* source, std::optional<HeadSource>& own) {
    if (source && source->serves(entry)) return *source;
    // The optional belongs to the caller, so the source made here lives as long as the caller's
    // read.
    return own.emplace(entry.index_path, entry.patch_number != 0);
}

}  // namespace

Result<ImageHead, AssetError> read_image_head(const ResourceEntry& entry, const HeadSource* source) {
    std::optional<HeadSource> own;
    return image_head_of(source_for(entry, source, own), entry_span(entry));
}

Result<ModelHead, AssetError> read_model_head(const ResourceEntry& entry, bool skinned,
                                              const HeadSource* source) {
    std::optional<HeadSource> own;
    return model_head_of(source_for(entry, source, own), entry_span(entry), skinned);
}

Result<AnimationHead, AssetError> read_animation_head(const ResourceEntry& entry, const HeadSource* source) {
    std::optional<HeadSource> own;
    return animation_head_of(source_for(entry, source, own), entry_span(entry));
}

// ---- classification ----

Result<EntryClass, AssetError> classify_entry(std::string_view type, std::string_view name_field,
                                              std::uint32_t load_settings, const HeadSource& source,
                                              const EntrySpan& span) {
    using mirrel::app::LoadSettings;
    // Value-initialised, so every list field not set below stays zero, including count.
    EntryClass c{};
    c.kind = DoomAssetKind::RawFile;
    c.status = AssetStatus::Loaded;
    // Forced raw mode makes every entry one raw file and reads no head.
    if (load_settings & LoadSettings::ForceRawFiles) {
        c.count = 1;
        c.kind = DoomAssetKind::RawFile;
        return c;
    }
    if (type == "image" || type == "decalatlas" || type == "transsortatlas") {
        auto head = image_head_of(source, span);
        // Returning c with count still 0 yields no assets; a head error is dropped rather than
        // passed on.
        if (!head) return c;  // an unusable image is left out of the list, nothing more
        c.count = 1;
        c.kind = DoomAssetKind::Image;
        c.status = head->status;
        c.width = head->width;
        c.height = head->height;
    } else if (type == "model" || type == "baseModel") {
        // Unlike images, a model head error is passed up and fails the whole classification.
        MIRREL_TRY_ASSIGN(const ModelHead head, model_head_of(source, span, type == "baseModel"));
        c.count = 1;
        c.kind = DoomAssetKind::Model;
        c.status = head.status;
        c.mesh_count = head.mesh_count;
        c.bones_known = head.bones_known;
        c.bone_count = head.bone_count;
    } else if (type == "anim") {
        MIRREL_TRY_ASSIGN(const AnimationHead head, animation_head_of(source, span));
        c.count = 1;
        c.kind = DoomAssetKind::Animation;
        c.status = head.status;
        c.frame_count = head.frame_count;
        c.frame_rate = head.frame_rate;
    } else if (type == "skeleton") {
        // Skeletons and materials need no head, so no bytes are read for them.
        c.count = 1;
        c.kind = DoomAssetKind::Skeleton;
    } else if (type == "material") {
        c.count = 1;
        c.kind = DoomAssetKind::Material;
    } else {
        // A world is told by the record's name field, while its asset name is the second name.
        const bool raw = (load_settings & LoadSettings::LoadRawFiles) != 0;
        const bool world = type == "file" && name_field.ends_with(".entities");
        c.kind = world ? DoomAssetKind::World : DoomAssetKind::RawFile;
        // A world with LoadRawFiles gives 2 assets (World, then RawFile). A world alone gives 1, a
        // non-world with raw loading gives 1 raw file, and one without gives 0.
        c.count = static_cast<std::uint8_t>((world ? 1 : 0) + (raw ? 1 : 0));
    }
    return c;
}

DoomAsset make_classified_asset(const EntryClass& c, std::size_t i, ResourceEntry entry, SharedText type) {
    DoomAsset a;
    a.entry = std::move(entry);
    // Index 1 is always the raw-file half of a world entry, so it takes the raw type and Loaded,
    // whatever the first asset is.
    if (i > 0 || c.kind == DoomAssetKind::RawFile) {
        a.kind = DoomAssetKind::RawFile;
        a.status.store(AssetStatus::Loaded);
        a.raw_type = std::move(type);
        return a;
    }
    a.kind = c.kind;
    // The status is atomic, so it is stored rather than copied.
    a.status.store(c.status);
    a.width = c.width;
    a.height = c.height;
    a.mesh_count = c.mesh_count;
    a.bones_known = c.bones_known;
    a.bone_count = c.bone_count;
    a.frame_rate = c.frame_rate;
    a.frame_count = c.frame_count;
    return a;
}

Result<std::vector<DoomAsset>, AssetError> classify_index_entry(ResourceEntry entry,
                                                                std::string_view type,
                                                                std::string_view name_field,
                                                                std::uint32_t load_settings,
                                                                const HeadSource* source) {
    std::optional<HeadSource> own;
    MIRREL_TRY_ASSIGN(const EntryClass c, classify_entry(type, name_field, load_settings,
                                                         source_for(entry, source, own), entry_span(entry)));
    std::vector<DoomAsset> out;
    // The type text is made only when some asset will be a raw file: the second of a pair, or the
    // first when the kind is RawFile.
    const SharedText type_text = c.count > 1 || c.kind == DoomAssetKind::RawFile ? SharedText(type) : SharedText();
    for (std::size_t i = 0; i < c.count; ++i)
        out.push_back(make_classified_asset(c, i, i + 1 < c.count ? entry : std::move(entry), type_text));
    return out;
}

}  // namespace doom
