/*
 * Tests the node writer byte for byte against hand-built records, along with sentinel placement
 * and lengths, id handling, the file's header and footer framing, the limit checks of
 * write_fbx_file and the errors it reports. It also checks that the strict test reader rejects
 * files whose layout is broken. Where a test needs records without header or footer it calls
 * write_fbx_node directly, so offsets there start at 0 or wherever the file already is.
 */
#include "mirrel/fbx/fbx_node.hpp"

#include "fbx_test_reader.hpp"
#include "kestrune/fixture/byte_writer.hpp"
#include "kestrune/fixture/game_folder.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace mirrel::fbx {
namespace {

namespace fs = std::filesystem;
using kestrune::fixture::ByteWriter;

// Each call makes a fresh counter starting at 0, so separately built nodes do not share ids.
FbxIdCounter counter() { return std::make_shared<std::atomic<std::int64_t>>(0); }

class FbxNodeTest : public ::testing::Test {
protected:
    // The nodes written one after the other by write_fbx_node into one file, read back whole.
    std::vector<std::uint8_t> written(const std::vector<FbxNode>& nodes, std::uint64_t limit = kFbxFieldLimit) {
        // No header or footer is written, so the first record's end offset counts from 0.
        auto file = AtomicFile::create(dir_.path() / "nodes.bin");
        EXPECT_TRUE(file);
        for (const FbxNode& node : nodes) {
            auto status = write_fbx_node(node, *file, limit);
            EXPECT_TRUE(status) << (status ? "" : status.error().detail);
        }
        EXPECT_TRUE(file->commit());
        return kestrune::fixture::read_file_bytes(dir_.path() / "nodes.bin");
    }

    kestrune::fixture::TempDir dir_;
};

FbxNode node_with(std::string_view name, const std::function<void(FbxNode&)>& fill = {}) {
    FbxNode node = fbx_node_new(name, counter());
    if (fill) fill(node);
    return node;
}

// A record head: end offset, property count, property-list length, name.
ByteWriter& head(ByteWriter& w, std::uint32_t end, std::uint32_t properties, std::uint32_t list,
                 std::string_view name) {
    // The name length goes in a single byte.
    return w.u32_le(end).u32_le(properties).u32_le(list).u8(static_cast<std::uint8_t>(name.size())).text(name);
}

TEST_F(FbxNodeTest, RecordsAreWrittenByteForByte) {
    struct Case {
        const char* what;
        std::vector<FbxNode> nodes;
        std::vector<std::uint8_t> bytes;
    };
    ByteWriter references;
    // A leading null record fills bytes 0 to 12, so References starts at 13 and ends at 13 + 13 +
    // 10 + 13 = 49.
    head(references.fill(13), 13 + 36, 0, 0, "References").fill(13);
    ByteWriter leaf;
    // 13 + 7 + 5 = 25. The property's value happening to be 25 as well has no bearing on the
    // offset.
    head(leaf, 25, 1, 5, "Version").u8('I').u32_le(25);
    ByteWriter empty_text;
    // Empty text still has its five-byte head: 13 + 1 + 5 = 19.
    head(empty_text, 19, 1, 5, "N").u8('S').u32_le(0);
    ByteWriter empty_array;
    // An empty array writes its count, encoding and byte length as zeros: 13 + 1 + 13 = 27.
    head(empty_array, 27, 1, 13, "N").u8('d').u32_le(0).u32_le(0).u32_le(0);
    ByteWriter three;
    // Byte length 3 × 8 = 24, list 13 + 24 = 37, end offset 14 + 37 = 51.
    head(three, 51, 1, 37, "N").u8('d').u32_le(3).u32_le(0).u32_le(24);
    for (double v : {1.0, -2.5, 0.125}) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, 8);
        three.u64_le(bits);
    }
    ByteWriter scalars;
    // Each property is its code byte plus the value width: C 2, B 2, Y 3, I 5, F 5, L 9, D 9 and R
    // 5, for a list of 40 and an end offset of 54. -2 is 0xFFFE in 16 bits and -1 is all ones in
    // 64.
    head(scalars, 14 + 2 + 2 + 3 + 5 + 5 + 9 + 9 + 5, 8, 2 + 2 + 3 + 5 + 5 + 9 + 9 + 5, "N")
        .u8('C').u8(1).u8('B').u8(7).u8('Y').u16_le(0xFFFE).u8('I').u32_le(0x80000000u).u8('F').f32_le(1.5f)
        .u8('L').u64_le(0xFFFFFFFFFFFFFFFFull).u8('D').u64_le(0x3FF0000000000000ull).u8('R').u32_le(0);

    // Takes a copy, so a node built inline can be closed and passed on.
    const auto add_sentinels = [](FbxNode node) {
        fbx_node_add_sentinels(node);
        return node;
    };
    std::vector<Case> cases;
    cases.push_back({"null record", {fbx_node_new("", counter())}, std::vector<std::uint8_t>(13, 0)});
    // Written after a null record, so the end offset counts from where the record starts.
    cases.push_back({"References closed by its null record",
                     {fbx_node_new("", counter()), add_sentinels(node_with("References"))},
                     references.take()});
    cases.push_back({"7-byte leaf with one I", {add_sentinels(node_with("Version", [](FbxNode& n) { fbx_push_i32(n, 25); }))},
                     leaf.take()});
    // These cases add no sentinels, so their records carry no null child.
    cases.push_back({"empty S", {node_with("N", [](FbxNode& n) { fbx_push_text(n, ""); })}, empty_text.take()});
    cases.push_back({"empty d", {node_with("N", [](FbxNode& n) { fbx_push_f64_array(n); })}, empty_array.take()});
    cases.push_back({"d of three",
                     {node_with("N", [](FbxNode& n) { fbx_push_f64_array(n) = {1.0, -2.5, 0.125}; })},
                     three.take()});
    cases.push_back({"every scalar kind by its width",
                     {node_with("N",
                                [](FbxNode& n) {
                                    fbx_push_bool(n, true);
                                    fbx_node_push_property(n, 'B').value = std::uint8_t{7};
                                    fbx_node_push_property(n, 'Y').value = std::int16_t{-2};
                                    fbx_push_i32(n, INT32_MIN);
                                    fbx_node_push_property(n, 'F').value = 1.5f;
                                    fbx_push_i64(n, -1);
                                    fbx_push_f64(n, 1.0);
                                    fbx_node_push_property(n, 'R');  // no payload: written empty
                                })},
                     scalars.take()});
    // Each case goes through written(), so its record offsets start at 0.
    for (const Case& c : cases) EXPECT_EQ(written(c.nodes), c.bytes) << c.what;
}

