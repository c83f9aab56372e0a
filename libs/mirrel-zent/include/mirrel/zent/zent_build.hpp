#pragma once
// Pieces every Zent exporter builds the same way.

#include "mirrel/zent/zent_node.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace mirrel::zent {

// A String property holding one text.
void zent_add_text(ZentNode& node, std::string_view name, std::string_view value);

// The "meta" child an exported file opens with: author, software, the scene's path to the models
// it refers to ("sr", scenes only) and the up axis (0 x, 1 y, anything else z).
void zent_add_meta(ZentNode& root, std::uint8_t up_axis, std::optional<std::string_view> scene_root = std::nullopt);

}  // namespace mirrel::zent
