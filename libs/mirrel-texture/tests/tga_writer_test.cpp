/*
 * Tests the TGA writer through bytes written to an in-memory sink: the 18-byte header, each row's
 * run-length packets and refusals that write nothing. The last test saves real files and reads
 * them back with Pillow. Frames stack under one another into one tall image, at most six.
 */
#include "kestrune/fixture/external_program.hpp"
#include "temp_folder.hpp"
#include "mirrel/texture/image_save.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace mirrel::texture {
namespace {

using F = ImageFormat;
using Bytes = std::vector<std::uint8_t>;

// Returns the bytes after the 18-byte header; the cases compare them whole, so nothing may follow
// the last packet.
Bytes tga_pixels(ImageFormat format, std::uint32_t width, const Bytes& row) {
    Image image = image_new(format, width, 1, 1).value();
    image.frames.push_back(ImageFrame{row});
    VectorSink sink;
    auto status = image_write_to(image, sink, ImageFileType::Tga);
    EXPECT_TRUE(status) << describe(status.error());
    return Bytes(sink.bytes.begin() + 18, sink.bytes.end());
}

// A packet header with the top bit set is a run of (low seven bits + 1) copies, 0x82 A being three
// As; otherwise (header + 1) raw pixels follow, as in 0x01 B C.
TEST(TgaWriter, EncodesEachRowInRunAndRawPackets) {
    const std::uint8_t A = 'A', B = 'B', C = 'C';
    struct Case {
        const char* name;
        Bytes row, packets;
    };
    // A run holds at most 128 pixels: 130 As become 0xFF A (128) and 0x81 A (2).
    Bytes long_run(130, A);
    Bytes raw_run;
    for (int i = 0; i < 130; ++i) raw_run.push_back(static_cast<std::uint8_t>(i));
    // Raw packets also stop at 128: 0x7F carries the values 0 to 127, then 0x01 carries 128 and
    // 129.
    Bytes raw_packets = {0x7F};
    for (int i = 0; i < 128; ++i) raw_packets.push_back(raw_run[i]);
    raw_packets.push_back(0x01);
    raw_packets.push_back(128);
    raw_packets.push_back(129);
    // A B B B opens with a raw packet of one before the run of three; in A A B B the first pair is
    // a run and the last pair goes out raw.
    const Case cases[] = {
        {"A A A B C", {A, A, A, B, C}, {0x82, A, 0x01, B, C}},
        {"A B B B", {A, B, B, B}, {0x00, A, 0x82, B}},
        {"A A B B", {A, A, B, B}, {0x81, A, 0x01, B, B}},
        {"one pixel", {A}, {0x80, A}},
        {"A B", {A, B}, {0x01, A, B}},
        {"130 equal", long_run, {0xFF, A, 0x81, A}},
        {"130 different", raw_run, raw_packets},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tga_pixels(F::R8Unorm, static_cast<std::uint32_t>(c.row.size()), c.row),
                  c.packets);
    }
    // Four-byte pixels compare and repeat whole.
    const Bytes p = {1, 2, 3, 4}, q = {1, 2, 3, 5};
    // p p q gives a run of two p and a raw q, though q differs from p only in its last byte.
    Bytes row = p;
    row.insert(row.end(), p.begin(), p.end());
    row.insert(row.end(), q.begin(), q.end());
    EXPECT_EQ(tga_pixels(F::B8G8R8A8Unorm, 3, row), (Bytes{0x81, 1, 2, 3, 4, 0x00, 1, 2, 3, 5}));
}

TEST(TgaWriter, HeaderDescribesStackedFramesAndRowsNeverSpanPackets) {
    Image image = image_new(F::B8G8R8A8UnormSrgb, 2, 3, 1).value();
    for (int f = 0; f < 7; ++f) image.frames.push_back(ImageFrame{Bytes(2 * 3 * 4, 9)});
    VectorSink sink;
    ASSERT_TRUE(image_write_to(image, sink, ImageFileType::Tga));
    const Bytes header(sink.bytes.begin(), sink.bytes.begin() + 18);
    // Type 10 is run-length true colour; height 18 is six frames of three rows, the seventh frame
    // dropped; 32 bits per pixel; descriptor 0x20 sets the top-left origin.
    EXPECT_EQ(header, (Bytes{0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 18, 0, 32, 0x20}));
    // Six frames of three rows, each row its own two-pixel run.
    ASSERT_EQ(sink.bytes.size(), 18u + 18u * 5u);
    // Each packet is one header byte plus one four-byte pixel, so the size means 18 packets of 5
    // bytes: one per row, though all pixels are equal.
    EXPECT_EQ(sink.bytes[18], 0x81);
    EXPECT_EQ(sink.bytes[23], 0x81);
}