TEST_F(FbxNodeTest, SentinelsCloseEveryChildListInnermostFirst) {
    FbxNode root = node_with("Root");
    FbxNode& a = fbx_node_add_child(root, "A");
    fbx_push_i32(a, 1);                          // a leaf with a property: no null record
    FbxNode& b = fbx_node_add_child(root, "B");  // neither properties nor children: one null record
    (void)b;
    // C has a property and a child, so it gets a null after D. D has a child, so it gets a null
    // after E. E is named and empty, so it gets its own null.
    FbxNode& c = fbx_node_add_child(root, "C");
    fbx_push_text(c, "x");
    fbx_node_add_child(fbx_node_add_child(c, "D"), "E");
    fbx_node_add_sentinels(root);

    const auto names = [](const FbxNode& n) {
        std::vector<std::string> out;
        for (const FbxNode& child : n.children) out.push_back(child.name.empty() ? "null" : child.name);
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(names(root), (V{"A", "B", "C", "null"}));
    EXPECT_EQ(names(root.children[0]), V{});
    EXPECT_EQ(names(root.children[1]), V{"null"});
    EXPECT_EQ(names(root.children[2]), (V{"D", "null"}));
    EXPECT_EQ(names(root.children[2].children[0]), (V{"E", "null"}));
    EXPECT_EQ(names(root.children[2].children[0].children[0]), V{"null"});
    // Null records never receive children of their own.
    EXPECT_TRUE(root.children[3].children.empty());
    // Root, A, B with its null, C (with D, E and their nulls), the closing null.
    EXPECT_EQ(fbx_node_length(root), 17u + 19 + 27 + (14 + 6 + (14 + (14 + 13) + 13) + 13) + 13);
}

TEST_F(FbxNodeTest, IdsComeFromTheSharedCounterInOrder) {
    FbxNode root = node_with("Root");
    FbxNode& first = fbx_node_add_child(root, "A");
    // The counter is shared through the tree, so each id call takes the next value no matter which
    // node asks.
    EXPECT_EQ(fbx_node_add_id_property(first), 0);
    FbxNode& second = fbx_node_add_child(root, "B");
    EXPECT_EQ(fbx_node_add_id_property(second), 1);
    EXPECT_EQ(fbx_node_add_id_property(root), 2);
    EXPECT_EQ(root.children[0].properties[0].type_code, 'L');
    EXPECT_EQ(std::get<std::int64_t>(root.children[1].properties[0].value), 1);

    // A connection is one 'S' followed by two 'L' properties, here child 7 and parent 0.
    fbx_add_connection(root, 7, 0);
    const FbxNode& c = root.children.back();
    EXPECT_EQ(c.name, "C");
    ASSERT_EQ(c.properties.size(), 3u);
    EXPECT_EQ(*c.properties[0].payload, "OO");
    EXPECT_EQ(std::get<std::int64_t>(c.properties[1].value), 7);
    EXPECT_EQ(std::get<std::int64_t>(c.properties[2].value), 0);
}

TEST_F(FbxNodeTest, FileStartsRecordsAtTwentySevenAndEndsWithTheFooter) {
    std::vector<FbxNode> nodes;
    // Version has no properties, so write_fbx_file gives it a null. Header gets one because it has
    // a child, and Empty gets one because it is named and empty.
    nodes.push_back(node_with("Header", [](FbxNode& n) { fbx_node_add_child(n, "Version"); }));
    nodes.push_back(node_with("Empty"));
    ASSERT_TRUE(write_fbx_file(dir_.path() / "f.fbx", std::move(nodes)));
    const auto bytes = kestrune::fixture::read_file_bytes(dir_.path() / "f.fbx");
    const fbx_test::ReadResult read = fbx_test::read_fbx(bytes);
    ASSERT_TRUE(read.nodes) << read.error;
    ASSERT_EQ(read.nodes->size(), 2u);
    const fbx_test::ReadNode& header = (*read.nodes)[0];
    // Records start right after the 27-byte header.
    EXPECT_EQ(header.start, 27u);
    // 19 + "Version" closed by its null (33) + the closing null.
    EXPECT_EQ(header.end, 27u + 19 + 33 + 13);
    EXPECT_EQ((*read.nodes)[1].start, header.end);
    // The last record is followed by the 13-byte closing null and the 166-byte footer.
    EXPECT_EQ(bytes.size(), (*read.nodes)[1].end + 13 + 166);
}

TEST_F(FbxNodeTest, FieldsPastTheLimitAreTooLargeBeforeAnyFileExists) {
    // With a limit of 100, each case passes one 32-bit field by a little; the last fits exactly.
    struct Case {
        const char* what;
        std::function<void(FbxNode&)> fill;
        bool fits;
    };
    // With limit 100, each failing case breaks one limit check. A 'b' array has 101 elements.
    // Twenty-six int32 values make 104 bytes. The text and raw payloads are 101 bytes. Twelve
    // doubles at 9 bytes each make a 108-byte list. Nine 19-byte children push the fourth child's
    // end offset to 27 + 14 + 4 × 19 = 117.
    const Case cases[] = {
        {"array count", [](FbxNode& n) { fbx_node_push_property(n, 'b').elements = std::vector<std::uint8_t>(101); }, false},
        {"array byte length", [](FbxNode& n) { fbx_push_i32_array(n).resize(26); }, false},
        {"text payload", [](FbxNode& n) { fbx_push_text(n, std::string(101, 'x')); }, false},
        {"raw payload", [](FbxNode& n) { fbx_push_raw(n, std::vector<std::uint8_t>(101)); }, false},
        {"property list", [](FbxNode& n) { for (int i = 0; i < 12; ++i) fbx_push_f64(n, i); }, false},
        {"end offset", [](FbxNode& n) { for (int i = 0; i < 9; ++i) fbx_push_text(fbx_node_add_child(n, "c"), ""); }, false},
        // Header 27 + record head 14 + 5 + 54 = 100, the null record and footer are no offsets.
        {"end offset at the limit", [](FbxNode& n) { fbx_push_text(n, std::string(54, 'x')); }, true},
    };
    for (const Case& c : cases) {
        const fs::path path = dir_.path() / "limit.fbx";
        std::vector<FbxNode> nodes;
        nodes.push_back(node_with("N", c.fill));
        // Measuring runs before AtomicFile::create, so none of the failing cases leaves a file
        // behind.
        auto status = write_fbx_file(path, std::move(nodes), 100);
        EXPECT_EQ(status.has_value(), c.fits) << c.what;
        if (!status) {
            EXPECT_EQ(status.error().kind, FbxErrorKind::TooLarge) << c.what;
        }
        EXPECT_EQ(fs::exists(path), c.fits) << c.what;
        if (c.fits) {
            EXPECT_TRUE(fbx_test::read_fbx_file(path).nodes) << c.what;
        }
        // Removed so the next case starts with no file.
        fs::remove(path);
    }
}

TEST_F(FbxNodeTest, MissingFolderIsAnIoError) {
    // The folder is missing, so AtomicFile::create fails and its NotFound error is carried inside
    // the Io error.
    auto status = write_fbx_file(dir_.path() / "absent" / "x.fbx", {});
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().kind, FbxErrorKind::Io);
    EXPECT_EQ(status.error().io.kind, IoErrorKind::NotFound);
}

