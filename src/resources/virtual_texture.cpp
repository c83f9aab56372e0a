/*
 * Reads one texture out of the virtual texture tile files. read_virtual_texture looks the name up
 * in the mounted VmtrCache under its read lock, works out which tile file holds the texture from
 * its page position, and opens that file. read_virtual_texture_from_tile_file does the same over
 * tile-file bytes already in memory. Both go through read_texture, which reads the mega2 header,
 * then the texture's rows of the page table, then the tile record and tile bytes of each present
 * page, and hands each tile to decode_tile. decode_tile decodes each wanted layer into a 128-pixel
 * page, converts it to RGBA8 and copies the page's inside into the matching layer image.
 */
#include "resources/virtual_texture.hpp"

#include "byte_order.hpp"
#include "byte_reader.hpp"
#include "resources/jxr_decode.hpp"

#include "mirrel/core/input_file.hpp"
#include "mirrel/texture/image_convert.hpp"

#include <lz4.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>


namespace doom {

namespace {

using mirrel::texture::Image;
using mirrel::texture::ImageFormat;

// The step between pages in texture pixels: entry positions and sizes are divided by it to give
// page columns and rows, and each decoded page fills this many pixels of a layer.
constexpr std::uint64_t kPageStride = kVirtualPageStride;
constexpr std::size_t kTileHeadSize = 16;
constexpr std::size_t kTileRecordSize = 16;
// A 128 x 128 BC7 page is 32 x 32 blocks of 16 bytes, and 32 * 32 * 16 = 16384. This is the most
// LZ4 may write into the page's frame.
constexpr std::size_t kBc7PageBytes = 16384;

// Positioned reads of a tile file, or of its bytes in memory. Every range is checked against the
// length of the file before anything is read or allocated for it.
class TileFile {
public:
    // The length is taken once, at open, and every read_at is checked against it.
    static mirrel::Result<TileFile, IoError> open(const std::filesystem::path& path) {
        MIRREL_TRY_ASSIGN(mirrel::InputFile opened, mirrel::InputFile::open(path));
        TileFile file;
        file.size_ = opened.size();
        file.file_.emplace(std::move(opened));
        return file;
    }

    // Views the bytes without copying them, so they must outlive the TileFile.
    static TileFile over(std::span<const std::uint8_t> bytes) {
        TileFile file;
        file.memory_ = bytes;
        file.size_ = bytes.size();
        return file;
    }

    std::uint64_t size() const { return size_; }

    // Offset is tested first so that size_ - offset cannot wrap. A file-backed TileFile reads
    // through InputFile, and a memory-backed one copies from its span.
    mirrel::Status<IoError> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
        if (offset > size_ || out.size() > size_ - offset) return mirrel::err(mirrel::io_error_unexpected_eof());
        if (file_) return file_->read_at(offset, out);
        if (!out.empty()) std::memcpy(out.data(), memory_.data() + offset, out.size());
        return {};
    }

private:
    TileFile() = default;

