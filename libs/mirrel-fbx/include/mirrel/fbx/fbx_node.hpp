#pragma once
// The binary FBX 7.4 node tree: named records with typed properties and child records, built
// whole in memory and then written front to back in one pass.

#include "mirrel/core/atomic_file.hpp"
#include "mirrel/core/io_error.hpp"
#include "mirrel/core/result.hpp"

#include <atomic>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace mirrel::fbx {

// Every number in the file is little-endian; typed values are written by plain copies.
static_assert(std::endian::native == std::endian::little);

// One scalar, tagged with its kind: one-byte value (B), boolean (C), 16-bit (Y), 32-bit (I) and
// 64-bit (L) integers, 32-bit (F) and 64-bit (D) floats.
using FbxValue = std::variant<std::uint8_t, bool, std::int16_t, std::int32_t, std::int64_t, float, double>;

// The elements of an array property as one vector of the element kind: b and c, y, i, f, l, d.
using FbxArray = std::variant<std::vector<std::uint8_t>, std::vector<std::int16_t>, std::vector<std::int32_t>,
                              std::vector<float>, std::vector<std::int64_t>, std::vector<double>>;

struct FbxProperty {
    char type_code = 0;
    FbxValue value;                      // scalar types
    FbxArray elements;                   // array types
    std::optional<std::string> payload;  // S (text) and R (raw bytes)
};

using FbxIdCounter = std::shared_ptr<std::atomic<std::int64_t>>;

struct FbxNode {
    std::string name;  // at most 255 bytes; empty only for the null record
    std::vector<FbxProperty> properties;
    std::vector<FbxNode> children;
    FbxIdCounter id_counter;  // shared by every node of one document
};

enum class FbxErrorKind : std::uint8_t {
    Io,
    OutOfMemory,
    // An offset, length or count the format stores in 32 bits would not fit.
    TooLarge,
};

struct FbxError {
    FbxErrorKind kind = FbxErrorKind::Io;
    IoError io;          // set for Io
    std::string detail;  // what did not fit
};

// The largest value of the format's 32-bit fields. Tests pass a smaller limit to reach TooLarge
// without a 4 GiB file.
inline constexpr std::uint64_t kFbxFieldLimit = 0xFFFFFFFF;

// A node with the given name (a literal of at most 255 bytes) and a handle to `counter`.
FbxNode fbx_node_new(std::string_view name, FbxIdCounter counter);
// A child of `node` sharing its counter. The reference stays valid until the next child of the
// same node is added: fill a child before adding its next sibling.
FbxNode& fbx_node_add_child(FbxNode& node, std::string_view name);

// An empty property of `type_code`, its array vector of the code's element kind, to be filled.
FbxProperty& fbx_node_push_property(FbxNode& node, char type_code);
void fbx_push_bool(FbxNode& node, bool value);            // C
void fbx_push_i32(FbxNode& node, std::int32_t value);     // I
void fbx_push_i64(FbxNode& node, std::int64_t value);     // L
void fbx_push_f64(FbxNode& node, double value);           // D
void fbx_push_text(FbxNode& node, std::string_view text);  // S
void fbx_push_raw(FbxNode& node, std::span<const std::uint8_t> bytes);  // R
std::vector<std::int32_t>& fbx_push_i32_array(FbxNode& node);  // i
std::vector<double>& fbx_push_f64_array(FbxNode& node);        // d

// A child holding one value: "Version" I 232, "Culling" S "CullingOff".
void fbx_add_i32_child(FbxNode& parent, std::string_view name, std::int32_t value);
void fbx_add_text_child(FbxNode& parent, std::string_view name, std::string_view value);

// Draws the next object id from the node's counter, appends it as an L property and returns it.
std::int64_t fbx_node_add_id_property(FbxNode& node);
// A "C" child of the "Connections" node: "OO", child id, parent id.
void fbx_add_connection(FbxNode& connections, std::int64_t child, std::int64_t parent);

// Bytes the property takes in the file, type byte included.
std::uint64_t fbx_property_size(const FbxProperty& property);
// Bytes the node's record takes, children included; 64-bit, so an oversized tree is seen.
std::uint64_t fbx_node_length(const FbxNode& node);

// Closes every non-empty child list with a null record and gives a node with neither properties
// nor children one, recursively. Call it once per tree, before writing.
void fbx_node_add_sentinels(FbxNode& node);

// Writes the node's record at the file's current count of bytes. The record is checked against
// `limit` first and refused with TooLarge before any of it is written.
Status<FbxError> write_fbx_node(const FbxNode& node, AtomicFile& out, std::uint64_t limit = kFbxFieldLimit);

// Header, every node (after fbx_node_add_sentinels), the closing null record and the footer,
// into `path` through a temporary file renamed into place. Everything is checked against
// `limit` before the file is created.
Status<FbxError> write_fbx_file(const std::filesystem::path& path, std::vector<FbxNode> nodes,
                                std::uint64_t limit = kFbxFieldLimit);

}  // namespace mirrel::fbx