// The reader every FBX test relies on must refuse what breaks the layout.
TEST_F(FbxNodeTest, TestReaderRefusesBrokenFiles) {
    std::vector<FbxNode> nodes;
    nodes.push_back(node_with("Objects", [](FbxNode& n) {
        FbxNode& geometry = fbx_node_add_child(n, "Geometry");
        fbx_push_i64(geometry, 5);
        fbx_push_f64_array(geometry) = {1, 2};
    }));
    // Objects gets a null after Geometry. Geometry has properties and no children, so it gets
    // none.
    ASSERT_TRUE(write_fbx_file(dir_.path() / "good.fbx", std::move(nodes)));
    const auto good = kestrune::fixture::read_file_bytes(dir_.path() / "good.fbx");
    ASSERT_TRUE(fbx_test::read_fbx(good).nodes) << fbx_test::read_fbx(good).error;
    // Objects at 27; Geometry at 47 (its property count at 51, list length at 55); its L at 68,
    // its d at 77 (encoding at 82, byte length at 86); Objects' null record at 106.
    struct Spoil {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> spoil;
    };
    // Each spoil changes one field. The end offset is off by one, the list length is one short,
    // 'Q' is no type code and the encoding is nonzero. A byte length of 17 differs from 2 × 8, and
    // resizing to 119 cuts everything after Objects' null record, including the closing null and
    // the footer.
    const Spoil spoils[] = {
        {"version", [](auto& b) { b[23] = 0x41; }},
        {"end offset", [](auto& b) { b[27] += 1; }},
        {"property count", [](auto& b) { b[51] = 3; }},
        {"property-list length", [](auto& b) { b[55] -= 1; }},
        {"type code", [](auto& b) { b[68] = 'Q'; }},
        {"array encoding", [](auto& b) { b[82] = 1; }},
        {"array byte length", [](auto& b) { b[86] = 17; }},
        {"footer", [](auto& b) { b.back() ^= 1; }},
        {"trailing byte", [](auto& b) { b.push_back(0); }},
        {"no closing null record", [](auto& b) { b.resize(119); }},
    };
    for (const Spoil& c : spoils) {
        std::vector<std::uint8_t> bytes = good;
        c.spoil(bytes);
        EXPECT_FALSE(fbx_test::read_fbx(bytes).nodes) << c.what;
    }

    // Null records out of place, in files whose offsets are otherwise right.
    const std::vector<std::uint8_t> tail(good.end() - 13 - 166, good.end());
    // Builds a file from the good header, one node written as it stands by write_fbx_node with no
    // sentinels added, and the good tail. Writing starts at 27, so the node's end offsets match
    // the file.
    const auto file_of = [&](FbxNode node) {
        auto file = AtomicFile::create(dir_.path() / "bad.fbx");
        EXPECT_TRUE(file);
        EXPECT_TRUE(file->write(std::span<const std::uint8_t>(good.data(), 27)));
        EXPECT_TRUE(write_fbx_node(node, *file));
        EXPECT_TRUE(file->write(tail));
        EXPECT_TRUE(file->commit());
        return kestrune::fixture::read_file_bytes(dir_.path() / "bad.fbx");
    };
    const auto null = [] { return fbx_node_new("", counter()); };
    struct Misplaced {
        const char* what;
        FbxNode node;
    };
    std::vector<Misplaced> misplaced;
    misplaced.push_back({"child list not closed", node_with("A", [](FbxNode& n) { fbx_push_i32(fbx_node_add_child(n, "B"), 1); })});
    misplaced.push_back({"empty record without its null", node_with("References")});
    misplaced.push_back({"leaf holding a null", node_with("A", [&](FbxNode& n) {
                             fbx_push_i32(n, 1);
                             n.children.push_back(null());
                         })});
    misplaced.push_back({"null before a child", node_with("A", [&](FbxNode& n) {
                             n.children.push_back(null());
                             fbx_push_i32(fbx_node_add_child(n, "B"), 1);
                             n.children.push_back(null());
                         })});
    // Every misplaced node has correct offsets, so only where its null records sit can make the
    // reader refuse it.
    for (Misplaced& c : misplaced) {
        const fbx_test::ReadResult read = fbx_test::read_fbx(file_of(std::move(c.node)));
        EXPECT_FALSE(read.nodes) << c.what;
    }
    // This has the same shape as the first misplaced case, closed by fbx_node_add_sentinels, and
    // the reader accepts it.
    FbxNode sound = node_with("A", [](FbxNode& n) { fbx_push_i32(fbx_node_add_child(n, "B"), 1); });
    fbx_node_add_sentinels(sound);
    EXPECT_TRUE(fbx_test::read_fbx(file_of(std::move(sound))).nodes);
}

}  // namespace
}  // namespace mirrel::fbx
