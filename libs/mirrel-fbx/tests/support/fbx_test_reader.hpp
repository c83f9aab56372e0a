#pragma once
// A strict reader of binary FBX 7.4 files for tests, written from the file layout alone (it
// shares no code with the writer). It checks the 27-byte header; walks every record, checking its
// end offset against where the record really ends, its property count and property-list length,
// every type code, that arrays are uncompressed with byte length = count × width, and text and
// raw lengths; finds the null records exactly where the rule puts them (closing every non-empty
// child list, and alone in a record without properties or children); then the closing null
// record of the top level, the 166-byte footer and the end of the file. It returns the tree
// without the null records.

#include "kestrune/fixture/game_folder.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fbx_test {

struct ReadProperty {
    char type = 0;
    std::int64_t integer = 0;         // C, B, Y, I, L
    double real = 0.0;                // F, D
    std::string payload;              // S, R
    std::vector<std::int64_t> ints;   // b, c, y, i, l
    std::vector<double> reals;        // f, d
    std::uint32_t count = 0;          // arrays: the stored element count

    bool is_array() const { return type >= 'a' && type <= 'z'; }
    std::string text() const { return payload; }
};

struct ReadNode {
    std::string name;
    std::uint64_t start = 0;  // file offset of the record
    std::uint64_t end = 0;    // its end offset
    std::vector<ReadProperty> properties;
    std::vector<ReadNode> children;  // null records left out

    const ReadNode* child(std::string_view wanted) const {
        for (const ReadNode& c : children)
            if (c.name == wanted) return &c;
        return nullptr;
    }
    std::vector<const ReadNode*> children_named(std::string_view wanted) const {
        std::vector<const ReadNode*> out;
        for (const ReadNode& c : children)
            if (c.name == wanted) out.push_back(&c);
        return out;
    }
    std::vector<std::string> child_names() const {
        std::vector<std::string> out;
        for (const ReadNode& c : children) out.push_back(c.name);
        return out;
    }
    // The property type letters in order ("LSS").
    std::string types() const {
        std::string out;
        for (const ReadProperty& p : properties) out.push_back(p.type);
        return out;
    }
};

struct ReadResult {
    std::optional<std::vector<ReadNode>> nodes;  // the top level
    std::string error;                           // empty when the file is sound
};

namespace detail {

inline constexpr std::array<std::uint8_t, 16> kFooterStart = {0xFA, 0xBC, 0xAB, 0x09, 0xD0, 0xC8, 0xD4, 0x66,
                                                              0xB1, 0x76, 0xFB, 0x83, 0x1C, 0xF7, 0x26, 0x7E};
inline constexpr std::array<std::uint8_t, 16> kFooterEnd = {0xF8, 0x5A, 0x8C, 0x6A, 0xDE, 0xF5, 0xD9, 0x7E,
                                                            0xEC, 0xE9, 0x0C, 0xE3, 0x75, 0x8F, 0x29, 0x0B};

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::uint64_t position() const { return at_; }
    std::uint64_t size() const { return bytes_.size(); }

    bool take(void* out, std::uint64_t n, std::uint64_t end) {
        if (end > bytes_.size() || at_ > end || n > end - at_) return false;
        if (n > 0) std::memcpy(out, bytes_.data() + at_, n);
        at_ += n;
        return true;
    }
    template <typename T>
    bool le(T& out, std::uint64_t end) {
        std::array<std::uint8_t, sizeof(T)> raw{};
        if (!take(raw.data(), raw.size(), end)) return false;
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i) v |= std::uint64_t{raw[i]} << (8 * i);
        std::memcpy(&out, &v, sizeof(T));  // little-endian host
        return true;
    }
    bool zeros(std::uint64_t n) const {
        if (n > bytes_.size() - at_) return false;
        for (std::uint64_t i = 0; i < n; ++i)
            if (bytes_[at_ + i] != 0) return false;
        return true;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::uint64_t at_ = 0;
};

// Element width of an array type; 0 for anything that is not one.
inline std::uint64_t array_width(char type) {
    switch (type) {
        case 'b': case 'c': return 1;
        case 'y': return 2;
        case 'i': case 'f': return 4;
        case 'l': case 'd': return 8;
        default: return 0;
    }
}

inline bool read_scalar(Reader& in, char type, std::uint64_t end, ReadProperty& p) {
    switch (type) {
        case 'C': case 'B': { std::uint8_t v = 0; if (!in.le(v, end)) return false; p.integer = v; return true; }
        case 'Y': { std::int16_t v = 0; if (!in.le(v, end)) return false; p.integer = v; return true; }
        case 'I': { std::int32_t v = 0; if (!in.le(v, end)) return false; p.integer = v; return true; }
        case 'L': { std::int64_t v = 0; if (!in.le(v, end)) return false; p.integer = v; return true; }
        case 'F': { float v = 0; if (!in.le(v, end)) return false; p.real = v; return true; }
        case 'D': { double v = 0; if (!in.le(v, end)) return false; p.real = v; return true; }
        default: return false;
    }
}

