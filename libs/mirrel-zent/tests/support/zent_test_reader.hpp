/*
 * Parses a Zent file into ReadNode and ReadProperty values that tests query by name or identifier.
 * read_zent checks the 16-byte header, then read_node recurses through a Cursor. Each call is
 * bounded by its parent's end offset, and a single hash set is shared across the walk. Every check
 * sets an error text and stops, and a root is returned only when the whole file passes.
 */
#pragma once
// A strict Zent reader for tests, written from the file layout alone (it shares no code with
// the writer). It walks every node, checks the header, every node length against the bytes
// its properties and children take, the element counts, the type codes, that the file ends
// with the root and that no two nodes share a hash.

#include "kestrune/fixture/game_folder.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zent_test {

struct ReadProperty {
    std::string type;  // "b", "h", "i", "l", "f", "d", "s", "2v", "3v", "4v"
    std::string name;
    std::uint32_t count = 0;
    std::vector<std::uint8_t> bytes;  // non-string values as stored
    std::vector<std::string> texts;   // string values

    // 0 for "s" and for any unknown type.
    std::size_t element_size() const {
        if (type == "b") return 1;
        if (type == "h") return 2;
        if (type == "i" || type == "f") return 4;
        if (type == "l" || type == "d" || type == "2v") return 8;
        if (type == "3v") return 12;
        if (type == "4v") return 16;
        return 0;
    }
    // Element i of an unsigned integer property of any width.
    std::uint64_t uint_at(std::size_t i) const {
        const std::size_t size = element_size();
        std::uint64_t v = 0;
        for (std::size_t k = 0; k < size; ++k)
            v |= std::uint64_t{bytes.at(i * size + k)} << (8 * k);
        return v;
    }
    std::vector<std::uint64_t> uints() const {
        std::vector<std::uint64_t> out;
        for (std::size_t i = 0; i < count; ++i) out.push_back(uint_at(i));
        return out;
    }
    // Float component i of the byte list (f, 2v, 3v, 4v values flattened).
    float float_at(std::size_t i) const {
        float v;
        std::memcpy(&v, bytes.data() + 4 * i, 4);
        (void)bytes.at(4 * i + 3);
        return v;
    }
    std::vector<float> floats() const {
        std::vector<float> out;
        // String properties hold no bytes, so they yield an empty list.
        for (std::size_t i = 0; i < bytes.size() / 4; ++i) out.push_back(float_at(i));
        return out;
    }
    // The marker text makes an equality check fail visibly when a property holds zero or several
    // texts.
    std::string text() const { return texts.size() == 1 ? texts[0] : std::string("<not one text>"); }
};

struct ReadNode {
    std::string identifier;
    std::uint32_t length = 0;
    std::uint64_t hash = 0;
    std::vector<ReadProperty> properties;
    std::vector<ReadNode> children;

    const ReadProperty* property(std::string_view name) const {
        // Returns the first match when names repeat.
        for (const ReadProperty& p : properties)
            if (p.name == name) return &p;
        return nullptr;
    }
    std::vector<std::string> property_names() const {
        std::vector<std::string> out;
        for (const ReadProperty& p : properties) out.push_back(p.name);
        return out;
    }
    std::vector<std::string> child_identifiers() const {
        std::vector<std::string> out;
        for (const ReadNode& c : children) out.push_back(c.identifier);
        return out;
    }
    const ReadNode* child(std::string_view id) const {
        for (const ReadNode& c : children)
            if (c.identifier == id) return &c;
        return nullptr;
    }
    std::vector<const ReadNode*> children_with(std::string_view id) const {
        std::vector<const ReadNode*> out;
        for (const ReadNode& c : children)
            if (c.identifier == id) out.push_back(&c);
        return out;
    }
};

struct ReadResult {
    std::optional<ReadNode> root;
    std::string error;  // empty when the file is sound
};

