/*
 * Tests image_convert and the frame helpers beside it, without a GPU result in any expected value.
 * make_image builds an Image with image_new and then appends frames exactly as given, so a test
 * can hand in frames shorter or longer than the mip chain. image_convert is checked for byte
 * reordering, for widening 24- and 96-bit sources, and for leaving a refused image as it was,
 * except for a widening already done. The rest covers 1-bit unpacking, direct swizzles, pixel
 * expansion, clipped rectangle copies and relabelling when the chain size matches.
 */
#include "mirrel/texture/image_convert.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

namespace mirrel::texture {
namespace {

using F = ImageFormat;
using Bytes = std::vector<std::uint8_t>;

// Frames are appended as given and are not checked against the chain length.
Image make_image(ImageFormat format, std::uint32_t width, std::uint32_t height,
                 std::uint32_t mips, std::vector<Bytes> frames) {
    Image image = image_new(format, width, height, mips).value();
    for (auto& bytes : frames) image.frames.push_back(ImageFrame{std::move(bytes)});
    return image;
}

TEST(ImageConvert, ByteReordersRunInSoftware) {
    struct Case {
        ImageFormat from, to;
        Bytes in, out;
    };
    // Each case runs on two identical frames, so every frame must be reordered, not only the
    // first.
    const Case cases[] = {
        {F::R8G8B8A8Unorm, F::B8G8R8A8Unorm, {1, 2, 3, 4, 5, 6, 7, 8}, {3, 2, 1, 4, 7, 6, 5, 8}},
        {F::B8G8R8A8UnormSrgb, F::R8G8B8A8UnormSrgb, {1, 2, 3, 4}, {3, 2, 1, 4}},
        {F::R8G8B8A8Typeless, F::B8G8R8A8Typeless, {1, 2, 3, 4}, {3, 2, 1, 4}},
        {F::R8G8B8A8Unorm, F::A8R8G8B8, {'R', 'G', 'B', 'A'}, {'A', 'R', 'G', 'B'}},
        {F::B8G8R8A8Unorm, F::A8R8G8B8, {'B', 'G', 'R', 'A'}, {'A', 'R', 'G', 'B'}},
        {F::A8R8G8B8, F::R8G8B8A8Unorm, {'A', 'R', 'G', 'B'}, {'R', 'G', 'B', 'A'}},
        {F::A8R8G8B8, F::B8G8R8A8Unorm, {'A', 'R', 'G', 'B'}, {'B', 'G', 'R', 'A'}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << format_number(c.from) << " -> " << format_number(c.to));
        // The image is one row, with its width taken from the byte count.
        const auto width = static_cast<std::uint32_t>(c.in.size() / 4);
        Image image = make_image(c.from, width, 1, 1, {c.in, c.in});
        ASSERT_TRUE(image_convert(image, c.to));
        EXPECT_EQ(image.format, c.to);
        EXPECT_EQ(image.frames[0].data, c.out);
        EXPECT_EQ(image.frames[1].data, c.out);
    }
}

TEST(ImageConvert, ArgbRoundTripGivesTheStartingBytes) {
    Bytes start(16 * 4);
    std::iota(start.begin(), start.end(), std::uint8_t{0});
    Image image = make_image(F::R8G8B8A8Unorm, 4, 4, 1, {start});
    ASSERT_TRUE(image_convert(image, F::A8R8G8B8));
    // The first conversion must change the bytes; otherwise the round trip would show nothing.
    EXPECT_NE(image.frames[0].data, start);
    ASSERT_TRUE(image_convert(image, F::R8G8B8A8Unorm));
    EXPECT_EQ(image.frames[0].data, start);
}

TEST(ImageConvert, WidensThenReordersAndKeepsTheMipChain) {
    // 2x2 BGR with two levels: five pixels of three bytes.
    Bytes bgr = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    // Level 0 holds four pixels and level 1 holds one. The result keeps both levels, gives each
    // pixel alpha 255 and swaps B with R, so 15 bytes become 20.
    Image image = make_image(F::B8G8R8, 2, 2, 2, {bgr});
    ASSERT_TRUE(image_convert(image, F::R8G8B8A8Unorm));
    EXPECT_EQ(image.format, F::R8G8B8A8Unorm);
    EXPECT_EQ(image.mip_count, 2u);
    EXPECT_EQ(image.frames[0].data,
              (Bytes{3, 2, 1, 255, 6, 5, 4, 255, 9, 8, 7, 255, 12, 11, 10, 255, 15, 14, 13, 255}));

    Image rgb = make_image(F::R8G8B8, 1, 1, 1, {{10, 20, 30}});
    ASSERT_TRUE(image_convert(rgb, F::B8G8R8A8Unorm));
    EXPECT_EQ(rgb.frames[0].data, (Bytes{30, 20, 10, 255}));
}

TEST(ImageConvert, WidensNinetySixBitFormatsWithTheirFiller) {
    struct Case {
        ImageFormat from, to;
        Bytes filler;
    };
    // The added fourth channel depends on the type. For float it is 1.0, the bytes of 0x3F800000
    // in little-endian order; the other types get their own fixed bytes.
    const Case cases[] = {
        {F::R32G32B32Float, F::R32G32B32A32Float, {0x00, 0x00, 0x80, 0x3F}},
        {F::R32G32B32Typeless, F::R32G32B32A32Typeless, {0xFF, 0xFF, 0xFF, 0xFF}},
        {F::R32G32B32Uint, F::R32G32B32A32Uint, {0xFF, 0xFF, 0xFF, 0xFF}},
        {F::R32G32B32Sint, F::R32G32B32A32Sint, {0x80, 0x80, 0x80, 0x80}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(format_number(c.from));
        Bytes pixel(12);
        // Bytes 1 to 12 make the copied part visible, and the filler must follow at offsets 12 to
        // 15.
        std::iota(pixel.begin(), pixel.end(), std::uint8_t{1});
        Image image = make_image(c.from, 1, 1, 1, {pixel});
        ASSERT_TRUE(image_convert(image, c.to));
        Bytes expected = pixel;
        expected.insert(expected.end(), c.filler.begin(), c.filler.end());
        EXPECT_EQ(image.frames[0].data, expected);
        EXPECT_EQ(image.format, c.to);
    }
    // Reads the added channel of an all-zero pixel back as a float.
    float one = 0;
    Image f = make_image(F::R32G32B32Float, 1, 1, 1, {Bytes(12)});
    ASSERT_TRUE(image_convert(f, F::R32G32B32A32Float));
    std::memcpy(&one, f.frames[0].data.data() + 12, 4);
    EXPECT_EQ(one, 1.0f);
}

TEST(ImageConvert, UnpacksOneBitRowsMostSignificantBitFirst) {
    // 10 x 2: each row takes two bytes; the low six bits of a row's second byte are unused.
    Image image = make_image(F::R1Unorm, 10, 2, 1, {{0xFF, 0xC0, 0x00, 0x00}});
    ASSERT_TRUE(image_unpack(image));
    EXPECT_EQ(image.format, F::R8Unorm);
    Bytes expected(10, 255);
    expected.resize(20, 0);
    EXPECT_EQ(image.frames[0].data, expected);

    // 0xA3 is 1010 0011. Its top three bits, 1, 0 and 1, give 255, 0 and 255, and the remaining
    // bits are ignored.
    Image bits = make_image(F::R1Unorm, 3, 1, 1, {{0xA3}});
    ASSERT_TRUE(image_unpack(bits));
    EXPECT_EQ(bits.frames[0].data, (Bytes{255, 0, 255}));
}

TEST(ImageConvert, OneBitFrameThatEndsEarlyIsAnEofError) {
    // 10 x 2 needs two bytes a row, four in all, so three bytes end inside row 1.
    Image image = make_image(F::R1Unorm, 10, 2, 1, {{0xFF, 0xC0, 0x00}});
    auto status = image_unpack(image);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), ImageError(image_error::Io{io_error_unexpected_eof()}));
    EXPECT_EQ(image.format, F::R1Unorm);
}

TEST(ImageConvert, RefusedTargetsAndSourcesCarryThePartsFormat) {
    struct Case {
        ImageFormat from, to;
        ImageError error;
    };
    const Case cases[] = {
        {F::R8G8B8A8Unorm, F::Bc1Unorm, image_error::UnsupportedFormat{F::Bc1Unorm}},
        {F::Bc7Unorm, F::Bc7UnormSrgb, image_error::UnsupportedFormat{F::Bc7UnormSrgb}},
        // An integer source is named by the target, as the caller asked for it.
        {F::R8Uint, F::R8G8B8A8Unorm, image_error::UnsupportedFormat{F::R8G8B8A8Unorm}},
        // Formats without a GPU texture format carry themselves.
        {F::R8G8B8A8Unorm, F::R10G10B10A2Uint, image_error::UnsupportedFormat{F::R10G10B10A2Uint}},
        {F::Bc7Unorm, F::A8R8G8B8, image_error::UnsupportedFormat{F::A8R8G8B8}},
        {F::B5G6R5Unorm, F::R8G8B8A8Unorm, image_error::UnsupportedFormat{F::B5G6R5Unorm}},
        {static_cast<F>(700), F::R8G8B8A8Unorm, image_error::UnsupportedFormat{static_cast<F>(700)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << format_number(c.from) << " -> " << format_number(c.to));
        // The 3-byte frame is far shorter than a 4 x 4 two-level chain, yet each case expects a
        // format error rather than a data error. Afterwards format, mip count and bytes must be
        // unchanged.
        Image image = make_image(c.from, 4, 4, 2, {Bytes{1, 2, 3}});
        auto status = image_convert(image, c.to);
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error(), c.error) << describe(status.error());
        EXPECT_EQ(image.format, c.from);
        EXPECT_EQ(image.mip_count, 2u);
        EXPECT_EQ(image.frames[0].data, (Bytes{1, 2, 3}));
    }
    Image same = make_image(F::Bc1Unorm, 4, 4, 1, {Bytes(8, 9)});
    // Converting to the image's own format succeeds, even for a block format that is refused as a
    // target from other formats.
    EXPECT_TRUE(image_convert(same, F::Bc1Unorm));
}

TEST(ImageConvert, WidenedImageStaysWidenedWhenALaterStepFails) {
    // The three-channel integer image is widened to four channels, 16 bytes, before the integer
    // source is refused, and that widening is kept.
    Image image = make_image(F::R32G32B32Uint, 1, 1, 1, {Bytes(12)});
    auto status = image_convert(image, F::R8G8B8A8Unorm);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), ImageError(image_error::UnsupportedFormat{F::R8G8B8A8Unorm}));
    EXPECT_EQ(image.format, F::R32G32B32A32Uint);
    EXPECT_EQ(image.frames[0].data.size(), 16u);

    // RGB is widened to RGBA before any reorder, and RGBA -> BGR has none.
    Image rgb = make_image(F::R8G8B8, 1, 1, 1, {{1, 2, 3}});
    auto to_bgr = image_convert(rgb, F::B8G8R8);
    ASSERT_FALSE(to_bgr);
    EXPECT_EQ(to_bgr.error(), ImageError(image_error::UnsupportedFormat{F::B8G8R8}));
    // The widening to R8G8B8A8Unorm stays after the failure.
    EXPECT_EQ(rgb.format, F::R8G8B8A8Unorm);
}