    std::optional<mirrel::InputFile> file_;
    std::span<const std::uint8_t> memory_;
    std::uint64_t size_ = 0;
};

// Wraps an I/O failure as an AssetError so that MIRREL_TRY in asset-returning code can pass it on.
mirrel::Status<AssetError> as_asset(mirrel::Status<IoError> status) {
    if (!status) return mirrel::err(io_asset_error(std::move(status).error()));
    return {};
}

AssetError image_failed(mirrel::texture::ImageError error) {
    return asset_error::ImageFailed{std::move(error)};
}

// Reported when a computed file position does not fit 64 bits.
AssetError invalid_position() {
    return io_asset_error(io_error_invalid_seek());
}

// a * b + c, or none when it does not fit 64 bits.
std::optional<std::uint64_t> mul_add(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    std::uint64_t product = 0;
    std::uint64_t sum = 0;
    // For example, a page number near 2^60 times 16 overflows, and the caller then reports an
    // invalid position instead of reading at a wrapped offset.
    if (__builtin_mul_overflow(a, b, &product) || __builtin_add_overflow(product, c, &sum)) return std::nullopt;
    return sum;
}

// A blank page kVirtualPageSide pixels square with one frame; the decoders write into that frame.
mirrel::Result<Image, AssetError> new_page(ImageFormat format) {
    auto page = mirrel::texture::image_new(format, kVirtualPageSide, kVirtualPageSide, 1);
    if (!page) return mirrel::err(image_failed(std::move(page).error()));
    if (auto frame = mirrel::texture::image_create_frame(*page); !frame)
        return mirrel::err(image_failed(std::move(frame).error()));
    return std::move(page).value();
}

// An LZ4 block of a BC7 page; a shorter output leaves the rest of the page zero.
mirrel::Result<Image, AssetError> lz4_bc7_page(std::span<const std::uint8_t> bytes) {
    MIRREL_TRY_ASSIGN(Image page, new_page(ImageFormat::Bc7Unorm));
    auto& frame = page.frames[0].data;
    // The input length fits int because a layer's size comes from a 16-bit field. Output stops at
    // kBc7PageBytes, and a negative count, which is LZ4's failure signal, becomes DecompressBlock.
    const int produced = LZ4_decompress_safe(reinterpret_cast<const char*>(bytes.data()),
                                             reinterpret_cast<char*>(frame.data()), static_cast<int>(bytes.size()),
                                             static_cast<int>(kBc7PageBytes));
    if (produced < 0) return mirrel::err(asset_error::DecompressBlock{produced});
    return page;
}

// A JPEG XR code stream without its first 16 bytes; a stream that does not decode leaves the
// page zero.
mirrel::Result<Image, AssetError> jpegxr_page(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& buffer) {
    MIRREL_TRY_ASSIGN(Image page, new_page(ImageFormat::B8G8R8A8Unorm));
    // The prefix supplies the 16 bytes the stored stream lacks. `buffer` belongs to the caller, so
    // one allocation serves every JPEG XR layer of a read.
    buffer.assign(jpegxr_container_prefix.begin(), jpegxr_container_prefix.end());
    buffer.insert(buffer.end(), bytes.begin(), bytes.end());
    decode_jpegxr_tile(buffer, page.frames[0].data);
    return page;
}

struct ReadRequest {
    bool single_layer;
    std::uint32_t layer_index;
};

// A tile's 16-byte head gives, for layers 0 to 3, a codec byte at k and a big-endian 16-bit size
// at 4 + 2k. The layer bytes follow the head in layer order. Pages land at column and row, counted
// in page units, in out.layers[k].
mirrel::Status<AssetError> decode_tile(std::span<const std::uint8_t> tile, std::uint64_t column, std::uint64_t row,
                                       VirtualTextureLayers& out, ReadRequest request,
                                       std::vector<std::uint8_t>& buffer) {
    std::uint64_t position = kTileHeadSize;
    for (std::uint32_t k = 0; k < 4; ++k) {
        const std::uint8_t codec = tile[k];
        // Big-endian: head bytes 0x01 0x20 give 288.
        const std::uint64_t size = std::uint64_t{tile[4 + 2 * k]} << 8 | tile[5 + 2 * k];
        // A size of 0 means the layer is absent and takes no bytes.
        if (size == 0) continue;
        const bool wanted = !request.single_layer || k == request.layer_index;
        // Unwanted layers and unknown codecs are stepped over by their size without a check. Only
        // a layer that is decoded must lie inside the tile, so a tile cut short after its last
        // wanted layer still reads.
        if (!wanted || (codec != kTileCodecLz4Bc7 && codec != kTileCodecJpegXr)) {
            position += size;
            continue;
        }
        if (position > tile.size() || size > tile.size() - position)
            return mirrel::err(io_asset_error(mirrel::io_error_unexpected_eof()));
        const auto bytes = tile.subspan(position, size);
        position += size;

        auto page = codec == kTileCodecLz4Bc7 ? lz4_bc7_page(bytes) : jpegxr_page(bytes, buffer);
        if (!page) return mirrel::err(std::move(page).error());
        if (auto converted = mirrel::texture::image_convert(*page, ImageFormat::R8G8B8A8Unorm); !converted)
            return mirrel::err(image_failed(std::move(converted).error()));
        // Layer images are at most 4 GiB, so their columns and rows fit 32-bit signed positions.
        const auto x = static_cast<std::int32_t>(column * kPageStride);
        const auto y = static_cast<std::int32_t>(row * kPageStride);
        // Copies the page's inside to that page's place in layer k: the copy starts at (border,
        // border) and is one stride wide and one stride high.
        if (auto copied = mirrel::texture::image_copy_into(out.layers[k], *page, kVirtualPageBorder,
                                                           kVirtualPageBorder, kVirtualPageStride,
                                                           kVirtualPageStride, x, y);
            !copied)
            return mirrel::err(image_failed(std::move(copied).error()));
    }
    return {};
}

mirrel::Result<VirtualTextureLayers, AssetError> read_texture(const TileFile& file, const VmtrEntry& entry,
                                                              std::uint32_t pages_across, std::uint32_t pages_down,
                                                              ReadRequest request) {
    std::array<std::uint8_t, kMega2HeaderSize> raw{};
    MIRREL_TRY(as_asset(file.read_at(0, raw)));
    auto header_reader = BufferedReader::from_memory(raw);
    auto header = read_mega2_header(header_reader);
    if (!header) return mirrel::err(io_asset_error(std::move(header).error()));

    const std::uint64_t across = pages_across;
    // entry.x and entry.y are pixel positions in the grid of all tile files. Taking the page index
    // modulo the per-file grid gives the page inside this file: with 8 pages across, page column
    // 13 is column 5.
    const std::uint64_t local_column = entry.x / kPageStride % across;
    const std::uint64_t local_row = entry.y / kPageStride % pages_down;
    // This is integer division, so a width that is not a multiple of the stride drops its last
    // part-page.
    const std::uint64_t columns = entry.width / kPageStride;
    const std::uint64_t rows = entry.height / kPageStride;
    // The whole texture must lie inside the one tile file: otherwise its rows would run into the
    // next rows of the grid or past the page table.
    if (local_column + columns > across || local_row + rows > pages_down)
        return mirrel::err(asset_error::Invalid{});

    // Rows lie A x 4 bytes apart and hold at most A pages each, so once the last row is inside
    // the file all of them are, and the page list is no longer than the file.
    std::vector<std::uint32_t> pages;
    // A texture narrower or shorter than one page reads no page table and comes back as four zero
    // layers.
    if (columns > 0 && rows > 0) {
        // Worked example: across 8, local_row 2, rows 3, local_column 5 and columns 3 give page 8
        // * 4 + 8 = 40 as the end of the last row. Its bytes therefore end at 160 +
        // page_table_offset.
        const auto last_row_page = mul_add(across, local_row + rows - 1, local_column + columns);
        const auto last_row_end = last_row_page ? mul_add(*last_row_page, 4, header->page_table_offset) : std::nullopt;
        if (!last_row_end) return mirrel::err(invalid_position());
        if (*last_row_end > file.size()) return mirrel::err(io_asset_error(mirrel::io_error_unexpected_eof()));
        // Both sizes are bounded by the check above, so no header can make them larger than the
        // file allows.
        pages.resize(columns * rows);
        std::vector<std::uint8_t> row_bytes(columns * 4);
        for (std::uint64_t r = 0; r < rows; ++r) {
            // This cannot overflow: every row ends before last_row_end, which fit.
            const std::uint64_t first = (across * (local_row + r) + local_column) * 4 + header->page_table_offset;
            MIRREL_TRY(as_asset(file.read_at(first, row_bytes)));
            // Page numbers are little-endian u32, kept row-major at r * columns + c.
            for (std::uint64_t c = 0; c < columns; ++c) pages[r * columns + c] = load_u32_le(&row_bytes[c * 4]);
        }
    }

    VirtualTextureLayers out;
    // All four layers are made at the full texture size even when only one is wanted, so the
    // unwanted ones come back zero.
    for (auto& layer : out.layers) {
        auto made = mirrel::texture::image_new(ImageFormat::R8G8B8A8Unorm, entry.width, entry.height, 1);
        if (!made) return mirrel::err(image_failed(std::move(made).error()));
        if (auto frame = mirrel::texture::image_create_frame(*made); !frame)
            return mirrel::err(image_failed(std::move(frame).error()));
        layer = std::move(made).value();
    }

    // Both vectors are reused from page to page.
    std::vector<std::uint8_t> tile;
    std::vector<std::uint8_t> buffer;
    for (std::uint64_t r = 0; r < rows; ++r) {
        for (std::uint64_t c = 0; c < columns; ++c) {
            const std::uint32_t page = pages[r * columns + c];
            // An absent page leaves its square zero in every layer.
            if (page == kAbsentVirtualPage) continue;
            // Tile records are 16 bytes each; page n's record is at tile_table_offset + 16n and
            // holds a little-endian u64 offset, then a u64 size.
            const auto record_at = mul_add(page, kTileRecordSize, header->tile_table_offset);
            if (!record_at) return mirrel::err(invalid_position());
            std::array<std::uint8_t, kTileRecordSize> record{};
            MIRREL_TRY(as_asset(file.read_at(*record_at, record)));
            const std::uint64_t offset = load_u64_le(&record[0]);
            const std::uint64_t size = load_u64_le(&record[8]);
            // The tile must lie inside the file and must hold at least its head.
            if (offset > file.size() || size > file.size() - offset || size < kTileHeadSize)
                return mirrel::err(io_asset_error(mirrel::io_error_unexpected_eof()));
            // Only the head and the four layers are read: bytes after them are never looked at.
            tile.resize(kTileHeadSize);
            MIRREL_TRY(as_asset(file.read_at(offset, tile)));
            std::uint64_t used = kTileHeadSize;
            for (std::size_t k = 0; k < 4; ++k) used += std::uint64_t{tile[4 + 2 * k]} << 8 | tile[5 + 2 * k];
            // Worked example: layer sizes 100, 0, 200 and 0 give used = 316. A record size of 400
            // reads 316 bytes; a record size of 300 reads 300, and decode_tile then fails if layer
            // 2 is wanted, since it ends at 316.
            tile.resize(std::min(size, used));
            // Reads the rest of the tile after the head already in place; a tile of exactly 16
            // bytes reads an empty range.
            MIRREL_TRY(as_asset(file.read_at(offset + kTileHeadSize, std::span(tile).subspan(kTileHeadSize))));
            MIRREL_TRY(decode_tile(tile, c, r, out, request, buffer));
        }
    }
    return out;
}

}  // namespace

