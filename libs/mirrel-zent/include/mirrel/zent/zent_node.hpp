#pragma once
// A Zent tree: nodes with a four-letter identifier, a hash unique in the tree, typed properties
// and children. Writers build the whole tree in memory, then write it once.

#include "mirrel/core/atomic_file.hpp"
#include "mirrel/zent/zent_property.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

namespace mirrel::zent {

// The root's hash: the little-endian bytes spell "ZOVKAMEL". Other nodes count up from it in
// creation order.
inline constexpr std::uint64_t kZentHashStart = 0x4C454D414B564F5AULL;

// Four ASCII letters as the little-endian u32 the file holds ("root" -> bytes 72 6F 6F 74).
constexpr std::uint32_t zent_identifier(std::string_view letters) {
    std::uint32_t id = 0;
    for (std::size_t i = 0; i < 4 && i < letters.size(); ++i)
        id |= std::uint32_t{static_cast<unsigned char>(letters[i])} << (8 * i);
    return id;
}

struct ZentNode {
    std::vector<ZentProperty> properties;
    std::vector<ZentNode> children;
    std::shared_ptr<std::atomic<std::uint64_t>> hash_counter;  // shared by the whole tree
    std::uint64_t hash = 0;
    std::uint32_t identifier = 0;
};

struct ZentPropertyDescriptor {
    ZentPropertyType type;
    std::string_view name;
};

struct ZentPropertyPair {
    ZentProperty& first;
    ZentProperty& second;
};

// A root node with the given identifier, the start hash and a fresh counter.
ZentNode zent_root_node(std::uint32_t identifier = zent_identifier("root"));

// The returned references stay valid until the next child or property of the same node is
// created: fill a node before creating its next sibling.
ZentNode& zent_node_create_child(ZentNode& node, std::uint32_t identifier);
ZentProperty& zent_node_create_property(ZentNode& node, ZentPropertyType type,
                                        std::string_view name);
ZentPropertyPair zent_node_create_property_pair(ZentNode& node, ZentPropertyDescriptor first,
                                                ZentPropertyDescriptor second);

// 24 + properties + children, in 64 bits so an oversized tree is seen rather than wrapped.
std::uint64_t zent_node_length(const ZentNode& node);

// The 16-byte file header: "zent", version 1, one root node, flags 0.
Status<ZentError> write_zent_header(AtomicFile& out);
// The node and its subtree. The whole subtree is checked against the format's limits first;
// a tree that does not fit is refused with TooLarge before anything is written.
Status<ZentError> write_zent_node(const ZentNode& node, AtomicFile& out);
// Header and root into `path`, through a temporary file renamed into place on success.
Status<ZentError> write_zent_file(const std::filesystem::path& path, const ZentNode& root);

}  // namespace mirrel::zent
