/*
 * Builds a tree of binary FBX records in memory and writes it out in the format's 32-bit layout.
 * Nodes are made with fbx_node_new and the push and add helpers, and children made through
 * fbx_node_add_child receive their parent's id counter. fbx_node_add_sentinels then appends the
 * null records that close child lists. Writing takes two passes: measure walks a tree in
 * pre-order, checks each 32-bit field against a limit and stores every node's length and
 * property-list length, and write_measured walks the same order and reads those sizes to fill each
 * record head's end offset. write_fbx_file puts a header and footer around the top-level records
 * and creates the file only after every node has been measured.
 */
#include "mirrel/fbx/fbx_node.hpp"

#include <fmt/format.h>

#include <array>
#include <cassert>
#include <cstring>
#include <new>

namespace mirrel::fbx {
namespace {

// A null record is thirteen zero bytes, the same size as a record head with an empty name.
constexpr std::uint64_t kNullRecordSize = 13;
constexpr std::uint64_t kRecordHeadSize = 13;  // end offset, property count, list length, name length
constexpr std::uint64_t kArrayHeadSize = 13;   // type, count, encoding, byte length
constexpr std::uint64_t kPayloadHeadSize = 5;  // type, length

// The 27 fixed bytes every file opens with; write_fbx_file starts measuring top-level records
// right after them, at offset 27.
constexpr std::array<std::uint8_t, 27> kHeader = {
    'K', 'a', 'y', 'd', 'a', 'r', 'a', ' ', 'F', 'B', 'X', ' ', 'B', 'i',
    'n', 'a', 'r', 'y', ' ', ' ', 0x00, 0x1A, 0x00, 0xE8, 0x1C, 0x00, 0x00};

// The closing null record of the top level, then the fixed footer.
constexpr std::size_t kTailSize = 13 + 16 + 10 + 4 + 120 + 16;
// Lays out the tail as follows: thirteen zero bytes for the null record, the first 16-byte block
// at offset 13, ten zero bytes, a four-byte version field with only its two low bytes set, 120
// zero bytes, then the last 16-byte block, which ends at byte 179.
constexpr std::array<std::uint8_t, kTailSize> make_tail() {
    std::array<std::uint8_t, kTailSize> tail{};
    constexpr std::uint8_t head[16] = {0xFA, 0xBC, 0xAB, 0x09, 0xD0, 0xC8, 0xD4, 0x66,
                                       0xB1, 0x76, 0xFB, 0x83, 0x1C, 0xF7, 0x26, 0x7E};
    constexpr std::uint8_t end[16] = {0xF8, 0x5A, 0x8C, 0x6A, 0xDE, 0xF5, 0xD9, 0x7E,
                                      0xEC, 0xE9, 0x0C, 0xE3, 0x75, 0x8F, 0x29, 0x0B};
    std::size_t at = 13;
    for (std::uint8_t b : head) tail[at++] = b;
    // Skipped bytes stay zero because the array is value-initialised.
    at += 10;
    tail[at++] = 0xE8;  // version 7400
    tail[at++] = 0x1C;
    // This skips the two remaining version bytes plus the 120 zero bytes. Afterwards at is 163,
    // which leaves exactly 16 bytes for end.
    at += 2 + 120;
    for (std::uint8_t b : end) tail[at++] = b;
    return tail;
}
constexpr std::array<std::uint8_t, kTailSize> kTail = make_tail();

// 'b' and 'c' have no case of their own in empty_array and fall to its one-byte default.
bool is_array_code(char code) {
    switch (code) {
        case 'b': case 'c': case 'y': case 'i': case 'f': case 'l': case 'd': return true;
        default: return false;
    }
}
// Payload properties carry a byte string with a 32-bit length instead of a fixed-width value.
bool is_payload_code(char code) { return code == 'S' || code == 'R'; }

// Element width per array code. It is referenced only inside assert, hence maybe_unused for builds
// where NDEBUG removes the asserts.
[[maybe_unused]] std::size_t array_width(char code) {
    switch (code) {
        case 'y': return 2;
        case 'i': case 'f': return 4;
        case 'l': case 'd': return 8;
        default: return 1;
    }
}

// Scalar width per code, also used only by an assert. 'C', 'B' and any unlisted code fall to one
// byte.
[[maybe_unused]] std::size_t scalar_width(char code) {
    switch (code) {
        case 'Y': return 2;
        case 'I': case 'F': return 4;
        case 'L': case 'D': return 8;
        default: return 1;
    }
}

std::uint64_t array_count(const FbxArray& elements) {
    return std::visit([](const auto& v) -> std::uint64_t { return v.size(); }, elements);
}
// sizeof does not evaluate v[0], so an empty vector gives 0 without indexing. Three doubles give
// 24.
std::uint64_t array_byte_length(const FbxArray& elements) {
    return std::visit([](const auto& v) -> std::uint64_t { return v.size() * sizeof(v[0]); }, elements);
}
// Width of whichever scalar alternative the property holds. fbx_property_size asserts that it
// matches the type code.
std::uint64_t value_width(const FbxValue& value) {
    return std::visit([](const auto& v) -> std::uint64_t { return sizeof(v); }, value);
}

// The code's element kind, empty.
FbxArray empty_array(char code) {
    switch (code) {
        case 'y': return std::vector<std::int16_t>{};
        case 'i': return std::vector<std::int32_t>{};
        case 'f': return std::vector<float>{};
        case 'l': return std::vector<std::int64_t>{};
        case 'd': return std::vector<double>{};
        // 'b', 'c' and any unlisted code get a byte vector.
        default: return std::vector<std::uint8_t>{};
    }
}

// The scalar kind of a code, zero.
FbxValue zero_value(char code) {
    switch (code) {
        case 'C': return false;
        case 'Y': return std::int16_t{0};
        case 'I': return std::int32_t{0};
        case 'F': return 0.0f;
        case 'L': return std::int64_t{0};
        case 'D': return 0.0;
        // 'B' and any unlisted code get a one-byte zero.
        default: return std::uint8_t{0};
    }
}

// Sentinels made by fbx_node_new with an empty name match this. A named node never does, even with
// no properties and no children.
bool is_null_record(const FbxNode& node) {
    return node.name.empty() && node.properties.empty() && node.children.empty();
}

// Little-endian whatever the host: 0x12345678 becomes 78 56 34 12.
void put_u32(std::uint8_t* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Per-node sizes. length is the whole record including its children; property_list is the bytes of
// its properties alone.
struct Measure {
    std::uint64_t length = 0;
    std::uint64_t property_list = 0;
};

// Checks a subtree that starts at file offset `start` against the 32-bit fields and records
// each node's sizes in pre-order, so the writer needs no second walk per level.
Result<std::uint64_t, FbxError> measure(const FbxNode& node, std::uint64_t start, std::uint64_t limit,
                                        std::vector<Measure>& out) {
    const auto too_large = [&](std::string_view what, std::uint64_t value) {
        return err(FbxError{FbxErrorKind::TooLarge, {},
                            fmt::format("{} of node \"{}\" is {}, past {}", what, node.name, value, limit)});
    };
    assert(node.name.size() <= 255);
    // The slot is reserved before the children append theirs, which keeps pre-order. It is filled
    // by index after the recursion because out may reallocate meanwhile.
    const std::size_t slot = out.size();
    out.emplace_back();
    // Null records have a fixed size and no fields to check, so they pass any limit.
    if (is_null_record(node)) {
        out[slot] = {kNullRecordSize, 0};
        return kNullRecordSize;
    }
    // Fields are checked in record order. The first one over the limit is reported with the node's
    // name and stops the walk.
    if (node.properties.size() > limit) return too_large("the property count", node.properties.size());
    std::uint64_t list = 0;
    for (const FbxProperty& property : node.properties) {
        if (is_array_code(property.type_code)) {
            if (array_count(property.elements) > limit)
                return too_large("an array count", array_count(property.elements));
            if (array_byte_length(property.elements) > limit)
                return too_large("an array byte length", array_byte_length(property.elements));
        } else if (is_payload_code(property.type_code) && property.payload &&
                   property.payload->size() > limit) {
            return too_large("a text or raw payload", property.payload->size());
        }
        list += fbx_property_size(property);
    }
    if (list > limit) return too_large("the property list length", list);
    std::uint64_t length = kRecordHeadSize + node.name.size() + list;
    for (const FbxNode& child : node.children) {
        // Each child starts where the bytes before it end, so its own end offset is checked as an
        // absolute file position.
        MIRREL_TRY_ASSIGN(const std::uint64_t child_length, measure(child, start + length, limit, out));
        length += child_length;
    }
    // This check comes after the children, so the end offset covers them. With start 27 and limit
    // 100, a length of 73 passes and 74 fails.
    if (start + length > limit) return too_large("the end offset", start + length);
    out[slot] = {length, list};
    return length;
}

// Wraps an I/O status as an FbxError of kind Io and keeps the underlying error.
Status<FbxError> io(Status<IoError> status) {
    if (!status) return err(FbxError{FbxErrorKind::Io, std::move(status).error(), {}});
    return {};
}

// Writes count objects of T as their raw in-memory bytes, count * sizeof(T) in all.
template <typename T>
Status<FbxError> write_bytes(AtomicFile& out, const T* data, std::size_t count) {
    return io(out.write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data),
                                                      count * sizeof(T))));
}

