#pragma once
// Decl text: the brace-structured text the game keeps entity files and other declarations in.
// Entries are a key, "=", a value and ";", or a key and a nested block; tokens are separated by
// Unicode white space only, so "=", "{", "}" and ";" stand alone only between spaces. The parser
// is strict (anything it does not understand fails the whole parse) and copies nothing: keys,
// names and strings are views into the text, which must outlive the tree.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "mirrel/model/model.hpp"

namespace doom {

struct DeclNode;

struct DeclBlock {
    std::vector<DeclNode> nodes;  // in source order, duplicates kept
    std::optional<std::string_view> name;
};

struct DeclNull {};
// The text between the quotes, raw: backslashes are kept.
struct DeclString {
    std::string_view text;
};
using DeclValue = std::variant<DeclNull, std::uint64_t, float, bool, DeclString, DeclBlock>;

struct DeclNode {
    std::string_view key;
    // The last bare token between the key and its "=" or "{" (an entity's own name).
    std::optional<std::string_view> name;
    DeclValue value;
};

// Blocks nested deeper than this fail the parse.
inline constexpr std::size_t kDeclMaxDepth = 256;

struct DeclToken {
    std::string_view token;
    std::string_view rest;
};
// The next token and the text after it; none when only white space is left. A double quote is
// a token of its own wherever it stands: characters before it on the same token are dropped.
std::optional<DeclToken> decl_next_token(std::string_view text);

// The text before the first double quote that does not follow a backslash, and the text after it.
std::optional<DeclToken> decl_split_at_quote(std::string_view text);

// The text after the first ";"; empty when there is none.
std::string_view decl_skip_past_semicolon(std::string_view text);

struct DeclParse {
    DeclBlock block;
    std::string_view rest;  // after the block's closing "}"
};
// One block. Unless `nested`, the text must start (after white space) with "{"; with `nested`
// the "{" is already consumed. The block carries `name`. None when anything does not parse.
std::optional<DeclParse> parse_decl(std::string_view text, std::optional<std::string_view> name, bool nested);

// A bare value text: NULL, true, false, a float (with ".", "e" or "-"), "$0x" and the 64 bits of
// a double, or an unsigned decimal. None when it is none of these.
std::optional<DeclValue> decl_classify_value(std::string_view text);

// The first node of the block keyed exactly `key`.
const DeclNode* decl_find(const DeclBlock& block, std::string_view key);
const DeclNode* decl_find(const DeclValue& value, std::string_view key);

// A Float as it is, an Unsigned as the nearest float, else none.
std::optional<float> decl_number(const DeclValue& value);

// The child `key` of a block value, read as a vector from its children "x", "y" and "z"; what is
// missing or not a number comes from `fallback`.
mirrel::model::Vec3 decl_read_vec3(const DeclValue& value, std::string_view key, mirrel::model::Vec3 fallback);

// Steps through top-level blocks named "entity" whose first "entityDef" child is a block whose
// first `key` child is the string `value`.
class EntityOfClass {
public:
    EntityOfClass(std::span<const DeclBlock> blocks, std::string_view key, std::string_view value)
        : blocks_(blocks), key_(key), value_(value) {}
    // The next passing block, or null at the end.
    const DeclBlock* next();

private:
    std::span<const DeclBlock> blocks_;
    std::size_t at_ = 0;
    std::string_view key_;
    std::string_view value_;
};

inline EntityOfClass next_entity_of_class(std::span<const DeclBlock> blocks, std::string_view key,
                                          std::string_view value) {
    return EntityOfClass(blocks, key, value);
}

}  // namespace doom
