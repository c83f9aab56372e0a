// Decl texts. The input is a text, or edits to a well-formed entity file; like the world export,
// only UTF-8 reaches the parser. Every key, name and string of a tree must lie inside the text.
#include "assets/decl.hpp"
#include "entity_texts.hpp"
#include "export/world_export.hpp"
#include "fuzz_input.hpp"

#include "mirrel/core/utf8.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string_view>

namespace {

// std::less_equal gives a total order even over pointers into different objects, which the
// built-in <= does not promise. An empty view is skipped because its data pointer may lie
// anywhere.
void check_inside(std::string_view view, std::string_view text) {
    if (view.empty()) return;
    const std::less_equal<const char*> not_after;
    if (!not_after(text.data(), view.data()) || !not_after(view.data() + view.size(), text.data() + text.size()))
        std::abort();
}

// For every nested block, decl_read_vec3 is called once per child key, so vector reading sees
// arbitrary keys; the results are dropped.
void walk(const doom::DeclBlock& block, std::string_view text) {
    if (block.name) check_inside(*block.name, text);
    for (const doom::DeclNode& node : block.nodes) {
        check_inside(node.key, text);
        if (node.name) check_inside(*node.name, text);
        if (const auto* string = std::get_if<doom::DeclString>(&node.value)) check_inside(string->text, text);
        if (const auto* nested = std::get_if<doom::DeclBlock>(&node.value)) {
            for (const doom::DeclNode& child : nested->nodes) (void)doom::decl_read_vec3(node.value, child.key, {1, 1, 1});
            walk(*nested, text);
        }
    }
}

}  // namespace

// Invalid UTF-8 is dropped, as the world export drops it. The whole text is parsed in both modes,
// and then through the entity reader.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes = doom::fuzz::entry_from_input({data, size}, doom::fuzz::well_formed_entities());
    if (!mirrel::is_valid_utf8(bytes)) return 0;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());

    for (const bool nested : {false, true})
        if (const auto parsed = doom::parse_decl(text, std::nullopt, nested)) {
            check_inside(parsed->rest, text);
            walk(parsed->block, text);
        }
    const auto blocks = doom::read_entity_blocks(text);
    if (!blocks) return 0;
    for (const doom::DeclBlock& block : *blocks) walk(block, text);
    for (const std::string_view entity_class : doom::kWorldEntityClasses) {
        doom::EntityOfClass entities = doom::next_entity_of_class(*blocks, "class", entity_class);
        while (const doom::DeclBlock* entity = entities.next())
            if (entity < blocks->data() || entity >= blocks->data() + blocks->size()) std::abort();
    }
    return 0;
}