Status<FbxError> write_property(const FbxProperty& property, AtomicFile& out) {
    const char code = property.type_code;
    if (is_array_code(code)) {
        assert(array_width(code) * array_count(property.elements) == array_byte_length(property.elements));
        std::array<std::uint8_t, kArrayHeadSize> head{};
        head[0] = static_cast<std::uint8_t>(code);
        // These narrowing casts rely on measure having compared the count and the byte length
        // against the limit.
        put_u32(head.data() + 1, static_cast<std::uint32_t>(array_count(property.elements)));
        put_u32(head.data() + 5, 0);  // never compressed
        put_u32(head.data() + 9, static_cast<std::uint32_t>(array_byte_length(property.elements)));
        MIRREL_TRY(write_bytes(out, head.data(), head.size()));
        return std::visit([&](const auto& v) { return write_bytes(out, v.data(), v.size()); },
                          property.elements);
    }
    if (is_payload_code(code)) {
        // A payload property that was never given a payload is written with length 0.
        const std::string_view payload = property.payload ? std::string_view(*property.payload) : std::string_view();
        std::array<std::uint8_t, kPayloadHeadSize> head{};
        head[0] = static_cast<std::uint8_t>(code);
        put_u32(head.data() + 1, static_cast<std::uint32_t>(payload.size()));
        MIRREL_TRY(write_bytes(out, head.data(), head.size()));
        return write_bytes(out, payload.data(), payload.size());
    }
    // The largest scalar is the code byte plus eight value bytes.
    std::array<std::uint8_t, 9> bytes{};
    bytes[0] = static_cast<std::uint8_t>(code);
    std::size_t size = 1;
    std::visit(
        [&](auto v) {
            // A bool goes out as a single 0 or 1 byte, whatever sizeof(bool) is.
            if constexpr (std::is_same_v<decltype(v), bool>) {
                bytes[1] = v ? 1 : 0;
                size = 2;
            } else {
                std::memcpy(bytes.data() + 1, &v, sizeof v);
                size = 1 + sizeof v;
            }
        },
        property.value);
    return write_bytes(out, bytes.data(), size);
}

