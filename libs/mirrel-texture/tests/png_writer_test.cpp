/*
 * Tests the PNG writer by saving images and reading them back with external tools. pngcheck checks
 * validity; Python scripts using pypng, Pillow and raw chunk parsing check the mode, bit depth,
 * pixel values, chunk order and the filter byte of each row. The PngWriter fixture gives each test
 * a temporary folder and removes it afterwards. expected_samples turns an image into the samples a
 * reader should report. expect_read_back_exactly writes each image once per filter choice and
 * checks all the files in one pngcheck run and one script run. The remaining tests cover refused
 * input, frame stacking, multi-chunk data, filter choice and writing from several threads.
 */
#include "../src/image_writers.hpp"
#include "kestrune/fixture/external_program.hpp"
#include "temp_folder.hpp"
#include "mirrel/texture/image_save.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <thread>

namespace mirrel::texture {
namespace {

using F = ImageFormat;
using Bytes = std::vector<std::uint8_t>;
using detail::PngFilter;
using kestrune::fixture::run_program;
using kestrune::fixture::run_python;

// Frames of random bytes: every branch of every row filter gets taken.
Image random_image(ImageFormat format, std::uint32_t width, std::uint32_t height,
                   std::size_t frames, std::uint32_t seed) {
    // The image has one level and `frames` frames. A given seed always produces the same bytes, so
    // a failing case repeats exactly.
    Image image = image_new(format, width, height, 1).value();
    std::mt19937 random(seed);
    for (std::size_t f = 0; f < frames; ++f)
        for (auto& byte : image_create_frame(image).value()->data)
            byte = static_cast<std::uint8_t>(random());
    return image;
}

// The PNG sample depth the tests expect: 16 for the three 16-bit unorm formats, 1 for R1Unorm and
// 8 for every other format.
int bits_per_sample(ImageFormat format) {
    switch (format) {
        case F::R16G16B16A16Unorm:
        case F::R16G16Unorm:
        case F::R16Unorm: return 16;
        case F::R1Unorm: return 1;
        default: return 8;
    }
}

// Channels per pixel as the tests expect them: 4 for the RGBA formats, 2 for the grey-with-alpha
// pairs and 1 otherwise, which covers R1Unorm, R8Unorm and R16Unorm.
int channels(ImageFormat format) {
    switch (format) {
        case F::R16G16B16A16Unorm:
        case F::R8G8B8A8Unorm:
        case F::R8G8B8A8UnormSrgb: return 4;
        case F::R16G16Unorm:
        case F::R8G8Unorm: return 2;
        default: return 1;
    }
}

// The samples a PNG reader should give for the picture, row by row: at most six frames stacked,
// 16-bit samples from their little-endian bytes, one value a pixel for one-bit images (packed
// over the whole surface). Stored as native 16-bit words, as Python's array('H') reads them.
Bytes expected_samples(const Image& image) {
    std::vector<std::uint16_t> samples;
    const std::size_t pixels = std::size_t{image.width} * image.height;
    // Frames after the sixth are left out, matching the writer's limit of six stacked frames.
    for (std::size_t f = 0; f < std::min<std::size_t>(image.frames.size(), 6); ++f) {
        const Bytes& data = image.frames[f].data;
        if (bits_per_sample(image.format) == 1) {
            // Pixel i is bit 7 - i%8 of byte i/8, most significant bit first, counted over the
            // whole surface. For example, pixel 9 is bit 6 of byte 1, whatever the row width.
            for (std::size_t i = 0; i < pixels; ++i) samples.push_back((data[i / 8] >> (7 - i % 8)) & 1);
        } else if (bits_per_sample(image.format) == 16) {
            for (std::size_t i = 0; i < pixels * channels(image.format); ++i)
                samples.push_back(static_cast<std::uint16_t>(data[2 * i] | data[2 * i + 1] << 8));
        } else {
            // 8-bit samples are also widened to 16-bit words, so the script reads every depth with
            // the same array('H') layout.
            samples.insert(samples.end(), data.begin(), data.begin() + pixels * channels(image.format));
        }
    }
    // The words are written in native byte order, which array('H') on the same machine reads back
    // unchanged.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples.data());
    return Bytes(bytes, bytes + samples.size() * sizeof(std::uint16_t));
}

// Reads each (PNG, expected samples, bits per sample, channels) with pypng, exact at every bit
// depth, and with Pillow, which keeps only the high byte of 16-bit colour and widens 16-bit grey
// with alpha to RGBA; prints one line per file.
constexpr const char* kReadBackScript = R"(
import array, sys, png
from PIL import Image
args = sys.argv[1:]
for i in range(0, len(args), 4):
    path, expected, depth, channels = args[i], args[i + 1], int(args[i + 2]), int(args[i + 3])
    want = array.array('H')
    want.frombytes(open(expected, 'rb').read())
    want = list(want)
    flat = list(png.Reader(filename=path).read_flat()[2])
    im = Image.open(path)
    if im.mode == 'I':
        got, ref = list(im.getdata()), want
    elif im.mode == '1':
        got, ref = [v // 255 for v in im.getdata()], want
    else:
        ref = [v >> 8 for v in want] if depth == 16 else want
        if channels == 2 and im.mode == 'RGBA':
            ref = [x for g, a in zip(ref[0::2], ref[1::2]) for x in (g, g, g, a)]
        got = list(im.tobytes())
    print(path.rsplit('/', 1)[-1], 'pypng', 'ok' if flat == want else 'differs',
          'pillow', 'ok' if got == ref else 'differs')
)";

class PngWriter : public ::testing::Test {
protected:
    void SetUp() override { folder_ = testing_support::make_temp_folder(); }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // Returns the path even when the save failed. The failure is still recorded by EXPECT_TRUE and
    // also shows up in whatever reads the file next.
    std::string save(const Image& image, const std::string& name) {
        const auto path = folder_ + "/" + name + ".png";
        auto status = image_save(image, path, ImageFileType::Png);
        EXPECT_TRUE(status) << describe(status.error());
        return path;
    }