std::uint64_t virtual_texture_tile_file_number(const VmtrEntry& entry, std::uint32_t pages_across,
                                               std::uint32_t pages_down) {
    const std::uint64_t px = entry.x / kPageStride;
    const std::uint64_t py = entry.y / kPageStride;
    // Each file covers pages_across page columns and pages_down page rows, there are four files to
    // a row, and numbering starts at 1. Worked example: px 600 and py 300 with a 256 x 256 grid
    // give 2 + 1 * 4 + 1 = 7.
    return px / pages_across + py / pages_down * 4 + 1;
}

std::string virtual_texture_tile_file_name(std::uint64_t number) {
    return "_vmtr_sq" + std::to_string(number) + ".mega2";
}

mirrel::Result<VirtualTextureLayers, AssetError> read_virtual_texture(const mirrel::app::Guarded<VmtrCache>& cache,
                                                                      std::string_view name, bool single_layer,
                                                                      std::uint32_t layer_index) {
    // The read lock is held through the whole read, file I/O included, because `entry` and the
    // directory are references into the cache.
    const auto lock = cache.read();
    const VmtrCache& mounted = cache.value;
    if (!mounted.directory) return mirrel::err(asset_error::Invalid{});
    const auto found = mounted.entries.find(std::string(name));
    if (found == mounted.entries.end()) return mirrel::err(asset_error::MissingVirtualTexture{});
    // Checked before the tile file number is computed, since that divides by both counts.
    if (mounted.pages_across == 0 || mounted.pages_down == 0) return mirrel::err(asset_error::Invalid{});

    const VmtrEntry& entry = found->second;
    // The tile file lies in the mounted directory, which is the folder of the first .mega2 found
    // at mount.
    const auto path = *mounted.directory / virtual_texture_tile_file_name(virtual_texture_tile_file_number(
                                               entry, mounted.pages_across, mounted.pages_down));
    auto file = TileFile::open(path);
    if (!file) return mirrel::err(io_asset_error(std::move(file).error()));
    return read_texture(*file, entry, mounted.pages_across, mounted.pages_down, {single_layer, layer_index});
}

mirrel::Result<VirtualTextureLayers, AssetError> read_virtual_texture_from_tile_file(
    std::span<const std::uint8_t> tile_file, const VmtrEntry& entry, std::uint32_t pages_across,
    std::uint32_t pages_down, bool single_layer, std::uint32_t layer_index) {
    // read_texture takes both counts as moduli, so zero is refused here just as in
    // read_virtual_texture.
    if (pages_across == 0 || pages_down == 0) return mirrel::err(asset_error::Invalid{});
    return read_texture(TileFile::over(tile_file), entry, pages_across, pages_down, {single_layer, layer_index});
}

}  // namespace doom