// Needs sizes from measure on this same tree and next at that tree's first slot. It advances next
// once per node, null records included, in the same pre-order as measure.
Status<FbxError> write_measured(const FbxNode& node, const std::vector<Measure>& sizes, std::size_t& next,
                                AtomicFile& out) {
    const Measure size = sizes[next++];
    if (is_null_record(node)) {
        const std::array<std::uint8_t, kNullRecordSize> zeros{};
        return write_bytes(out, zeros.data(), zeros.size());
    }
    // The end offset comes from the count of bytes produced: same value as asking the file.
    const std::uint64_t end = out.bytes_written() + size.length;
    std::array<std::uint8_t, kRecordHeadSize> head{};
    // With a record starting at 27 and a length of 25, the end offset is 52.
    put_u32(head.data(), static_cast<std::uint32_t>(end));
    put_u32(head.data() + 4, static_cast<std::uint32_t>(node.properties.size()));
    put_u32(head.data() + 8, static_cast<std::uint32_t>(size.property_list));
    head[12] = static_cast<std::uint8_t>(node.name.size());
    MIRREL_TRY(write_bytes(out, head.data(), head.size()));
    MIRREL_TRY(write_bytes(out, node.name.data(), node.name.size()));
    for (const FbxProperty& property : node.properties) MIRREL_TRY(write_property(property, out));
    // Children follow the properties, and each one consumes its own slot.
    for (const FbxNode& child : node.children) MIRREL_TRY(write_measured(child, sizes, next, out));
    return {};
}