namespace detail {

class Cursor {
public:
    explicit Cursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::size_t position() const { return at_; }
    std::size_t left() const { return bytes_.size() - at_; }
    bool take(void* out, std::size_t n) {
        if (n > left()) return false;
        // A zero-length take succeeds without touching `out` or the position.
        if (n == 0) return true;
        std::memcpy(out, bytes_.data() + at_, n);
        at_ += n;
        return true;
    }
    template <typename T>
    bool le(T& out) {
        std::array<std::uint8_t, sizeof(T)> raw{};
        if (!take(raw.data(), raw.size())) return false;
        std::uint64_t v = 0;
        // Builds the value from little-endian bytes whatever the host's order, for types up to 8
        // bytes.
        for (std::size_t i = 0; i < sizeof(T); ++i) v |= std::uint64_t{raw[i]} << (8 * i);
        out = static_cast<T>(v);
        return true;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

inline std::string type_letters(std::uint16_t code) {
    switch (code) {
        case 0x62: return "b";
        case 0x68: return "h";
        case 0x69: return "i";
        case 0x6C: return "l";
        case 0x66: return "f";
        case 0x64: return "d";
        case 0x73: return "s";
        case 0x7632: return "2v";
        case 0x7633: return "3v";
        case 0x7634: return "4v";
        default: return {};
    }
}

inline bool read_property(Cursor& in, std::size_t end, ReadProperty& p, std::string& error) {
    std::uint16_t code = 0, name_length = 0;
    if (!in.le(code) || !in.le(name_length) || !in.le(p.count)) {
        error = "property header runs past the data";
        return false;
    }
    p.type = type_letters(code);
    if (p.type.empty()) {
        error = "unknown property type code " + std::to_string(code);
        return false;
    }
    // Bounded by the node's end, not the file's, so a name spilling into the next node is caught.
    if (in.position() + name_length > end) {
        error = "property name runs past its node";
        return false;
    }
    p.name.resize(name_length);
    // The check above already bounds the name within the node, which lies within the data, so this
    // take cannot fall short.
    in.take(p.name.data(), name_length);
    if (p.type == "s") {
        for (std::uint32_t i = 0; i < p.count; ++i) {
            std::string text;
            char c = 0;
            for (;;) {
                // Each text is scanned byte by byte to its zero and may not cross the node's end;
                // a missing terminator fails here.
                if (in.position() >= end || !in.take(&c, 1)) {
                    error = "text of property " + p.name + " runs past its node";
                    return false;
                }
                if (c == '\0') break;
                text.push_back(c);
            }
            p.texts.push_back(std::move(text));
        }
        return true;
    }
    // A 64-bit product cannot wrap: a u32 count times at most 16 bytes.
    const std::uint64_t size = std::uint64_t{p.count} * p.element_size();
    if (in.position() + size > end) {
        error = "values of property " + p.name + " run past its node";
        return false;
    }
    p.bytes.resize(static_cast<std::size_t>(size));
    in.take(p.bytes.data(), p.bytes.size());
    return true;
}

inline bool read_node(Cursor& in, std::size_t end, ReadNode& node, std::set<std::uint64_t>& hashes,
                      std::string& error) {
    const std::size_t start = in.position();
    std::uint32_t id = 0, properties = 0, children = 0;
    if (!in.le(id) || !in.le(node.length) || !in.le(node.hash) || !in.le(properties) ||
        !in.le(children)) {
        error = "node header runs past the data";
        return false;
    }
    // Turns the little-endian u32 back into its four letters.
    for (int i = 0; i < 4; ++i) node.identifier.push_back(static_cast<char>(id >> (8 * i)));
    // The length must cover at least the 24-byte header and end within the parent, or within the
    // file for the root.
    if (node.length < 24 || start + node.length > end) {
        error = "node " + node.identifier + " has length " + std::to_string(node.length) +
                " beyond its parent";
        return false;
    }
    // The hash set spans the whole walk, so uniqueness is checked across the tree, not just among
    // siblings.
    if (!hashes.insert(node.hash).second) {
        error = "node " + node.identifier + " repeats hash " + std::to_string(node.hash);
        return false;
    }
    const std::size_t node_end = start + node.length;
    for (std::uint32_t i = 0; i < properties; ++i) {
        ReadProperty p;
        if (!read_property(in, node_end, p, error)) return false;
        node.properties.push_back(std::move(p));
    }
    for (std::uint32_t i = 0; i < children; ++i) {
        ReadNode child;
        if (!read_node(in, node_end, child, hashes, error)) return false;
        node.children.push_back(std::move(child));
    }
    // After properties and children the cursor must sit exactly at the node's end, which catches
    // stated lengths that are both too long and too short.
    if (in.position() != node_end) {
        error = "node " + node.identifier + " says " + std::to_string(node.length) +
                " bytes but holds " + std::to_string(in.position() - start);
        return false;
    }
    return true;
}

}  // namespace detail

inline ReadResult read_zent(std::span<const std::uint8_t> bytes) {
    ReadResult result;
    detail::Cursor in(bytes);
    char magic[4] = {};
    std::uint32_t version = 0, roots = 0, flags = 0;
    // The header is the four magic letters and three u32 values, 16 bytes in all.
    if (!in.take(magic, 4) || !in.le(version) || !in.le(roots) || !in.le(flags)) {
        result.error = "file shorter than its header";
        return result;
    }
    if (std::string_view(magic, 4) != "zent" || version != 1 || roots != 1 || flags != 0) {
        result.error = "bad header";
        return result;
    }
    ReadNode root;
    std::set<std::uint64_t> hashes;
    if (!detail::read_node(in, bytes.size(), root, hashes, result.error)) return result;
    // The root must end exactly at the end of the data.
    if (in.left() != 0) {
        result.error = std::to_string(in.left()) + " bytes after the root node";
        return result;
    }
    result.root = std::move(root);
    return result;
}

inline ReadResult read_zent_file(const std::filesystem::path& path) {
    // A missing file is reported as an error text rather than read.
    if (!std::filesystem::exists(path)) return {std::nullopt, "missing file " + path.string()};
    const std::vector<std::uint8_t> bytes = kestrune::fixture::read_file_bytes(path);
    return read_zent(bytes);
}

}  // namespace zent_test
