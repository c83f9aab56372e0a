/*
 * Tokenizes and parses brace-delimited declaration text into a tree of DeclBlock nodes, then looks
 * values up in that tree. decl_next_token splits on ASCII or Unicode white space. parse_body reads
 * entries until the closing brace, and parse_value turns what follows "=" into a string, a nested
 * block, or a bare word that decl_classify_value makes null, bool, float or unsigned. Nesting
 * recurses through parse_nested under a depth limit, and any malformed piece makes the whole parse
 * return nullopt. The lookup helpers and EntityOfClass walk finished trees, match keys exactly and
 * take the first match.
 */
#include "assets/decl.hpp"

#include "mirrel/core/file_name.hpp"
#include "mirrel/core/utf8.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <limits>
#include <utility>

namespace doom {
namespace {

// Whether a white-space character starts at `at`; `next` is where the character after it starts.
bool white_space_at(std::string_view text, std::size_t at, std::size_t& next) {
    // An ASCII byte is one character: space and 0x09 to 0x0D (tab, line feed, vertical tab, form
    // feed, carriage return) count as white space. A byte from 0x80 up starts a UTF-8 character
    // that is decoded and tested against Unicode white space.
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
        next = at + 1;
        return byte == ' ' || (byte >= 0x09 && byte <= 0x0D);
    }
    next = at;
    return mirrel::is_unicode_white_space(mirrel::decode_utf8(text, next));
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Whether a decimal text whose value lies outside the float range is large (else it is tiny):
// the power of ten of its first significant digit, plus its exponent.
bool decimal_overflows(std::string_view digits) {
    const std::size_t e = digits.find('e');
    const std::string_view mantissa = digits.substr(0, e);
    std::int64_t exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view text = digits.substr(e + 1);
        const bool negative = !text.empty() && text[0] == '-';
        if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
        // Far past any float either way; saturating keeps the sum below from overflowing.
        constexpr std::int64_t kSaturated = std::int64_t{1} << 40;
        for (const char c : text) exponent = std::min(exponent * 10 + (c - '0'), kSaturated);
        if (negative) exponent = -exponent;
    }
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    const std::size_t first = mantissa.find_first_of("123456789");
    if (first == std::string_view::npos) return false;
    // "123.4e38" has its first significant digit three places before the point, so order 3 plus 38
    // is large. "0.001e-50" has order -2, so -52 is tiny. A mantissa of zeros alone counts as
    // tiny.
    const std::int64_t order = first < point ? static_cast<std::int64_t>(point - first)
                                             : -static_cast<std::int64_t>(first - point - 1);
    return order + exponent > 0;
}

// The standard decimal grammar after at most one sign; values past the float range round to
// infinity or zero.
std::optional<float> parse_float(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    // After one sign is stripped a second one is refused, so "--1" and "+-1" fail. The sign is
    // applied last, after any rounding: "-1e50" gives negative infinity and "-1e-50" gives -0.0.
    if (text.empty() || text[0] == '+' || text[0] == '-') return std::nullopt;
    float value = 0.0f;
    const char* end = text.data() + text.size();
    // The whole text must be consumed. On an out-of-range result from_chars leaves `value`
    // unchanged, so decimal_overflows sets it instead.
    const auto [stop, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
    if (stop != end) return std::nullopt;
    if (ec == std::errc::result_out_of_range)
        value = decimal_overflows(text) ? std::numeric_limits<float>::infinity() : 0.0f;
    else if (ec != std::errc())
        return std::nullopt;
    return negative ? -value : value;
}

// Digits of the given kind after one optional "+", at least one, fitting 64 bits.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, int base) {
    if (text == "+" || text == "-") return std::nullopt;
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    const auto valid = base == 16 ? is_hex_digit : is_digit;
    // Every character after an optional "+" must be a digit of the base before from_chars runs, so
    // a '-' or any stray character fails; a value past 64 bits fails as out of range. In base 16,
    // "+ff" gives 255.
    if (!std::all_of(text.begin(), text.end(), valid)) return std::nullopt;
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, value, base);
    if (ec != std::errc() || stop != end) return std::nullopt;
    return value;
}

std::optional<DeclParse> parse_body(std::string_view text, std::optional<std::string_view> name, std::size_t depth);

// A nested block after its "{"; one level deeper.
std::optional<DeclParse> parse_nested(std::string_view text, std::size_t depth) {
    // Depth counts from 1 at the top block; a block opened at kDeclMaxDepth fails the whole parse,
    // which bounds the recursion.
    if (depth >= kDeclMaxDepth) return std::nullopt;
    return parse_body(text, std::nullopt, depth + 1);
}

