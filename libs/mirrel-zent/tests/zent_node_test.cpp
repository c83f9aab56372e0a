/*
 * Tests the Zent writer by writing trees through write_zent_file and reading the bytes back with
 * the separate test reader. They check the exact byte layout, name lower-casing, creation-order
 * hashes, every value type and the TooLarge and Io errors. They also check that the reader itself
 * rejects corrupted lengths and counts.
 */
#include "mirrel/zent/zent_node.hpp"
#include "zent_test_reader.hpp"
#include "kestrune/fixture/game_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace mirrel::zent {
namespace {

namespace fs = std::filesystem;

class ZentFileTest : public ::testing::Test {
protected:
    // The expectations are non-fatal so the raw bytes still come back for exact comparison.
    std::vector<std::uint8_t> write_and_read(const ZentNode& root) {
        const fs::path path = dir_ / "tree.zent";
        auto written = write_zent_file(path, root);
        EXPECT_TRUE(written.has_value());
        std::vector<std::uint8_t> bytes = kestrune::fixture::read_file_bytes(path);
        const zent_test::ReadResult read = zent_test::read_zent(bytes);
        EXPECT_TRUE(read.root) << read.error;
        return bytes;
    }

    kestrune::fixture::TempDir temp_;
    // Members are initialised in declaration order, so temp_ exists before dir_ reads its path.
    fs::path dir_ = temp_.path();
};

std::vector<std::uint8_t> le64(std::uint64_t v) {
    std::vector<std::uint8_t> out;
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return out;
}

TEST_F(ZentFileTest, EmptyRootIsHeaderAndTwentyFourBytes) {
    const ZentNode root = zent_root_node();
    EXPECT_EQ(zent_node_length(root), 24u);
    // The 16-byte header, then the root's identifier and its length of 24 as a little-endian u32.
    std::vector<std::uint8_t> expected = {'z', 'e', 'n', 't', 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0,
                                          'r', 'o', 'o', 't', 24, 0, 0, 0};
    for (std::uint8_t b : le64(kZentHashStart)) expected.push_back(b);
    // The property count and the child count are both zero.
    expected.insert(expected.end(), 8, 0);  // no properties, no children
    EXPECT_EQ(write_and_read(root), expected);
    // The start hash spells the maker's tag in the file.
    EXPECT_EQ(std::string(expected.begin() + 24, expected.begin() + 32), "ZOVKAMEL");
}

TEST_F(ZentFileTest, StringPropertyIsLowerCasedAndZeroTerminated) {
    ZentNode root = zent_root_node();
    ZentProperty& p = zent_node_create_property(root, ZentPropertyType::String, "S");
    p.push_text("ab");
    p.push_text("");
    // 13 = 8 header bytes + 1 name byte + "ab" with its zero (3) + the empty text's zero (1).
    EXPECT_EQ(zent_node_length(root), 24u + 13u);
    const std::vector<std::uint8_t> bytes = write_and_read(root);
    ASSERT_EQ(bytes.size(), 16u + 24u + 13u);
    const std::vector<std::uint8_t> property(bytes.begin() + 40, bytes.end());
    // Type 0x0073 as a u16, name length 1, count 2, the name "s", then "ab", 0 and 0.
    EXPECT_EQ(property, (std::vector<std::uint8_t>{0x73, 0, 1, 0, 2, 0, 0, 0, 's', 'a', 'b', 0, 0}));
}

TEST(ZentNodeTest, NamesAreLowerCasedWithFullUnicodeMapping) {
    struct Case {
        const char* given;
        const char* expected;
    };
    // The multi-byte cases are UTF-8. The first changes case under the full mapping, and the
    // second keeps its bytes apart from the ASCII letters around them.
    const Case cases[] = {{"KV", "kv"}, {"mixED9_", "mixed9_"}, {"\xC3\x89" "CLAT", "\xC3\xA9" "clat"},
                          {"STRA\xC3\x9F" "E", "stra\xC3\x9F" "e"}};
    for (const Case& c : cases) {
        ZentNode root = zent_root_node();
        EXPECT_EQ(zent_node_create_property(root, ZentPropertyType::UInt8, c.given).name, c.expected)
            << c.given;
    }
}

TEST(ZentNodeTest, HashesFollowCreationOrderNotTreeOrder) {
    ZentNode root = zent_root_node();
    ZentNode& a = zent_node_create_child(root, zent_identifier("aaaa"));
    // a1 is created before b, so it takes the second hash even though it sits deeper in the tree.
    ZentNode& a1 = zent_node_create_child(a, zent_identifier("a1a1"));  // second node created
    EXPECT_EQ(a.hash, kZentHashStart + 1);
    EXPECT_EQ(a1.hash, kZentHashStart + 2);
    ZentNode& b = zent_node_create_child(root, zent_identifier("bbbb"));
    EXPECT_EQ(b.hash, kZentHashStart + 3);
    // Reads through root rather than the earlier references, which creating b may have
    // invalidated.
    EXPECT_EQ(root.children[0].children[0].hash, kZentHashStart + 2);
}

TEST_F(ZentFileTest, EveryTypeRoundTripsWithCountsAndLengths) {
    ZentNode root = zent_root_node();
    ZentNode& child = zent_node_create_child(root, zent_identifier("chld"));
    auto& b = zent_node_create_property(child, ZentPropertyType::UInt8, "b");
    b.push_u8(7);
    auto& h = zent_node_create_property(child, ZentPropertyType::UInt16, "h");
    h.push_u16(0xBEEF);
    auto& i = zent_node_create_property(child, ZentPropertyType::UInt32, "i");
    i.push_u32(0xDEADBEEF);
    auto& l = zent_node_create_property(child, ZentPropertyType::UInt64, "l");
    // The root hash is kZentHashStart, which is checked after the round trip.
    l.push_u64(root.hash);
    auto& f = zent_node_create_property(child, ZentPropertyType::Float32, "f");
    f.push_f32(1.5f);
    auto& d = zent_node_create_property(child, ZentPropertyType::Float64, "d");
    d.push_f64(2.25);
    auto pair = zent_node_create_property_pair(child, {ZentPropertyType::Vector2, "v2"},
                                               {ZentPropertyType::Vector4, "v4"});
    pair.first.push_vec2(1, 2);
    pair.second.push_vec4(1, 2, 3, 4);
    // Reserving after a push changes capacity, not contents, so v2 still counts 1 element after
    // reading.
    ASSERT_TRUE(zent_property_reserve(pair.first, 10).has_value());
    // Creating v3 may invalidate `pair`, which is not used past this point.
    auto& v3 = zent_node_create_property(child, ZentPropertyType::Vector3, "v3");
    v3.push_vec3(1, 2, 3);
    v3.push_vec3(4, 5, 6);
    // `child` is still valid because no sibling of it has been created since it was made.
    zent_node_create_child(child, zent_identifier("leaf"));
    zent_node_create_child(root, zent_identifier("last"));

    const std::vector<std::uint8_t> bytes = write_and_read(root);
    // The file is the 16-byte header plus the root's measured length.
    EXPECT_EQ(bytes.size(), 16 + zent_node_length(root));
    const zent_test::ReadResult read = zent_test::read_zent(bytes);
    ASSERT_TRUE(read.root) << read.error;
    const zent_test::ReadNode* c = read.root->child("chld");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->length, zent_node_length(root.children[0]));
    EXPECT_EQ(c->property("b")->uints(), (std::vector<std::uint64_t>{7}));
    EXPECT_EQ(c->property("h")->uints(), (std::vector<std::uint64_t>{0xBEEF}));
    EXPECT_EQ(c->property("i")->uints(), (std::vector<std::uint64_t>{0xDEADBEEF}));
    EXPECT_EQ(c->property("l")->uints(), (std::vector<std::uint64_t>{kZentHashStart}));
    EXPECT_EQ(c->property("f")->floats(), (std::vector<float>{1.5f}));
    EXPECT_EQ(c->property("d")->type, "d");
    EXPECT_EQ(c->property("v2")->count, 1u);
    EXPECT_EQ(c->property("v4")->floats(), (std::vector<float>{1, 2, 3, 4}));
    const zent_test::ReadProperty* vectors = c->property("v3");
    EXPECT_EQ(vectors->type, "3v");
    EXPECT_EQ(vectors->count, 2u);
    EXPECT_EQ(vectors->bytes.size(), 24u);
    EXPECT_EQ(read.root->child_identifiers(), (std::vector<std::string>{"chld", "last"}));
}