    // Saves each image, reads it back with pngcheck, pypng and Pillow, and expects every sample.
    void expect_read_back_exactly(const std::vector<std::pair<std::string, Image>>& images,
                                  const std::vector<std::optional<PngFilter>>& filters) {
        std::vector<std::string> args, pngs;
        std::string expected;
        // The samples file is written once per image, and all of that image's filter variants
        // share it.
        for (const auto& [name, image] : images) {
            const Bytes samples = expected_samples(image);
            const auto samples_path = folder_ + "/" + name + ".samples";
            std::ofstream(samples_path, std::ios::binary)
                .write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size()));
            for (const auto& filter : filters) {
                // A fixed filter is named by its integer value and the writer's own choice by
                // "chosen", so every file name in the folder is unique.
                const std::string file =
                    name + "-" + (filter ? std::to_string(int(*filter)) : "chosen") + ".png";
                VectorSink sink;
                // The optional filter is passed straight to the writer; std::nullopt leaves the
                // choice to the writer.
                auto status = detail::write_image_png(image, sink, filter);
                ASSERT_TRUE(status) << name << ": " << describe(status.error());
                std::ofstream(folder_ + "/" + file, std::ios::binary)
                    .write(reinterpret_cast<const char*>(sink.bytes.data()),
                           std::streamsize(sink.bytes.size()));
                pngs.push_back(folder_ + "/" + file);
                // Four arguments per file, in the order the script takes them in steps of 4.
                args.insert(args.end(), {pngs.back(), samples_path,
                                         std::to_string(bits_per_sample(image.format)),
                                         std::to_string(channels(image.format))});
                // Expected lines are built in argument order, because the script prints one line
                // per file in that same order.
                expected += file + " pypng ok pillow ok\n";
            }
        }
        std::vector<std::string> check{"pngcheck", "-q"};
        check.insert(check.end(), pngs.begin(), pngs.end());
        // All files go to one pngcheck run; with -q, a clean pass must print nothing and exit with
        // 0.
        const auto checked = run_program(check);
        EXPECT_EQ(checked.exit_code, 0) << checked.text;
        EXPECT_EQ(checked.text, "");
        EXPECT_EQ(run_python(kReadBackScript, args).text, expected);
    }

    std::string folder_;
};

