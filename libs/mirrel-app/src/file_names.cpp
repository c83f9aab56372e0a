/*
 * Converts text between UTF-8 and UTF-16, uppercases with ICU full case mapping, and rewrites
 * paths so each name component passes through sanitize_file_name. split_path separates a drive or
 * network prefix and a leading separator from the components, accepting both slash kinds.
 * sanitize_path keeps the prefix, root and dot components; sanitize_relative_path drops the
 * prefix, the root and "." components.
 */
#include "mirrel/app/file_names.hpp"

#include <unicode/ustring.h>

#include <cstdint>
#include <optional>

namespace mirrel::app {

namespace {

using mirrel::append_utf8;
using mirrel::decode_utf8;
constexpr char32_t kReplacement = mirrel::kReplacementCharacter;

void append_utf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        // Code points from U+10000 become a surrogate pair: U+1F600 leaves 0xF600, giving 0xD83D
        // then 0xDE00.
        out.push_back(static_cast<char16_t>(0xd800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xdc00 + (cp & 0x3ff)));
    }
}

std::u16string to_utf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    // decode_utf8 advances i itself, by the length of the sequence it read.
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
    // Sixteen spare units because uppercasing can lengthen text; on overflow ICU returns the
    // length needed, the buffer is resized to it and the call runs once more.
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

bool is_separator(char c) { return c == '/' || c == '\\'; }

struct SplitPath {
    std::string prefix;  // "C:" or "\\server\share"
    bool rooted = false;
    std::vector<std::string_view> components;
};

SplitPath split_path(std::string_view text) {
    SplitPath out;
    std::size_t i = 0;
    // Example: \\server\share\x gives the prefix \\server\share, and the separator before x then
    // marks the path rooted.
    if (text.size() >= 2 && is_separator(text[0]) && is_separator(text[1])) {
        // A network prefix: two separators, the server and the share.
        std::size_t k = 2;
        for (int part = 0; part < 2; ++part) {
            while (k < text.size() && !is_separator(text[k])) ++k;
            // Skips the separator between server and share but not the one after the share, which
            // is left to mark the path rooted.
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

std::filesystem::path sanitize_path(std::string_view path) {
    const SplitPath split = split_path(path);
    std::filesystem::path out;
    if (!split.prefix.empty()) out = std::filesystem::path(split.prefix);
    // Appended rather than joined, so the prefix C: becomes C:/ and an empty prefix gives /.
    if (split.rooted) out += "/";
    for (const std::string_view component : split.components) {
        // Dot components are kept as they are, not sanitized.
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
    // ASCII first byte: only a to z changes, in place.
    if (first < 0x80) {
        std::string out(text);
        if (first >= 'a' && first <= 'z') out[0] = static_cast<char>(first - 'a' + 'A');
        return out;
    }
    std::size_t i = 0;
    const char32_t c = decode_utf8(text, i);
    std::string head;
    append_utf8(head, c);
    // Uppercases only the first code point, which full mapping may expand to several characters;
    // on failure it stays unchanged.
    std::string out = to_upper_full(head).value_or(head);
    out.append(text.substr(i));
    return out;
}

std::vector<char16_t> to_wide_string(std::string_view text) {
    const std::u16string units = to_utf16(text);
    std::vector<char16_t> out(units.begin(), units.end());
    // Ends with a null unit, so the buffer can be passed where a null-terminated string is
    // expected.
    out.push_back(u'\0');
    return out;
}

std::string path_to_utf8_lossy(const std::filesystem::path& path) {
    return to_utf8_lossy(path.native());
}

}  // namespace mirrel::app