TEST(TgaWriter, RefusesFormatsAndSidesItCannotHold) {
    struct Case {
        const char* name;
        ImageFormat format;
        std::uint32_t width, height;
        std::size_t frames;
        ImageError error;
    };
    // The height checked is rows times frames, 20000 x 4 = 80000, past the 16-bit header field
    // like width 70000; the wrapping case reports 0xFFFFFFFF for the true 2^32.
    const Case cases[] = {
        {"RGBA8", F::R8G8B8A8Unorm, 4, 4, 1,
         image_error::UnsupportedFileFormat{ImageFileType::Tga, F::R8G8B8A8Unorm}},
        {"too wide", F::R8Unorm, 70000, 1, 1, image_error::InvalidDimensions{70000, 1}},
        {"too many rows", F::R8Unorm, 4, 20000, 4, image_error::InvalidDimensions{4, 80000}},
        // 2^30 rows x 4 frames is 2^32: a 32-bit product would be 0 and pass.
        {"rows that wrap", F::R8Unorm, 4, 1u << 30, 4,
         image_error::InvalidDimensions{4, 0xFFFFFFFFu}},
        {"zero width", F::B8G8R8A8Unorm, 0, 4, 1, image_error::InvalidDimensions{0, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Image image;
        image.format = c.format;
        image.width = c.width;
        image.height = c.height;
        image.mip_count = 1;
        image.frames.resize(c.frames);  // never read: the checks come first
        VectorSink sink;
        auto status = image_write_to(image, sink, ImageFileType::Tga);
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error(), c.error) << describe(status.error());
        EXPECT_TRUE(sink.bytes.empty());
    }
}

TEST(TgaWriter, ShortFrameWritesOnlyItsWholeRows) {
    // Three bytes hold one whole row (1, 1) and one byte of the next; only that row goes out, as
    // the run 0x81 1.
    Image image = image_new(F::R8Unorm, 2, 3, 1).value();
    image.frames.push_back(ImageFrame{{1, 1, 2}});
    VectorSink sink;
    ASSERT_TRUE(image_write_to(image, sink, ImageFileType::Tga));
    EXPECT_EQ(Bytes(sink.bytes.begin() + 18, sink.bytes.end()), (Bytes{0x81, 1}));
}

TEST(TgaWriter, FilesAreReadByPillow) {
    const auto folder = testing_support::make_temp_folder();
    // 3x2 BGRA, two frames: frame 1 is stacked under frame 0.
    Image colour = image_new(F::B8G8R8A8Unorm, 3, 2, 1).value();
    // BGRA bytes, which Pillow reads as RGBA, so the first pixel becomes (255, 0, 0, 255). Height
    // 4 is two frames of two rows.
    colour.frames.push_back(ImageFrame{{0, 0, 255, 255, 0, 0, 255, 255, 0, 255, 0, 128,  //
                                        255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255}});
    colour.frames.push_back(ImageFrame{Bytes(24, 7)});
    ASSERT_TRUE(image_save(colour, folder + "/colour.tga", ImageFileType::Tga));
    Image grey = image_new(F::R8Unorm, 4, 1, 1).value();
    grey.frames.push_back(ImageFrame{{10, 10, 10, 200}});
    ASSERT_TRUE(image_save(grey, folder + "/grey.tga", ImageFileType::Tga));

    auto read = kestrune::fixture::run_python(
        "import sys\nfrom PIL import Image\n"
        "for p in sys.argv[1:]:\n"
        "    im = Image.open(p)\n"
        "    print(im.size, im.mode, list(im.getdata()))",
        {folder + "/colour.tga", folder + "/grey.tga"});
    EXPECT_EQ(read.text,
              "(3, 4) RGBA [(255, 0, 0, 255), (255, 0, 0, 255), (0, 255, 0, 128), "
              "(0, 0, 255, 255), (0, 0, 255, 255), (0, 0, 255, 255), (7, 7, 7, 7), (7, 7, 7, 7), "
              "(7, 7, 7, 7), (7, 7, 7, 7), (7, 7, 7, 7), (7, 7, 7, 7)]\n"
              "(4, 1) L [10, 10, 10, 200]\n");
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace mirrel::texture
