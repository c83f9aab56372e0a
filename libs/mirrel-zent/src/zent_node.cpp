/*
 * Builds Zent trees in memory and writes them in two passes. Creating a child copies its parent's
 * shared counter and takes the next hash from it. Properties keep their values as file bytes.
 * Writing first measures the whole subtree, checking field limits and recording each node's length
 * in pre-order. A second walk then emits each header with those stored lengths, consuming them in
 * the same pre-order. write_zent_file wraps the header and the root in an AtomicFile that is
 * committed only after both succeed.
 */
#include "mirrel/zent/zent_node.hpp"

#include "mirrel/core/text_case.hpp"

#include <array>
#include <limits>
#include <new>
#include <optional>

namespace mirrel::zent {
namespace {

constexpr std::uint64_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kMaxU16 = std::numeric_limits<std::uint16_t>::max();

ZentProperty make_property(ZentPropertyType type, std::string_view name) {
    ZentProperty property;
    property.type_code = type;
    // Names get a full Unicode lower-case mapping, not just ASCII, as the name tests check.
    property.name = to_lower_full(name);
    return property;
}

void put_u16(std::uint8_t* at, std::uint16_t v) {
    at[0] = static_cast<std::uint8_t>(v);
    at[1] = static_cast<std::uint8_t>(v >> 8);
}
void put_u32(std::uint8_t* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put_u64(std::uint8_t* at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint64_t property_length(const ZentProperty& property) {
    // 8 header bytes (type u16, name length u16, count u32), then the name with no terminator,
    // then the values. A String "s" holding "ab" and "" takes 8 + 1 + 4 = 13.
    return 8 + property.name.size() + zent_property_value_length(property);
}

// Checks a subtree against the format's field widths and records each node's length in
// pre-order, so the writer needs no second walk per level. Nothing when it does not fit.
std::optional<std::uint64_t> measure(const ZentNode& node, std::vector<std::uint64_t>& lengths) {
    // The slot is taken before recursing, so a node's length precedes its descendants' lengths,
    // which is the order write_measured reads them in.
    const std::size_t slot = lengths.size();
    lengths.push_back(0);
    if (node.properties.size() > kMaxU32 || node.children.size() > kMaxU32) return std::nullopt;
    // 24 is the node header: identifier, length, hash, property count and child count.
    std::uint64_t length = 24;
    for (const ZentProperty& property : node.properties) {
        if (property.name.size() > kMaxU16) return std::nullopt;
        if (zent_property_element_count(property) > kMaxU32) return std::nullopt;
        length += property_length(property);
        // Checking after every addition keeps the running sum below 2^32 plus one item, so it
        // cannot wrap in 64 bits.
        if (length > kMaxU32) return std::nullopt;
    }
    for (const ZentNode& child : node.children) {
        const std::optional<std::uint64_t> child_length = measure(child, lengths);
        if (!child_length) return std::nullopt;
        length += *child_length;
        if (length > kMaxU32) return std::nullopt;
    }
    // Lengths are filled in only on success; on failure the caller discards the whole vector.
    lengths[slot] = length;
    return length;
}

Status<ZentError> io(Status<IoError> status) {
    if (!status) return err(ZentError{ZentErrorKind::Io, std::move(status).error()});
    return {};
}

Status<ZentError> write_property(const ZentProperty& property, AtomicFile& out) {
    std::array<std::uint8_t, 8> head{};
    put_u16(head.data(), static_cast<std::uint16_t>(property.type_code));
    put_u16(head.data() + 2, static_cast<std::uint16_t>(property.name.size()));
    put_u32(head.data() + 4, static_cast<std::uint32_t>(zent_property_element_count(property)));
    MIRREL_TRY(io(out.write(std::span<const std::uint8_t>(head))));
    MIRREL_TRY(io(out.write(std::string_view(property.name))));
    if (property.type_code != ZentPropertyType::String)
        return io(out.write(std::span<const std::uint8_t>(property.bytes)));
    for (const std::string& text : property.texts) {
        MIRREL_TRY(io(out.write(std::string_view(text))));
        // Each text ends with one zero byte, matching the +1 per text in
        // zent_property_value_length.
        MIRREL_TRY(io(out.write(std::string_view("\0", 1))));
    }
    return {};
}

Status<ZentError> write_measured(const ZentNode& node, const std::vector<std::uint64_t>& lengths,
                                 std::size_t& next, AtomicFile& out) {
    std::array<std::uint8_t, 24> head{};
    put_u32(head.data(), node.identifier);
    // `next` advances in the same pre-order that measure pushed in, so each node pairs with its
    // own length. The casts are within range because measure already checked against kMaxU32.
    put_u32(head.data() + 4, static_cast<std::uint32_t>(lengths[next++]));
    put_u64(head.data() + 8, node.hash);
    put_u32(head.data() + 16, static_cast<std::uint32_t>(node.properties.size()));
    put_u32(head.data() + 20, static_cast<std::uint32_t>(node.children.size()));
    MIRREL_TRY(io(out.write(std::span<const std::uint8_t>(head))));
    for (const ZentProperty& property : node.properties) MIRREL_TRY(write_property(property, out));
    for (const ZentNode& child : node.children) MIRREL_TRY(write_measured(child, lengths, next, out));
    return {};
}

}  // namespace

ZentNode zent_root_node(std::uint32_t identifier) {
    ZentNode root;
    // The counter starts one past the root's hash, so the first child created gets kZentHashStart
    // + 1.
    root.hash_counter = std::make_shared<std::atomic<std::uint64_t>>(kZentHashStart + 1);
    root.hash = kZentHashStart;
    root.identifier = identifier;
    return root;
}

ZentNode& zent_node_create_child(ZentNode& node, std::uint32_t identifier) {
    ZentNode child;
    child.hash_counter = node.hash_counter;
    // fetch_add returns the old value, so hashes follow creation order across the whole tree, not
    // tree position.
    child.hash = child.hash_counter->fetch_add(1);
    child.identifier = identifier;
    // The child shares its parent's counter, so hashes drawn later anywhere in the tree never
    // repeat it.
    return node.children.emplace_back(std::move(child));
}

ZentProperty& zent_node_create_property(ZentNode& node, ZentPropertyType type,
                                        std::string_view name) {
    return node.properties.emplace_back(make_property(type, name));
}

ZentPropertyPair zent_node_create_property_pair(ZentNode& node, ZentPropertyDescriptor first,
                                                ZentPropertyDescriptor second) {
    // Reserving room for both first means the second push_back cannot reallocate and leave the
    // first reference dangling.
    node.properties.reserve(node.properties.size() + 2);
    node.properties.push_back(make_property(first.type, first.name));
    node.properties.push_back(make_property(second.type, second.name));
    const std::size_t n = node.properties.size();
    return {node.properties[n - 2], node.properties[n - 1]};
}

// Unlike measure, this does no limit checks; it is a plain 64-bit sum of the header, property
// lengths and child lengths.
std::uint64_t zent_node_length(const ZentNode& node) {
    std::uint64_t length = 24;
    for (const ZentProperty& property : node.properties) length += property_length(property);
    for (const ZentNode& child : node.children) length += zent_node_length(child);
    return length;
}

Status<ZentError> write_zent_header(AtomicFile& out) {
    std::array<std::uint8_t, 16> head{'z', 'e', 'n', 't'};
    // Version 1, then root count 1, then flags 0, each as a little-endian u32 after the four magic
    // letters.
    put_u32(head.data() + 4, 1);
    put_u32(head.data() + 8, 1);
    put_u32(head.data() + 12, 0);
    return io(out.write(std::span<const std::uint8_t>(head)));
}

Status<ZentError> write_zent_node(const ZentNode& node, AtomicFile& out) {
    std::vector<std::uint64_t> lengths;
    try {
        // Measuring happens before any byte is written, so an oversized tree leaves the output
        // untouched. A bad_alloc while growing `lengths` becomes OutOfMemory.
        if (!measure(node, lengths)) return err(ZentError{ZentErrorKind::TooLarge, {}});
    } catch (const std::bad_alloc&) {
        return err(ZentError{ZentErrorKind::OutOfMemory, {}});
    }
    std::size_t next = 0;
    return write_measured(node, lengths, next, out);
}

Status<ZentError> write_zent_file(const std::filesystem::path& path, const ZentNode& root) {
    auto file = AtomicFile::create(path);
    if (!file) return err(ZentError{ZentErrorKind::Io, std::move(file).error()});
    MIRREL_TRY(write_zent_header(*file));
    MIRREL_TRY(write_zent_node(root, *file));
    // An early return above skips commit. The oversized-name test expects no file at the path in
    // that case.
    return io(file->commit());
}

}  // namespace mirrel::zent