TEST_F(PngWriter, StacksAtMostSixFramesTopToBottom) {
    // Each frame is 64 rows, so rows 0-63 come from frame 0, rows 64-127 from frame 1, row 128
    // from frame 2 and row 383 from frame 5. The expected values 0, 10, 20, 50 are therefore 10
    // times the frame index. With 8 frames the height stays 384, because frames 6 and 7 are
    // dropped.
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
    // For RGBA16 the little-endian words are 0x1234, 0xFF00, 0 and 0xFFFF, while the depth byte in
    // the file is 16. Pillow reports their high bytes: 0x12 = 18, 255, 0, 255.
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
        // The frame is pushed directly with exactly one pixel's bytes, not created through
        // image_create_frame.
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
    // The copy differs only in its format, so any difference in the sRGB mark comes from the
    // format alone.
    Image linear = srgb;
    linear.format = F::R8G8B8A8Unorm;
    const std::string script =
        "import sys\nfrom PIL import Image\n"
        "for p in sys.argv[1:]:\n"
        "    im = Image.open(p)\n"
        "    print(im.info.get('srgb'), im.info.get('Software'), im.info.get('Author'))";
    auto read = run_python(script, {save(srgb, "srgb"), save(linear, "linear")});
    // Only the sRGB file has an sRGB chunk, which Pillow reads as 0. Both files carry the same
    // Software and Author texts.
    EXPECT_EQ(read.text,
              "0 Exported by MirrelLib Halvenstok\nNone Exported by MirrelLib Halvenstok\n");
}

TEST_F(PngWriter, OneBitRowsAreRepackedFromTheWholeSurface) {
    // 10 x 2 packs 20 bits into 3 bytes; row 1 starts at bit 10, not at a byte.
    Image image = image_new(F::R1Unorm, 10, 2, 1).value();
    // Bits in order: 1, seven 0s | 0, 1, 1, five 0s | three 0s, 1, four padding bits. Row 0 is
    // bits 0-9 and row 1 is bits 10-19, and each row must come out as 1 at both ends and 0
    // between.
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
    // The first frame is always 16 bytes, which is already short for float RGBA 2x2 (64 bytes).
    // The error is still UnsupportedFileFormat, so the format is refused before frame sizes are
    // checked. The second frame tests the size check: RGBA8 2x2 needs 16 bytes and gets 15, and R1
    // 2x2 needs 1 byte and gets 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Image image = image_new(c.format, 2, 2, 1).value();
        image.frames.push_back(ImageFrame{Bytes(16, 0)});
        image.frames.push_back(ImageFrame{Bytes(c.frame_bytes, 0)});
        VectorSink sink;
        auto status = image_write_to(image, sink, ImageFileType::Png);
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error(), c.error) << describe(status.error());
        // Nothing reaches the sink before any of these errors.
        EXPECT_TRUE(sink.bytes.empty());
    }
}

TEST_F(PngWriter, AnImageWithoutFramesIsAnEncoderError) {
    Image image = image_new(F::R8Unorm, 2, 2, 1).value();
    VectorSink sink;
    // With no frames the error comes from the encoder, not from the NotEnoughData check on frame
    // sizes.
    auto status = image_write_to(image, sink, ImageFileType::Png);
    ASSERT_FALSE(status);
    EXPECT_TRUE(std::holds_alternative<image_error::PngEncoding>(status.error()))
        << describe(status.error());
}

TEST_F(PngWriter, EveryFilterReadsBackExactlyInEveryLayout) {
    // 37 pixels leave a tail after the filters' 16-byte blocks; two frames of five rows put a
    // frame boundary between rows 4 and 5. A one-bit row of 37 pixels does not end on a byte.
    std::vector<std::pair<std::string, Image>> images;
    std::uint32_t seed = 1;
    // Eight formats times six filter choices give 48 files. Each image has its own seed, so no two
    // share bytes. An RGBA8 row of 37 pixels is 148 bytes, nine 16-byte blocks plus a tail of 4.
    for (ImageFormat format : {F::R16G16B16A16Unorm, F::R8G8B8A8Unorm, F::R8G8B8A8UnormSrgb,
                               F::R16G16Unorm, F::R8G8Unorm, F::R16Unorm, F::R8Unorm, F::R1Unorm})
        images.emplace_back(std::to_string(format_number(format)),
                            random_image(format, 37, 5, 2, seed++));
    expect_read_back_exactly(images, {std::nullopt, PngFilter::None, PngFilter::Sub,
                                      PngFilter::Up, PngFilter::Average, PngFilter::Paeth});
}

