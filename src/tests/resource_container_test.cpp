/*
 * Tests reading one entry's bytes out of the container file beside its index. The container's path
 * comes from the entry's index path and patch number; the read then either returns the stored
 * bytes as they are or inflates a zlib stream, and head mode stops inflating at kHeadLimit. The
 * Container helper writes an index and its container from a ResourcePair and rebuilds the
 * ResourceEntry values from the pair's records, all sharing one index path handle. Failures come
 * back as AssetError variants, with I/O failures reached through asset_io_error.
 */
#include "resources/resource_container.hpp"

#include "kestrune/fixture/game_folder.hpp"
#include "kestrune/fixture/resource_files.hpp"
#include "kestrune/fixture/zlib.hpp"

#include <gtest/gtest.h>

#include <vector>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using doom::AssetError;
using doom::ResourceEntry;
using kestrune::fixture::EntryOptions;
using kestrune::fixture::GameFolder;
using kestrune::fixture::ResourcePair;

// Bytes vary with position and do not repeat every 256, so a cut or shifted read shows; each index
// always gives the same byte, so a shorter pattern is a prefix of a longer one.
std::vector<std::uint8_t> pattern(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>((i * 31) ^ (i >> 7));
    return v;
}

// An index and its container with the given entries; hands back the entries as the game sees them.
struct Container {
    GameFolder game;
    std::vector<ResourceEntry> entries;

    // Every entry points at the written index through one shared path, from which
    // read_resource_entry finds the container.
    explicit Container(const ResourcePair& pair, const char* index = "base/x.index") {
        const fs::path path = game.write_resources(index, pair);
        auto handle = std::make_shared<const fs::path>(path);
        for (const auto& r : pair.records())
            entries.push_back({r.name, handle, r.offset, r.stored_size, r.size, r.patch_number});
    }
};

// x.index maps to x.resources, and x.pindex with patch 1 maps to x.patch; an index path of / has
// no container, and reading such an entry fails as Invalid.
TEST(ContainerPath, BesideTheIndexByPatchNumber) {
    ResourceEntry e;
    e.index_path = std::make_shared<const fs::path>("/g/base/x.index");
    EXPECT_EQ(doom::container_path(e), fs::path("/g/base/x.resources"));
    e.index_path = std::make_shared<const fs::path>("/g/base/x.pindex");
    e.patch_number = 1;
    EXPECT_EQ(doom::container_path(e), fs::path("/g/base/x.patch"));
    e.index_path = std::make_shared<const fs::path>("/");
    EXPECT_EQ(doom::container_path(e), std::nullopt);
    auto r = doom::read_resource_entry(e, false);
    ASSERT_FALSE(r);
    EXPECT_TRUE(std::holds_alternative<doom::asset_error::Invalid>(r.error()));
}

// Head mode does not shorten stored bytes: even the 100000-byte entry comes back whole, with
// position() at 0.
TEST(ReadResourceEntry, UncompressedEntriesAreNotCutInHeadMode) {
    ResourcePair pair;
    pair.add("image", "first", pattern(10));
    pair.add("image", "big", pattern(100000));
    Container c(pair);
    EXPECT_EQ(c.entries[0].offset, 0u);
    auto first = doom::read_resource_entry(c.entries[0], true);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->data(), pattern(10));
    auto big = doom::read_resource_entry(c.entries[1], true);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->data(), pattern(100000));
    EXPECT_EQ(big->position(), 0u);
}

// Outside head mode the entry inflates fully; in head mode it inflates to exactly kHeadLimit
// bytes, which, because patterns share prefixes, equals pattern(kHeadLimit).
TEST(ReadResourceEntry, CompressedEntriesInflateWholeOrToTheHeadLimit) {
    ResourcePair pair;
    pair.add("model", "m", pattern(100000), EntryOptions().compressed());
    Container c(pair);
    auto full = doom::read_resource_entry(c.entries[0], false);
    ASSERT_TRUE(full) << doom::describe(full.error());
    EXPECT_EQ(full->data(), pattern(100000));
    auto head = doom::read_resource_entry(c.entries[0], true);
    ASSERT_TRUE(head);
    const auto expected = pattern(doom::kHeadLimit);
    EXPECT_EQ(head->data(), expected);
}

