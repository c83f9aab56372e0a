/*
 * Tests reading a named virtual texture out of tile files. A mounted cache maps the name to a
 * pixel rectangle on a grid of pages, read_virtual_texture finds the tile file and local pages,
 * and read_virtual_texture_from_tile_file turns each page's four layers into four RGBA8 images,
 * one 120 × 120 square per page. The helpers build tile files with the fixture, encode each seed's
 * 128 × 128 picture once, and compare decoded squares with the picture's inner part. Cases cover
 * placement, absent pages and layers, skipped codecs, single-layer reads, lookup errors, and
 * malformed or undecodable data.
 */
#include "resources/virtual_texture.hpp"

#include "resources/jxr_decode.hpp"

#include "kestrune/fixture/game_folder.hpp"
#include "kestrune/fixture/jpegxr_tiles.hpp"
#include "kestrune/fixture/mega2_pages.hpp"
#include "kestrune/fixture/virtual_textures.hpp"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace {

namespace fs = std::filesystem;
using doom::AssetError;
using doom::VmtrEntry;
using kestrune::fixture::BgraPicture;
using kestrune::fixture::Mega2File;
using kestrune::fixture::Mega2Layer;
using mirrel::texture::Image;
using Layers = std::array<Mega2Layer, 4>;

// One encoded picture per seed, shared by the tests (the encoder is a separate program).
const BgraPicture& picture(std::uint8_t seed) {
    // Each picture is built once per seed and kept for the whole run; std::map never moves its
    // nodes, so the returned reference stays valid as more seeds are added.
    static std::map<std::uint8_t, BgraPicture> pictures;
    auto [it, added] = pictures.try_emplace(seed);
    if (added) it->second = kestrune::fixture::bgra_pattern(128, 128, seed);
    return it->second;
}

const std::vector<std::uint8_t>& jpegxr_bytes(std::uint8_t seed) {
    static std::map<std::uint8_t, std::vector<std::uint8_t>> layers;
    auto [it, added] = layers.try_emplace(seed);
    // Encodes the same cached picture, so square_shows can compare a decoded layer with
    // picture(seed).
    if (added) it->second = kestrune::fixture::jpegxr_layer(kestrune::fixture::encode_jpegxr(picture(seed)));
    return it->second;
}

// Gives layers 0 to 3 of one page; a defaulted layer stands for an absent one.
Layers tile(Mega2Layer l0 = {}, Mega2Layer l1 = {}, Mega2Layer l2 = {}, Mega2Layer l3 = {}) {
    return {std::move(l0), std::move(l1), std::move(l2), std::move(l3)};
}

Mega2Layer jpegxr(std::uint8_t seed) {
    return {kestrune::fixture::kCodecJpegXr, jpegxr_bytes(seed)};
}

std::array<std::uint8_t, 4> rgba_at(const Image& image, std::uint32_t x, std::uint32_t y) {
    // Pixel (x, y) of the first frame starts at byte (y × width + x) × 4; y is widened to size_t
    // first, so the product is not taken in 32 bits.
    const auto* p = &image.frames.at(0).data.at((std::size_t{y} * image.width + x) * 4);
    return {p[0], p[1], p[2], p[3]};
}

