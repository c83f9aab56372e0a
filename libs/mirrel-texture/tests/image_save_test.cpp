/*
 * Tests saving images to sinks and to files. Every writer must turn a failed sink write into an Io
 * error that keeps the sink's own os code. A file save that fails at any stage, including the last
 * flush, must leave no new or partial file and must keep an older file in place. A successful save
 * must give the file exactly the bytes that image_write_to gives a VectorSink, replacing the old
 * content.
 */
#include "temp_folder.hpp"
#include "mirrel/texture/image_save.hpp"

#include "kestrune/fixture/file_size_limit.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

namespace mirrel::texture {
namespace {

using F = ImageFormat;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Accepts `budget` bytes, then fails every write.
class FailingSink final : public ImageSink {
public:
    explicit FailingSink(std::size_t budget) : budget_(budget) {}
    // A write passes only if the whole span fits the remaining budget, and the budget then shrinks
    // by that span. For example, with budget 200, a 150-byte write passes and leaves 50, and a
    // following 60-byte write fails. An empty span passes even at budget 0.
    Status<IoError> write(std::span<const std::uint8_t> bytes) override {
        if (bytes.size() > budget_) return err(IoError{IoErrorKind::WriteZero, "disk full", 28});
        budget_ -= bytes.size();
        return {};
    }

private:
    // Bytes still accepted. It cannot go below zero, because only spans that fit are subtracted.
    std::size_t budget_;
};

// Builds a 64x64 image with one level and one frame, where byte i is i*31 mod 251, so the pixels
// vary and are not all zero. For RGBA8 the frame holds 64*64*4 = 16384 bytes.
Image small(ImageFormat format) {
    Image image = image_new(format, 64, 64, 1).value();
    ImageFrame* frame = image_create_frame(image).value();
    for (std::size_t i = 0; i < frame->data.size(); ++i)
        frame->data[i] = static_cast<std::uint8_t>(i * 31 % 251);
    return image;
}

// Reads the whole file as bytes. A file that cannot be opened gives an empty string.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each case passes whole writes until `budget` bytes are used up, so the failure lands at a
// different point of each writer's output. In every case the result must be the Io alternative,
// not a format or encoder error, and it must carry the sink's os code 28 unchanged.
TEST(ImageSave, EveryWriterReportsAFailedWrite) {
    struct Case {
        ImageFileType type;
        ImageFormat format;
        std::size_t budget;
    };
    const Case cases[] = {
        {ImageFileType::Dds, F::R8G8B8A8Unorm, 0},
        {ImageFileType::Dds, F::R8G8B8A8Unorm, 200},  // the header passes, the pixels fail
        {ImageFileType::Dds, F::R8G8B8, 200},
        {ImageFileType::Tga, F::B8G8R8A8Unorm, 0},
        {ImageFileType::Tga, F::B8G8R8A8Unorm, 300},
        {ImageFileType::Png, F::R8G8B8A8Unorm, 0},
        {ImageFileType::Png, F::R8G8B8A8Unorm, 100},
        {ImageFileType::Png, F::R8G8B8A8Unorm, 200},  // the chunks before the pixels pass
        {ImageFileType::Tiff, F::R8G8B8A8Unorm, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << image_file_type_extension(c.type) << " after "
                                        << c.budget);
        FailingSink sink(c.budget);
        auto status = image_write_to(small(c.format), sink, c.type);
        ASSERT_FALSE(status);
        const auto* io = std::get_if<image_error::Io>(&status.error());
        ASSERT_NE(io, nullptr) << describe(status.error());
        EXPECT_EQ(io->error.os_code, 28);
    }
}

// Three saves fail at different stages: a file type with no writer, a format the TGA writer
// refuses, and a path whose folder does not exist.
TEST(ImageSave, FailedSavesLeaveNoFileAndKeepWhatWasThere) {
    const fs::path folder = testing_support::make_temp_folder();
    const Image image = small(F::R8G8B8A8Unorm);

    auto pvr = image_save(image, folder / "a.pvr", ImageFileType::Pvr);
    ASSERT_FALSE(pvr);
    EXPECT_EQ(pvr.error(), ImageError(image_error::Unsupported{}));

    {
        std::ofstream old(folder / "b.tga", std::ios::binary);
        old << "previous export";
    }
    // The file is written just before this save, so reading it afterwards shows whether the
    // refused save truncated or replaced it.
    auto tga = image_save(image, folder / "b.tga", ImageFileType::Tga);  // RGBA8 is not for TGA
    ASSERT_FALSE(tga);
    EXPECT_EQ(read_file(folder / "b.tga"), "previous export");

    auto missing = image_save(image, folder / "no-such-folder" / "c.png", ImageFileType::Png);
    ASSERT_FALSE(missing);
    const auto* io = std::get_if<image_error::Io>(&missing.error());
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->error.kind, IoErrorKind::NotFound);

    // Only the one file that existed before remains: no temporaries, no partial files.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"b.tga"});
    fs::remove_all(folder);
}

TEST(ImageSave, AFailedFinalFlushIsAFailedSave) {
    const fs::path folder = testing_support::make_temp_folder();
    // 16x16 RGBA8 stays inside the 8192-byte buffer, so only the flush at the end writes; a file
    // size limit makes that write fail (EFBIG instead of a signal, as SIGXFSZ is ignored).
    Image image = image_new(F::R8G8B8A8Unorm, 16, 16, 1).value();
    ASSERT_TRUE(image_create_frame(image));
    // The limit object lives only inside this lambda, so it is destroyed before the assertions and
    // before the folder is removed. The save runs whatever set() returned; that result is only
    // recorded.
    auto status = [&] {
        const kestrune::fixture::FileSizeLimit limit(64);
        EXPECT_TRUE(limit.set());
        return image_save(image, folder / "big.dds", ImageFileType::Dds);
    }();

    ASSERT_FALSE(status);
    const auto* io = std::get_if<image_error::Io>(&status.error());
    ASSERT_NE(io, nullptr) << describe(status.error());
    // EFBIG must reach the caller as the os code, so the result of the last flush is checked and
    // not dropped.
    EXPECT_EQ(io->error.os_code, EFBIG);
    // The failed flush must not leave a truncated big.dds in the folder.
    EXPECT_TRUE(fs::is_empty(folder));
    fs::remove_all(folder);
}

TEST(ImageSave, WritesTheSameBytesAsTheSinkAndReplacesAnOlderFile) {
    const fs::path folder = testing_support::make_temp_folder();
    const Image image = small(F::R8G8B8A8Unorm);
    // Each type's file is first filled with other content and then saved over. Comparing the whole
    // file with the VectorSink output of image_write_to shows two things: the save uses the same
    // encoder bytes, and it replaces the old content rather than appending to it.
    for (auto type : {ImageFileType::Dds, ImageFileType::Png, ImageFileType::Tiff}) {
        SCOPED_TRACE(image_file_type_extension(type));
        const auto path = folder / ("out." + std::string(image_file_type_extension(type)));
        {
            std::ofstream old(path, std::ios::binary);
            old << "an older, longer file that must not leave a tail behind";
        }
        ASSERT_TRUE(image_save(image, path, type));
        VectorSink sink;
        ASSERT_TRUE(image_write_to(image, sink, type));
        EXPECT_EQ(read_file(path), std::string(sink.bytes.begin(), sink.bytes.end()));
    }
    fs::remove_all(folder);
}

}  // namespace
}  // namespace mirrel::texture