// The test reader guards every other test's files, so it must see a wrong length or count.
TEST(ZentTestReaderTest, RejectsLengthsAndCountsThatDisagreeWithTheBytes) {
    ZentNode root = zent_root_node();
    zent_node_create_property(root, ZentPropertyType::Vector3, "v").push_vec3(1, 2, 3);
    zent_node_create_child(root, zent_identifier("chld"));
    const kestrune::fixture::TempDir dir;
    const fs::path path = dir.path() / "reader.zent";
    ASSERT_TRUE(write_zent_file(path, root).has_value());
    const std::vector<std::uint8_t> good = kestrune::fixture::read_file_bytes(path);
    ASSERT_TRUE(zent_test::read_zent(good).root);

    struct Case {
        const char* what;
        std::size_t offset;
        int delta;
    };
    // Offsets start after the 16-byte header. The root length field is at +4 and its child count
    // at +20. The property starts at +24, with its element count at +4 and its type's low byte at
    // +0. The child node begins after 8 + 1 + 12 property bytes, and its length field is 4 bytes
    // in.
    const Case cases[] = {{"root length", 16 + 4, 1},      {"root length", 16 + 4, -1},
                          {"child count", 16 + 20, 1},      {"element count", 16 + 24 + 4, 1},
                          {"property type", 16 + 24, 1},    {"child length", 16 + 24 + 8 + 1 + 12 + 4, 4}};
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bad = good;
        // Each case changes one byte of an otherwise valid file; the reader must refuse every one.
        bad[c.offset] = static_cast<std::uint8_t>(bad[c.offset] + c.delta);
        EXPECT_FALSE(zent_test::read_zent(bad).root) << c.what;
    }
    std::vector<std::uint8_t> trailing = good;
    trailing.push_back(0);
    // One extra byte after the root must be refused.
    EXPECT_FALSE(zent_test::read_zent(trailing).root);
}

