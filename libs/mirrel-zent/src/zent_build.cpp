/*
 * Builds the shared text properties and the "meta" child that exporters place under a root.
 */
#include "mirrel/zent/zent_build.hpp"

namespace mirrel::zent {

void zent_add_text(ZentNode& node, std::string_view name, std::string_view value) {
    zent_node_create_property(node, ZentPropertyType::String, name).push_text(value);
}

void zent_add_meta(ZentNode& root, std::uint8_t up_axis, std::optional<std::string_view> scene_root) {
    ZentNode& meta = zent_node_create_child(root, zent_identifier("meta"));
    zent_add_text(meta, "a", "Halvenstok");
    zent_add_text(meta, "s", "Exported by MirrelLib");
    if (scene_root) zent_add_text(meta, "sr", *scene_root);
    // Any up_axis other than 0 or 1 is written as "z".
    zent_add_text(meta, "up", up_axis == 0 ? "x" : up_axis == 1 ? "y" : "z");
}

}  // namespace mirrel::zent