TEST(ImageSwizzle, SwapsThreeByteAndLeavesTrailingBytesAndRefusesOtherPairs) {
    // image_convert widens 24-bit sources first, so this pair is only reached directly.
    Image rgb = make_image(F::R8G8B8, 2, 1, 1, {{1, 2, 3, 4, 5, 6, 7}});
    ASSERT_TRUE(image_swizzle(rgb, F::B8G8R8));
    // Two 3-byte pixels are swapped, and the seventh byte, which is not a whole pixel, is kept.
    EXPECT_EQ(rgb.frames[0].data, (Bytes{3, 2, 1, 6, 5, 4, 7}));

    Image image = make_image(F::R8G8B8A8Unorm, 1, 1, 1, {{1, 2, 3, 4, 5, 6}});
    ASSERT_TRUE(image_swizzle(image, F::B8G8R8A8Unorm));
    // Six bytes hold one 4-byte pixel; bytes 5 and 6 are left as they were.
    EXPECT_EQ(image.frames[0].data, (Bytes{3, 2, 1, 4, 5, 6}));
    EXPECT_EQ(image.format, F::R8G8B8A8Unorm);  // the caller relabels

    EXPECT_TRUE(image_swizzle_supported(F::A8R8G8B8, F::B8G8R8A8Unorm));
    // Pairs that differ in sRGB are not swizzles. Asking for one anyway gives InvalidFormat rather
    // than UnsupportedFormat.
    EXPECT_FALSE(image_swizzle_supported(F::R8G8B8A8UnormSrgb, F::B8G8R8A8Unorm));
    EXPECT_FALSE(image_swizzle_supported(F::A8R8G8B8, F::R8G8B8A8UnormSrgb));
    auto refused = image_swizzle(image, F::R8G8B8A8UnormSrgb);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), ImageError(image_error::InvalidFormat{F::R8G8B8A8UnormSrgb}));
}