TEST_F(ZentFileTest, NameBeyondSixteenBitsIsRefusedAndNothingIsWritten) {
    ZentNode fits = zent_root_node();
    // 65535 is the longest name the u16 name-length field holds.
    zent_node_create_property(fits, ZentPropertyType::UInt8, std::string(65535, 'n'));
    EXPECT_TRUE(write_zent_file(dir_ / "fits.zent", fits).has_value());
    const zent_test::ReadResult read = zent_test::read_zent_file(dir_ / "fits.zent");
    ASSERT_TRUE(read.root) << read.error;
    EXPECT_EQ(read.root->properties.at(0).name.size(), 65535u);

    ZentNode root = zent_root_node();
    ZentNode& child = zent_node_create_child(root, zent_identifier("chld"));
    // The oversized name sits in a child, so the refusal comes from the recursive measure.
    zent_node_create_property(child, ZentPropertyType::UInt8, std::string(65536, 'n'));
    auto written = write_zent_file(dir_ / "big.zent", root);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().kind, ZentErrorKind::TooLarge);
    EXPECT_FALSE(fs::exists(dir_ / "big.zent"));
}

TEST_F(ZentFileTest, MissingFolderIsAnIoError) {
    // The parent folder does not exist, so creating the temporary file fails before anything is
    // written.
    auto written = write_zent_file(dir_ / "absent" / "x.zent", zent_root_node());
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().kind, ZentErrorKind::Io);
    EXPECT_EQ(written.error().io.kind, IoErrorKind::NotFound);
}

}  // namespace
}  // namespace mirrel::zent
