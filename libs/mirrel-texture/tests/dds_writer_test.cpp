/*
 * Tests the DDS writer by writing images to memory and checking header fields at fixed byte
 * offsets. It also checks that the pixel data follows the header byte for byte. Other tests save
 * real files into a temporary folder and read them back with Pillow through python3, which
 * confirms a separate reader accepts the output, including the channel order of 24-bit RGB. The
 * helpers fill frames with a position-dependent pattern, so any reordering of frames or bytes
 * shows up.
 */
#include "kestrune/fixture/external_program.hpp"
#include "temp_folder.hpp"
#include "mirrel/texture/image_save.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace mirrel::texture {
namespace {

using F = ImageFormat;
using Bytes = std::vector<std::uint8_t>;
using kestrune::fixture::run_python;

// A little-endian read. The top byte is widened first because b[at+3] << 24 on a promoted int
// would overflow for bytes of 0x80 and up.
std::uint32_t u32_at(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}

std::string fourcc_at(const Bytes& b, std::size_t at) {
    return std::string(reinterpret_cast<const char*>(b.data() + at), 4);
}

// Byte j of frame i holds j * 7 + i modulo 256, so frames differ from each other and neighbouring
// bytes differ too. value() assumes the image and its frames can be created.
Image filled(ImageFormat format, std::uint32_t w, std::uint32_t h, std::uint32_t mips,
             std::size_t frames) {
    Image image = image_new(format, w, h, mips).value();
    for (std::size_t i = 0; i < frames; ++i) {
        ImageFrame* frame = image_create_frame(image).value();
        for (std::size_t j = 0; j < frame->data.size(); ++j)
            frame->data[j] = static_cast<std::uint8_t>(j * 7 + i);
    }
    return image;
}

Bytes dds_bytes(const Image& image) {
    VectorSink sink;
    auto status = image_write_to(image, sink, ImageFileType::Dds);
    // ASSERT cannot be used in a function that returns a value, so a failure is only recorded and
    // the bytes are still returned.
    EXPECT_TRUE(status) << describe(status.error());
    return sink.bytes;
}

TEST(DdsWriter, HeaderFieldsFollowFormatFramesAndLevels) {
    struct Case {
        const char* name;
        Image image;
        std::uint32_t flags, pitch, caps, caps2;
        std::string fourcc;
        std::uint32_t dxgi, misc, array_size;  // checked for "DX10" only
    };
    // Pitch is the top level's whole size for block formats and one row's bytes for the others.
    // BC1 256x256 gives 64 * 64 blocks * 8 = 32768, BC5 8x4 gives 2 blocks * 16 = 32, and the 3x1
    // 96-bit float gives 3 * 12 = 36. A BC1 array switches to the DX10 header while a BC1 cube
    // stays DXT1. The 6-frame BC7 cube has an array size of 1.
    Case cases[] = {
        {"BC1 with a mip chain", filled(F::Bc1Unorm, 256, 256, 9, 1), 0x1007 | 0x20000 | 0x80000,
         32768, 0x401008, 0, "DXT1", 0, 0, 0},
        {"RGBA8", filled(F::R8G8B8A8Unorm, 4, 4, 1, 1), 0x1007 | 0x20000 | 0x8, 16, 0x401008, 0,
         "DX10", 28, 0, 1},
        {"BC1 array", filled(F::Bc1Unorm, 8, 8, 1, 3), 0x1007 | 0x20000 | 0x80000, 32, 0x401008,
         0, "DX10", 71, 0, 3},
        {"BC7 cube", filled(F::Bc7Unorm, 4, 4, 1, 6), 0x1007 | 0x20000 | 0x80000, 16, 0x401008,
         0xFE00, "DX10", 98, 4, 1},
        {"BC1 cube", filled(F::Bc1Unorm, 4, 4, 1, 6), 0x1007 | 0x20000 | 0x80000, 8, 0x401008,
         0xFE00, "DXT1", 0, 0, 0},
        {"small BC1", filled(F::Bc1Unorm, 2, 2, 1, 1), 0x1007 | 0x20000 | 0x80000, 8, 0x401008, 0,
         "DXT1", 0, 0, 0},
        {"BC5 legacy", filled(F::Bc5Unorm, 8, 4, 1, 1), 0x1007 | 0x20000 | 0x80000, 32, 0x401008,
         0, "ATI2", 0, 0, 0},
        {"no frames", filled(F::Bc4Unorm, 4, 4, 1, 0), 0x1007 | 0x20000 | 0x80000, 8, 0x401008, 0,
         "ATI1", 0, 0, 0},
        {"96-bit float array", filled(F::R32G32B32Float, 3, 1, 1, 2),
         0x1007 | 0x20000 | 0x8, 36, 0x401008, 0, "DX10", 6, 0, 2},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes b = dds_bytes(c.image);
        ASSERT_GE(b.size(), 128u);
        EXPECT_EQ(fourcc_at(b, 0), "DDS ");
        EXPECT_EQ(u32_at(b, 4), 124u);
        EXPECT_EQ(u32_at(b, 8), c.flags);
        EXPECT_EQ(u32_at(b, 12), c.image.height);
        EXPECT_EQ(u32_at(b, 16), c.image.width);
        EXPECT_EQ(u32_at(b, 20), c.pitch);
        EXPECT_EQ(u32_at(b, 24), 1u);
        EXPECT_EQ(u32_at(b, 28), c.image.mip_count);
        EXPECT_EQ(u32_at(b, 76), 32u);
        EXPECT_EQ(u32_at(b, 80), 0x4u);
        EXPECT_EQ(fourcc_at(b, 84), c.fourcc);
        EXPECT_EQ(u32_at(b, 108), c.caps);
        EXPECT_EQ(u32_at(b, 112), c.caps2);
        // The DX10 extension adds 20 bytes after the 128-byte header, so the pixel data starts at
        // byte 148.
        std::size_t header = 128;
        if (c.fourcc == "DX10") {
            header = 148;
            EXPECT_EQ(u32_at(b, 128), c.dxgi);
            EXPECT_EQ(u32_at(b, 132), 3u);
            EXPECT_EQ(u32_at(b, 136), c.misc);
            EXPECT_EQ(u32_at(b, 140), c.array_size);
            EXPECT_EQ(u32_at(b, 144), 0u);
        }
        Bytes expected_tail;
        for (const auto& frame : c.image.frames)
            expected_tail.insert(expected_tail.end(), frame.data.begin(), frame.data.end());
        // The size is asserted first so std::equal cannot read past the end of b. The data must be
        // exactly the frames concatenated in order.
        ASSERT_EQ(b.size(), header + expected_tail.size());
        EXPECT_TRUE(std::equal(expected_tail.begin(), expected_tail.end(), b.begin() + header));
    }
    // This is the sum of the nine BC1 levels: 32768 + 8192 + 2048 + 512 + 128 + 32, plus 8 each
    // for 4x4, 2x2 and 1x1. A level smaller than a block still takes one whole 8-byte block,
    // giving 43704 in total.
    EXPECT_EQ(dds_bytes(filled(F::Bc1Unorm, 256, 256, 9, 1)).size(), 128u + 43704u);
}

TEST(DdsWriter, WithoutLevelsCubeAndPlainCapsDiffer) {
    Image plain = filled(F::R8G8B8A8Unorm, 1, 1, 1, 1);
    // With mip_count 0, the flags lose 0x20000 and the caps of a single frame drop to 0x1000,
    // while a 6-frame cube keeps 0x8 in its caps.
    plain.mip_count = 0;
    Bytes b = dds_bytes(plain);
    EXPECT_EQ(u32_at(b, 8), 0x1007u | 0x8u);
    EXPECT_EQ(u32_at(b, 108), 0x1000u);
    Image cube = filled(F::R8G8B8A8Unorm, 1, 1, 1, 6);
    cube.mip_count = 0;
    EXPECT_EQ(u32_at(dds_bytes(cube), 108), 0x1008u);
}

TEST(DdsWriter, TwentyFourBitRgbIsReadWithRedAsRed) {
    // Two pixels: pure red, then pure blue, stored R, G, B.
    Image image = image_new(F::R8G8B8, 2, 1, 1).value();
    image.frames.push_back(ImageFrame{{255, 0, 0, 0, 0, 255}});
    const Bytes b = dds_bytes(image);
    // 24-bit RGB is described by bit masks instead of a four-character code. Pitch is 2 pixels * 3
    // bytes = 6.
    EXPECT_EQ(u32_at(b, 80), 0x40u);
    EXPECT_EQ(u32_at(b, 84), 0u);
    EXPECT_EQ(u32_at(b, 88), 24u);
    EXPECT_EQ(u32_at(b, 92), 0x00FF0000u);
    EXPECT_EQ(u32_at(b, 96), 0x0000FF00u);
    EXPECT_EQ(u32_at(b, 100), 0x000000FFu);
    EXPECT_EQ(u32_at(b, 8), 0x1007u | 0x20000u | 0x8u);
    EXPECT_EQ(u32_at(b, 20), 6u);
    // Under those masks a pixel's bytes are B, G, R.
    EXPECT_EQ(Bytes(b.begin() + 128, b.end()), (Bytes{0, 0, 255, 255, 0, 0}));
    EXPECT_EQ(image.frames[0].data, (Bytes{255, 0, 0, 0, 0, 255}));  // only read

    // Reading the file with Pillow confirms that the masks and the swapped bytes decode to red
    // first and blue second.
    const auto folder = testing_support::make_temp_folder();
    const auto path = folder + "/rgb.dds";
    ASSERT_TRUE(image_save(image, path, ImageFileType::Dds));
    auto read = run_python(
        "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1]).convert('RGB')\n"
        "print(im.size, list(im.getdata()))",
        {path});
    EXPECT_EQ(read.text, "(2, 1) [(255, 0, 0), (0, 0, 255)]\n");
    std::filesystem::remove_all(folder);
}

// One BC1 block of opaque red (colour 0 red, all indices 0).
Bytes red_bc1_block() { return {0x00, 0xF8, 0x1F, 0x00, 0, 0, 0, 0}; }

TEST(DdsWriter, FilesAreReadByPillow) {
    struct Case {
        const char* name;
        Image image;
        std::string expected;  // size, mode and, where the blocks are known, the first pixel
    };
    // Two copies of the one-block red pattern cover 8x4 texels, so pixel (0, 0) is known to be
    // opaque red.
    Image bc1 = image_new(F::Bc1Unorm, 8, 4, 1).value();
    Bytes two_blocks = red_bc1_block();
    const Bytes second = red_bc1_block();
    two_blocks.insert(two_blocks.end(), second.begin(), second.end());
    bc1.frames.push_back(ImageFrame{two_blocks});

    Image rgba = image_new(F::R8G8B8A8UnormSrgb, 2, 2, 1).value();
    rgba.frames.push_back(ImageFrame{{10, 20, 30, 40, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9, 9}});
    // The same bytes under the typeless format, which Pillow must still read as RGBA.
    Image typeless = rgba;
    typeless.format = F::R8G8B8A8Typeless;
    Case cases[] = {
        {"DXT1", bc1, "(8, 4) RGBA (255, 0, 0, 255)"},
        {"DXT3", filled(F::Bc2Unorm, 4, 4, 1, 1), "(4, 4) RGBA"},
        {"DXT5", filled(F::Bc3Unorm, 8, 8, 4, 1), "(8, 8) RGBA"},
        {"BC5 legacy", filled(F::Bc5Unorm, 4, 4, 1, 1), "(4, 4) RGB"},
        {"BC5 signed", filled(F::Bc5Snorm, 4, 4, 1, 1), "(4, 4) RGB"},
        {"BC6H", filled(F::Bc6hUf16, 4, 4, 1, 1), "(4, 4) RGB"},
        {"BC7", filled(F::Bc7Unorm, 8, 4, 1, 1), "(8, 4) RGBA"},
        {"BC7 sRGB", filled(F::Bc7UnormSrgb, 4, 4, 1, 1), "(4, 4) RGBA"},
        {"RGBA8 sRGB", rgba, "(2, 2) RGBA (10, 20, 30, 40)"},
        {"RGBA8 typeless", typeless, "(2, 2) RGBA (10, 20, 30, 40)"},
    };
    const auto folder = testing_support::make_temp_folder();
    // argv[2] decides whether the first pixel is printed, because pixels are only predictable
    // where the block data is hand-made.
    const std::string script =
        "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\nim.load()\n"
        "px = ' ' + str(im.getpixel((0, 0))) if sys.argv[2] == 'pixel' else ''\n"
        "print(im.size, im.mode + px)";
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = folder + "/" + c.name + ".dds";
        ASSERT_TRUE(image_save(c.image, path, ImageFileType::Dds));
        // An expected string with two '(' carries a pixel tuple after the size, so the script is
        // asked to print the pixel as well.
        const bool pixel = std::count(c.expected.begin(), c.expected.end(), '(') == 2;
        auto read = run_python(script, {path, pixel ? "pixel" : "shape"});
        // The captured output is the failure message, so a failed read shows Python's error text.
        EXPECT_EQ(read.exit_code, 0) << read.text;
        EXPECT_EQ(read.text, c.expected + "\n");
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace mirrel::texture