TEST(ImageExpandPixels, RefusesEmptySidesAndTooSmallTargets) {
    Image flat = make_image(F::R8G8B8, 1, 1, 1, {{1, 2, 3}});
    flat.height = 0;
    // A zero side is refused with both sides in the error, width first.
    auto dims = image_expand_pixels(flat, F::R8G8B8A8Unorm, 3, Bytes{0xFF});
    ASSERT_FALSE(dims);
    EXPECT_EQ(dims.error(), ImageError(image_error::InvalidDimensions{1, 0}));

    // A frame longer than its chain has more pixels than the new frame can take.
    Image long_frame = make_image(F::R8G8B8, 1, 1, 1, {{1, 2, 3, 4, 5, 6}});
    // The 6-byte frame holds two 3-byte pixels, but the 1 x 1 target has room for only one 4-byte
    // pixel. The write falls short, and the image keeps its format.
    auto overflow = image_expand_pixels(long_frame, F::R8G8B8A8Unorm, 3, Bytes{0xFF});
    ASSERT_FALSE(overflow);
    const auto* io = std::get_if<image_error::Io>(&overflow.error());
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->error.message, "failed to write whole buffer");
    EXPECT_EQ(long_frame.format, F::R8G8B8);
}

// Fills bytes 0, 1, 2 and so on, wrapping at 256; the width used here is 128.
Image ramp(std::uint32_t width, std::uint32_t height) {
    Bytes bytes(std::size_t{width} * height);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
    return make_image(F::R8Unorm, width, height, 1, {bytes});
}