FbxError out_of_memory() { return {FbxErrorKind::OutOfMemory, {}, {}}; }

}  // namespace

// The name must fit the one-byte name-length field.
FbxNode fbx_node_new(std::string_view name, FbxIdCounter counter) {
    assert(name.size() <= 255);
    FbxNode node;
    node.name = name;
    node.id_counter = std::move(counter);
    return node;
}

FbxNode& fbx_node_add_child(FbxNode& node, std::string_view name) {
    return node.children.emplace_back(fbx_node_new(name, node.id_counter));
}

// Stores the alternative that matches the code, so a later std::get of that kind succeeds. Payload
// codes leave both value and elements untouched.
FbxProperty& fbx_node_push_property(FbxNode& node, char type_code) {
    FbxProperty& property = node.properties.emplace_back();
    property.type_code = type_code;
    if (is_array_code(type_code))
        property.elements = empty_array(type_code);
    else if (!is_payload_code(type_code))
        property.value = zero_value(type_code);
    return property;
}

void fbx_push_bool(FbxNode& node, bool value) { fbx_node_push_property(node, 'C').value = value; }
void fbx_push_i32(FbxNode& node, std::int32_t value) { fbx_node_push_property(node, 'I').value = value; }
void fbx_push_i64(FbxNode& node, std::int64_t value) { fbx_node_push_property(node, 'L').value = value; }
void fbx_push_f64(FbxNode& node, double value) { fbx_node_push_property(node, 'D').value = value; }
void fbx_push_text(FbxNode& node, std::string_view text) {
    fbx_node_push_property(node, 'S').payload = std::string(text);
}
void fbx_push_raw(FbxNode& node, std::span<const std::uint8_t> bytes) {
    fbx_node_push_property(node, 'R').payload = std::string(bytes.begin(), bytes.end());
}
// Returns the new property's element vector for the caller to fill. Its size is counted only when
// the tree is measured.
std::vector<std::int32_t>& fbx_push_i32_array(FbxNode& node) {
    return std::get<std::vector<std::int32_t>>(fbx_node_push_property(node, 'i').elements);
}
std::vector<double>& fbx_push_f64_array(FbxNode& node) {
    return std::get<std::vector<double>>(fbx_node_push_property(node, 'd').elements);
}

void fbx_add_i32_child(FbxNode& parent, std::string_view name, std::int32_t value) {
    fbx_push_i32(fbx_node_add_child(parent, name), value);
}
void fbx_add_text_child(FbxNode& parent, std::string_view name, std::string_view value) {
    fbx_push_text(fbx_node_add_child(parent, name), value);
}

// fetch_add returns the value before the increment, so a counter starting at 0 hands out 0, 1, 2
// in call order across the whole tree.
std::int64_t fbx_node_add_id_property(FbxNode& node) {
    const std::int64_t id = node.id_counter->fetch_add(1);
    fbx_push_i64(node, id);
    return id;
}