// The value after "=", with the text after it.
std::optional<std::pair<DeclValue, std::string_view>> parse_value(std::string_view text, std::size_t depth) {
    auto value = decl_next_token(text);
    if (!value) return std::nullopt;
    // A "!" standing alone has no effect on the value.
    if (value->token == "!") value = decl_next_token(value->rest);
    if (!value) return std::nullopt;
    // A quoted value runs to the next quote that has no backslash before it; everything up to and
    // including the next ";" is then skipped.
    if (value->token == "\"") {
        const auto string = decl_split_at_quote(value->rest);
        if (!string) return std::nullopt;
        return std::pair{DeclValue{DeclString{string->token}}, decl_skip_past_semicolon(string->rest)};
    }
    if (value->token == "{") {
        auto nested = parse_nested(value->rest, depth);
        if (!nested) return std::nullopt;
        return std::pair{DeclValue{std::move(nested->block)}, nested->rest};
    }
    std::string_view bare = value->token;
    std::string_view rest = value->rest;
    // A bare token ending in ";" keeps the text before its first ";" and nothing more is skipped,
    // so "5;" gives "5". Otherwise the rest is skipped past its next ";", so "5 ;" also gives "5".
    // Tokens are never empty, so back() always has a character.
    if (bare.back() == ';')
        bare = bare.substr(0, bare.find(';'));
    else
        rest = decl_skip_past_semicolon(rest);
    // An unclassifiable word fails the whole parse; it does not become a string.
    auto classified = decl_classify_value(bare);
    if (!classified) return std::nullopt;
    return std::pair{std::move(*classified), rest};
}

std::optional<DeclParse> parse_body(std::string_view text, std::optional<std::string_view> name, std::size_t depth) {
    DeclParse parse;
    parse.block.name = name;
    std::vector<DeclNode>& nodes = parse.block.nodes;
    for (;;) {
        const auto token = decl_next_token(text);
        // Running out of text before the closing "}" fails the block.
        if (!token) return std::nullopt;
        text = token->rest;
        if (token->token == "}") {
            parse.rest = text;
            return parse;
        }
        if (token->token == "\"") {
            // A string alone is an entry of its own, without value; no ";" is skipped.
            const auto string = decl_split_at_quote(text);
            if (!string) return std::nullopt;
            nodes.push_back({string->token, std::nullopt, DeclNull{}});
            text = string->rest;
            continue;
        }
        DeclNode node{token->token, std::nullopt, DeclNull{}};
        std::optional<DeclToken> opener;
        // Every token between the key and its "=" or "{" overwrites the node's name, so "entity a
        // b {" keeps key "entity" and name "b".
        for (;;) {
            opener = decl_next_token(text);
            if (!opener) return std::nullopt;
            text = opener->rest;
            if (opener->token == "=" || opener->token == "{") break;
            node.name = opener->token;
        }
        if (opener->token == "{") {
            // No ";" is skipped after a nested block's "}".
            auto nested = parse_nested(text, depth);
            if (!nested) return std::nullopt;
            node.value = std::move(nested->block);
            text = nested->rest;
        } else {
            auto value = parse_value(text, depth);
            if (!value) return std::nullopt;
            node.value = std::move(value->first);
            text = value->second;
        }
        nodes.push_back(std::move(node));
    }
}

}  // namespace

// White space is skipped first, and text that is all white space gives no token. A quote comes
// back as a token of its own, with the rest starting after it, so callers can spot strings. Any
// other token ends at white space or at the end of the text.
std::optional<DeclToken> decl_next_token(std::string_view text) {
    const std::size_t n = text.size();
    std::size_t at = 0;
    std::size_t next = 0;
    while (at < n && white_space_at(text, at, next)) at = next;
    if (at >= n) return std::nullopt;
    const std::size_t start = at;
    while (at < n) {
        if (text[at] == '"') return DeclToken{text.substr(at, 1), text.substr(at + 1)};
        if (white_space_at(text, at, next)) return DeclToken{text.substr(start, at - start), text.substr(at)};
        at = next;
    }
    return DeclToken{text.substr(start), text.substr(n)};
}

std::optional<DeclToken> decl_split_at_quote(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '"' && (i == 0 || text[i - 1] != '\\')) return DeclToken{text.substr(0, i), text.substr(i + 1)};
    return std::nullopt;
}

std::string_view decl_skip_past_semicolon(std::string_view text) {
    const std::size_t semicolon = text.find(';');
    // Without a semicolon nothing is left, and the result is an empty view at the end of the text.
    return semicolon == std::string_view::npos ? text.substr(text.size()) : text.substr(semicolon + 1);
}

