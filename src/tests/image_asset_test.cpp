/*
 * Checks how image entry bytes become an Image. The format code picks a pixel format, and block
 * formats round each side up to a multiple of 4. Only the top level's bytes, starting at offset
 * 62, land in the single frame. Unknown codes and zero sides fail as ImageFailed errors, and
 * entries too short for their header or pixels fail as unexpected-EOF I/O errors. A final case
 * reads a compressed entry back through a resource container that a fixture game folder writes.
 */
#include "assets/image_asset.hpp"

#include "kestrune/fixture/game_folder.hpp"
#include "kestrune/fixture/image_entry.hpp"
#include "kestrune/fixture/resource_files.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using doom::AssetError;
using kestrune::fixture::image_entry;
using kestrune::fixture::ImageEntrySpec;
using mirrel::texture::ImageError;
using mirrel::texture::ImageFormat;
namespace image_error = mirrel::texture::image_error;

// i * 7 alone repeats every 256 bytes; adding i >> 8 shifts each 256-byte run, so a copy from the
// wrong offset no longer matches.
std::vector<std::uint8_t> pattern(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
    return v;
}

// Gives the inner ImageError only when the asset error is ImageFailed, and null for every other
// kind, so callers check for null before dereferencing.
const ImageError* image_failure(const AssetError& error) {
    const auto* failed = std::get_if<doom::asset_error::ImageFailed>(&error);
    return failed ? &failed->error : nullptr;
}

// A short read is an asset I/O error equal to the unexpected-EOF error; any other error, or none,
// gives false.
bool is_short_read(const AssetError& error) {
    const auto* io = doom::asset_io_error(error);
    return io && *io == mirrel::io_error_unexpected_eof();
}

TEST(ImageAsset, TopLevelIsCopiedFromOffset62AndSmallerLevelsAreLeft) {
    // 1000 x 500 BC7: 250 x 125 blocks of 16 bytes; what follows (the smaller levels) is not read.
    const auto pixels = pattern(500000 + 1000);
    const auto image = doom::image_from_entry_bytes(
        image_entry({.format_code = 23, .width = 1000, .height = 500, .pixels = pixels}));
    ASSERT_TRUE(image) << doom::describe(image.error());
    EXPECT_EQ(image->format, ImageFormat::Bc7Unorm);
    EXPECT_EQ(image->width, 1000u);
    EXPECT_EQ(image->height, 500u);
    EXPECT_EQ(image->mip_count, 1u);
    ASSERT_EQ(image->frames.size(), 1u);
    // Only the first 500000 bytes are expected, proving the copy stops at the top level.
    EXPECT_EQ(image->frames[0].data, std::vector<std::uint8_t>(pixels.begin(), pixels.begin() + 500000));
}

