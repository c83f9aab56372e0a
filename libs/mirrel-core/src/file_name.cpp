/*
 * Builds safe file names and trims Unicode white space by decoding UTF-8 one scalar value at a
 * time. sanitize_file_name decodes to code points, rewrites them in place, re-encodes and then
 * guards the device names. The trimmer uses ICU for white space outside ASCII.
 */
#include "mirrel/core/file_name.hpp"

#include "mirrel/core/utf8.hpp"

#include <unicode/uchar.h>

#include <algorithm>

namespace mirrel {

namespace {

bool is_reserved_character(char32_t c) {
    switch (c) {
    case U'"': case U'*': case U'/': case U':': case U'<':
    case U'>': case U'?': case U'\\': case U'|':
        return true;
    default:
        // C0 controls below 0x20 and C1 controls 0x80 to 0x9f.
        return c < 0x20 || (c >= 0x80 && c <= 0x9f);
    }
}

// Only a is folded to lower case, so b must already be lower case.
bool ascii_equal_ignore_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (x != b[i]) return false;
    }
    return true;
}

}  // namespace

bool is_unicode_white_space(char32_t c) {
    // ASCII is answered directly (space, tab, LF, VT, FF, CR); ICU is asked only above it.
    if (c < 0x80) return c == 0x20 || (c >= 0x09 && c <= 0x0d);
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) != 0;
}

std::string_view trim_unicode_white_space(std::string_view text) {
    // begin starts at the size and end at 0, so text with no non-space yields empty; " ab " ends
    // with begin 1, end 3, giving "ab".
    std::size_t begin = text.size();
    std::size_t end = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t at = i;
        // Ill-formed bytes decode to U+FFFD, which is not white space, so they are kept.
        if (!is_unicode_white_space(decode_utf8(text, i))) {
            begin = std::min(begin, at);
            end = i;
        }
    }
    return begin < end ? text.substr(begin, end - begin) : std::string_view{};
}

std::string sanitize_file_name(std::string_view name) {
    std::u32string chars;
    chars.reserve(name.size());
    // One decoded scalar per step, ill-formed sequences becoming U+FFFD, so the byte length of the
    // output can differ from the input.
    for (std::size_t i = 0; i < name.size();) chars.push_back(decode_utf8(name, i));
    // Replace reserved characters, controls, and the leading run of dots.
    bool leading_dots = true;
    for (char32_t& c : chars) {
        // "..a.b." becomes "__a.b" here, and the trailing step below makes it "__a.b_".
        if (leading_dots && c == U'.') {
            c = U'_';
            continue;
        }
        leading_dots = false;
        if (is_reserved_character(c)) c = U'_';
    }
    // Trailing white space and dots become "_", one for one.
    std::size_t end = chars.size();
    while (end > 0 && (chars[end - 1] == U'.' || is_unicode_white_space(chars[end - 1]))) --end;
    for (std::size_t i = end; i < chars.size(); ++i) chars[i] = U'_';
    std::string out;
    out.reserve(name.size());
    for (const char32_t c : chars) append_utf8(out, c);
    // The whole name is compared, so "con.txt" is left alone; "con " has already become "con_" and
    // no longer matches.
    for (const std::string_view device : {"aux", "con", "nul", "prn"}) {
        if (ascii_equal_ignore_case(out, device)) {
            out.insert(out.begin(), '_');
            break;
        }
    }
    return out;
}

}  // namespace mirrel