std::optional<DeclParse> parse_decl(std::string_view text, std::optional<std::string_view> name, bool nested) {
    // With `nested` set the caller has already consumed the "{"; otherwise a leading "{" is
    // required. Either way the body is parsed at depth 1.
    if (!nested) {
        const auto open = decl_next_token(text);
        if (!open || open->token != "{") return std::nullopt;
        text = open->rest;
    }
    return parse_body(text, name, 1);
}

std::optional<DeclValue> decl_classify_value(std::string_view text) {
    if (text.empty()) return std::nullopt;
    if (text == "NULL") return DeclValue{DeclNull{}};
    if (text == "true") return DeclValue{std::in_place_type<bool>, true};
    if (text == "false") return DeclValue{std::in_place_type<bool>, false};
    // Only texts holding '.', 'e' or '-' are tried as floats: "1.5", "-3" and "1e5" become floats,
    // while "42" goes on to the unsigned path.
    if (text.find_first_of(".e-") != std::string_view::npos) {
        // Other ASCII letters send the text on ("$0x" numbers); characters beyond ASCII, digits
        // of other scripts included, never parse as a number in any reading.
        const bool float_characters = std::all_of(text.begin(), text.end(), [](char c) {
            return static_cast<unsigned char>(c) >= 0x80 || is_digit(c) || c == '.' || c == '+' || c == '-' || c == 'e';
        });
        if (float_characters) {
            const auto value = parse_float(text);
            if (!value) return std::nullopt;
            return DeclValue{std::in_place_type<float>, *value};
        }
    }
    if (text.size() >= 3 && text.starts_with("$0x")) {
        const auto bits = parse_unsigned(text.substr(3), 16);
        if (!bits) return std::nullopt;
        // The 64 hex bits are read as a double, then narrowed to float: $0x3FF0000000000000 is the
        // double 1.0 and gives 1.0f.
        return DeclValue{std::in_place_type<float>, static_cast<float>(std::bit_cast<double>(*bits))};
    }
    // Anything else must be an unsigned decimal: "+7" gives 7, and a word such as "foo" fails.
    const auto value = parse_unsigned(text, 10);
    if (!value) return std::nullopt;
    return DeclValue{std::in_place_type<std::uint64_t>, *value};
}

// Linear search; with duplicate keys the first one wins.
const DeclNode* decl_find(const DeclBlock& block, std::string_view key) {
    for (const DeclNode& node : block.nodes)
        if (node.key == key) return &node;
    return nullptr;
}

// A value that is not a block has no children and gives nullptr.
const DeclNode* decl_find(const DeclValue& value, std::string_view key) {
    const auto* block = std::get_if<DeclBlock>(&value);
    return block ? decl_find(*block, key) : nullptr;
}

std::optional<float> decl_number(const DeclValue& value) {
    if (const auto* f = std::get_if<float>(&value)) return *f;
    // Only numbers convert; bool, null, strings and blocks give nullopt. Integers past 2^24 round
    // to the nearest float.
    if (const auto* u = std::get_if<std::uint64_t>(&value)) return static_cast<float>(*u);
    return std::nullopt;
}

mirrel::model::Vec3 decl_read_vec3(const DeclValue& value, std::string_view key, mirrel::model::Vec3 fallback) {
    const DeclNode* child = decl_find(value, key);
    // A missing or non-block child gives the whole fallback. Otherwise each missing or non-numeric
    // axis falls back on its own, so { x = 1 } with fallback (0, 0, 5) gives (1, 0, 5).
    if (!child || !std::holds_alternative<DeclBlock>(child->value)) return fallback;
    const auto component = [&](std::string_view axis, float otherwise) {
        const DeclNode* node = decl_find(child->value, axis);
        return node ? decl_number(node->value).value_or(otherwise) : otherwise;
    };
    return {component("x", fallback.x), component("y", fallback.y), component("z", fallback.z)};
}

const DeclBlock* EntityOfClass::next() {
    // at_ persists between calls, so each call resumes after the last block it returned; once past
    // the end, every call gives nullptr.
    while (at_ < blocks_.size()) {
        const DeclBlock& block = blocks_[at_++];
        // A block matches when it is named "entity", its entityDef block holds key_, and that
        // key's value is a string equal to value_; a number or a block there never matches.
        if (block.name != "entity") continue;
        const DeclNode* def = decl_find(block, "entityDef");
        if (!def) continue;
        const DeclNode* filter = decl_find(def->value, key_);
        if (!filter) continue;
        const auto* text = std::get_if<DeclString>(&filter->value);
        if (text && text->text == value_) return &block;
    }
    return nullptr;
}

}  // namespace doom
