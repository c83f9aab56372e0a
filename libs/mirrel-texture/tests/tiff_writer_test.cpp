/*
 * Tests the TIFF writer: files saved in a fresh folder per test are read back by libtiff's
 * tiffinfo tool and by Pillow in Python scripts, while the bare header and the refusals are
 * written to an in-memory sink. The fixture's save hands back the path even when saving failed, so
 * a failure shows first as its own expectation. Frames stack under one another, at most six, and
 * only level 0 of each is read.
 */
#include "kestrune/fixture/external_program.hpp"
#include "temp_folder.hpp"
#include "mirrel/texture/image_save.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace mirrel::texture {
namespace {

using F = ImageFormat;
using Bytes = std::vector<std::uint8_t>;
using kestrune::fixture::run_program;
using kestrune::fixture::run_python;

class TiffWriter : public ::testing::Test {
protected:
    void SetUp() override { folder_ = testing_support::make_temp_folder(); }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::string save(const Image& image, const std::string& name) {
        const auto path = folder_ + "/" + name + ".tiff";
        auto status = image_save(image, path, ImageFileType::Tiff);
        EXPECT_TRUE(status) << describe(status.error());
        return path;
    }

    std::string folder_;
};

// A 1x1 single-level image whose one frame holds exactly `pixel`.
Image one_pixel(ImageFormat format, Bytes pixel) {
    Image image = image_new(format, 1, 1, 1).value();
    image.frames.push_back(ImageFrame{std::move(pixel)});
    return image;
}

// With no frames only the 8-byte header goes out: II for little-endian, 42, and a first-directory
// offset of 0, meaning no directory follows.
TEST_F(TiffWriter, AnImageWithoutFramesIsJustTheHeader) {
    Image image = image_new(F::R8G8B8A8Unorm, 4, 4, 1).value();
    VectorSink sink;
    ASSERT_TRUE(write_image_tiff(image, sink));
    EXPECT_EQ(sink.bytes, (Bytes{0x49, 0x49, 0x2A, 0x00, 0x00, 0x00, 0x00, 0x00}));
}

// tiffinfo must list 32-bit float samples, four per pixel with unassociated alpha, Deflate without
// predictor, RGB photometric and the fixed Software and Artist strings; a non-sRGB format carries
// no ICC profile, and libtiff may print no warning.
TEST_F(TiffWriter, TagsDescribeSamplesCompressionAndAuthorship) {
    float rgba[4] = {0.5f, -2.0f, 1e6f, 1.0f};
    Bytes floats(16);
    std::memcpy(floats.data(), rgba, 16);
    const auto path = save(one_pixel(F::R32G32B32A32Float, floats), "float");
    auto info = run_program({"/usr/bin/tiffinfo", path});
    ASSERT_EQ(info.exit_code, 0) << info.text;
    for (const char* expected :
         {"Bits/Sample: 32", "Sample Format: IEEE floating point", "Samples/Pixel: 4",
          "Extra Samples: 1<unassoc-alpha>", "Compression Scheme: AdobeDeflate",
          "Photometric Interpretation: RGB color", "Predictor: none 1 (0x1)",
          "Software: Exported by MirrelLib", "Artist: Halvenstok"}) {
        EXPECT_NE(info.text.find(expected), std::string::npos) << expected << "\n" << info.text;
    }
    EXPECT_EQ(info.text.find("ICC Profile"), std::string::npos);
    EXPECT_EQ(info.text.find("Warning"), std::string::npos) << info.text;
}

TEST_F(TiffWriter, PixelsReadBackInEachFormat) {
    float grey = 0.25f;
    Bytes grey_bytes(4);
    std::memcpy(grey_bytes.data(), &grey, 4);
    struct Case {
        ImageFormat format;
        Bytes pixel;
        std::string expected;
    };
    // Pillow's mode names the sample type: L is 8-bit grey, I;16 16-bit grey and F 32-bit float;
    // bytes 0x34 0x12 read as 4660, that is 0x1234.
    const Case cases[] = {
        {F::R8G8B8A8Unorm, {1, 2, 3, 4}, "RGBA (1, 2, 3, 4)"},
        {F::R8Unorm, {77}, "L 77"},
        {F::R16Unorm, {0x34, 0x12}, "I;16 4660"},  // stored little-endian, as in the frame
        {F::R32Float, grey_bytes, "F 0.25"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(format_number(c.format));
        // The format number names the file, so each case writes its own.
        const auto path = save(one_pixel(c.format, c.pixel), std::to_string(format_number(c.format)));
        auto read = run_python(
            "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
            "print(im.mode, im.getpixel((0, 0)))",
            {path});
        EXPECT_EQ(read.text, c.expected + "\n");
    }
    // The 16-bit RGBA file holds 34 12 for the sample 0x1234; Pillow reads it as 16-bit RGBA.
    const auto wide = save(one_pixel(F::R16G16B16A16Unorm, {0x34, 0x12, 0, 0, 0, 0, 0xFF, 0xFF}),
                           "rgba16");
    // tiffinfo -d dumps the strip data, showing the 16-bit samples kept in the frame's byte order.
    auto info = run_program({"/usr/bin/tiffinfo", "-d", wide});
    EXPECT_NE(info.text.find("Bits/Sample: 16"), std::string::npos) << info.text;
    EXPECT_NE(info.text.find("34 12 00 00 00 00 ff ff"), std::string::npos) << info.text;
}

TEST_F(TiffWriter, SrgbImagesCarryAProfileLittleCmsReadsAsSrgb) {
    Image srgb = image_new(F::R8G8B8A8UnormSrgb, 2, 2, 1).value();
    ASSERT_TRUE(image_create_frame(srgb));
    // The copy differs only in its non-sRGB format; Python's last line shows its file carries no
    // profile (None).
    Image linear = srgb;
    linear.format = F::R8G8B8A8Unorm;
    EXPECT_EQ(srgb_icc_profile().size(), 3144u);
    // Python prints the embedded profile's length, description, colour space ('RGB ' with its
    // trailing space, hence two spaces) and version, then converts four colours from it to
    // LittleCMS's built-in sRGB, expecting no channel to move by more than 1.
    auto read = run_python(
        "import io, sys\nfrom PIL import Image, ImageCms\n"
        "im = Image.open(sys.argv[1])\n"
        "icc = im.info.get('icc_profile')\n"
        "p = ImageCms.ImageCmsProfile(io.BytesIO(icc))\n"
        "print(len(icc), ImageCms.getProfileDescription(p).strip(), p.profile.xcolor_space,\n"
        "      p.profile.version)\n"
        "t = ImageCms.buildTransform(p, ImageCms.createProfile('sRGB'), 'RGB', 'RGB')\n"
        "src = Image.new('RGB', (4, 1))\n"
        "src.putdata([(200, 100, 50), (0, 0, 0), (255, 255, 255), (10, 128, 240)])\n"
        "out = ImageCms.applyTransform(src, t)\n"
        "print(all(abs(a - b) <= 1 for s, o in zip(src.getdata(), out.getdata())\n"
        "          for a, b in zip(s, o)))\n"
        "print(Image.open(sys.argv[2]).info.get('icc_profile'))",
        {save(srgb, "srgb"), save(linear, "linear")});
    EXPECT_EQ(read.text, "3144 sRGB IEC61966-2.1 RGB  2.1\nTrue\nNone\n");
    auto info = run_program({"/usr/bin/tiffinfo", folder_ + "/srgb.tiff"});
    EXPECT_NE(info.text.find("ICC Profile: <present>, 3144 bytes"), std::string::npos)
        << info.text;
}

TEST_F(TiffWriter, StacksAtMostSixFrames) {
    Image image = image_new(F::R8Unorm, 2, 1, 2).value();  // levels beyond the top are not read
    // Width 2 reads f and 50 from each frame; 99 lies past level 0. Pillow's (2, 6) with values 0
    // to 5 shows six frames stacked in order and the seventh dropped.
    for (int f = 0; f < 7; ++f) image.frames.push_back(ImageFrame{Bytes{std::uint8_t(f), 50, 99}});
    auto read = run_python(
        "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
        "print(im.size, list(im.getdata()))",
        {save(image, "stack")});
    EXPECT_EQ(read.text, "(2, 6) [0, 50, 1, 50, 2, 50, 3, 50, 4, 50, 5, 50]\n");
}

TEST_F(TiffWriter, RefusesFormatsAndShortFrames) {
    struct Case {
        const char* name;
        ImageFormat format;
        std::vector<Bytes> frames;
        ImageError error;
    };
    // A 2x2 RGBA8 frame needs 16 bytes, so 15 fails, and each frame is checked, the second too.
    // BGRA, which the TGA writer accepts, is refused here, and Unknown gives InvalidFormat rather
    // than UnsupportedFileFormat.
    const Case cases[] = {
        {"one bit", F::R1Unorm, {Bytes(1)},
         image_error::UnsupportedFileFormat{ImageFileType::Tiff, F::R1Unorm}},
        {"BGRA", F::B8G8R8A8Unorm, {Bytes(16), Bytes(16)},
         image_error::UnsupportedFileFormat{ImageFileType::Tiff, F::B8G8R8A8Unorm}},
        {"short frame", F::R8G8B8A8Unorm, {Bytes(15)}, image_error::NotEnoughData{}},
        {"short second frame", F::R8G8B8A8Unorm, {Bytes(16), Bytes(15)},
         image_error::NotEnoughData{}},
        {"no format", F::Unknown, {Bytes(16), Bytes(16)}, image_error::InvalidFormat{F::Unknown}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Image image;
        image.format = c.format;
        image.width = 2;
        image.height = 2;
        image.mip_count = 1;
        for (const auto& f : c.frames) image.frames.push_back(ImageFrame{f});
        VectorSink sink;
        auto status = write_image_tiff(image, sink);
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error(), c.error) << describe(status.error());
    }
}

}  // namespace
}  // namespace mirrel::texture