// Adds a "C" child holding the text "OO", then the child id, then the parent id, as 64-bit
// integers.
void fbx_add_connection(FbxNode& connections, std::int64_t child, std::int64_t parent) {
    FbxNode& c = fbx_node_add_child(connections, "C");
    fbx_push_text(c, "OO");
    fbx_push_i64(c, child);
    fbx_push_i64(c, parent);
}

// Examples: a 'd' array of three is 13 + 24 = 37, an empty 'S' is 5 and an 'I' is 5.
std::uint64_t fbx_property_size(const FbxProperty& property) {
    if (is_array_code(property.type_code)) return kArrayHeadSize + array_byte_length(property.elements);
    if (is_payload_code(property.type_code))
        return kPayloadHeadSize + (property.payload ? property.payload->size() : 0);
    assert(value_width(property.value) == scalar_width(property.type_code));
    return 1 + value_width(property.value);
}

// Uses the same arithmetic as measure, without limit checks or offsets.
std::uint64_t fbx_node_length(const FbxNode& node) {
    if (is_null_record(node)) return kNullRecordSize;
    std::uint64_t length = kRecordHeadSize + node.name.size();
    for (const FbxProperty& property : node.properties) length += fbx_property_size(property);
    for (const FbxNode& child : node.children) length += fbx_node_length(child);
    return length;
}

// Children are closed first, so a parent's null lands after all its children's nulls and stays
// last in its list. A node gets a null if it has children, or if it is named and has neither
// properties nor children. Leaves with properties get none. A second call appends another null to
// every list that already got one.
void fbx_node_add_sentinels(FbxNode& node) {
    for (FbxNode& child : node.children) fbx_node_add_sentinels(child);
    if (!node.children.empty() || (node.properties.empty() && !node.name.empty()))
        node.children.push_back(fbx_node_new({}, node.id_counter));
}

// Writes one record at the file's current position and adds no sentinels. Measuring from
// bytes_written makes end offsets absolute, and a failed measure writes nothing.
Status<FbxError> write_fbx_node(const FbxNode& node, AtomicFile& out, std::uint64_t limit) {
    std::vector<Measure> sizes;
    try {
        MIRREL_TRY(measure(node, out.bytes_written(), limit, sizes));
    } catch (const std::bad_alloc&) {
        return err(out_of_memory());
    }
    std::size_t next = 0;
    return write_measured(node, sizes, next, out);
}

// The nodes are taken by value because sentinels are added to them here. Sizes for all top-level
// nodes go into one vector, in the order they are later written.
Status<FbxError> write_fbx_file(const std::filesystem::path& path, std::vector<FbxNode> nodes, std::uint64_t limit) {
    std::vector<Measure> sizes;
    try {
        std::uint64_t offset = kHeader.size();
        for (FbxNode& node : nodes) {
            fbx_node_add_sentinels(node);
            MIRREL_TRY_ASSIGN(const std::uint64_t length, measure(node, offset, limit, sizes));
            offset += length;
        }
    } catch (const std::bad_alloc&) {
        return err(out_of_memory());
    }

    // The file is created only after every size check has passed, so a TooLarge error leaves no
    // file behind.
    auto created = AtomicFile::create(path);
    if (!created) return err(FbxError{FbxErrorKind::Io, std::move(created).error(), {}});
    AtomicFile& file = *created;
    MIRREL_TRY(write_bytes(file, kHeader.data(), kHeader.size()));
    std::size_t next = 0;
    for (const FbxNode& node : nodes) MIRREL_TRY(write_measured(node, sizes, next, file));
    // The tail's null record closes the top-level list and holds no offset, so it is not measured.
    MIRREL_TRY(write_bytes(file, kTail.data(), kTail.size()));
    // Commit is wrapped like a write, so its failure also comes back as an Io error.
    return io(file.commit());
}

}  // namespace mirrel::fbx
