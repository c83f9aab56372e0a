/*
 * Checks the image size arithmetic, image construction and the two format mappings. Surface and
 * chain sizes are compared with hand-worked totals for block, bit-packed and plain formats,
 * including totals past 32 bits. image_new must report its first failing check in a fixed order.
 * image_create_frame appends zero-filled frames sized by the chain and reports an oversized chain
 * without changing the image. The mappings are checked against a texture format and against the
 * format each file type writes.
 */
#include "mirrel/texture/image.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace mirrel::texture {
namespace {

using F = ImageFormat;

// Worked totals: BC1 256x256 with 9 levels sums 32768, 8192, 2048, 512, 128 and 32, then three
// single 8-byte blocks for 4x4, 2x2 and 1x1, giving 43704. NV12 3x3 is 9 pixels of 12 bits, 108
// bits, rounded up to 14 bytes. R1 3x3 is 9 bits in 2 bytes. Unknown and ForceUint give 0 at any
// size, and sides halve with rounding down but stop at 1.
TEST(ImageSize, SurfaceAndChainSizesFollowTheFormatRules) {
    struct Case {
        ImageFormat format;
        std::uint32_t width, height, mips;
        std::uint64_t bytes;
    };
    const Case cases[] = {
        {F::Bc1Unorm, 1, 1, 1, 8},                 // a 1x1 block image still takes a whole block
        {F::Bc7Unorm, 5, 3, 3, 32 + 16 + 16},       // 5x3, 2x1, 1x1
        {F::R8G8B8A8Unorm, 4, 4, 3, 64 + 16 + 4},
        {F::R1Unorm, 3, 3, 1, 2},                   // the whole surface is packed, not each row
        {F::Nv12, 3, 3, 1, 14},                     // 12 bits rounded up over the whole surface
        {F::Unknown, 100, 100, 4, 0},
        {F::ForceUint, 100, 100, 4, 0},
        {F::R8G8B8, 2, 2, 1, 12},
        {F::A8R8G8B8, 2, 2, 1, 16},
        {F::Bc1Unorm, 256, 256, 9, 43704},
        {F::R8Unorm, 5, 1, 4, 5 + 2 + 1 + 1},       // 5 -> 2 -> 1 -> 1
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(format_number(c.format));
        EXPECT_EQ(image_chain_size(c.format, c.width, c.height, c.mips), c.bytes);
    }
    // BC3 2x2 still fills one whole 16-byte block.
    EXPECT_EQ(image_format_surface_size(F::Bc3Unorm, 2, 2), 16u);
}

TEST(ImageSize, HugeSidesDoNotWrapAround) {
    // 65536 x 65536 x 16 bytes is 64 GiB: as a 32-bit product it would be 0.
    EXPECT_EQ(image_format_surface_size(F::R32G32B32A32Float, 65536, 65536), 1ull << 36);
    const auto max = std::numeric_limits<std::uint32_t>::max();
    // With both sides at the 32-bit maximum, the test requires only a result above 2^63, far
    // beyond anything a 32-bit size could hold.
    EXPECT_GT(image_format_surface_size(F::R32G32B32A32Float, max, max), 1ull << 63);
    EXPECT_GT(image_chain_size(F::R32G32B32A32Float, max, max, max), 1ull << 63);
}

// Each call is valid in one more field than the call before, so the errors show the order of
// checks. Unknown format with zero sides and zero levels reports the format. Zero width with zero
// levels reports the dimensions, carrying 0 and 7. Only 3x7 with zero levels reaches the level
// check.
TEST(ImageNew, ChecksFormatThenSidesThenLevels) {
    auto zero_format = image_new(F::Unknown, 0, 0, 0);
    ASSERT_FALSE(zero_format);
    EXPECT_EQ(zero_format.error(), ImageError{image_error::InvalidFormat{F::Unknown}});

    auto zero_width = image_new(F::R8G8B8A8Unorm, 0, 7, 0);
    ASSERT_FALSE(zero_width);
    EXPECT_EQ(zero_width.error(), ImageError(image_error::InvalidDimensions{0, 7}));

    auto zero_mips = image_new(F::R8G8B8A8Unorm, 3, 7, 0);
    ASSERT_FALSE(zero_mips);
    EXPECT_EQ(zero_mips.error(), ImageError(image_error::InvalidMipCount{}));

    // A valid image starts with no frames and keeps the requested level count.
    auto ok = image_new(F::Bc7Unorm, 5, 3, 3);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(ok->frames.empty());
    EXPECT_EQ(ok->mip_count, 3u);
}

// The BC7 5x3 chain with 3 levels is 32 + 16 + 16 = 64 bytes, so each frame must hold 64 bytes.
TEST(ImageCreateFrame, AppendsZeroFilledFramesSizedForTheChain) {
    auto image = image_new(F::Bc7Unorm, 5, 3, 3).value();
    auto first = image_create_frame(image);
    ASSERT_TRUE(first);
    (*first)->data[0] = 7;
    auto second = image_create_frame(image);
    ASSERT_TRUE(second);
    ASSERT_EQ(image.frames.size(), 2u);
    EXPECT_EQ(image.frames[0].data.size(), 64u);
    EXPECT_EQ(image.frames[0].data[0], 7);
    EXPECT_TRUE(std::all_of(image.frames[1].data.begin(), image.frames[1].data.end(),
                            [](auto b) { return b == 0; }));

    // ForceUint has chain size 0, yet creating a frame still succeeds, with empty data.
    auto empty = image_new(F::ForceUint, 9, 9, 2).value();
    ASSERT_TRUE(image_create_frame(empty));
    EXPECT_TRUE(empty.frames[0].data.empty());
}

TEST(ImageCreateFrame, ChainTooLargeIsOutOfMemoryAndLeavesTheImage) {
    // 65536 x 65536 RGBA8: exactly 16 GiB; a 32-bit total would wrap to 0 and "succeed".
    auto image = image_new(F::R8G8B8A8Unorm, 65536, 65536, 1).value();
    auto frame = image_create_frame(image);
    ASSERT_FALSE(frame);
    // The error carries the requested size 65536*65536*4 = 2^34, and the failed call appends no
    // frame.
    EXPECT_EQ(frame.error(), ImageError(image_error::OutOfMemory{1ull << 34}));
    EXPECT_TRUE(image.frames.empty());
}

// Typeless formats map to a concrete format: B8G8R8A8Typeless to bgra8unorm and R32Typeless to
// r32uint. Formats with no mapping, including 500, which is outside the enumerators, return
// UnsupportedFormat carrying the same value.
TEST(ImageFormatToTextureFormat, MapsSampleableFormatsAndRefusesTheRest) {
    EXPECT_EQ(texture_format_name(image_format_to_texture_format(F::B8G8R8A8Typeless).value()),
              "bgra8unorm");
    EXPECT_EQ(texture_format_name(image_format_to_texture_format(F::Bc7UnormSrgb).value()),
              "bc7-rgba-unorm-srgb");
    EXPECT_EQ(texture_format_name(image_format_to_texture_format(F::R32Typeless).value()),
              "r32uint");
    EXPECT_EQ(texture_format_name(image_format_to_texture_format(F::Bc6hUf16).value()),
              "bc6h-rgb-ufloat");
    for (auto refused : {F::R10G10B10A2Uint, F::R32G32B32Float, F::R1Unorm, F::B8G8R8X8Unorm,
                         F::R8G8B8, F::A8R8G8B8, static_cast<F>(500), F::Unknown}) {
        auto result = image_format_to_texture_format(refused);
        ASSERT_FALSE(result) << format_number(refused);
        EXPECT_EQ(result.error(), ImageError(image_error::UnsupportedFormat{refused}));
    }
}

TEST(ImageFileTypeTargetFormat, PicksTheWritableFormatPerFileType) {
    using T = ImageFileType;
    struct Case {
        ImageFormat format;
        ImageFileType type;
        ImageFormat target;
    };
    // Each case pairs a source format and file type with the format that type's writer produces.
    // R1Unorm stays one-bit for PNG but becomes RGBA8 for TIFF and R8 for TGA. R16Float becomes
    // R16Unorm for PNG and R32Float for TIFF. For PVR the BC7 source is kept as it is.
    const Case cases[] = {
        {F::R1Unorm, T::Png, F::R1Unorm},
        {F::R1Unorm, T::Tiff, F::R8G8B8A8Unorm},
        {F::R1Unorm, T::Tga, F::R8Unorm},
        {F::R8G8B8, T::Dds, F::R8G8B8},
        {F::A8R8G8B8, T::Dds, F::R8G8B8A8Unorm},
        {F::B8G8R8, T::Dds, F::R8G8B8A8Unorm},
        {F::Bc6hUf16, T::Png, F::R16G16B16A16Unorm},
        {F::Bc6hUf16, T::Tiff, F::R32G32B32A32Float},
        {F::Bc7UnormSrgb, T::Png, F::R8G8B8A8UnormSrgb},
        {F::Bc1UnormSrgb, T::Tga, F::B8G8R8A8UnormSrgb},
        {F::Bc4Unorm, T::Png, F::R8Unorm},
        {F::R16Float, T::Png, F::R16Unorm},
        {F::R16Float, T::Tiff, F::R32Float},
        {F::R16Typeless, T::Tiff, F::R16Unorm},
        {F::R8Snorm, T::Png, F::R8G8B8A8Unorm},  // 63 is not in the grey list
        {F::Bc7Unorm, T::Tga, F::B8G8R8A8Unorm},
        {F::Bc7Unorm, T::Pvr, F::Bc7Unorm},
        {F::R16G16Typeless, T::Tiff, F::R16G16B16A16Unorm},
    };
    for (const auto& c : cases) {
        // The file type is traced by its integer value.
        SCOPED_TRACE(testing::Message() << format_number(c.format) << " as "
                                        << static_cast<int>(c.type));
        EXPECT_EQ(image_file_type_target_format(c.format, c.type), c.target);
    }
}

}  // namespace
}  // namespace mirrel::texture