TEST_F(PngWriter, LargePicturesSpanSeveralDataChunksAndBuffersAreNotCarriedOver) {
    // 300 x 240 random RGBA8 does not compress: its stream fills more than one IDAT chunk. The
    // small picture written after it on the same thread must not see the larger one's bytes.
    expect_read_back_exactly({{"large", random_image(F::R8G8B8A8Unorm, 300, 240, 1, 7)},
                              {"small", random_image(F::R8G8B8A8Unorm, 3, 2, 1, 8)}},
                             {std::nullopt});
    // The script walks the chunks from byte 8, just after the signature. Each chunk is a 4-byte
    // big-endian length, a 4-byte type, the body and a 4-byte CRC, hence the step of 12 + n. The
    // large picture holds 300*240*4 = 288000 random bytes.
    const auto chunks = run_python(
        "import sys, struct\n"
        "d = open(sys.argv[1], 'rb').read()\n"
        "i, kinds = 8, []\n"
        "while i < len(d):\n"
        "    n = struct.unpack('>I', d[i:i + 4])[0]\n"
        "    kinds.append(d[i + 4:i + 8].decode())\n"
        "    i += 12 + n\n"
        "print(kinds.count('IDAT') > 1, kinds[-1])",
        {folder_ + "/large-chosen.png"});
    EXPECT_EQ(chunks.text, "True IEND\n");
}

TEST_F(PngWriter, WritesTheSameChunksAroundThePixels) {
    // Signature, header, the sRGB mark (perceptual) of sRGB images only, the two texts with
    // "Software" first, the picture data, the end: every chunk but the data with its bytes.
    Image srgb = random_image(F::R8G8B8A8UnormSrgb, 300, 2, 1, 3);
    Image grey = random_image(F::R16Unorm, 5, 2, 3, 4);
    // Prints the signature in hex, then every chunk as its type and body in hex; IDAT is shown
    // without its body. Any chunk whose CRC does not match its type and body is flagged.
    const std::string script =
        "import sys, struct, zlib\n"
        "for p in sys.argv[1:]:\n"
        "    d = open(p, 'rb').read()\n"
        "    out, i = [d[:8].hex()], 8\n"
        "    while i < len(d):\n"
        "        n = struct.unpack('>I', d[i:i + 4])[0]\n"
        "        kind, body = d[i + 4:i + 8], d[i + 8:i + 8 + n]\n"
        "        crc = struct.unpack('>I', d[i + 8 + n:i + 12 + n])[0] == zlib.crc32(kind + body)\n"
        "        out.append(kind.decode() + ('' if kind == b'IDAT' else ' ' + body.hex()) + ('' if crc else ' bad crc'))\n"
        "        i += 12 + n\n"
        "    print(' | '.join(out))";
    auto read = run_python(script, {save(srgb, "srgb"), save(grey, "grey")});
    const std::string texts =
        "tEXt 536f667477617265004578706f72746564206279204d697272656c4c6962 | "  // Software
        "tEXt 417574686f720048616c76656e73746f6b";                              // Author
    // The first IHDR reads as width 0x12c = 300, height 2, depth 8 and colour type 6 (RGBA). The
    // grey image is 5 wide, its three 2-row frames stack to height 6, and it has depth 0x10 = 16
    // and colour type 0. Each IEND ends in a space, because its empty body still adds a separator.
    EXPECT_EQ(read.text,
              "89504e470d0a1a0a | IHDR 0000012c000000020806000000 | sRGB 00 | " + texts +
                  " | IDAT | IEND \n"
                  "89504e470d0a1a0a | IHDR 00000005000000061000000000 | " + texts +
                  " | IDAT | IEND \n");
}

