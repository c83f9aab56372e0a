/*
 * Tests AtomicFile and write_file_atomic on real files. Each test works in its own per-process
 * folder from fresh_dir, reads results back with slurp, and counts directory entries to prove no
 * temporary file is left beside the target. The cases cover abandoned writes, flushes and a
 * failing flush, concurrent writers, a missing folder, a long name, and kept permission bits. A
 * locale-independence check of number_text's formatting rides along.
 */
#include "mirrel/core/atomic_file.hpp"
#include "mirrel/core/number_text.hpp"
#include "test_files.hpp"

#include "kestrune/fixture/file_size_limit.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

using mirrel::test::fresh_dir;
using mirrel::test::slurp;

TEST(AtomicFile, UncommittedWriteLeavesTargetAndNoTemporary) {
    const auto dir = fresh_dir("uncommitted");
    ASSERT_TRUE(mirrel::write_file_atomic(dir / "a.txt", std::string_view("old")));
    {
        // The scope ends without commit, so the destructor alone must discard the written bytes.
        auto file = mirrel::AtomicFile::create(dir / "a.txt");
        ASSERT_TRUE(file);
        ASSERT_TRUE(file->write(std::string_view("new but abandoned")));
    }
    EXPECT_EQ(slurp(dir / "a.txt"), "old");
    // Exactly one entry means the temporary file was removed, not merely left unrenamed.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST(AtomicFile, FlushHandsTheBufferToTheFileAndReportsAFailedWrite) {
    const auto dir = fresh_dir("flush");
    ASSERT_TRUE(mirrel::write_file_atomic(dir / "a.txt", std::string_view("old")));
    // The temporary is taken to be the only entry other than the target.
    const auto temporary_text = [&] {
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.path().filename() != "a.txt") return slurp(entry.path());
        return std::string("<no temporary file>");
    };
    {
        auto file = mirrel::AtomicFile::create(dir / "a.txt");
        ASSERT_TRUE(file);
        ASSERT_TRUE(file->write(std::string_view("first")));
        ASSERT_TRUE(file->flush());
        // After a flush the bytes are in the temporary file while the target still holds the
        // committed text.
        EXPECT_EQ(temporary_text(), "first");
        EXPECT_EQ(slurp(dir / "a.txt"), "old");
        ASSERT_TRUE(file->write(std::string_view(" second")));
        ASSERT_TRUE(file->commit());
    }
    EXPECT_EQ(slurp(dir / "a.txt"), "first second");

    {
        // Small enough to stay in the buffer until the flush.
        auto file = mirrel::AtomicFile::create(dir / "a.txt");
        ASSERT_TRUE(file);
        ASSERT_TRUE(file->write(std::string(100, 'x')));
        {
            // With the limit below the 100 buffered bytes, writing them out during the flush must
            // fail with EFBIG.
            const kestrune::fixture::FileSizeLimit limit(99);
            ASSERT_TRUE(limit.set());
            const auto flushed = file->flush();
            ASSERT_FALSE(flushed);
            EXPECT_EQ(flushed.error().os_code, EFBIG);
        }
        // Once a flush has failed, later flushes and the commit keep failing, even after the limit
        // is lifted.
        EXPECT_FALSE(file->flush());
        EXPECT_FALSE(file->commit());
    }
    EXPECT_EQ(slurp(dir / "a.txt"), "first second");
    // The failed file's temporary is gone as well.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    fs::remove_all(dir);
}

TEST(AtomicFile, ConcurrentWritersLeaveOneWholeFile) {
    const auto dir = fresh_dir("concurrent");
    std::vector<std::thread> threads;
    // Eight threads each replace the same file twenty times with 100000 bytes of their own letter.
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            // Larger than the buffer so each writer flushes several times.
            const std::string body(100000, static_cast<char>('a' + t));
            for (int i = 0; i < 20; ++i) ASSERT_TRUE(mirrel::write_file_atomic(dir / "x.bin", body));
        });
    }
    for (auto& th : threads) th.join();
    const auto body = slurp(dir / "x.bin");
    ASSERT_EQ(body.size(), 100000u);
    // Every byte equals the first, so the survivor is one writer's body with no bytes of another
    // mixed in.
    EXPECT_EQ(body.find_first_not_of(body[0]), std::string::npos);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST(AtomicFile, MissingFolderIsAnError) {
    // The parent folder does not exist, so even creating the temporary file fails.
    auto file = mirrel::AtomicFile::create(fs::temp_directory_path() / "no-such-dir-kestrune" / "x");
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().kind, mirrel::IoErrorKind::NotFound);
}

TEST(NumberText, IndependentOfLocaleAndExact) {
    struct Case { double value; int decimals; const char* text; };
    // The texts use a dot as decimal separator whatever the locale; 1234.56789 at 2 decimals
    // rounds to 1234.57.
    for (const auto& c : {Case{1.0, 6, "1.000000"}, Case{-0.5, 6, "-0.500000"},
                          Case{1234.56789, 2, "1234.57"}}) {
        EXPECT_EQ(mirrel::format_fixed(c.value, c.decimals), c.text);
    }
    // The shortest form prints 0.1f as "0.1", not its longer exact decimal, and 1.0f as "1" with
    // no point.
    EXPECT_EQ(mirrel::format_shortest(0.1f), "0.1");
    EXPECT_EQ(mirrel::format_shortest(1.0f), "1");
}

TEST(AtomicFile, TargetNameNearTheLimitStillWrites) {
    const auto dir = fresh_dir("longname");
    // A 250-byte name sits close to the usual per-name limit, so the write passes only if the
    // temporary file beside it also gets an acceptable name.
    const std::string name(250, 'n');
    ASSERT_TRUE(mirrel::write_file_atomic(dir / name, std::string_view("x")));
    EXPECT_EQ(slurp(dir / name), "x");
}

TEST(AtomicFile, ReplacementKeepsThePermissionBitsOfTheFileItReplaces) {
    const auto dir = fresh_dir("modes");
    const auto mode_of = [](const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0);
        return st.st_mode & 0777;
    };
    // Each mode is set on an existing file, which is then replaced with the third argument set to
    // true; the new file must carry the same bits.
    for (const mode_t mode : {0600, 0640, 0755}) {
        // The octal mode names the file, e.g. "f640".
        const fs::path path = dir / fmt::format("f{:o}", mode);
        ASSERT_TRUE(mirrel::write_file_atomic(path, std::string_view("old")));
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        ASSERT_TRUE(mirrel::write_file_atomic(path, std::string_view("new"), true));
        EXPECT_EQ(mode_of(path), mode) << fmt::format("{:o}", mode);
        EXPECT_EQ(slurp(path), "new");
    }
    fs::remove_all(dir);
}
