#include "mirrel/core/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// The checker skips ASCII eight bytes at a time; a bad byte must be found at any offset.
TEST(Utf8, IllFormedByteIsFoundAtEveryOffsetOfAnAsciiRun) {
    for (const std::string bad : {"\x80", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82"}) {
        for (std::size_t at = 0; at <= 17; ++at) {
            std::string text(at, 'a');
            text += bad;
            EXPECT_FALSE(mirrel::is_valid_utf8(text)) << at;
            text += std::string(9, 'b');
            EXPECT_FALSE(mirrel::is_valid_utf8(text)) << at;
        }
    }
    const std::string good = std::string(13, 'a') + "\u00e9" + std::string(9, 'b') + "\U0001F600";
    EXPECT_TRUE(mirrel::is_valid_utf8(good));
}

}  // namespace
