#include "mirrel/core/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// The checker skips ASCII eight bytes at a time; a bad byte must be found at any offset, and the
// valid prefix ends where the bad sequence starts.
TEST(Utf8, IllFormedByteIsFoundAtEveryOffsetOfAnAsciiRun) {
    const auto bytes = [](const std::string& s) {
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    for (const std::string bad : {"\x80", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82"}) {
        for (std::size_t at = 0; at <= 17; ++at) {
            std::string text(at, 'a');
            text += bad;
            EXPECT_FALSE(mirrel::is_valid_utf8(text)) << at;
            text += std::string(9, 'b');
            EXPECT_FALSE(mirrel::is_valid_utf8(text)) << at;
            EXPECT_EQ(mirrel::utf8_valid_up_to(bytes(text)), at);
        }
    }
    const std::string good = std::string(13, 'a') + "\u00e9" + std::string(9, 'b') + "\U0001F600";
    EXPECT_TRUE(mirrel::is_valid_utf8(good));
    EXPECT_EQ(mirrel::utf8_valid_up_to(bytes(good)), good.size());
}

}  // namespace
