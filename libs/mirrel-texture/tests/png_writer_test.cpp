#include "kestrune/fixture/external_program.hpp"
#include "temp_folder.hpp"
#include "mirrel/texture/image_save.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace mirrel::texture {
namespace {

using F = ImageFormat;
using Bytes = std::vector<std::uint8_t>;
using kestrune::fixture::run_python;

class PngWriter : public ::testing::Test {
protected:
    void SetUp() override { folder_ = testing_support::make_temp_folder(); }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::string save(const Image& image, const std::string& name) {
        const auto path = folder_ + "/" + name + ".png";
        auto status = image_save(image, path, ImageFileType::Png);
        EXPECT_TRUE(status) << describe(status.error());
        return path;
    }

    std::string folder_;
};

TEST_F(PngWriter, StacksAtMostSixFramesTopToBottom) {
    for (std::size_t frames : {6u, 8u}) {
        SCOPED_TRACE(frames);
        Image image = image_new(F::R8G8B8A8Unorm, 64, 64, 1).value();
        for (std::size_t f = 0; f < frames; ++f) {
            ImageFrame* frame = image_create_frame(image).value();
            std::fill(frame->data.begin(), frame->data.end(), static_cast<std::uint8_t>(10 * f));
        }
        const auto path = save(image, "stack" + std::to_string(frames));
        auto read = run_python(
            "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
            "print(im.size, im.mode, [im.getpixel((5, y))[0] for y in (0, 63, 64, 127, 128, 383)])",
            {path});
        EXPECT_EQ(read.text, "(64, 384) RGBA [0, 0, 10, 10, 20, 50]\n");
    }
}

TEST_F(PngWriter, DescribesEachFormatAndSwapsSixteenBitSamples) {
    struct Case {
        ImageFormat format;
        Bytes pixel;           // one pixel as the frame holds it
        std::string expected;  // mode, bit depth, pixel as Pillow reads it
    };
    const Case cases[] = {
        {F::R8G8B8A8Unorm, {1, 2, 3, 4}, "RGBA 8 (1, 2, 3, 4)"},
        {F::R8G8B8A8UnormSrgb, {1, 2, 3, 4}, "RGBA 8 (1, 2, 3, 4)"},
        {F::R16G16B16A16Unorm, {0x34, 0x12, 0, 0xFF, 0, 0, 0xFF, 0xFF}, "RGBA 16 (18, 255, 0, 255)"},
        {F::R8G8Unorm, {7, 9}, "LA 8 (7, 9)"},
        // Pillow widens 16-bit grey with alpha to RGBA.
        {F::R16G16Unorm, {0x34, 0x12, 0xFF, 0xFF}, "RGBA 16 (18, 18, 18, 255)"},
        {F::R16Unorm, {0x34, 0x12}, "I 16 4660"},  // 0x1234
        {F::R8Unorm, {200}, "L 8 200"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(format_number(c.format));
        Image image = image_new(c.format, 1, 1, 1).value();
        image.frames.push_back(ImageFrame{c.pixel});
        const auto path = save(image, std::to_string(format_number(c.format)));
        // The bit depth is byte 24 of the file (IHDR).
        auto read = run_python(
            "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
            "print(im.mode, open(sys.argv[1], 'rb').read()[24], im.getpixel((0, 0)))",
            {path});
        EXPECT_EQ(read.text, c.expected + "\n");
    }
}

TEST_F(PngWriter, MarksOnlySrgbImagesAndCarriesTheTexts) {
    Image srgb = image_new(F::R8G8B8A8UnormSrgb, 2, 2, 1).value();
    ASSERT_TRUE(image_create_frame(srgb));
    Image linear = srgb;
    linear.format = F::R8G8B8A8Unorm;
    const std::string script =
        "import sys\nfrom PIL import Image\n"
        "for p in sys.argv[1:]:\n"
        "    im = Image.open(p)\n"
        "    print(im.info.get('srgb'), im.info.get('Software'), im.info.get('Author'))";
    auto read = run_python(script, {save(srgb, "srgb"), save(linear, "linear")});
    EXPECT_EQ(read.text,
              "0 Exported by MirrelLib Halvenstok\nNone Exported by MirrelLib Halvenstok\n");
}

TEST_F(PngWriter, OneBitRowsAreRepackedFromTheWholeSurface) {
    // 10 x 2 packs 20 bits into 3 bytes; row 1 starts at bit 10, not at a byte.
    Image image = image_new(F::R1Unorm, 10, 2, 1).value();
    image.frames.push_back(ImageFrame{{0b10000000, 0b01100000, 0b00010000}});
    ASSERT_EQ(image_format_surface_size(image.format, 10, 2), 3u);
    auto read = run_python(
        "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
        "print(im.mode, [1 if v else 0 for v in im.getdata()])",
        {save(image, "bits")});
    EXPECT_EQ(read.text,
              "1 [1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1]\n");
}

TEST_F(PngWriter, RefusesFormatsAndShortFramesBeforeWritingAnything) {
    struct Case {
        const char* name;
        ImageFormat format;
        std::size_t frame_bytes;
        ImageError error;
    };
    const Case cases[] = {
        {"float RGBA", F::R32G32B32A32Float, 64,
         image_error::UnsupportedFileFormat{ImageFileType::Png, F::R32G32B32A32Float}},
        {"BGRA", F::B8G8R8A8Unorm, 16,
         image_error::UnsupportedFileFormat{ImageFileType::Png, F::B8G8R8A8Unorm}},
        {"short frame", F::R8G8B8A8Unorm, 15, image_error::NotEnoughData{}},
        {"short one-bit frame", F::R1Unorm, 0, image_error::NotEnoughData{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Image image = image_new(c.format, 2, 2, 1).value();
        image.frames.push_back(ImageFrame{Bytes(16, 0)});
        image.frames.push_back(ImageFrame{Bytes(c.frame_bytes, 0)});
        VectorSink sink;
        auto status = image_write_to(image, sink, ImageFileType::Png);
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error(), c.error) << describe(status.error());
        EXPECT_TRUE(sink.bytes.empty());
    }
}

TEST_F(PngWriter, AnImageWithoutFramesIsAnEncoderError) {
    Image image = image_new(F::R8Unorm, 2, 2, 1).value();
    VectorSink sink;
    auto status = image_write_to(image, sink, ImageFileType::Png);
    ASSERT_FALSE(status);
    EXPECT_TRUE(std::holds_alternative<image_error::PngEncoding>(status.error()))
        << describe(status.error());
}

}  // namespace
}  // namespace mirrel::texture
