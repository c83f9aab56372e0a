/*
 * Checks the path and text helpers. sanitize_path rewrites unsafe characters but keeps roots and
 * dot components. sanitize_relative_path also strips roots and neutralises "..", so its result
 * stays relative. The case helpers use full Unicode mappings that can change a string's length,
 * and the UTF-16 and lossy UTF-8 converters handle terminators and bad bytes.
 */
#include "mirrel/app/file_names.hpp"

#include <gtest/gtest.h>

namespace mirrel::app {
namespace {

TEST(SanitizePath, SanitizesOrdinaryComponentsOnly) {
    // Backslashes become slashes, and a colon inside a component or a trailing dot becomes an
    // underscore, while the drive root "C:" is kept.
    EXPECT_EQ(sanitize_path("C:\\export\\models\\a:b\\c."), std::filesystem::path("C:/export/models/a_b/c_"));
    EXPECT_EQ(sanitize_path("/abs/x?"), std::filesystem::path("/abs/x_"));
    // Dot and dot-dot components pass through unchanged here, unlike in sanitize_relative_path.
    EXPECT_EQ(sanitize_path("a/./../b"), std::filesystem::path("a/./../b"));
}

TEST(SanitizeRelativePath, NeverLeavesTheFolder) {
    struct Case {
        std::string in;
        std::string out;
    };
    // Dot-dot becomes "__" instead of being removed, so "a/../../x" cannot climb out; drive,
    // drive-relative and UNC prefixes are dropped, "." and repeated separators vanish, and empty
    // input stays empty.
    const Case cases[] = {
        {"/abs/x", "abs/x"},
        {"a/../../x", "a/__/__/x"},
        {"C:/x", "x"},
        {"C:x", "x"},
        {"\\\\server\\share\\x", "x"},
        {"./a//b\\c", "a/b/c"},
        {"models/monsters/imp.lwo", "models/monsters/imp.lwo"},
        {"", ""},
    };
    for (const Case& c : cases) {
        const std::filesystem::path p = sanitize_relative_path(c.in);
        EXPECT_EQ(p, std::filesystem::path(c.out)) << c.in;
        EXPECT_FALSE(p.is_absolute()) << c.in;
    }
}

TEST(CapitalizeFirst, UsesTheFullUpperCaseMapping) {
    EXPECT_EQ(capitalize_first("kestrune"), "Kestrune");
    // The sharp s upper-cases to two letters, so the result has one more character than the input.
    EXPECT_EQ(capitalize_first("\u00dfa"), "SSa");
    EXPECT_EQ(capitalize_first("\u00e9t\u00e9"), "\u00c9t\u00e9");
    // A first character with no case, such as a digit, is left as it is.
    EXPECT_EQ(capitalize_first("1a"), "1a");
    EXPECT_EQ(capitalize_first(""), "");
}

TEST(ToLowerFull, LowerCasesAllOfUnicode) {
    EXPECT_EQ(to_lower_full("KesTRUNE.DAT"), "kestrune.dat");
    // Capital sigma lowers to σ when a letter follows it; at a word's end it takes the final form,
    // as the next line shows.
    EXPECT_EQ(to_lower_full("\u00c0B\u03a3A"), "\u00e0b\u03c3a");
    EXPECT_EQ(to_lower_full("A\u03a3"), "a\u03c2");  // final sigma
    EXPECT_EQ(to_lower_full("\u0130"), "i\u0307");  // capital I with dot above: two characters
}

TEST(ToWideString, EncodesUtf16WithATerminator) {
    // The terminator is always appended, so empty input gives one element.
    EXPECT_EQ(to_wide_string(""), (std::vector<char16_t>{0}));
    EXPECT_EQ(to_wide_string("a\u00e9"), (std::vector<char16_t>{u'a', 0xe9, 0}));
    // A code point above U+FFFF becomes a surrogate pair.
    EXPECT_EQ(to_wide_string("\U0001F600"), (std::vector<char16_t>{0xd83d, 0xde00, 0}));
    // The length comes from the string_view, so the embedded NUL is converted rather than ending
    // the input.
    EXPECT_EQ(to_wide_string(std::string_view("a\0b", 3)), (std::vector<char16_t>{u'a', 0, u'b', 0}));
}

TEST(Utf8, InvalidSequencesBecomeReplacementCharacters) {
    EXPECT_TRUE(is_valid_utf8("plain \u00e9 \U0001F600 \uFFFD"));
    EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));      // overlong
    EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // surrogate
    EXPECT_FALSE(is_valid_utf8("\xe2\x82"));      // cut short
    // A truncated sequence yields one replacement character in all, while in the next case each
    // stray byte yields its own.
    EXPECT_EQ(to_utf8_lossy("a\xe2\x82" "b"), "a\uFFFDb");
    EXPECT_EQ(to_utf8_lossy("\xff\xfe"), "\uFFFD\uFFFD");
    EXPECT_EQ(path_to_utf8_lossy(std::filesystem::path("dir/\xff.index")), "dir/\uFFFD.index");
}

}  // namespace
}  // namespace mirrel::app
