#include "mirrel/app/file_names.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <cstdint>
#include <optional>

namespace mirrel::app {

namespace {

constexpr char32_t kReplacement = 0xfffd;

// Decodes one scalar value at `i`, advancing it; an ill-formed sequence yields U+FFFD and
// consumes its maximal valid prefix (at least one byte).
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
        return kReplacement;
    }
    std::size_t k = i + 1;
    for (std::size_t n = 0; n < need; ++n, ++k) {
        if (k >= s.size()) {
            i = k;
            return kReplacement;
        }
        const std::uint8_t b = byte(k);
        const std::uint8_t min = n == 0 ? lo : 0x80;
        const std::uint8_t max = n == 0 ? hi : 0xbf;
        if (b < min || b > max) {
            i = k;
            return kReplacement;
        }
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
        out.push_back(static_cast<char>(0xf0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    }
}

std::u32string decode_all(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) out.push_back(decode_utf8(s, i));
    return out;
}

std::string encode_all(std::u32string_view s) {
    std::string out;
    out.reserve(s.size());
    for (const char32_t c : s) append_utf8(out, c);
    return out;
}

void append_utf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xd800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xdc00 + (cp & 0x3ff)));
    }
}

std::u16string to_utf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) append_utf16(out, decode_utf8(text, i));
    return out;
}

std::string from_utf16(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.size() && text[i + 1] >= 0xdc00 &&
            text[i + 1] <= 0xdfff) {
            c = 0x10000 + ((c - 0xd800) << 10) + (text[i + 1] - 0xdc00);
            ++i;
        } else if (c >= 0xd800 && c <= 0xdfff) {
            c = kReplacement;
        }
        append_utf8(out, c);
    }
    return out;
}

std::optional<std::string> to_upper_full(std::string_view text) {
    const std::u16string src = to_utf16(text);
    std::u16string dest(src.size() + 16, u'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        const auto src_len = static_cast<int32_t>(src.size());
        const auto cap = static_cast<int32_t>(dest.size());
        // The root locale: no language-specific rules (a Turkish dotless i and the like).
        const int32_t len =
            u_strToUpper(reinterpret_cast<UChar*>(dest.data()), cap,
                         reinterpret_cast<const UChar*>(src.data()), src_len, "", &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            dest.assign(static_cast<std::size_t>(len), u'\0');
            continue;
        }
        if (U_FAILURE(status)) return std::nullopt;
        dest.resize(static_cast<std::size_t>(len));
        return from_utf16(dest);
    }
    return std::nullopt;
}

bool is_reserved_character(char32_t c) {
    switch (c) {
    case U'"': case U'*': case U'/': case U':': case U'<':
    case U'>': case U'?': case U'\\': case U'|':
        return true;
    default:
        return c < 0x20 || (c >= 0x80 && c <= 0x9f);
    }
}

bool ascii_equal_ignore_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (x != b[i]) return false;
    }
    return true;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

struct SplitPath {
    std::string prefix;  // "C:" or "\\server\share"
    bool rooted = false;
    std::vector<std::string_view> components;
};

SplitPath split_path(std::string_view text) {
    SplitPath out;
    std::size_t i = 0;
    if (text.size() >= 2 && is_separator(text[0]) && is_separator(text[1])) {
        // A network prefix: two separators, the server and the share.
        std::size_t k = 2;
        for (int part = 0; part < 2; ++part) {
            while (k < text.size() && !is_separator(text[k])) ++k;
            if (part == 0 && k < text.size()) ++k;
        }
        out.prefix = std::string(text.substr(0, k));
        i = k;
    } else if (text.size() >= 2 && text[1] == ':' &&
               ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'))) {
        out.prefix = std::string(text.substr(0, 2));
        i = 2;
    }
    if (i < text.size() && is_separator(text[i])) out.rooted = true;
    while (i < text.size()) {
        while (i < text.size() && is_separator(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !is_separator(text[i])) ++i;
        if (i > start) out.components.push_back(text.substr(start, i - start));
    }
    return out;
}

}  // namespace

bool is_unicode_white_space(char32_t c) {
    if (c < 0x80) return c == 0x20 || (c >= 0x09 && c <= 0x0d);
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) != 0;
}

std::string sanitize_file_name(std::string_view name) {
    std::u32string chars = decode_all(name);
    // Replace reserved characters, controls, and the leading run of dots.
    bool leading_dots = true;
    for (char32_t& c : chars) {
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
    std::string out = encode_all(chars);
    for (const std::string_view device : {"aux", "con", "nul", "prn"}) {
        if (ascii_equal_ignore_case(out, device)) {
            out.insert(out.begin(), '_');
            break;
        }
    }
    return out;
}

std::filesystem::path sanitize_path(std::string_view path) {
    const SplitPath split = split_path(path);
    std::filesystem::path out;
    if (!split.prefix.empty()) out = std::filesystem::path(split.prefix);
    if (split.rooted) out += "/";
    for (const std::string_view component : split.components) {
        if (component == "." || component == "..")
            out /= std::string(component);
        else
            out /= sanitize_file_name(component);
    }
    return out;
}

std::filesystem::path sanitize_relative_path(std::string_view path) {
    const SplitPath split = split_path(path);
    std::filesystem::path out;
    for (const std::string_view component : split.components) {
        if (component == ".") continue;
        out /= sanitize_file_name(component);
    }
    return out;
}

std::string capitalize_first(std::string_view text) {
    if (text.empty()) return {};
    const auto first = static_cast<std::uint8_t>(text[0]);
    if (first < 0x80) {
        std::string out(text);
        if (first >= 'a' && first <= 'z') out[0] = static_cast<char>(first - 'a' + 'A');
        return out;
    }
    std::size_t i = 0;
    const char32_t c = decode_utf8(text, i);
    std::string head;
    append_utf8(head, c);
    std::string out = to_upper_full(head).value_or(head);
    out.append(text.substr(i));
    return out;
}

std::vector<char16_t> to_wide_string(std::string_view text) {
    const std::u16string units = to_utf16(text);
    std::vector<char16_t> out(units.begin(), units.end());
    out.push_back(u'\0');
    return out;
}

std::string to_utf8_lossy(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    for (std::size_t i = 0; i < bytes.size();) append_utf8(out, decode_utf8(bytes, i));
    return out;
}

std::string path_to_utf8_lossy(const std::filesystem::path& path) {
    return to_utf8_lossy(path.native());
}

}  // namespace mirrel::app
