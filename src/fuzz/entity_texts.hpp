/*
 * Holds the shared seed: the model names the entities fuzzer registers as assets, and the entity
 * text both fuzzers edit, built once and returned by reference.
 */
#pragma once
// The entity file the decl and entities fuzzers edit: version lines, properties, a plain block and
// entities of every selected class with models, positions, orientations and scales, built by the
// fixture builder.

#include "kestrune/fixture/entities_text.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace doom::fuzz {

// One name per extension kind, so world_model_key leaves each unchanged and the entities resolve
// to these names.
inline constexpr const char* kFuzzModels[] = {"models/props/barrel.bmodel", "models/props/lift.lwo",
                                              "models/monsters/imp/imp.md6mesh"};

inline const std::vector<std::uint8_t>& well_formed_entities() {
    using kestrune::fixture::EntityVector;
    static const std::vector<std::uint8_t> bytes = [] {
        // "MODELS/Props/Barrel" and "models/props/barrel" both resolve to the first fuzz model, so
        // two instances share one cached file reference. The barrel's rows {0,1,0}, {-1,0,0},
        // {0,0,1} are not mirrored; with trace 1 they give about {0, 0, 0.707, 0.707}, a quarter
        // turn about z. player_1 sets no class and no model.
        const std::string text =
            kestrune::fixture::EntitiesText()
                .versions()
                .properties({{"levelName", "fuzz"}})
                .line("{\n\tloose = $0x3FF0000000000000;\n\t\"quoted\"\n\tflag = ! true;\n}")
                .entity({.name = "barrel_1",
                         .class_name = "idStaticEntity",
                         .model = "MODELS/Props/Barrel",
                         .scale = EntityVector{2, 2, 2},
                         .position = EntityVector{10, -0.5f, 5},
                         .orientation = std::array<EntityVector, 3>{{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}}})
                .entity({.name = "lift_1", .class_name = "idMover", .model = "models/props/lift.lwo",
                         .position = EntityVector{1, 2, 3}})
                .entity({.name = "imp_1", .class_name = "idDynamicEntity", .model = "models/monsters/imp/imp.md6mesh"})
                .entity({.name = "prop_1", .class_name = "idProp_Moveable", .model = "models/props/barrel"})
                .entity({.name = "player_1", .inherit = "player/start", .position = EntityVector{0, -256, 8}})
                .text();
        // Copies the characters without a terminator, so the seed is exactly the text.
        return std::vector<std::uint8_t>(text.begin(), text.end());
    }();
    return bytes;
}

}  // namespace doom::fuzz