// Whether the 120 x 120 square of page (column, row) holds the inner part of picture `seed`,
// now as R, G, B, A.
::testing::AssertionResult square_shows(const Image& layer, std::uint32_t column, std::uint32_t row,
                                        std::uint8_t seed) {
    const auto& bgra = picture(seed).pixels;
    for (std::uint32_t y = 0; y < 120; ++y) {
        for (std::uint32_t x = 0; x < 120; ++x) {
            // The 128 × 128 picture loses 4 pixels on each side, leaving the 120 × 120 square one
            // page covers, so layer pixel (column × 120, row × 120) is compared with picture pixel
            // (4, 4). Swapping bytes 0 and 2 turns BGRA into RGBA.
            const auto* p = &bgra[((y + 4) * 128 + x + 4) * 4];
            const std::array<std::uint8_t, 4> want = {p[2], p[1], p[0], p[3]};
            if (rgba_at(layer, column * 120 + x, row * 120 + y) != want)
                return ::testing::AssertionFailure() << "square " << column << "," << row << " differs at " << x
                                                     << "," << y;
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult zero_from(const Image& layer, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1,
                                     std::uint32_t y1) {
    // Checks the half-open box from (x0, y0) up to but not including (x1, y1).
    for (std::uint32_t y = y0; y < y1; ++y)
        for (std::uint32_t x = x0; x < x1; ++x)
            if (rgba_at(layer, x, y) != std::array<std::uint8_t, 4>{})
                return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is not zero";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult all_zero(const Image& layer) {
    return zero_from(layer, 0, 0, layer.width, layer.height);
}

// A cache as the mount leaves it, over a folder of tile files.
struct MountedFolder {
    kestrune::fixture::GameFolder game;
    mirrel::app::Guarded<doom::VmtrCache> cache;

    // Fills the cache directly, without a vmtr file. Tile files are looked for in virtualtextures
    // under the game folder, on a grid of across × down pages.
    MountedFolder(std::uint32_t across, std::uint32_t down, std::map<std::string, VmtrEntry> entries) {
        cache.value.directory = std::make_shared<const fs::path>(game.path("virtualtextures"));
        cache.value.pages_across = across;
        cache.value.pages_down = down;
        for (auto& [name, entry] : entries) cache.value.entries.emplace(name, entry);
    }
    void write(std::uint64_t number, const Mega2File& file) const {
        // Writes the tile file under the name virtual_texture_tile_file_name gives for number, so
        // reads find it.
        game.write_mega2(doom::virtual_texture_tile_file_name(number), file.bytes());
    }
};

const AssetError& error_of(const mirrel::Result<doom::VirtualTextureLayers, AssetError>& read) {
    return read.error();
}

bool is_short_read(const AssetError& error) {
    const auto* io = doom::asset_io_error(error);
    // A short read is the IO error for an unexpected end of file.
    return io && *io == mirrel::io_error_unexpected_eof();
}

TEST(VirtualTexture, FindsItsTileFileAndLocalPageThroughTheMount) {
    // Page (10, 20) of an 8 x 8 grid: file 10 / 8 + (20 / 8) x 4 + 1 = 10, local column 2, row 4.
    const VmtrEntry entry{1200, 2400, 120, 120};
    EXPECT_EQ(doom::virtual_texture_tile_file_number(entry, 8, 8), 10u);

    const kestrune::fixture::GameFolder game;
    Mega2File file(8, 8);
    file.set_page(2, 4, tile(jpegxr(1)));
    // The file name carries that number, 10.
    game.write_mega2("_vmtr_sq10.mega2", file.bytes());
    game.write_vmtr("textures.vmtr",
                    kestrune::fixture::VmtrText().texture(1200, 2400, 120, 120, "models/wall one").text());
    mirrel::app::Guarded<doom::VmtrCache> cache;
    // Mounting reads the vmtr text and fills the cache that the read below looks names up in.
    ASSERT_TRUE(doom::mount_virtual_textures(cache, game.root()));

    // With false, all four layers are read and the layer index 0 is not used.
    const auto read = doom::read_virtual_texture(cache, "models/wall one", false, 0);
    ASSERT_TRUE(read) << doom::describe(read.error());
    for (const auto& layer : read->layers) {
        EXPECT_EQ(layer.format, mirrel::texture::ImageFormat::R8G8B8A8Unorm);
        EXPECT_EQ(layer.width, 120u);
        EXPECT_EQ(layer.height, 120u);
        EXPECT_EQ(layer.mip_count, 1u);
    }
    EXPECT_TRUE(square_shows(read->layers[0], 0, 0, 1));
    // The tile holds only layer 0, so the other three stay zero.
    for (int k = 1; k < 4; ++k) EXPECT_TRUE(all_zero(read->layers[k]));
}

TEST(VirtualTexture, PagesGoToTheirSquaresAndAbsentPagesAndTheRestStayZero) {
    // 240 x 250: 2 x 2 pages, starting at local page (1, 1), and 10 rows that no page covers.
    const MountedFolder folder(4, 4, {{"t", VmtrEntry{120, 120, 240, 250}}});
    Mega2File file(4, 4);
    file.set_page(1, 1, tile(jpegxr(1)));
    file.set_page(1, 2, tile(jpegxr(2)));
    file.set_page(2, 2, tile({}, {}, jpegxr(3)));
    // Page (2, 1) stays absent.
    folder.write(1, file);

    const auto read = doom::read_virtual_texture(folder.cache, "t", false, 0);
    ASSERT_TRUE(read) << doom::describe(read.error());
    const auto& layers = read->layers;
    EXPECT_EQ(layers[0].width, 240u);
    EXPECT_EQ(layers[0].height, 250u);
    EXPECT_TRUE(square_shows(layers[0], 0, 0, 1));
    EXPECT_TRUE(square_shows(layers[0], 0, 1, 2));
    // The right column of layer 0 stays zero: page (2, 1) is absent and page (2, 2) has nothing in
    // layer 0.
    EXPECT_TRUE(zero_from(layers[0], 120, 0, 240, 240));
    EXPECT_TRUE(square_shows(layers[2], 1, 1, 3));
    EXPECT_TRUE(zero_from(layers[2], 0, 0, 240, 120));
    // Rows 240 to 249 stay zero in every layer.
    for (const auto& layer : layers) EXPECT_TRUE(zero_from(layer, 0, 240, 240, 250));
    EXPECT_TRUE(all_zero(layers[1]));
    EXPECT_TRUE(all_zero(layers[3]));
}

TEST(VirtualTexture, LayersOfOtherCodecsAreSkippedByTheirSize) {
    const MountedFolder folder(2, 2, {{"t", VmtrEntry{0, 0, 120, 120}}});
    Mega2File file(2, 2);
    // The third layer uses a codec the reader does not decode. Its 300 bytes are skipped by their
    // size, which puts the reader at the start of the JPEG XR layer 3 behind it.
    file.set_page(0, 0, tile({}, {}, Mega2Layer{7, std::vector<std::uint8_t>(300, 0x5C)}, jpegxr(4)));
    folder.write(1, file);

    const auto read = doom::read_virtual_texture(folder.cache, "t", false, 0);
    ASSERT_TRUE(read) << doom::describe(read.error());
    EXPECT_TRUE(all_zero(read->layers[2]));
    EXPECT_TRUE(square_shows(read->layers[3], 0, 0, 4));
}

TEST(VirtualTexture, SingleLayerReadDecodesOnlyTheWantedLayer) {
    const MountedFolder folder(2, 2, {{"t", VmtrEntry{0, 0, 120, 120}}});
    Mega2File file(2, 2);
    file.set_page(0, 0, tile(jpegxr(5), jpegxr(6), jpegxr(7), jpegxr(8)));
    folder.write(1, file);

    // With single set only layer 1 is decoded; the other three stay zero even though the tile
    // holds them.
    const auto single = doom::read_virtual_texture(folder.cache, "t", true, 1);
    ASSERT_TRUE(single) << doom::describe(single.error());
    EXPECT_TRUE(square_shows(single->layers[1], 0, 0, 6));
    for (const int k : {0, 2, 3}) EXPECT_TRUE(all_zero(single->layers[k])) << k;

    // With single off the index is not used, and all four layers, seeds 5 to 8, decode.
    const auto all = doom::read_virtual_texture(folder.cache, "t", false, 1);
    ASSERT_TRUE(all) << doom::describe(all.error());
    for (std::uint8_t k = 0; k < 4; ++k) EXPECT_TRUE(square_shows(all->layers[k], 0, 0, 5 + k));
}

TEST(VirtualTexture, LookupFailuresNameWhatIsMissing) {
    // Each case gets a fresh folder holding the entry "t" but no tile file.
    const auto missing_name = [] {
        return std::make_unique<MountedFolder>(2, 2, std::map<std::string, VmtrEntry>{{"t", {0, 0, 120, 120}}});
    };
    {
        mirrel::app::Guarded<doom::VmtrCache> before_any_load;
        const auto read = doom::read_virtual_texture(before_any_load, "t", false, 0);
        // A cache that was never mounted is Invalid rather than a missing texture.
        EXPECT_TRUE(std::holds_alternative<doom::asset_error::Invalid>(error_of(read)));
    }
    {
        const auto folder = missing_name();
        const auto read = doom::read_virtual_texture(folder->cache, "other", false, 0);
        EXPECT_TRUE(std::holds_alternative<doom::asset_error::MissingVirtualTexture>(error_of(read)));
    }
    {
        const auto folder = missing_name();
        // A grid with no rows is Invalid even though the tile file is also absent, so this check
        // comes before the file is opened.
        folder->cache.value.pages_down = 0;
        const auto read = doom::read_virtual_texture(folder->cache, "t", false, 0);
        EXPECT_TRUE(std::holds_alternative<doom::asset_error::Invalid>(error_of(read)));
    }
    {
        const auto folder = missing_name();  // no _vmtr_sq1.mega2 written
        // The entry is found but its tile file is not, which comes back as an IO NotFound error.
        const auto read = doom::read_virtual_texture(folder->cache, "t", false, 0);
        const auto* io = doom::asset_io_error(error_of(read));
        ASSERT_NE(io, nullptr);
        EXPECT_EQ(io->kind, mirrel::IoErrorKind::NotFound);
    }
}

void put_u64_le(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value) {
    // Writes value little-endian over bytes at to at + 7, which have to exist already.
    for (int i = 0; i < 8; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

TEST(VirtualTexture, MalformedTileFilesAreErrorsNotCrashes) {
    const VmtrEntry one_page{0, 0, 120, 120};
    // Every tile file here is on a 2 × 2 grid, matching the 2, 2 the reader is given below.
    const auto tile_file = [](const std::function<void(Mega2File&)>& build) {
        Mega2File file(2, 2);
        build(file);
        return file.bytes();
    };
    const auto tile_with = [&](const Layers& layers) {
        return tile_file([&](Mega2File& f) { f.set_page(0, 0, layers); });
    };
    const std::vector<std::uint8_t> bad_match = {0x00, 0x00, 0x00};  // a match at distance 0
    // This is one byte more than 128 × 128 = 16384.
    const std::vector<std::uint8_t> too_long(16385, 0x11);

    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        VmtrEntry entry;
        std::function<bool(const AssetError&)> expected;
    };
    const auto invalid = [](const AssetError& e) { return std::holds_alternative<doom::asset_error::Invalid>(e); };
    const auto lz4_failure = [](const AssetError& e) {
        const auto* failed = std::get_if<doom::asset_error::DecompressBlock>(&e);
        // A failed LZ4 block carries the decompressor's negative code.
        return failed && failed->code < 0;
    };
    const auto overflowing_position = [](const AssetError& e) {
        const auto* io = doom::asset_io_error(e);
        return io && io->kind == mirrel::IoErrorKind::InvalidInput;
    };
    // Page 1's record would lie at 2^64.
    auto huge_tile_table = tile_file([](Mega2File& f) {
        f.add_tile_bytes(std::vector<std::uint8_t>(16, 0));
        f.set_page(0, 0, tile());
    });
    // The eight bytes at 56 are overwritten so that the tile table's position overflows once a
    // record is added to it; this is expected as InvalidInput, not as a short read.
    put_u64_le(huge_tile_table, 56, 0xFFFFFFFFFFFFFFF0ull);
    auto cut_page_table = tile_file([](Mega2File&) {});
    // The 79-byte case shows the header needs 80 bytes; eight more are too few for the page table
    // of the 240 × 240 entry, which covers all four pages.
    cut_page_table.resize(80 + 2 * 4);

    // A 2 × 2 grid of 120-pixel pages is 240 × 240. An entry from x 120 with width 240 reaches
    // 360, and so does a height of 360, both past the grid.
    const Case cases[] = {
        {"texture wider than the grid", tile_file([](Mega2File&) {}), VmtrEntry{120, 0, 240, 120}, invalid},
        {"texture lower than the grid", tile_file([](Mega2File&) {}), VmtrEntry{0, 0, 120, 360}, invalid},
        {"header cut short", std::vector<std::uint8_t>(79, 0), one_page, is_short_read},
        {"page table past the end", cut_page_table, VmtrEntry{0, 0, 240, 240}, is_short_read},
        {"page without a tile record", tile_file([](Mega2File& f) { f.set_page_number(0, 0, 3); }), one_page,
         is_short_read},
        {"tile table at an overflowing offset", huge_tile_table, one_page, overflowing_position},
        {"tile past the end of the file",
         tile_file([](Mega2File& f) {
             const auto page = f.set_page(0, 0, tile());
             f.set_tile_record(page, 100, 1u << 20);
         }),
         one_page, is_short_read},
        {"tile at an offset past the end",
         tile_file([](Mega2File& f) { f.set_tile_record(f.set_page(0, 0, tile()), ~0ull, 16); }), one_page,
         is_short_read},
        {"tile shorter than its head",
         tile_file([](Mega2File& f) { f.set_page_number(0, 0, f.add_tile_bytes(std::vector<std::uint8_t>(8, 4))); }),
         one_page, is_short_read},
        {"layer longer than its tile",
         tile_file([](Mega2File& f) {
             auto bytes = kestrune::fixture::mega2_tile_bytes(tile(jpegxr(1)));
             bytes.resize(bytes.size() / 2);
             f.set_page_number(0, 0, f.add_tile_bytes(bytes));
         }),
         one_page, is_short_read},
        {"LZ4 layer with a bad match", tile_with(tile(Mega2Layer{4, bad_match})), one_page, lz4_failure},
        {"LZ4 layer longer than a page",
         tile_with(tile(Mega2Layer{4, kestrune::fixture::lz4_literal_block(too_long)})), one_page,
         lz4_failure},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case goes straight to the tile-file reader with its bytes, its entry and a 2 × 2
        // grid, reading all layers.
        const auto read = doom::read_virtual_texture_from_tile_file(c.bytes, c.entry, 2, 2, false, 0);
        ASSERT_FALSE(read);
        EXPECT_TRUE(c.expected(read.error())) << doom::describe(read.error());
    }
}

TEST(VirtualTexture, LayerImagesThatCannotBeMadeAreImageFailures) {
    namespace image_error = mirrel::texture::image_error;
    const auto failure = [](const mirrel::Result<doom::VirtualTextureLayers, AssetError>& read) {
        const auto* failed = read ? nullptr : std::get_if<doom::asset_error::ImageFailed>(&read.error());
        return failed ? std::optional(failed->error) : std::nullopt;
    };
    const Mega2File small(2, 2);
    // A zero height fails when the layer image is made, and the error carries the size 240 × 0.
    EXPECT_EQ(failure(doom::read_virtual_texture_from_tile_file(small.bytes(), {0, 0, 240, 0}, 2, 2, false, 0)),
              mirrel::texture::ImageError(image_error::InvalidDimensions{240, 0}));

    // 40000 x 40000 fits a grid of 334 x 334 pages, but its layers would take 6.4 GB each.
    const Mega2File large(334, 334);
    // 333 pages × 120 = 39960 falls short of 40000, so 334 are needed. At 40000 × 40000 × 4 bytes,
    // each layer is 6.4 × 10^9 bytes, and the read returns OutOfMemory from the image.
    const auto oversized = failure(doom::read_virtual_texture_from_tile_file(large.bytes(), {0, 0, 40000, 40000},
                                                                             334, 334, false, 0));
    ASSERT_TRUE(oversized);
    EXPECT_TRUE(std::holds_alternative<image_error::OutOfMemory>(*oversized));
}

TEST(VirtualTexture, JpegXrLayersThatDoNotDecodeLeaveTheirSquareZero) {
    // The codec crashes on some of these; the page after them must still decode.
    const auto& good = jpegxr_bytes(9);
    std::vector<std::uint8_t> damaged = good;
    // Every 89th byte from 100 on is flipped, spreading the damage through the encoded stream.
    for (std::size_t i = 100; i < damaged.size(); i += 89) damaged[i] ^= 0xA5;
    const MountedFolder folder(4, 1, {{"t", VmtrEntry{0, 0, 480, 120}}});
    Mega2File file(4, 1);
    // Pages 0 to 2 hold a truncated stream, the damaged one and 5000 filler bytes; page 3 is the
    // undamaged picture 9.
    file.set_page(0, 0, tile(Mega2Layer{30, {good.begin(), good.begin() + good.size() / 2}}));
    file.set_page(1, 0, tile(Mega2Layer{30, damaged}));
    file.set_page(2, 0, tile(Mega2Layer{30, std::vector<std::uint8_t>(5000, 0xE7)}));
    file.set_page(3, 0, tile(jpegxr(9)));
    folder.write(1, file);

    const auto read = doom::read_virtual_texture(folder.cache, "t", false, 0);
    ASSERT_TRUE(read) << doom::describe(read.error());
    // The read as a whole succeeds. The first three squares, x 0 to 359, stay zero and the fourth
    // decodes.
    EXPECT_TRUE(zero_from(read->layers[0], 0, 0, 360, 120));
    EXPECT_TRUE(square_shows(read->layers[0], 3, 0, 9));
}

}  // namespace
