/*
 * Parses search box text into a SearchTerm. The lowercased text is split on commas into at most
 * five pieces. Each piece becomes a duration filter, one of seven numeric property filters, or an
 * include or exclude word. Property filters narrow a 16-bit min/max range, and durations narrow a
 * seconds-plus-nanoseconds range. Both go through one operator prefix that picks equality, an
 * inclusive bound or a strict bound.
 */
#include "mirrel/app/search.hpp"

#include "mirrel/app/file_names.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace mirrel::app {

namespace {

enum class Comparison { Equal, AtLeast, AtMost, Below, Above };

struct Operator {
    Comparison comparison = Comparison::Equal;
    std::string_view number;
};

// Two-character operators are tested first, so ">=5" is not split as ">" followed by "=5".
Operator split_operator(std::string_view rest) {
    if (rest.starts_with(">=")) return {Comparison::AtLeast, rest.substr(2)};
    if (rest.starts_with("<=")) return {Comparison::AtMost, rest.substr(2)};
    if (rest.starts_with("<")) return {Comparison::Below, rest.substr(1)};
    if (rest.starts_with(">")) return {Comparison::Above, rest.substr(1)};
    return {Comparison::Equal, rest};
}

// An optional single "+" and one or more ASCII digits, nothing else.
template <typename T>
std::optional<T> parse_unsigned(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    // The digit loop does not guard against overflow, but from_chars does: "70000" passes the
    // loop, then fails for uint16_t with result_out_of_range and gives nullopt.
    T value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool apply_property(SearchRange16& range, std::string_view rest) {
    const Operator op = split_operator(rest);
    const auto number = parse_unsigned<std::uint16_t>(op.number);
    if (!number) return false;
    const std::uint16_t n = *number;
    switch (op.comparison) {
    case Comparison::AtLeast: range.min = n; break;
    case Comparison::AtMost: range.max = n; break;
    // Strict bounds become inclusive by stepping one: "<10" sets max 9 and ">10" sets min 11. At
    // the ends of the range, "<0" keeps max at 0 and ">65535" keeps min at 65535 instead of
    // wrapping.
    case Comparison::Below: range.max = n == 0 ? 0 : static_cast<std::uint16_t>(n - 1); break;
    case Comparison::Above: range.min = n == 65535 ? 65535 : static_cast<std::uint16_t>(n + 1); break;
    case Comparison::Equal:
        range.min = n;
        range.max = n;
        break;
    }
    return true;
}

SearchDuration duration_of_milliseconds(std::uint64_t ms) {
    // Example: 1500 ms gives 1 second and 500 * 1000000 = 500000000 nanoseconds.
    return {ms / 1000, static_cast<std::uint32_t>(ms % 1000) * 1000000u};
}

void apply_duration(SearchTerm& term, std::string_view rest) {
    std::uint64_t unit = 1;
    // "ms" is checked before 's' because it also ends in 's'. Text with no unit suffix is read as
    // milliseconds.
    if (rest.ends_with("ms")) {
        rest.remove_suffix(2);
    } else if (rest.ends_with('s')) {
        unit = 1000;
        rest.remove_suffix(1);
    } else if (rest.ends_with('m')) {
        unit = 60000;
        rest.remove_suffix(1);
    } else if (rest.ends_with('h')) {
        unit = 3600000;
        rest.remove_suffix(1);
    }
    // A bare unit such as "duration:s", or an empty value, leaves the term unchanged.
    if (rest.empty()) return;
    const Operator op = split_operator(rest);
    const auto number = parse_unsigned<std::uint64_t>(op.number);
    if (!number) return;
    // Example: "2h" gives 2 * 3600000 = 7200000 ms. Comparing against kMax / unit catches the
    // overflow before the multiply happens.
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // Counts beyond 64 bits of milliseconds saturate.
    const std::uint64_t ms = *number > kMax / unit ? kMax : *number * unit;
    switch (op.comparison) {
    case Comparison::AtLeast: term.duration_min = duration_of_milliseconds(ms); break;
    case Comparison::AtMost: term.duration_max = duration_of_milliseconds(ms); break;
    case Comparison::Below: term.duration_max = duration_of_milliseconds(ms == 0 ? 0 : ms - 1); break;
    // The strict forms step by one millisecond, held at 0 and at the saturated maximum.
    case Comparison::Above: term.duration_min = duration_of_milliseconds(ms == kMax ? kMax : ms + 1); break;
    case Comparison::Equal:
        term.duration_min = duration_of_milliseconds(ms);
        term.duration_max = term.duration_min;
        break;
    }
}

struct Property {
    std::string_view keyword;
    // A pointer to member lets one loop write whichever range a keyword names.
    SearchRange16 SearchTerm::*field;
};

constexpr std::array<Property, 7> kProperties{{
    {"bonecount:", &SearchTerm::bone_count},
    {"meshcount:", &SearchTerm::mesh_count},
    {"framecount:", &SearchTerm::frame_count},
    {"framerate:", &SearchTerm::frame_rate},
    {"width:", &SearchTerm::width},
    {"height:", &SearchTerm::height},
    {"channels:", &SearchTerm::channels},
}};

}  // namespace

SearchTerm parse_search_term(std::string_view text) {
    // Lowercasing first makes both the keywords and the search words case-insensitive.
    const std::string lower = to_lower_full(text);
    std::vector<std::string_view> pieces;
    std::string_view rest = lower;
    // At most four commas split the text. Anything after the fourth comma, commas included, stays
    // in the fifth piece.
    while (pieces.size() < 4) {
        const auto comma = rest.find(',');
        if (comma == std::string_view::npos) break;
        pieces.push_back(rest.substr(0, comma));
        rest.remove_prefix(comma + 1);
    }
    pieces.push_back(rest);

    SearchTerm term;
    std::size_t next_word = 0;
    for (std::string_view piece : pieces) {
        // Duration is tested before the property table. Its prefix "duration:" is 9 characters
        // long, which is what substr skips.
        if (piece.starts_with("duration:")) {
            apply_duration(term, piece.substr(9));
            continue;
        }
        bool is_property = false;
        // Keywords are matched as prefixes in table order, so an input of "Width:5" also matches
        // after lowercasing.
        for (const auto& property : kProperties) {
            if (piece.starts_with(property.keyword)) {
                // A filter whose number does not read is dropped whole, never taken as a word.
                (void)apply_property(term.*property.field, piece.substr(property.keyword.size()));
                is_property = true;
                break;
            }
        }
        if (is_property) continue;
        SearchWord word;
        // Only a leading '!' marks exclusion, and it is stripped before trimming. So "! foo"
        // excludes "foo", while " !foo" is an include of "!foo".
        if (piece.starts_with('!')) {
            word.kind = SearchWord::Kind::Exclude;
            piece.remove_prefix(1);
        } else {
            word.kind = SearchWord::Kind::Include;
        }
        piece = trim_unicode_white_space(piece);
        // Pieces that are empty after trimming, such as those from ",," or a lone "!", add no
        // word.
        if (piece.empty()) continue;
        word.word = std::string(piece);
        term.words[next_word++] = std::move(word);
    }
    return term;
}

}  // namespace mirrel::app
