/*
 * Tests InputFile and read_whole_file on real files. Only regular files open, also through a
 * symlink; FIFOs, devices and folders are refused without being read. Reads stop at the size the
 * file had when opened, and whole-file reads respect their byte cap.
 */
#include "mirrel/core/input_file.hpp"
#include "test_files.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using mirrel::test::fresh_dir;

void write(const fs::path& path, std::string_view text) {
    // Append mode lets a second call grow the file, which the growth test relies on.
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << text;
}

std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(InputFile, OnlyRegularFilesOpenAndNothingWaits) {
    const auto dir = fresh_dir("special");
    write(dir / "plain", "abc");
    // A FIFO with no writer would block a plain open for reading, so the test would hang if
    // InputFile waited on it.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    // A symlink to a device shows the type of the link's target is checked, not the link's own.
    fs::create_symlink("/dev/zero", dir / "zero");
    fs::create_directory(dir / "folder");
    fs::create_symlink(dir / "plain", dir / "link");

    struct Case {
        const char* name;
        mirrel::IoErrorKind kind;
    };
    // Neither the FIFO nor the device is waited for or read: both are refused at the door.
    for (const Case c : {Case{"fifo", mirrel::IoErrorKind::InvalidInput}, Case{"zero", mirrel::IoErrorKind::InvalidInput},
                         Case{"folder", mirrel::IoErrorKind::InvalidInput}, Case{"missing", mirrel::IoErrorKind::NotFound}}) {
        auto opened = mirrel::InputFile::open(dir / c.name);
        ASSERT_FALSE(opened) << c.name;
        EXPECT_EQ(opened.error().kind, c.kind) << c.name;
        // The whole-file read refuses the same files even with a 1 MiB cap.
        EXPECT_FALSE(mirrel::read_whole_file(dir / c.name, 1 << 20)) << c.name;
    }
    // A link is followed to the regular file it names.
    auto linked = mirrel::read_whole_file(dir / "link", 16);
    ASSERT_TRUE(linked);
    EXPECT_EQ(text(*linked), "abc");
    fs::remove_all(dir);
}

TEST(InputFile, ReadsStopAtTheSizeTheFileHadWhenOpened) {
    const auto dir = fresh_dir("growing");
    const fs::path path = dir / "log";
    write(path, "abcdef");
    auto file = mirrel::InputFile::open(path);
    ASSERT_TRUE(file);
    write(path, "ghi");  // grows after the open

    EXPECT_EQ(file->size(), 6u);
    std::vector<std::uint8_t> buffer(16);
    // From offset 2 only 4 bytes (6 minus 2) come back; the appended "ghi" stays out of reach.
    auto got = file->read_some_at(2, buffer);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, 4u);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 4), "cdef");
    std::vector<std::uint8_t> three(3);
    // Offset 3 with 3 bytes ends exactly at size 6; offset 4 needs byte 6, which lies past the
    // size, hence UnexpectedEof.
    EXPECT_TRUE(file->read_at(3, three));
    auto past = file->read_at(4, three);
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error().kind, mirrel::IoErrorKind::UnexpectedEof);
    fs::remove_all(dir);
}

TEST(InputFile, WholeFileReadRefusesFilesAboveItsCap) {
    const auto dir = fresh_dir("cap");
    write(dir / "f", "0123456789");
    // A cap equal to the size (10) is accepted, and one byte less is refused.
    auto at_cap = mirrel::read_whole_file(dir / "f", 10);
    ASSERT_TRUE(at_cap);
    EXPECT_EQ(text(*at_cap), "0123456789");
    auto above = mirrel::read_whole_file(dir / "f", 9);
    ASSERT_FALSE(above);
    EXPECT_EQ(above.error(), mirrel::io_error_file_too_large());
    fs::remove_all(dir);
}

}  // namespace
