#pragma once
// World export: an entity file (decl text) becomes two Zent scenes of model instances, one of the
// static entities under "worlds" and one of the movable ones under "world_entities". Each
// instance refers by relative path to the Zent file the model export writes for its model; the
// models themselves join the export run through the context's referenced assets.

#include "asset_error.hpp"
#include "assets/decl.hpp"
#include "export/export_asset.hpp"

#include "mirrel/app/settings.hpp"
#include "mirrel/core/result.hpp"
#include "mirrel/model/model.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace doom {

struct WorldInstance {
    mirrel::model::Quat rotation;
    std::string file;  // the model's Zent file below E \ "models"
    mirrel::model::Vec3 position;
    mirrel::model::Vec3 scale{1.0f, 1.0f, 1.0f};
};

enum class WorldSceneKind : std::uint8_t { Static, Entities };

struct WorldScene {
    std::vector<WorldInstance> instances;  // in selection order
    std::uint8_t up = 2;
    WorldSceneKind kind = WorldSceneKind::Static;
};

// The classes whose entities are exported, in the order they are selected; the first is static.
inline constexpr std::string_view kWorldEntityClasses[] = {"idStaticEntity", "idDynamicEntity", "idMover",
                                                           "idProp_Moveable"};

// The top-level constructs of an entity text: "{" and "entity" blocks (the latter named
// "entity"), version lines and "properties" runs, which are passed over. Any other word, or a
// block that does not parse, is InvalidEntities. The blocks' views point into `text`.
mirrel::Result<std::vector<DeclBlock>, AssetError> read_entity_blocks(std::string_view text);

// The rotation whose matrix has the three orientation rows as its rows, each made unit length;
// a mirrored set is turned into a rotation by negating the first row. Their lengths are dropped.
mirrel::model::Quat world_rotation_from_rows(mirrel::model::Vec3 a, mirrel::model::Vec3 b, mirrel::model::Vec3 c);

// The asset key of an entity's model: lower-cased, with ".bmodel" appended when its last
// component ("/" and "\" both separate) has no "." after its first character.
std::string world_model_key(std::string_view model);

struct WorldScenes {
    WorldScene static_scene{{}, 2, WorldSceneKind::Static};
    WorldScene entity_scene{{}, 2, WorldSceneKind::Entities};
    // The model asset of every instance, in selection order.
    std::vector<AssetId> models;
};

// Reads the entity text and resolves its instances against `assets` (the map the caller holds
// read-locked); writes nothing. Entities without a model that is a listed model asset are
// skipped; a model without a file name fails with NoFileName.
mirrel::Result<WorldScenes, AssetError> read_world_scenes(std::string_view text, const AssetMap& assets);

// Writes one scene as E \ "worlds" or "world_entities" \ parent of the world's base path \ stem
// ".zent", positions at the export scale.
mirrel::Status<ExportFailure> export_world_scene(const mirrel::app::Settings& settings, const ResourceEntry& entry,
                                                 WorldScene scene);

// Adds the keys to the run's referenced assets, so that the models are exported with the world;
// a context without them (a preview) records nothing.
void record_referenced_assets(const ExportContext& context, std::span<const AssetId> keys);

// Declared in export_asset.hpp: the entry read as UTF-8 text (else InvalidText), its scenes read
// and their models recorded, then the static scene and the entity scene written.
//
// mirrel::Status<AssetError> export_world_asset(const ResourceEntry& entry, const ExportContext& context,
//                                               const AssetMap& assets);

}  // namespace doom
