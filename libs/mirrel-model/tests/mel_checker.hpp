#pragma once
// A small structural reader of MEL text (scene files and scripts alike), strict enough to show
// that no name in a written file ends a statement early or opens one of its own: strings with
// their escapes, comments, backquotes and the brackets (), {} and << >> must all close, and every
// statement must end in ";". A statement followed by "{" (a procedure or loop header) opens a
// block instead.

#include <string>
#include <string_view>
#include <vector>

namespace model_test {

struct MelScan {
    std::vector<std::string> first_words;  // per statement and block header, in order
    std::vector<std::string> strings;      // every string literal, unescaped
    std::string error;                     // empty when the text is well formed
};

inline MelScan scan_mel(std::string_view text) {
    MelScan scan;
    std::vector<char> open;  // '(', '{', '<' for "<<", '`'
    bool in_statement = false;
    std::size_t line = 1;
    const auto fail = [&](std::string what) {
        scan.error = what + " at line " + std::to_string(line);
        return scan;
    };
    const auto word_char = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') ++line;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            while (i < text.size() && text[i] != '\n') ++i;
            ++line;
            continue;
        }
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            const std::size_t end = text.find("*/", i + 2);
            if (end == std::string_view::npos) return fail("unclosed comment");
            for (std::size_t k = i; k < end; ++k) line += text[k] == '\n';
            i = end + 1;
            continue;
        }
        if (c == '}') {
            if (in_statement) return fail("statement not ending in \";\"");
            if (open.empty() || open.back() != '{') return fail("unmatched \"}\"");
            open.pop_back();
            continue;
        }
        if (c == '{') {
            // After a header this opens its block; in the middle of an expression it has no place.
            if (!open.empty() && open.back() != '{') return fail("\"{\" inside an expression");
            in_statement = false;
            open.push_back('{');
            continue;
        }
        if (c == ';' && (open.empty() || open.back() == '{')) {
            if (!in_statement) return fail("empty statement");
            in_statement = false;
            continue;
        }
        if (!in_statement) {
            in_statement = true;
            std::size_t end = i;
            while (end < text.size() && word_char(text[end])) ++end;
            scan.first_words.emplace_back(text.substr(i, end == i ? 1 : end - i));
        }
        if (c == '"') {
            std::string value;
            for (++i;; ++i) {
                if (i >= text.size() || text[i] == '\n') return fail("unclosed string");
                if (text[i] == '"') break;
                if (text[i] == '\\') {
                    if (++i >= text.size()) return fail("unclosed string");
                    const char e = text[i];
                    value.push_back(e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e);
                } else {
                    value.push_back(text[i]);
                }
            }
            scan.strings.push_back(std::move(value));
        } else if (c == '`') {
            if (!open.empty() && open.back() == '`')
                open.pop_back();
            else
                open.push_back('`');
        } else if (c == '(') {
            open.push_back('(');
        } else if (c == ')') {
            if (open.empty() || open.back() != '(') return fail("unmatched \")\"");
            open.pop_back();
        } else if (c == '<' && i + 1 < text.size() && text[i + 1] == '<') {
            open.push_back('<');
            ++i;
        } else if (c == '>' && i + 1 < text.size() && text[i + 1] == '>') {
            if (open.empty() || open.back() != '<') return fail("unmatched \">>\"");
            open.pop_back();
            ++i;
        }
    }
    if (!open.empty()) return fail(std::string("unclosed \"") + open.back() + "\"");
    if (in_statement) return fail("statement not ending in \";\"");
    return scan;
}

}  // namespace model_test
