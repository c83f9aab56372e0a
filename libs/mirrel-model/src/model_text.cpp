/*
 * Cleans up text for the model writers. decode_at is a loose UTF-8 decoder that reads one
 * character, or one stray byte, at a time, and most of the functions here walk their input through
 * it. trim_white_space strips Unicode white space from both ends. utf8_lossy swaps each byte that
 * is not part of a well-formed sequence for U+FFFD. sanitize_identifier keeps only ASCII letters,
 * digits and '-', and sanitize_text_line blanks line breaks and '#'. sanitize_node_name starts
 * from sanitize_file_name, turns inner white space into '_', and puts '_' before a keyword or a
 * leading digit.
 */
#include "mirrel/model/model_writer.hpp"
#include "text_output.hpp"
#include "text_writer.hpp"

#include "mirrel/core/file_name.hpp"
#include "mirrel/core/utf8.hpp"

#include <cstdint>

namespace mirrel::model {
namespace {

// One decoded character: its code point (or a marker for a stray byte) and its byte span.
// Looser than mirrel::decode_utf8 (overlong forms decode, a bad sequence is one stray byte at a
// time): what the writers trim, keep in identifiers and replace in names is built on it.
struct Char {
    // The decoded code point, or kInvalid when the byte at the position starts no sequence this
    // decoder accepts.
    std::uint32_t code;
    // Bytes consumed, from 1 to 4; a stray byte is always 1, so the caller steps past it.
    std::size_t size;
};

// Above anything the four-byte form can produce (21 bits at most), so it never equals a decoded
// code.
constexpr std::uint32_t kInvalid = 0xFFFFFFFF;

// Precondition: at < s.size(). The lead byte's high bits give the length; for example 0xE2
// (1110xxxx) gives size 3 and payload 0x2.
Char decode_at(std::string_view s, std::size_t at) {
    const auto b0 = static_cast<unsigned char>(s[at]);
    if (b0 < 0x80) return {b0, 1};
    std::size_t size = 0;
    std::uint32_t code = 0;
    if ((b0 & 0xE0) == 0xC0) {
        size = 2;
        code = b0 & 0x1Fu;
    } else if ((b0 & 0xF0) == 0xE0) {
        size = 3;
        code = b0 & 0x0Fu;
    } else if ((b0 & 0xF8) == 0xF0) {
        size = 4;
        code = b0 & 0x07u;
    } else {
        // Continuation bytes (10xxxxxx) and 0xF8 to 0xFF cannot lead a sequence.
        return {kInvalid, 1};
    }
    // For a sequence cut off by the end of the string, only the lead byte is reported, and the
    // bytes after it are decoded on their own.
    if (at + size > s.size()) return {kInvalid, 1};
    for (std::size_t i = 1; i < size; ++i) {
        const auto b = static_cast<unsigned char>(s[at + i]);
        // A missing continuation byte makes only the lead byte stray, and the next call restarts
        // at the byte that broke the sequence.
        if ((b & 0xC0) != 0x80) return {kInvalid, 1};
        // For E2 82 AC: 0x2, then (0x2<<6)|0x02 = 0x82, then (0x82<<6)|0x2C = 0x20AC.
        code = (code << 6) | (b & 0x3Fu);
    }
    return {code, size};
}

}  // namespace

namespace detail {

// A string of only white space yields an empty view, because begin and end both reach s.size().
std::string_view trim_white_space(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        const Char c = decode_at(s, begin);
        if (!is_unicode_white_space(c.code)) break;
        begin += c.size;
    }
    std::size_t end = begin;
    for (std::size_t at = begin; at < s.size();) {
        const Char c = decode_at(s, at);
        at += c.size;
        // end moves only past a non-white character, so trailing white space stays outside the
        // span.
        if (!is_unicode_white_space(c.code)) end = at;
    }
    return s.substr(begin, end - begin);
}

// Each accepted sequence is copied byte for byte and each rejected byte becomes three bytes, so
// the output can outgrow the reserve.
std::string utf8_lossy(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        Char c = decode_at(text, at);
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8 either.
        static constexpr std::uint32_t kShortest[5] = {0, 0, 0x80, 0x800, 0x10000};
        // Rejects what decode_at lets through. C0 AF decodes to 0x2F, which is below kShortest[2]
        // = 0x80, so only C0 is replaced; AF is then a stray byte and is replaced on the next
        // step.
        if (c.code != kInvalid &&
            (c.code < kShortest[c.size] || (c.code >= 0xD800 && c.code <= 0xDFFF) || c.code > 0x10FFFF) &&
            c.size > 1)
            c = {kInvalid, 1};
        if (c.code == kInvalid)
            out.append("\xEF\xBF\xBD");
        else
            out.append(text.substr(at, c.size));
        // Uses c.size after the reset, so a rejected sequence advances by one byte.
        at += c.size;
    }
    return out;
}

}  // namespace detail

using detail::trim_white_space;

// Each decoded character becomes one byte, so 'é' (two bytes) or a stray byte becomes a single
// '_'.
std::string sanitize_identifier(std::string_view text) {
    const std::string_view trimmed = trim_white_space(text);
    std::string out;
    out.reserve(trimmed.size());
    for (std::size_t at = 0; at < trimmed.size();) {
        const Char c = decode_at(trimmed, at);
        at += c.size;
        const bool keep = (c.code >= 'a' && c.code <= 'z') || (c.code >= 'A' && c.code <= 'Z') ||
                          (c.code >= '0' && c.code <= '9') || c.code == '-';
        // The cast is only reached for ASCII codes, so no truncation occurs.
        out.push_back(keep ? static_cast<char>(c.code) : '_');
    }
    return out;
}

// Works byte by byte: \n, \r and '#' never occur inside a multi-byte UTF-8 sequence.
std::string sanitize_text_line(std::string_view text) {
    std::string out(trim_white_space(text));
    for (char& c : out)
        if (c == '\n' || c == '\r' || c == '#') c = '_';
    return out;
}

std::string sanitize_node_name(std::string_view text) {
    const std::string file_name = sanitize_file_name(trim_white_space(text));
    // Node names are single words: inner white space that survived the file-name rules goes.
    // The file-name rules leave well-formed UTF-8.
    std::string out;
    out.reserve(file_name.size());
    for (std::size_t at = 0; at < file_name.size();) {
        const std::size_t begin = at;
        // decode_utf8 advances at past the character, so begin..at spans its bytes.
        if (is_unicode_white_space(decode_utf8(file_name, at)))
            out.push_back('_');
        else
            out.append(file_name, begin, at - begin);
    }
    // Empty stays empty, which also keeps out[0] below in range.
    if (out.empty()) return out;
    static constexpr std::string_view kKeywords[] = {"do",     "if",     "case",   "else",
                                                     "while",  "global", "switch", "default"};
    bool keyword = false;
    for (const std::string_view k : kKeywords) {
        if (k.size() != out.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < k.size() && same; ++i) {
            char ch = out[i];
            // The comparison ignores ASCII case, so 'While' or 'IF' also counts as a keyword.
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
            same = ch == k[i];
        }
        keyword = keyword || same;
    }
    // 'if' becomes '_if' and '3d' becomes '_3d'.
    if (keyword || (out[0] >= '0' && out[0] <= '9')) out.insert(out.begin(), '_');
    return out;
}

}  // namespace mirrel::model
