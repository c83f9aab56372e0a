// Virtual-texture pages stored as LZ4 blocks of BC7, decoded on the GPU.

#include "resources/virtual_texture.hpp"

#include "kestrune/fixture/jpegxr_tiles.hpp"
#include "kestrune/fixture/mega2_pages.hpp"

#include <gtest/gtest.h>

#include <array>

namespace {

using kestrune::fixture::bc7_page;
using kestrune::fixture::lz4_literal_block;
using kestrune::fixture::Mega2File;
using kestrune::fixture::Mega2Layer;
using kestrune::fixture::Rgba8;
using mirrel::texture::Image;

// Codec tag that marks a Mega2 layer as LZ4-compressed BC7, used for every BC7 layer below.
constexpr std::uint8_t kLz4Bc7 = kestrune::fixture::kCodecLz4Bc7;

// Every block its own colour; the channels stay even, as solid BC7 blocks need.
Rgba8 block_colour(std::uint32_t bx, std::uint32_t by, std::uint8_t seed) {
    // Block (3, 5) with seed 1 gives (24, 40, 18, 252). A 128-pixel page has 32 blocks a side, so
    // bx * 8 stays at most 248 and fits a byte; the seed shifts blue and alpha so two pages
    // differ.
    return {static_cast<std::uint8_t>(bx * 8), static_cast<std::uint8_t>(by * 8),
            static_cast<std::uint8_t>((bx + by + seed) * 2), static_cast<std::uint8_t>(254 - seed * 2)};
}

// The BC7 bytes of one whole page, each block solid in the colour block_colour gives it under this
// seed.
std::vector<std::uint8_t> page_bytes(std::uint8_t seed) {
    return bc7_page([seed](std::uint32_t bx, std::uint32_t by) { return block_colour(bx, by, seed); });
}

// Frame 0 is read as tightly packed RGBA8 rows. For a 240-wide layer, pixel (136, 6) starts at
// byte (6 * 240 + 136) * 4 = 6304; .at throws rather than reading past the data.
Rgba8 rgba_at(const Image& image, std::uint32_t x, std::uint32_t y) {
    const auto* p = &image.frames.at(0).data.at((std::size_t{y} * image.width + x) * 4);
    return {p[0], p[1], p[2], p[3]};
}

// Whether square (column, 0) shows the inner 120 x 120 pixels of page `seed`; rows from
// `zero_from_page_row` on are expected zero.
::testing::AssertionResult square_shows_page(const Image& layer, std::uint32_t column, std::uint8_t seed,
                                             std::uint32_t zero_from_page_row = 128) {
    for (std::uint32_t y = 0; y < 120; ++y) {
        for (std::uint32_t x = 0; x < 120; ++x) {
            // The square skips a 4-pixel border on each side of the 128-pixel page, which is why
            // 120 squares fit where 128 would not.
            const std::uint32_t page_x = x + 4;
            const std::uint32_t page_y = y + 4;
            // page_x / 4 is the block column. The default of 128 zeroes nothing, since page_y
            // never exceeds 123.
            const Rgba8 want = page_y >= zero_from_page_row ? Rgba8{} : block_colour(page_x / 4, page_y / 4, seed);
            // Squares sit side by side in the layer, square n starting at layer column n * 120.
            if (rgba_at(layer, column * 120 + x, y) != want)
                return ::testing::AssertionFailure() << "square " << column << " differs at " << x << "," << y;
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(VirtualTextureBc7, Lz4PagesDecodeIntoTheirSquaresBesideJpegXrLayers) {
    const auto picture = kestrune::fixture::bgra_pattern(128, 128, 2);
    const Mega2Layer jpegxr{kestrune::fixture::kCodecJpegXr,
                            kestrune::fixture::jpegxr_layer(kestrune::fixture::encode_jpegxr(picture))};
    // Two pages in a row. Page 0 carries BC7 only in layer 0; page 1 carries JPEG XR in layer 0
    // and BC7 in layer 1, so both codecs feed one read.
    Mega2File file(2, 1);
    file.set_page(0, 0, {Mega2Layer{kLz4Bc7, lz4_literal_block(page_bytes(1))}, Mega2Layer{}, Mega2Layer{}, Mega2Layer{}});
    file.set_page(1, 0, {jpegxr, Mega2Layer{kLz4Bc7, lz4_literal_block(page_bytes(2))}, Mega2Layer{}, Mega2Layer{}});

    // The rectangle spans two 120-pixel squares, one per page.
    const auto read = doom::read_virtual_texture_from_tile_file(file.bytes(), {0, 0, 240, 120}, 2, 1, false, 0);
    ASSERT_TRUE(read) << doom::describe(read.error());
    const auto& layers = read->layers;
    EXPECT_TRUE(square_shows_page(layers[0], 0, 1));
    EXPECT_TRUE(square_shows_page(layers[1], 1, 2));
    // The fixture picture is BGRA, so the expected RGBA swaps bytes 0 and 2. Layer pixel (136, 6)
    // is square 1 at (16, 6), which is page pixel (20, 10) once the 4-pixel border is added back.
    const auto* p = &picture.pixels[(10 * 128 + 20) * 4];  // page pixel (20, 10)
    EXPECT_EQ(rgba_at(layers[0], 120 + 16, 6), (Rgba8{p[2], p[1], p[0], p[3]}));
}

TEST(VirtualTextureBc7, ShortLz4OutputLeavesTheRestOfThePageZero) {
    // Half a page: block rows 0 to 15 (pixel rows 0 to 63); the zero blocks after them decode to 0.
    const auto whole = page_bytes(3);
    Mega2File file(1, 1);
    // A page row of 32 blocks is 32 * 16 = 512 bytes, so 8192 bytes hold block rows 0 to 15 out of
    // the page's 16384 bytes.
    file.set_page(0, 0, {Mega2Layer{kLz4Bc7, lz4_literal_block(std::span(whole).first(8192))}, Mega2Layer{},
                         Mega2Layer{}, Mega2Layer{}});

    const auto read = doom::read_virtual_texture_from_tile_file(file.bytes(), {0, 0, 120, 120}, 1, 1, true, 0);
    ASSERT_TRUE(read) << doom::describe(read.error());
    // Page rows 64 and up must be zero; inside the square that is rows 60 to 119.
    EXPECT_TRUE(square_shows_page(read->layers[0], 0, 3, 64));
}

}  // namespace