TEST_F(PngWriter, ChoosesTheFilterThatSuitsThePixels) {
    struct Case {
        const char* name;
        Image image;
        int filter;  // the filter byte of every row
    };
    std::vector<Case> cases;
    {
        // Every row the same random bytes: each row is its upper neighbour.
        Image image = image_new(F::R8G8B8A8Unorm, 64, 16, 1).value();
        auto& data = image_create_frame(image).value()->data;
        std::mt19937 random(5);
        for (std::size_t i = 0; i < 256; ++i) data[i] = static_cast<std::uint8_t>(random());
        // Each RGBA8 row is 64*4 = 256 bytes, and rows 1-15 are copies of row 0, the case that
        // filter 2 (Up) reduces to zeros.
        for (std::size_t row = 1; row < 16; ++row)
            std::copy_n(data.begin(), 256, data.begin() + row * 256);
        cases.push_back({"repeated rows", std::move(image), 2});
    }
    {
        // Every row a ramp of its own random step: each byte is its left neighbour plus a constant.
        Image image = image_new(F::R8Unorm, 64, 16, 1).value();
        auto& data = image_create_frame(image).value()->data;
        std::mt19937 random(6);
        for (std::size_t row = 0; row < 16; ++row) {
            // Each row starts at a random value and adds a fixed odd step per byte, so after Sub
            // (1) every byte but the first becomes the same difference.
            const auto start = random(), step = random() | 1;
            for (std::size_t x = 0; x < 64; ++x)
                data[row * 64 + x] = static_cast<std::uint8_t>(start + step * x);
        }
        cases.push_back({"ramps", std::move(image), 1});
    }
    // Random one-bit rows are expected to carry filter 0 (None).
    cases.push_back({"one-bit", random_image(F::R1Unorm, 64, 16, 1, 9), 0});
    // The script joins all IDAT bodies, inflates them and splits the result into 16 equal rows.
    // The first byte of each row is its filter type. The printed set must hold a single value, so
    // even the first row, which has no row above it, carries that byte.
    const std::string script =
        "import sys, struct, zlib\n"
        "d = open(sys.argv[1], 'rb').read()\n"
        "i, stream, width = 8, b'', struct.unpack('>I', d[16:20])[0]\n"
        "while i < len(d):\n"
        "    n = struct.unpack('>I', d[i:i + 4])[0]\n"
        "    if d[i + 4:i + 8] == b'IDAT': stream += d[i + 8:i + 8 + n]\n"
        "    i += 12 + n\n"
        "raw = zlib.decompress(stream)\n"
        "row = len(raw) // 16\n"
        "print(sorted(set(raw[y * row] for y in range(16))))";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = run_python(script, {save(c.image, c.name)});
        EXPECT_EQ(read.text, "[" + std::to_string(c.filter) + "]\n");
    }
}

TEST_F(PngWriter, ThreadsWritingAtOnceWriteWhatEachWouldAlone) {
    // Each thread keeps its own compressor and buffers between pictures.
    std::vector<Image> images;
    for (std::uint32_t i = 0; i < 4; ++i)
        images.push_back(random_image(i % 2 ? F::R16Unorm : F::R8G8B8A8Unorm, 40 + 30 * i, 30, 2, i));
    // The single-threaded output of each picture is the reference.
    std::vector<Bytes> alone;
    for (const auto& image : images) {
        VectorSink sink;
        ASSERT_TRUE(image_write_to(image, sink, ImageFileType::Png));
        alone.push_back(std::move(sink.bytes));
    }
    std::vector<std::vector<Bytes>> together(images.size());
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < images.size(); ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                // Each thread also writes its neighbour's picture, so buffers change size.
                for (std::size_t k : {t, (t + 1) % images.size()}) {
                    VectorSink sink;
                    // Only the thread's own picture is kept. A failed write keeps nothing, which
                    // the later check for exactly 20 results catches.
                    if (image_write_to(images[k], sink, ImageFileType::Png)) {
                        if (k == t) together[t].push_back(std::move(sink.bytes));
                    }
                }
            }
        });
    for (auto& thread : threads) thread.join();
    for (std::size_t t = 0; t < images.size(); ++t) {
        ASSERT_EQ(together[t].size(), 20u);
        // Every one of the 20 concurrent results must match the single-threaded bytes exactly.
        for (const Bytes& bytes : together[t]) EXPECT_EQ(bytes, alone[t]);
    }
}

}  // namespace
}  // namespace mirrel::texture