TEST(ImageAsset, EachCodeGivesItsFormatAndBlockFormatsRoundTheirSides) {
    struct Case {
        std::uint32_t code;
        std::uint32_t width, height;
        ImageFormat format;
        std::uint32_t rounded_width, rounded_height;
        std::size_t bytes;
    };
    // Block sides round up: code 10 (BC1, 8 bytes a block) at 6 x 6 becomes 8 x 8, four blocks, 32
    // bytes; code 24 (BC4) at 9 x 4 becomes 12 x 4, three blocks, 24 bytes; code 11 (BC3, 16 bytes
    // a block) at 5 x 3 becomes 8 x 4, 32 bytes. Uncompressed codes keep their sides, e.g. code 2
    // at 3 x 2 with 8 bytes a pixel is 48 bytes.
    const Case cases[] = {
        {2, 3, 2, ImageFormat::R16G16B16A16Float, 3, 2, 48},
        {3, 3, 2, ImageFormat::R8G8B8A8Unorm, 3, 2, 24},
        {5, 3, 2, ImageFormat::R8Unorm, 3, 2, 6},
        {6, 3, 2, ImageFormat::R8G8Unorm, 3, 2, 12},
        {7, 3, 2, ImageFormat::R8G8Unorm, 3, 2, 12},
        {10, 6, 6, ImageFormat::Bc1Unorm, 8, 8, 32},
        {11, 5, 3, ImageFormat::Bc3Unorm, 8, 4, 32},
        {22, 4, 4, ImageFormat::Bc6hUf16, 4, 4, 16},
        {23, 1, 1, ImageFormat::Bc7Unorm, 4, 4, 16},
        {24, 9, 4, ImageFormat::Bc4Unorm, 12, 4, 24},
        {25, 4, 5, ImageFormat::Bc5Unorm, 4, 8, 32},
        {26, 3, 2, ImageFormat::R16G16Float, 3, 2, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const auto pixels = pattern(c.bytes);
        const auto image = doom::image_from_entry_bytes(
            image_entry({.format_code = c.code, .width = c.width, .height = c.height, .pixels = pixels}));
        ASSERT_TRUE(image) << doom::describe(image.error());
        EXPECT_EQ(image->format, c.format);
        EXPECT_EQ(image->width, c.rounded_width);
        EXPECT_EQ(image->height, c.rounded_height);
        ASSERT_EQ(image->frames.size(), 1u);
        // The entry holds exactly the expected byte count, so an equal frame also proves the
        // computed size.
        EXPECT_EQ(image->frames[0].data, pixels);
    }
}

TEST(ImageAsset, UnsupportedCodesAndZeroSidesAreImageFailures) {
    // Codes absent from the table above, each refused as InvalidFormat carrying Unknown rather
    // than the code.
    for (const std::uint32_t code : {0u, 1u, 4u, 12u, 21u, 27u, 32u, 40u}) {
        const auto image = doom::image_from_entry_bytes(
            image_entry({.format_code = code, .width = 4, .height = 4, .pixels = pattern(64)}));
        ASSERT_FALSE(image) << code;
        ASSERT_NE(image_failure(image.error()), nullptr) << code;
        EXPECT_EQ(*image_failure(image.error()), ImageError{image_error::InvalidFormat{ImageFormat::Unknown}})
            << code;
    }
    // No pixels are given, so the dimension check must fail before any byte count is compared.
    const auto zero_width = doom::image_from_entry_bytes(image_entry({.format_code = 3, .width = 0, .height = 7}));
    ASSERT_FALSE(zero_width);
    ASSERT_NE(image_failure(zero_width.error()), nullptr);
    EXPECT_EQ(*image_failure(zero_width.error()), ImageError(image_error::InvalidDimensions{0, 7}));
}

TEST(ImageAsset, MissingBytesAreShortReadsAndAllocateNothingFirst) {
    const auto whole = image_entry({.format_code = 3, .width = 4, .height = 4, .pixels = pattern(64)});
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    // Cutting the header at 49 bytes leaves the format code incomplete, at 61 the sizes, and at 62
    // the header whole but no pixels, matching the top level's start at offset 62.
    const Case cases[] = {
        {"no format code", {whole.begin(), whole.begin() + 49}},
        {"no sizes", {whole.begin(), whole.begin() + 61}},
        {"no pixels", {whole.begin(), whole.begin() + 62}},
        {"one pixel byte short", {whole.begin(), whole.end() - 1}},
        // Sizes no entry could hold: refused before a frame is made for them.
        {"BC7 of 2^32 - 1 square", image_entry({.format_code = 23, .width = 0xFFFFFFFF, .height = 0xFFFFFFFF})},
        {"RGBA of 65536 square", image_entry({.format_code = 3, .width = 65536, .height = 65536, .pixels = pattern(4096)})},
        {"BC1 of 60000 x 60000", image_entry({.format_code = 10, .width = 60000, .height = 60000})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = doom::image_from_entry_bytes(c.bytes);
        ASSERT_FALSE(image);
        EXPECT_TRUE(is_short_read(image.error())) << doom::describe(image.error());
    }
}

TEST(ImageAsset, ReadsCompressedEntriesFromTheContainer) {
    // 8 x 8 BC1 is four 8-byte blocks, 32 bytes, which is 8 * 8 / 2.
    const auto pixels = pattern(8 * 8 / 2);  // 8 x 8 BC1
    const auto entry_bytes = image_entry({.format_code = 10, .width = 8, .height = 8, .pixels = pixels});
    kestrune::fixture::ResourcePair pair;
    const auto& record = pair.add("image", "textures/a.tga", entry_bytes, {.compress = true});
    const kestrune::fixture::GameFolder game;
    const auto index = game.write_resources("base/gameresources.index", pair);
    const doom::ResourceEntry entry{record.name, std::make_shared<const std::filesystem::path>(index),
                                    record.offset, record.stored_size, record.size, 0};
    // Compression must have changed the stored size, or the decompressing read path would go
    // untested.
    ASSERT_NE(entry.stored_size, entry.size);

    const auto image = doom::read_image_asset(entry);
    ASSERT_TRUE(image) << doom::describe(image.error());
    EXPECT_EQ(image->format, ImageFormat::Bc1Unorm);
    EXPECT_EQ(image->frames.at(0).data, pixels);
}

}  // namespace