// The stream inflates to 1000 bytes but the entry says 600, so only the first 600 are kept.
TEST(ReadResourceEntry, InflatedDataLongerThanItsSizeIsCut) {
    ResourcePair pair;
    pair.add("file", "f", pattern(1000), EntryOptions().compressed().claim_size(600));
    Container c(pair);
    auto r = doom::read_resource_entry(c.entries[0], false);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->data(), pattern(600));
}

TEST(ReadResourceEntry, StreamCutShortGivesOnlyTheBytesProduced) {
    // Cut at a flush point after 300 bytes; the entry claims 1000. No zero padding follows.
    const auto data = pattern(1000);
    // Storing only up to flush_end gives a stream that decodes its first 300 bytes and then just
    // stops.
    const auto flushed = kestrune::fixture::zlib_compress_flushed(data, 300);
    ResourcePair pair;
    pair.add("file", "cut", data,
             EntryOptions().store(std::vector<std::uint8_t>(
                 flushed.bytes.begin(), flushed.bytes.begin() + static_cast<long>(flushed.flush_end))));
    Container c(pair);
    // Both modes give the same 300 bytes.
    for (bool head : {false, true}) {
        auto r = doom::read_resource_entry(c.entries[0], head);
        ASSERT_TRUE(r) << doom::describe(r.error());
        EXPECT_EQ(r->data(), std::vector<std::uint8_t>(data.begin(), data.begin() + 300)) << head;
    }
}

// The stream lacks its checksum trailer and the entry claims 5000 bytes; head mode still returns
// the 500 bytes produced.
TEST(ReadResourceEntry, StreamWithoutItsTrailerGivesTheBytesProduced) {
    const auto data = pattern(500);
    ResourcePair pair;
    pair.add("file", "untrailed", data,
             EntryOptions().claim_size(5000).store(
                 kestrune::fixture::without_adler(kestrune::fixture::zlib_compress(data))));
    Container c(pair);
    auto r = doom::read_resource_entry(c.entries[0], true);
    ASSERT_TRUE(r) << doom::describe(r.error());
    EXPECT_EQ(r->data(), data);
}

// A complete stream with a wrong checksum fails as Decompress in both modes, whereas a missing
// trailer is accepted.
TEST(ReadResourceEntry, BadAdlerIsDecompress) {
    const auto data = pattern(700);
    ResourcePair pair;
    pair.add("file", "bad", data,
             EntryOptions().store(kestrune::fixture::with_bad_adler(kestrune::fixture::zlib_compress(data))));
    Container c(pair);
    for (bool head : {false, true}) {
        auto r = doom::read_resource_entry(c.entries[0], head);
        ASSERT_FALSE(r);
        EXPECT_TRUE(std::holds_alternative<doom::asset_error::Decompress>(r.error())) << doom::describe(r.error());
    }
}