inline bool read_property(Reader& in, std::uint64_t end, ReadProperty& p, std::string& error) {
    std::uint8_t type = 0;
    if (!in.le(type, end)) {
        error = "property type runs past the property list";
        return false;
    }
    p.type = static_cast<char>(type);
    const std::string at = " at offset " + std::to_string(in.position() - 1);
    if (std::string_view("CBYILFD").find(p.type) != std::string_view::npos) {
        if (!read_scalar(in, p.type, end, p)) error = std::string("scalar ") + p.type + " runs past its list" + at;
        return error.empty();
    }
    if (p.type == 'S' || p.type == 'R') {
        std::uint32_t length = 0;
        if (!in.le(length, end)) {
            error = "text length runs past the property list" + at;
            return false;
        }
        p.payload.resize(length);
        if (!in.take(p.payload.data(), length, end)) {
            error = "text of " + std::to_string(length) + " bytes runs past the property list" + at;
            return false;
        }
        return true;
    }
    const std::uint64_t width = array_width(p.type);
    if (width == 0) {
        error = "unknown type code " + std::to_string(type) + at;
        return false;
    }
    std::uint32_t encoding = 0, byte_length = 0;
    if (!in.le(p.count, end) || !in.le(encoding, end) || !in.le(byte_length, end)) {
        error = "array head runs past the property list" + at;
        return false;
    }
    if (encoding != 0) {
        error = "array encoding " + std::to_string(encoding) + at;
        return false;
    }
    if (std::uint64_t{byte_length} != p.count * width) {
        error = "array of " + std::to_string(p.count) + " says " + std::to_string(byte_length) + " bytes" + at;
        return false;
    }
    if (byte_length > end - in.position()) {
        error = "array runs past the property list" + at;
        return false;
    }
    for (std::uint32_t i = 0; i < p.count; ++i) {
        ReadProperty element;
        const char scalar = p.type == 'b' ? 'B' : p.type == 'c' ? 'C' : p.type == 'y' ? 'Y'
                          : p.type == 'i' ? 'I' : p.type == 'l' ? 'L' : p.type == 'f' ? 'F' : 'D';
        read_scalar(in, scalar, end, element);
        if (p.type == 'f' || p.type == 'd')
            p.reals.push_back(element.real);
        else
            p.ints.push_back(element.integer);
    }
    return true;
}

// One record at the current position, ending at or before `limit`. A null record yields
// `null` = true and nothing else.
inline bool read_record(Reader& in, std::uint64_t limit, ReadNode& node, bool& null, std::string& error) {
    node.start = in.position();
    const std::string at = " at offset " + std::to_string(node.start);
    if (in.zeros(13) && 13 <= limit - in.position()) {
        std::uint8_t skip[13];
        in.take(skip, 13, limit);
        null = true;
        return true;
    }
    null = false;
    std::uint32_t end = 0, property_count = 0, list_length = 0;
    std::uint8_t name_length = 0;
    if (!in.le(end, limit) || !in.le(property_count, limit) || !in.le(list_length, limit) ||
        !in.le(name_length, limit)) {
        error = "record head runs past its parent" + at;
        return false;
    }
    node.end = end;
    if (node.end > limit || node.end < node.start + 13) {
        error = "end offset " + std::to_string(end) + " outside its parent" + at;
        return false;
    }
    node.name.resize(name_length);
    if (!in.take(node.name.data(), name_length, node.end)) {
        error = "name runs past the record" + at;
        return false;
    }
    if (node.name.empty()) {
        error = "record with an empty name that is not a null record" + at;
        return false;
    }
    const std::uint64_t list_start = in.position();
    if (list_length > node.end - list_start) {
        error = node.name + ": property list of " + std::to_string(list_length) + " bytes runs past the record" + at;
        return false;
    }
    const std::uint64_t list_end = list_start + list_length;
    for (std::uint32_t i = 0; i < property_count; ++i) {
        ReadProperty p;
        if (!read_property(in, list_end, p, error)) {
            error = node.name + ": " + error;
            return false;
        }
        node.properties.push_back(std::move(p));
    }
    if (in.position() != list_end) {
        error = node.name + ": properties take " + std::to_string(in.position() - list_start) + " bytes, list says " +
                std::to_string(list_length) + at;
        return false;
    }
    bool closed = false;
    bool any_child = false;
    while (in.position() < node.end) {
        if (closed) {
            error = node.name + ": a child follows a null record" + at;
            return false;
        }
        ReadNode child;
        bool child_null = false;
        if (!read_record(in, node.end, child, child_null, error)) return false;
        any_child = true;
        if (child_null)
            closed = true;
        else
            node.children.push_back(std::move(child));
    }
    if (in.position() != node.end) {
        error = node.name + ": children end at " + std::to_string(in.position()) + ", end offset says " +
                std::to_string(node.end) + at;
        return false;
    }
    // The rule: every non-empty child list ends with a null record, a record with neither
    // properties nor children holds one alone, and a leaf with properties holds none.
    if (any_child && !closed) {
        error = node.name + ": child list not closed by a null record" + at;
        return false;
    }
    if (!any_child && node.properties.empty()) {
        error = node.name + ": record without properties or children lacks its null record" + at;
        return false;
    }
    if (closed && node.children.empty() && !node.properties.empty()) {
        error = node.name + ": leaf with properties holds a null record" + at;
        return false;
    }
    return true;
}

}  // namespace detail

