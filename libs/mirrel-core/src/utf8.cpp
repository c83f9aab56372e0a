/*
 * Validates, decodes and encodes UTF-8 under one set of well-formedness rules: no overlong forms,
 * no surrogates, nothing above U+10FFFF. utf8_valid_up_to measures the longest valid prefix, and
 * is_valid_utf8 compares that with the full length. decode_utf8 moves an index past one code
 * point, or past the bytes of a bad sequence while returning the replacement character.
 * to_utf8_lossy returns valid input unchanged and otherwise re-encodes code point by code point,
 * so each bad sequence becomes one U+FFFD.
 */
#include "mirrel/core/utf8.hpp"

#include <cstring>

namespace mirrel {

std::size_t utf8_valid_up_to(std::span<const std::uint8_t> bytes) {
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        // Runs of ASCII are the common case in names.
        while (i + 8 <= n) {
            std::uint64_t word;
            // memcpy reads eight bytes at any alignment; the mask tests the high bit of each, and
            // any set bit stops the fast path at that word.
            std::memcpy(&word, bytes.data() + i, 8);
            if (word & 0x8080808080808080ull) break;
            i += 8;
        }
        if (i >= n) break;
        const std::uint8_t b = bytes[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        std::uint8_t lo = 0x80, hi = 0xBF;  // range of the second byte
        // C0 and C1 could only start overlong two-byte forms, and F5 to FF start nothing, so they
        // fall to the rejecting branch.
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            if (b == 0xE0) lo = 0xA0;  // no overlong forms
            // For example, ED A0 80 would encode the surrogate U+D800; A0 is above 9F, so it is
            // rejected at its second byte.
            if (b == 0xED) hi = 0x9F;  // no surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
        } else {
            return i;
        }
        // A sequence cut off by the end returns its start, so the valid prefix never includes a
        // partial character.
        if (n - i < len) return i;
        if (bytes[i + 1] < lo || bytes[i + 1] > hi) return i;
        for (std::size_t k = 2; k < len; ++k)
            if ((bytes[i + k] & 0xC0) != 0x80) return i;
        i += len;
    }
    return n;
}

bool is_valid_utf8(std::span<const std::uint8_t> bytes) { return utf8_valid_up_to(bytes) == bytes.size(); }

bool is_valid_utf8(std::string_view bytes) {
    return is_valid_utf8({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// Precondition: i < s.size(), since the first byte is read unchecked. On failure, i stops at the
// byte that broke the sequence, so the next call decodes that byte afresh. A bad lead byte is
// skipped by one.
char32_t decode_utf8(std::string_view s, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    const std::uint8_t b0 = byte(i);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    std::size_t need = 0;
    char32_t cp = 0;
    std::uint8_t lo = 0x80, hi = 0xbf;
    if (b0 >= 0xc2 && b0 <= 0xdf) {
        need = 1;
        cp = b0 & 0x1f;
    } else if (b0 >= 0xe0 && b0 <= 0xef) {
        need = 2;
        cp = b0 & 0x0f;
        if (b0 == 0xe0) lo = 0xa0;
        if (b0 == 0xed) hi = 0x9f;
    } else if (b0 >= 0xf0 && b0 <= 0xf4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xf0) lo = 0x90;
        if (b0 == 0xf4) hi = 0x8f;
    } else {
        ++i;
        return kReplacementCharacter;
    }
    std::size_t k = i + 1;
    for (std::size_t n = 0; n < need; ++n, ++k) {
        if (k >= s.size()) {
            i = k;
            return kReplacementCharacter;
        }
        const std::uint8_t b = byte(k);
        const std::uint8_t min = n == 0 ? lo : 0x80;
        const std::uint8_t max = n == 0 ? hi : 0xbf;
        if (b < min || b > max) {
            i = k;
            return kReplacementCharacter;
        }
        // For example, C3 A9 gives cp = 0x03, then (0x03 << 6) | 0x29 = 0xE9, which is é.
        cp = (cp << 6) | (b & 0x3f);
    }
    i = k;
    return cp;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xc0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xe0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else {
        // For example, U+1F600 becomes F0 9F 98 80.
        out.push_back(static_cast<char>(0xf0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    }
}

std::string to_utf8_lossy(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    // Each bad sequence turns into the three-byte U+FFFD, so the output can outgrow the input; the
    // slack covers a few replacements.
    out.reserve(bytes.size() + 8);
    for (std::size_t i = 0; i < bytes.size();) append_utf8(out, decode_utf8(bytes, i));
    return out;
}

}  // namespace mirrel