TEST(ImageCopyInto, ClipsANegativeDestinationIntoTheSource) {
    Image source = ramp(128, 1);
    Image dest = make_image(F::R8Unorm, 128, 1, 1, {Bytes(128)});
    // A destination x of -4 drops the first four source columns. Source columns 4 to 127 land at 0
    // to 123, and the last four bytes stay 0.
    ASSERT_TRUE(image_copy_into(dest, source, 0, 0, 128, 1, -4, 0));
    for (int i = 0; i < 124; ++i) ASSERT_EQ(dest.frames[0].data[i], i + 4) << i;
    for (int i = 124; i < 128; ++i) ASSERT_EQ(dest.frames[0].data[i], 0) << i;
}

TEST(ImageCopyInto, CopiesRowsAtTheirPositionsAndClipsToBothImages) {
    Image source = make_image(F::R8G8B8A8Unorm, 4, 4, 1, {Bytes(64)});
    std::iota(source.frames[0].data.begin(), source.frames[0].data.end(), std::uint8_t{0});
    Image dest = make_image(F::R8G8B8A8Unorm, 3, 3, 1, {Bytes(36, 0xEE)});
    // A 4x4 rectangle at (1, 2) of a 3x3 image: only one column and one row remain.
    ASSERT_TRUE(image_copy_into(dest, source, 1, 1, 4, 4, 2, 2));
    // The rectangle from (1, 1) is clipped by the 4 x 4 source to 3 x 3. Placed at (2, 2) of the 3
    // x 3 destination, only destination (2, 2) remains, and it takes source (1, 1): bytes (1 x 4 +
    // 1) x 4 = 20 to 23.
    Bytes expected(36, 0xEE);
    const Bytes pixel = {20, 21, 22, 23};  // source pixel (1, 1)
    std::copy(pixel.begin(), pixel.end(), expected.begin() + (2 * 3 + 2) * 4);
    EXPECT_EQ(dest.frames[0].data, expected);

    // Entirely outside: nothing happens, and that is not an error.
    EXPECT_TRUE(image_copy_into(dest, source, 0, 0, 4, 4, 3, 0));
    // A destination y of -4 with height 4 ends at row 0. Together with destination x 3 above and
    // source x 4 below, at the source's width, all three calls land nowhere.
    EXPECT_TRUE(image_copy_into(dest, source, 0, 0, 4, 4, 0, -4));
    EXPECT_TRUE(image_copy_into(dest, source, 4, 0, 4, 4, 0, 0));
    EXPECT_EQ(dest.frames[0].data, expected);
}

