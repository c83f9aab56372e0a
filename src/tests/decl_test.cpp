// Decl text: tokens, strings, values and blocks, and the readers the world export uses.

#include "assets/decl.hpp"

#include "kestrune/fixture/entities_text.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace doom {
namespace {

using namespace std::string_view_literals;

// With no expected name and the third argument false, the text must open with its own "{". Any
// failure becomes nullopt, and the text after the block is dropped.
std::optional<DeclBlock> parse_body(std::string_view text) {
    auto parsed = parse_decl(text, std::nullopt, false);
    if (!parsed) return std::nullopt;
    return std::move(parsed->block);
}

// Node keys in parse order, to compare a block's shape with the expected one.
std::vector<std::string_view> keys(const DeclBlock& block) {
    std::vector<std::string_view> out;
    for (const DeclNode& node : block.nodes) out.push_back(node.key);
    return out;
}

TEST(DeclTokens, WhiteSpaceSeparatesAndAQuoteStandsAlone) {
    struct Case {
        std::string_view text;
        std::optional<std::string_view> token;
        std::string_view rest;
    };
    // Tokens are runs of anything but white space. A quote in the text is returned as a token by
    // itself, with the text after it as the rest. None is returned once only white space remains.
    const Case cases[] = {
        {"  key = 1;", "key", " = 1;"},
        {"a=1;", "a=1;", ""},
        {"abc\"def", "\"", "def"},
        {"\"x\"", "\"", "x\""},
        // No-break space, ideographic space and a line separator are white space too.
        {"\u00a0\u3000word\u2028next", "word", "\u2028next"},
        {"caf\u00e9 x", "caf\u00e9", " x"},
        {" \t\r\n\u2003", std::nullopt, ""},
        {"", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        // decl_next_token returns the token together with the text that follows it.
        const auto token = decl_next_token(c.text);
        ASSERT_EQ(token.has_value(), c.token.has_value()) << c.text;
        if (token) {
            EXPECT_EQ(token->token, *c.token) << c.text;
            EXPECT_EQ(token->rest, c.rest) << c.text;
        }
    }
}

TEST(DeclTokens, StringsEndAtTheFirstQuoteNotAfterABackslash) {
    // The string body is split at its closing quote, which belongs to neither part.
    const auto plain = decl_split_at_quote("abc\" rest");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->token, "abc");
    EXPECT_EQ(plain->rest, " rest");
    // A backslash marks the next character also when it follows a backslash.
    const auto escaped = decl_split_at_quote(R"(a\"b\\"c" d)");
    ASSERT_TRUE(escaped);
    // In a\"b\\"c" the second backslash still marks the quote after it, so the string ends only at
    // the quote after c.
    EXPECT_EQ(escaped->token, R"(a\"b\\"c)");
    EXPECT_EQ(escaped->rest, " d");
    // A string whose only quote is marked by a backslash, or an empty one, has no end and gives no
    // split.
    EXPECT_FALSE(decl_split_at_quote(R"(no end\")"));
    EXPECT_FALSE(decl_split_at_quote(""));
    // decl_skip_past_semicolon drops everything through the first ";". With none, nothing is left.
    EXPECT_EQ(decl_skip_past_semicolon("a; b"), " b");
    EXPECT_EQ(decl_skip_past_semicolon("none"), "");
}

TEST(DeclParser, EntriesOfEveryKind) {
    // A number without a point becomes a uint64 and one with a point a float. true and false
    // become bools, NULL a null value and quoted text a string. Keys keep their written order, and
    // plain entries carry no name.
    const auto block = parse_body("{ a = 1; b = 2.5; d = true; e = NULL; c = \"x\"; f = false ; }");
    ASSERT_TRUE(block);
    ASSERT_EQ(keys(*block), (std::vector{"a"sv, "b"sv, "d"sv, "e"sv, "c"sv, "f"sv}));
    EXPECT_EQ(std::get<std::uint64_t>(block->nodes[0].value), 1u);
    EXPECT_EQ(std::get<float>(block->nodes[1].value), 2.5f);
    EXPECT_EQ(std::get<bool>(block->nodes[2].value), true);
    EXPECT_TRUE(std::holds_alternative<DeclNull>(block->nodes[3].value));
    EXPECT_EQ(std::get<DeclString>(block->nodes[4].value).text, "x");
    EXPECT_EQ(std::get<bool>(block->nodes[5].value), false);
    for (const DeclNode& node : block->nodes) EXPECT_FALSE(node.name);
}

// Whether a one-entry body "{ v = <value> }" parses, and to what.
TEST(DeclParser, ValuesClassifyOrFailTheWholeParse) {
    // The bits of 1.0 are 0x3FF0000000000000. In decimal they are 4607182418800017408, whose 19
    // digits read as hex need more than 64 bits.
    const double one = 1.0;
    struct Case {
        std::string value;
        std::optional<DeclValue> expected;  // none: the parse fails
    };
    // u and f build expected values of the uint64 and float kinds.
    const auto u = [](std::uint64_t v) { return DeclValue{std::in_place_type<std::uint64_t>, v}; };
    const auto f = [](float v) { return DeclValue{std::in_place_type<float>, v}; };
    // Results past the float range, as 1e50 is, round to this infinity.
    const float infinity = std::numeric_limits<float>::infinity();
    // A leading "-" makes -5 a float, while "+7" stays integer 7. 2^64 - 1 fits a uint64 and 2^64
    // fails. "$0x" hex is the double's bit pattern narrowed to float. "! true" needs its space.
    // Only a lower-case "e" marks an exponent. A mantissa of 1e-51 with exponent 60 is expected to
    // give exactly 1e9.
    const Case cases[] = {
        {"-5;", f(-5.0f)},
        {"+7;", u(7)},
        {"18446744073709551615;", u(std::numeric_limits<std::uint64_t>::max())},
        {"18446744073709551616;", std::nullopt},
        {"$0x3FF0000000000000;", f(1.0f)},
        {"$0x+3ff0000000000000;", f(1.0f)},
        {"$0x" + std::to_string(std::bit_cast<std::uint64_t>(one)) + ";", std::nullopt},  // decimal digits past 64 bits
        {"$0x;", std::nullopt},
        {"$0x-1;", std::nullopt},
        {"$0x10000000000000000;", std::nullopt},
        {"hello;", std::nullopt},
        {"\"hello\";", DeclValue{DeclString{"hello"}}},
        {"! true;", DeclValue{std::in_place_type<bool>, true}},
        {"!true;", std::nullopt},
        {"1e3;", f(1000.0f)},
        {".5;", f(0.5f)},
        {"-0.25e-1;", f(-0.025f)},
        {"+-5;", std::nullopt},
        {"1e;", std::nullopt},
        {"1.2.3;", std::nullopt},
        {"-;", std::nullopt},
        {"+;", std::nullopt},
        {"-inf;", std::nullopt},
        {"1E5;", std::nullopt},
        {"\u0663.5;", std::nullopt},  // an Arabic-Indic digit
        // Out of the float range: rounded to nearest, never an error.
        {"1e50;", f(infinity)},
        {"-1e50;", f(-infinity)},
        {"1e-50;", f(0.0f)},
        {"-1e-60;", f(-0.0f)},
        {"0.000000000000000000000000000000000000000000000000001e60;", f(1e9f)},
        {"1e-99999999999999999999;", f(0.0f)},
        {";", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Each value goes into a one-entry body. Cases without an expectation must fail the whole
        // parse.
        const std::string text = "{ v = " + c.value + " }";
        const auto block = parse_body(text);
        ASSERT_EQ(block.has_value(), c.expected.has_value());
        if (!block) continue;
        ASSERT_EQ(block->nodes.size(), 1u);
        const DeclValue& value = block->nodes[0].value;
        // The variant index is matched first, so the std::get calls below cannot throw.
        ASSERT_EQ(value.index(), c.expected->index());
        if (const auto* number = std::get_if<float>(&value)) {
            EXPECT_EQ(*number, std::get<float>(*c.expected));
            // The sign bit is compared as well, since -0.0f equals 0.0f; "-1e-60" must keep its
            // minus.
            EXPECT_EQ(std::signbit(*number), std::signbit(std::get<float>(*c.expected)));
        } else if (const auto* string = std::get_if<DeclString>(&value)) {
            EXPECT_EQ(string->text, std::get<DeclString>(*c.expected).text);
        } else if (const auto* integer = std::get_if<std::uint64_t>(&value)) {
            EXPECT_EQ(*integer, std::get<std::uint64_t>(*c.expected));
        } else if (const auto* flag = std::get_if<bool>(&value)) {
            EXPECT_EQ(*flag, std::get<bool>(*c.expected));
        }
    }
}

TEST(DeclParser, SemicolonsAndSpacing) {
    const auto spaced = parse_body("{ a = 1 ; b = 2 ; }");
    const auto joined = parse_body("{ a = 1; b = 2; }");
    ASSERT_TRUE(spaced && joined);
    EXPECT_EQ(keys(*spaced), keys(*joined));
    // Reading index 1 as 2 shows that " ; " was not taken as a key of its own.
    EXPECT_EQ(std::get<std::uint64_t>(spaced->nodes[1].value), 2u);
    // Without spaces the whole entry is one token: a key never followed by "=" or "{".
    EXPECT_FALSE(parse_body("{ a=1; }"));
    // A value not ending in ";" runs to the next ";", here past the closing "}".
    EXPECT_FALSE(parse_body("{ a = 1 }"));
    // A value token is cut at its first ";"; what follows in it is lost.
    const auto cut = parse_body("{ a = 1;2; b = 3; }");
    ASSERT_TRUE(cut);
    EXPECT_EQ(keys(*cut), (std::vector{"a"sv, "b"sv}));
}

TEST(DeclParser, QuotedStringsAloneAreKeysWithoutValue) {
    // "x" and "y" stand alone as keys with a null value. z's string keeps its backslash, so
    // escapes stay undecoded.
    const auto block = parse_body("{ \"x\" \"y\" z = \"a\\\"b\"; }");
    ASSERT_TRUE(block);
    ASSERT_EQ(keys(*block), (std::vector{"x"sv, "y"sv, "z"sv}));
    EXPECT_TRUE(std::holds_alternative<DeclNull>(block->nodes[0].value));
    EXPECT_TRUE(std::holds_alternative<DeclNull>(block->nodes[1].value));
    EXPECT_EQ(std::get<DeclString>(block->nodes[2].value).text, "a\\\"b");
    EXPECT_FALSE(parse_body("{ \"unterminated }"));
}

TEST(DeclParser, NestedBlocksNamesAndTheRest) {
    // "imp_1 { ... }" and "imp_1 = { ... }" give the same nested block. The expected name "entity"
    // becomes the outer block's name, and the text after its "}" is returned as rest.
    const auto braces = parse_decl("{ entityDef imp_1 { a = 1; } } after", "entity", false);
    const auto equals = parse_decl("{ entityDef imp_1 = { a = 1; } } after", "entity", false);
    ASSERT_TRUE(braces && equals);
    for (const DeclParse* parse : {&*braces, &*equals}) {
        EXPECT_EQ(parse->rest, " after");
        EXPECT_EQ(parse->block.name, "entity");
        ASSERT_EQ(parse->block.nodes.size(), 1u);
        const DeclNode& def = parse->block.nodes[0];
        EXPECT_EQ(def.key, "entityDef");
        EXPECT_EQ(def.name, "imp_1");
        // decl_find looks a key up inside the nested block held as the entityDef's value.
        const DeclNode* a = decl_find(def.value, "a");
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(std::get<std::uint64_t>(a->value), 1u);
    }
    // The last of several bare tokens is the name.
    const auto named = parse_body("{ key first second { } }");
    ASSERT_TRUE(named);
    EXPECT_EQ(named->nodes[0].name, "second");

    // A ";" after a nested block becomes a key whose name is the body's "}".
    EXPECT_FALSE(parse_body("{ a { b = 1; }; }"));
    // With the third argument true, the text is taken as already inside a block: it starts at the
    // entries and ends at the closing "}". Such a block has no name.
    const auto nested = parse_decl(" b = 1; } tail", std::nullopt, true);
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->rest, " tail");
    EXPECT_FALSE(nested->block.name);
    // Cases that fail: no closing brace, no opening brace, a value cut off, and "!" with nothing
    // after it.
    EXPECT_FALSE(parse_body("{ a = 1;"));
    EXPECT_FALSE(parse_body("a = 1; }"));
    EXPECT_FALSE(parse_body("{ a = "));
    EXPECT_FALSE(parse_body("{ a = ! "));
}

TEST(DeclParser, NestingIsLimitedWithoutExhaustingTheStack) {
    // `depth` blocks, each but the outermost under the key "a".
    const auto text = [](std::size_t depth) {
        // text(3) is "{ a { a { } } } ".
        std::string t = "{ ";
        for (std::size_t i = 1; i < depth; ++i) t += "a { ";
        for (std::size_t i = 0; i < depth; ++i) t += "} ";
        return t;
    };
    // Exactly kDeclMaxDepth levels parse; one more fails.
    EXPECT_TRUE(parse_body(text(kDeclMaxDepth)));
    EXPECT_FALSE(parse_body(text(kDeclMaxDepth + 1)));
    std::string braces;
    for (int i = 0; i < 100000; ++i) braces += "{ ";
    // 100000 unclosed braces must be refused by the depth limit.
    EXPECT_FALSE(parse_body(braces));
}

TEST(DeclReaders, VectorsFallBackPerComponent) {
    const auto block = parse_body(
        "{ mat = { mat[0] = { x = 0.5; y = 2; z = \"no\"; } mat[1] = { y = 1; } mat[2] = 4; } }");
    ASSERT_TRUE(block);
    const DeclValue& mat = decl_find(*block, "mat")->value;
    EXPECT_EQ(decl_read_vec3(mat, "mat[0]", {7, 8, 9}), (mirrel::model::Vec3{0.5f, 2, 9}));
    EXPECT_EQ(decl_read_vec3(mat, "mat[1]", {7, 8, 9}), (mirrel::model::Vec3{7, 1, 9}));
    EXPECT_EQ(decl_read_vec3(mat, "mat[2]", {7, 8, 9}), (mirrel::model::Vec3{7, 8, 9}));
    // A missing key, or a null value in place of a block, gives the fallback whole.
    EXPECT_EQ(decl_read_vec3(mat, "missing", {7, 8, 9}), (mirrel::model::Vec3{7, 8, 9}));
    EXPECT_EQ(decl_read_vec3(DeclValue{DeclNull{}}, "mat[0]", {7, 8, 9}), (mirrel::model::Vec3{7, 8, 9}));
}

TEST(DeclReaders, EntityFilterTakesTheFirstEntityDefAndTheFirstClass) {
    const std::string text =
        "{ entityDef a { class = \"idMover\"; } }\n"                       // 0: passes
        "{ entityDef b { class = \"idStaticEntity\"; } }\n"                // 1: passes
        "{ entityDef c = 5; entityDef d { class = \"idMover\"; } }\n"      // 2: first entityDef no block
        "{ entityDef e { class = \"idProp\"; class = \"idMover\"; } }\n"   // 3: first class differs
        "{ entityDef f { } }\n"                                            // 4: no class
        "{ entityDef g { class = \"idMover\"; } }";                      // 5: not named entity
    std::vector<DeclBlock> blocks;
    std::string_view rest = text;
    for (int i = 0; i < 6; ++i) {
        // Each parse starts at the rest left by the one before. Block 5 is parsed with no expected
        // name, so it carries none.
        auto parsed = parse_decl(rest, i == 5 ? std::nullopt : std::optional<std::string_view>("entity"), false);
        ASSERT_TRUE(parsed) << i;
        blocks.push_back(std::move(parsed->block));
        rest = parsed->rest;
    }
    const auto passing = [&](std::string_view value) {
        std::vector<std::size_t> out;
        // The filter yields, in order, blocks named "entity" whose first entityDef holds a block
        // whose first "class" equals the value exactly.
        EntityOfClass filter = next_entity_of_class(blocks, "class", value);
        while (const DeclBlock* block = filter.next()) out.push_back(static_cast<std::size_t>(block - blocks.data()));
        // Once exhausted, next keeps returning null.
        EXPECT_EQ(filter.next(), nullptr);
        return out;
    };
    // Only block 0 passes for idMover: 2's first entityDef is a number, 3's first class is idProp
    // and 5 has no name. "idmover" matches nothing, so case counts.
    EXPECT_EQ(passing("idMover"), std::vector<std::size_t>{0});
    EXPECT_EQ(passing("idStaticEntity"), std::vector<std::size_t>{1});
    EXPECT_EQ(passing("idProp"), std::vector<std::size_t>{3});
    EXPECT_EQ(passing("idmover"), std::vector<std::size_t>{});
}

// The fixture's entity blocks parse; every cut of them stops cleanly.
TEST(DeclParser, EveryPrefixOfAnEntityParsesOrFailsCleanly) {
    const std::string entity = kestrune::fixture::EntitiesText()
                                   .entity({.name = "mover_1",
                                            .class_name = "idMover",
                                            .model = "models/a",
                                            .scale = kestrune::fixture::EntityVector{1, 2, 3},
                                            .position = kestrune::fixture::EntityVector{-1.5f, 0, 7},
                                            .orientation = std::array<kestrune::fixture::EntityVector, 3>{
                                                {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}}})
                                   .text();
    // Parsing starts at the first "{", skipping whatever the fixture writes before it.
    const std::string_view body = std::string_view(entity).substr(entity.find('{'));
    const auto whole = parse_decl(body, "entity", false);
    ASSERT_TRUE(whole);
    // Only the trailing newline is left as rest.
    EXPECT_EQ(whole->rest, "\n");
    const DeclNode* edit = decl_find(decl_find(whole->block, "entityDef")->value, "edit");
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(decl_read_vec3(edit->value, "spawnPosition", {}), (mirrel::model::Vec3{-1.5f, 0, 7}));
    // Cuts run up to size - 2, so each misses at least the final "}". The size - 1 prefix drops
    // only the newline and would parse.
    for (std::size_t cut = 0; cut + 1 < body.size(); ++cut) EXPECT_FALSE(parse_decl(body.substr(0, cut), "entity", false)) << cut;
}

}  // namespace
}  // namespace doom