// Each case keeps the real container but moves the entry's offset or sizes so that the read runs
// past the file's end; all of them, even a stored size of 0xFFFFFFFF, give UnexpectedEof with the
// fill-whole-buffer message.
TEST(ReadResourceEntry, ShortOrMissingContainerIsAnIoError) {
    ResourcePair pair;
    pair.add("file", "a", pattern(64));
    Container c(pair);
    struct Case {
        const char* what;
        std::uint64_t offset;
        std::uint32_t stored;
        mirrel::IoErrorKind kind;
    };
    const Case cases[] = {
        {"ends inside the entry", 10, 60, mirrel::IoErrorKind::UnexpectedEof},
        {"offset past the end", 1000, 1, mirrel::IoErrorKind::UnexpectedEof},
        {"stored size far beyond the file", 0, 0xFFFFFFFFu, mirrel::IoErrorKind::UnexpectedEof},
    };
    for (const Case& k : cases) {
        ResourceEntry e = c.entries[0];
        e.offset = k.offset;
        e.stored_size = k.stored;
        e.size = k.stored;
        auto r = doom::read_resource_entry(e, false);
        ASSERT_FALSE(r) << k.what;
        const mirrel::IoError* io = doom::asset_io_error(r.error());
        ASSERT_NE(io, nullptr) << k.what;
        EXPECT_EQ(io->kind, k.kind) << k.what;
        EXPECT_EQ(io->message, mirrel::kFailedToFillWholeBuffer) << k.what;
    }
    ResourceEntry patch = c.entries[0];
    patch.patch_number = 1;  // its container would be x.patch, which is not there
    auto missing = doom::read_resource_entry(patch, false);
    ASSERT_FALSE(missing);
    EXPECT_EQ(doom::asset_io_error(missing.error())->kind, mirrel::IoErrorKind::NotFound);
}

// A FIFO sits at the container path with no writer, and a plain POSIX open for reading would wait
// for one, so this test only returns if the read fails without that wait; any I/O error kind is
// accepted.
TEST(ReadResourceEntry, ContainerThatIsAPipeFailsWithoutWaiting) {
    GameFolder game;
    ASSERT_EQ(::mkfifo(game.path("base/x.resources").c_str(), 0600), 0);
    ResourceEntry e;
    e.index_path = std::make_shared<const fs::path>(game.path("base/x.index"));
    e.stored_size = e.size = 16;
    for (bool head : {false, true}) {
        auto r = doom::read_resource_entry(e, head);
        ASSERT_FALSE(r);
        EXPECT_NE(doom::asset_io_error(r.error()), nullptr);
    }
}

// The entry with patch 1, listed in a .pindex, is read from x.patch.
TEST(ReadResourceEntry, PatchEntriesComeFromThePatchContainer) {
    ResourcePair pair;
    pair.add("file", "p", pattern(30), EntryOptions().patch(1));
    Container c(pair, "base/x.pindex");
    auto r = doom::read_resource_entry(c.entries[0], false);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->data(), pattern(30));
}

// A zero limit and an empty input each give an empty result without error; 40 bytes that are not a
// zlib stream fail.
TEST(InflateEntry, OddSizesNeverLoop) {
    const auto stream = kestrune::fixture::zlib_compress(pattern(50));
    auto zero_limit = doom::inflate_entry(stream, 0);
    ASSERT_TRUE(zero_limit);
    EXPECT_TRUE(zero_limit->empty());
    auto no_input = doom::inflate_entry({}, 100);
    ASSERT_TRUE(no_input);
    EXPECT_TRUE(no_input->empty());
    auto garbage = doom::inflate_entry(pattern(40), 100);
    EXPECT_FALSE(garbage);
}

// read_head on a stored entry gives its first 64 bytes with whole false; on a compressed entry it
// gives whole true and the same bytes as a head-mode read.
TEST(ContainerHead, PrefixReadsMatchTheWholeHead) {
    ResourcePair pair;
    pair.add("model", "plain", pattern(5000));
    pair.add("model", "packed", pattern(5000), EntryOptions().compressed());
    Container c(pair);
    auto file = doom::ContainerFile::open(*doom::container_path(c.entries[0]));
    ASSERT_TRUE(file);
    auto plain = file->read_head(c.entries[0], 64);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->whole);
    EXPECT_EQ(plain->bytes, pattern(64));
    auto packed = file->read_head(c.entries[1], 64);
    ASSERT_TRUE(packed);
    EXPECT_TRUE(packed->whole);
    EXPECT_EQ(packed->bytes, doom::read_resource_entry(c.entries[1], true)->data());
}

}  // namespace