TEST(ImageCopyInto, RefusesMismatchesAndNeverReadsPastAFrame) {
    struct Case {
        const char* name;
        Image dest, source;
        std::uint32_t x;
        ImageError error;
    };
    // Mismatched formats name the destination's format. A start x of 5 is past the 4-wide source
    // and is refused, while x 4 in the test above copies nothing.
    Case cases[] = {
        {"formats differ", make_image(F::R8Unorm, 4, 4, 1, {Bytes(16)}),
         make_image(F::R8Snorm, 4, 4, 1, {Bytes(16)}), 0,
         image_error::UnsupportedFormat{F::R8Unorm}},
        {"block format", make_image(F::Bc1Unorm, 4, 4, 1, {Bytes(8)}),
         make_image(F::Bc1Unorm, 4, 4, 1, {Bytes(8)}), 0,
         image_error::UnsupportedFormat{F::Bc1Unorm}},
        {"one bit", make_image(F::R1Unorm, 8, 1, 1, {Bytes(1)}),
         make_image(F::R1Unorm, 8, 1, 1, {Bytes(1)}), 0,
         image_error::UnsupportedFormat{F::R1Unorm}},
        {"frame counts differ", make_image(F::R8Unorm, 4, 4, 1, {Bytes(16)}),
         make_image(F::R8Unorm, 4, 4, 1, {Bytes(16), Bytes(16)}), 0, image_error::Unsupported{}},
        {"no frames", make_image(F::R8Unorm, 4, 4, 1, {}), make_image(F::R8Unorm, 4, 4, 1, {}), 0,
         image_error::Unsupported{}},
        {"start beyond the source", make_image(F::R8Unorm, 4, 4, 1, {Bytes(16)}),
         make_image(F::R8Unorm, 4, 4, 1, {Bytes(16)}), 5, image_error::Unsupported{}},
        {"short source frame", make_image(F::R8Unorm, 4, 4, 1, {Bytes(16)}),
         make_image(F::R8Unorm, 4, 4, 1, {Bytes(15)}), 0, image_error::NotEnoughData{}},
        {"short destination frame", make_image(F::R8Unorm, 4, 4, 1, {Bytes(3)}),
         make_image(F::R8Unorm, 4, 4, 1, {Bytes(16)}), 0, image_error::NotEnoughData{}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case copies the full 4 x 4 from (x, 0) to (0, 0).
        auto status = image_copy_into(c.dest, c.source, c.x, 0, 4, 4, 0, 0);
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error(), c.error) << describe(status.error());
    }
}

TEST(ImageReinterpretFormat, RelabelsOnlyWhenTheChainSizeMatches) {
    // A 4 x 4 RGBA8 image with three levels is 64 + 16 + 4 = 84 bytes. R32Float has the same 4
    // bytes a pixel, so the chain size matches.
    Image image = make_image(F::R8G8B8A8Unorm, 4, 4, 3, {Bytes(84)});
    ASSERT_TRUE(image_reinterpret_format(image, F::R32Float));
    EXPECT_EQ(image.format, F::R32Float);

    Image square = make_image(F::R8G8B8A8Unorm, 4, 4, 1, {Bytes(64)});
    // BC1 at 4 x 4 is one 8-byte block, not 64 bytes, so the format is refused and the label
    // stays.
    auto refused = image_reinterpret_format(square, F::Bc1Unorm);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), ImageError(image_error::InvalidFormat{F::Bc1Unorm}));
    EXPECT_EQ(square.format, F::R8G8B8A8Unorm);

    // 8x8 RGBA8 (256 bytes) is the size of 16x16 BC3 only at one level; here the sides match.
    Image bc = make_image(F::Bc7Unorm, 8, 8, 4, {Bytes(64 + 16 + 16 + 16)});
    EXPECT_TRUE(image_reinterpret_format(bc, F::Bc3UnormSrgb));

    // An Image built by default, with no frames, is relabelled without a size mismatch.
    Image no_levels;
    no_levels.format = F::R8Unorm;
    EXPECT_TRUE(image_reinterpret_format(no_levels, F::Bc1Unorm));
    EXPECT_EQ(no_levels.format, F::Bc1Unorm);
}

}  // namespace
}  // namespace mirrel::texture