inline ReadResult read_fbx(std::span<const std::uint8_t> bytes) {
    ReadResult result;
    detail::Reader in(bytes);
    static constexpr std::string_view kMagic("Kaydara FBX Binary  \0\x1a\0", 23);
    char magic[23] = {};
    std::uint32_t version = 0;
    if (!in.take(magic, sizeof magic, in.size()) || !in.le(version, in.size())) {
        result.error = "file shorter than its header";
        return result;
    }
    if (std::string_view(magic, sizeof magic) != kMagic || version != 7400) {
        result.error = "bad header";
        return result;
    }
    std::vector<ReadNode> nodes;
    for (;;) {
        if (in.position() == in.size()) {
            result.error = "file ends without the closing null record";
            return result;
        }
        ReadNode node;
        bool null = false;
        if (!detail::read_record(in, in.size(), node, null, result.error)) return result;
        if (null) break;
        nodes.push_back(std::move(node));
    }
    std::array<std::uint8_t, 166> footer{};
    if (in.size() - in.position() != footer.size()) {
        result.error = std::to_string(in.size() - in.position()) +
                       " bytes after the top level, not the 166 of the footer";
        return result;
    }
    in.take(footer.data(), footer.size(), in.size());
    std::array<std::uint8_t, 166> expected{};
    std::memcpy(expected.data(), detail::kFooterStart.data(), 16);
    expected[16 + 10] = 0xE8;
    expected[16 + 10 + 1] = 0x1C;
    std::memcpy(expected.data() + 150, detail::kFooterEnd.data(), 16);
    if (footer != expected) {
        result.error = "bad footer";
        return result;
    }
    result.nodes = std::move(nodes);
    return result;
}

inline ReadResult read_fbx_file(const std::filesystem::path& path) {
    if (!std::filesystem::exists(path)) return {std::nullopt, "missing file " + path.string()};
    return read_fbx(kestrune::fixture::read_file_bytes(path));
}

// One line per node, children indented by two spaces: the name, then each property as its
// type letter and value: numbers in their shortest form, texts quoted with bytes outside
// printable ASCII as \xNN, arrays as d[count]{elements}.
inline std::string describe_property(const ReadProperty& p) {
    const auto number = [](double v) {
        char buffer[32];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
        return std::string(buffer, end);
    };
    std::string out(1, p.type);
    if (p.type == 'S' || p.type == 'R') {
        out += " \"";
        static constexpr char kHex[] = "0123456789abcdef";
        for (const char c : p.payload) {
            const auto b = static_cast<unsigned char>(c);
            if (b >= 0x20 && b < 0x7F && c != '"' && c != '\\') {
                out.push_back(c);
            } else {
                out += "\\x";
                out.push_back(kHex[b >> 4]);
                out.push_back(kHex[b & 15]);
            }
        }
        return out + "\"";
    }
    if (!p.is_array()) {
        const bool real = p.type == 'F' || p.type == 'D';
        return out + " " + (real ? number(p.real) : std::to_string(p.integer));
    }
    out += "[" + std::to_string(p.count) + "]{";
    for (std::size_t i = 0; i < p.count; ++i) {
        if (i > 0) out += ",";
        out += p.reals.empty() ? std::to_string(p.ints[i]) : number(p.reals[i]);
    }
    return out + "}";
}

inline void describe(const ReadNode& node, std::string& out, int depth = 0) {
    out.append(2 * static_cast<std::size_t>(depth), ' ');
    out += node.name;
    for (const ReadProperty& p : node.properties) out += " " + describe_property(p);
    out += "\n";
    for (const ReadNode& child : node.children) describe(child, out, depth + 1);
}

inline std::string describe(const ReadNode& node) {
    std::string out;
    describe(node, out);
    return out;
}

// The top-level node of that name, or nullptr.
inline const ReadNode* top(const std::vector<ReadNode>& nodes, std::string_view name) {
    for (const ReadNode& n : nodes)
        if (n.name == name) return &n;
    return nullptr;
}

}  // namespace fbx_test
