#include "mirrel/core/file_name.hpp"

#include <gtest/gtest.h>

#include <string>

namespace mirrel {
namespace {

TEST(SanitizeFileName, ReplacesWhatWindowsRefuses) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"a:b*c", "a_b_c"},
        {"what?", "what_"},
        {"<a>|\"b\"\\c/d", "_a___b__c_d"},
        {"..hidden", "__hidden"},
        {"a..b", "a..b"},
        {".", "_"},
        {"...", "___"},
        {"name. ", "name__"},
        {"name\t", "name_"},  // the tab is a control character: nothing trails after pass one
        {"   ", "___"},
        {"a\x01" "b\x7f", "a_b\x7f"},
        {"a\u0085b", "a_b"},           // C1 control
        {"a\u00a0b", "a\u00a0b"},      // no-break space inside stays
        {"a\u00a0", "a_"},             // and trails as white space
        {"a\u3000.", "a__"},           // ideographic space, then a dot
        {"Ünïcödé 名前", "Ünïcödé 名前"},
        {"con", "_con"},
        {"NuL", "_NuL"},
        {"con.", "con_"},
        {"com1", "com1"},
        {"aux.txt", "aux.txt"},
        {"a\xff" "b", "a\uFFFDb"},     // bytes that are not UTF-8
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(sanitize_file_name(c.in), c.out) << c.in;
}

TEST(TrimUnicodeWhiteSpace, DropsOnlyWhiteSpaceAtBothEnds) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {" \t a b \r\n", "a b"},
        {"\u3000\u00a0name\u2029", "name"},
        {"   ", ""},
        {"", ""},
        {"\xc0\xa0x\xc0\xa0", "\xc0\xa0x\xc0\xa0"},  // an overlong space is no space
        {" \xff ", "\xff"},
    };
    for (const Case& c : cases) EXPECT_EQ(trim_unicode_white_space(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace mirrel
