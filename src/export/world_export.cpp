/*
 * Turns an entity decl text into two Zent scenes of model instances and writes them.
 * read_entity_blocks splits the text's top level into blocks. read_world_scenes walks those blocks
 * class by class and resolves each one through read_entity. The FileReferences map lives for one
 * read, so each model's relative Zent path is built once and reused. export_world_asset checks the
 * bytes are UTF-8, reads the scenes and records their model keys in the context. It then passes
 * the static scene and then the entity scene to export_world_scene, and the first failure ends the
 * export.
 */
#include "export/world_export.hpp"

#include "export/model_export.hpp"
#include "resources/resource_container.hpp"

#include "mirrel/core/text_case.hpp"
#include "mirrel/core/utf8.hpp"
#include "mirrel/zent/zent_build.hpp"
#include "mirrel/zent/zent_node.hpp"

#include <cmath>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace doom {
namespace fs = std::filesystem;
using mirrel::model::Quat;
using mirrel::model::Vec3;

namespace {

// The same value as std::numeric_limits<float>::epsilon(); rows no longer than this are left as
// they are instead of being divided by a near-zero length.
constexpr float kEpsilon = 1.1920929e-7f;

// Every failure to read the entity text's top level becomes this one error, which carries no
// position.
AssetError invalid_entities() { return asset_error::InvalidEntities{}; }

// Divides by the Euclidean length, so {3, 0, 4} (length 5) becomes {0.6, 0, 0.8}; a zero row comes
// back unchanged and never divides by zero.
Vec3 unit_above_epsilon(Vec3 v) {
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return l > kEpsilon ? Vec3{v.x / l, v.y / l, v.z / l} : v;
}

// Null both for an absent node and for a value holding something other than a block, so lookups
// can be chained without checking the variant.
const DeclBlock* block_of(const DeclNode* node) { return node ? std::get_if<DeclBlock>(&node->value) : nullptr; }

// Reads edit.spawnOrientation.mat; without that block the default Quat is returned, and each
// missing row falls back to its identity row.
Quat entity_rotation(const DeclValue& edit) {
    const DeclBlock* orientation = block_of(decl_find(edit, "spawnOrientation"));
    if (!orientation) return {};
    const DeclNode* mat = decl_find(*orientation, "mat");
    if (!block_of(mat)) return {};
    return world_rotation_from_rows(decl_read_vec3(mat->value, "mat[0]", {1, 0, 0}),
                                    decl_read_vec3(mat->value, "mat[1]", {0, 1, 0}),
                                    decl_read_vec3(mat->value, "mat[2]", {0, 0, 1}));
}

// An instance with its model key; is_static decides whether it goes to the static scene or the
// entity scene.
struct ResolvedEntity {
    WorldInstance instance;
    AssetId model = 0;
    bool is_static = false;
};

// A model's file reference, once per model: a world places the same few models many times.
using FileReferences = std::unordered_map<AssetId, std::string>;

// On a cache miss the model's export-relative path gets the extension "zent" and is stored with
// forward slashes, so a path ending in barrel.bmodel becomes one ending in barrel.zent. A failure
// is not cached and ends the whole read.
mirrel::Result<std::string, AssetError> file_reference(AssetId key, const DoomAsset& model, FileReferences& known) {
    if (const auto it = known.find(key); it != known.end()) return it->second;
    auto relative = model_export_relative_path(model.entry);
    if (!relative) return mirrel::err(AssetError{asset_error::Export{std::move(relative).error()}});
    relative->replace_extension("zent");
    return known.emplace(key, relative->generic_string()).first->second;
}

// One selected entity block: its instance, or none when it has no listed model to place.
mirrel::Result<std::optional<ResolvedEntity>, AssetError> read_entity(const DeclBlock& entity, const AssetMap& assets,
                                                                      FileReferences& files) {
    const DeclNode* def = decl_find(entity, "entityDef");
    // A class that is absent or not a string leaves kind_text null, and the entity then counts as
    // not static.
    const DeclNode* kind = decl_find(def->value, "class");
    const auto* kind_text = kind ? std::get_if<DeclString>(&kind->value) : nullptr;

    const DeclNode* edit = decl_find(def->value, "edit");
    const DeclBlock* edit_block = block_of(edit);
    // An edit that is absent, not a block or empty gives nothing to place.
    if (!edit_block || edit_block->nodes.empty()) return std::nullopt;
    const DeclNode* render = decl_find(*edit_block, "renderModelInfo");
    if (!render) return std::nullopt;
    const DeclNode* model = decl_find(render->value, "model");
    const auto* model_text = model ? std::get_if<DeclString>(&model->value) : nullptr;
    // A model that is absent, not a string or an empty string skips the entity without error.
    if (!model_text || model_text->text.empty()) return std::nullopt;

    // Names are only hashed: never a path.
    const AssetId key = asset_id_of_key(world_model_key(model_text->text));
    // A key missing from the map, or one held by an asset of another kind, skips the entity
    // instead of failing.
    const auto it = assets.find(key);
    if (it == assets.end() || it->second.kind != DoomAssetKind::Model) return std::nullopt;
    MIRREL_TRY_ASSIGN(std::string file, file_reference(key, it->second, files));

    ResolvedEntity resolved;
    // Only the first listed class (idStaticEntity) is static; idDynamicEntity, idMover and
    // idProp_Moveable go to the entity scene.
    resolved.is_static = kind_text && kind_text->text == kWorldEntityClasses[0];
    resolved.model = key;
    resolved.instance.file = std::move(file);
    // The position comes from edit (default origin) and the scale from renderModelInfo (default
    // {1, 1, 1}).
    resolved.instance.position = decl_read_vec3(edit->value, "spawnPosition", {0, 0, 0});
    resolved.instance.rotation = entity_rotation(edit->value);
    resolved.instance.scale = decl_read_vec3(render->value, "scale", {1, 1, 1});
    return std::optional(std::move(resolved));
}

}  // namespace

// Each token is consumed before it is dispatched. "entity" blocks are parsed with the keyword as
// their name; bare "{" blocks are parsed unnamed and with the other flag value.
mirrel::Result<std::vector<DeclBlock>, AssetError> read_entity_blocks(std::string_view text) {
    std::vector<DeclBlock> blocks;
    while (const auto token = decl_next_token(text)) {
        text = token->rest;
        if (token->token == "{" || token->token == "entity") {
            // The keyword names the block, so the tree holds views of the text only.
            const bool entity = token->token == "entity";
            auto parsed = entity ? parse_decl(text, token->token, false) : parse_decl(text, std::nullopt, true);
            if (!parsed) return mirrel::err(invalid_entities());
            blocks.push_back(std::move(parsed->block));
            text = parsed->rest;
        } else if (token->token == "Version" || token->token == "HierarchyVersion") {
            // Consumes the version number; when nothing follows, the text is emptied and the loop
            // ends.
            const auto number = decl_next_token(text);
            text = number ? number->rest : std::string_view();
        } else if (token->token == "properties") {
            // Skips tokens up to and including the first "}"; an unclosed run consumes the rest of
            // the text.
            for (auto skipped = decl_next_token(text); skipped; skipped = decl_next_token(text)) {
                text = skipped->rest;
                if (skipped->token == "}") break;
            }
        } else {
            // Any other word discards the blocks read so far.
            return mirrel::err(invalid_entities());
        }
    }
    return blocks;
}

// After normalising the rows, a negative c · (a × b) marks a mirrored basis, which is made a
// rotation by negating a. The quaternion then comes from the matrix, split on the trace and
// otherwise on the largest diagonal element.
Quat world_rotation_from_rows(Vec3 a, Vec3 b, Vec3 c) {
    a = unit_above_epsilon(a);
    b = unit_above_epsilon(b);
    c = unit_above_epsilon(c);
    const Vec3 ab{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    // Example: rows {1,0,0}, {0,1,0}, {0,0,-1} give a × b = {0,0,1} and a dot product of -1, so a
    // becomes {-1,0,0}. The trace is -1, m11 = 1 is the largest, s = 2, and the result is {0, 1,
    // 0, 0}.
    if (c.x * ab.x + c.y * ab.y + c.z * ab.z < 0.0f) a = {-a.x, -a.y, -a.z};
    const float m00 = a.x, m01 = a.y, m02 = a.z;
    const float m10 = b.x, m11 = b.y, m12 = b.z;
    const float m20 = c.x, m21 = c.y, m22 = c.z;
    const float t = m00 + m11 + m22;
    // Identity rows give t = 3, s = 2 and k = 0.25, so the result is {0, 0, 0, 1}.
    if (t >= 0.0f) {
        const float s = std::sqrt(t + 1.0f);
        const float k = 0.5f / s;
        return {(m12 - m21) * k, (m20 - m02) * k, (m01 - m10) * k, s / 2.0f};
    }
    if (m00 > m11 && m00 > m22) {
        const float s = std::sqrt(m00 - m11 - m22 + 1.0f);
        const float k = 0.5f / s;
        return {s / 2.0f, (m01 + m10) * k, (m02 + m20) * k, (m12 - m21) * k};
    }
    if (m11 > m22) {
        const float s = std::sqrt(m11 - m00 - m22 + 1.0f);
        const float k = 0.5f / s;
        return {(m01 + m10) * k, s / 2.0f, (m12 + m21) * k, (m20 - m02) * k};
    }
    const float s = std::sqrt(m22 - m00 - m11 + 1.0f);
    const float k = 0.5f / s;
    return {(m02 + m20) * k, (m12 + m21) * k, s / 2.0f, (m01 - m10) * k};
}

// "MODELS/Props/Barrel" becomes "models/props/barrel.bmodel", and "models/props/lift.lwo" stays as
// it is. Because the search starts after the first character, ".hidden" becomes ".hidden.bmodel".
std::string world_model_key(std::string_view model) {
    std::string key = mirrel::to_lower_full(model);
    const std::size_t separator = key.find_last_of("/\\");
    const std::string_view last = std::string_view(key).substr(separator == std::string::npos ? 0 : separator + 1);
    if (last.find('.', 1) == std::string_view::npos) key += ".bmodel";
    return key;
}

// Classes are taken in kWorldEntityClasses order, so every idStaticEntity instance precedes every
// idMover instance whatever the file order. models gets one key per instance across both scenes,
// so it matches neither scene index by index.
mirrel::Result<WorldScenes, AssetError> read_world_scenes(std::string_view text, const AssetMap& assets) {
    MIRREL_TRY_ASSIGN(const std::vector<DeclBlock> blocks, read_entity_blocks(text));
    WorldScenes scenes;
    FileReferences files;
    for (const std::string_view entity_class : kWorldEntityClasses) {
        EntityOfClass entities = next_entity_of_class(blocks, "class", entity_class);
        while (const DeclBlock* entity = entities.next()) {
            MIRREL_TRY_ASSIGN(auto resolved, read_entity(*entity, assets, files));
            // A skipped entity adds to neither the scenes nor models.
            if (!resolved) continue;
            WorldScene& scene = resolved->is_static ? scenes.static_scene : scenes.entity_scene;
            scene.instances.push_back(std::move(resolved->instance));
            scenes.models.push_back(resolved->model);
        }
    }
    return scenes;
}

// The scene is taken by value, so scaling leaves the caller's copy alone. Every target path is
// checked before the folder is created, so a rejected instance file leaves no folder behind.
mirrel::Status<ExportFailure> export_world_scene(const mirrel::app::Settings& settings, const ResourceEntry& entry,
                                                 WorldScene scene) {
    const BasePath base = asset_base_path(entry);
    if (!base.file_name()) return mirrel::err(ExportFailure{export_failure::NoFileName{}});
    const std::string_view kind_folder = scene.kind == WorldSceneKind::Static ? kWorldsFolder : kWorldEntitiesFolder;
    const fs::path path = world_scene_path(settings, kind_folder, base);
    const fs::path folder = path.parent_path();
    MIRREL_TRY(check_inside_export_directory(settings, path));
    const fs::path models = export_directory(settings) / kModelsFolder;
    for (const WorldInstance& instance : scene.instances)
        MIRREL_TRY(check_inside_export_directory(settings, models / instance.file));
    MIRREL_TRY(create_export_directory(folder));

    // Only positions are scaled: a scale of 0.01 turns {10, -0.5, 5} into {0.1, -0.005, 0.05},
    // while instance scales and rotations stay as read.
    if (const auto scale = export_scale(settings))
        for (WorldInstance& instance : scene.instances) {
            instance.position.x *= *scale;
            instance.position.y *= *scale;
            instance.position.z *= *scale;
        }

    namespace zent = mirrel::zent;
    using Type = zent::ZentPropertyType;
    zent::ZentNode root = zent::zent_root_node();
    // The models folder as seen from the scene folder: for folder E/worlds/maps it is
    // "../../models". When no relative path exists, the meta gets no root instead of an empty
    // string.
    const auto scene_root = relative_path_from(models, folder);
    const std::string scene_root_text = scene_root ? scene_root->generic_string() : std::string();
    zent::zent_add_meta(root, scene.up, scene_root ? std::optional<std::string_view>(scene_root_text) : std::nullopt);
    // One "inst" child is added per instance, after whatever children the meta added.
    root.children.reserve(root.children.size() + scene.instances.size());
    for (const WorldInstance& instance : scene.instances) {
        zent::ZentNode& inst = zent::zent_node_create_child(root, zent::zent_identifier("inst"));
        zent::zent_node_create_property(inst, Type::Vector3, "p")
            .push_vec3(instance.position.x, instance.position.y, instance.position.z);
        zent::zent_node_create_property(inst, Type::Vector4, "r")
            .push_vec4(instance.rotation.x, instance.rotation.y, instance.rotation.z, instance.rotation.w);
        zent::zent_node_create_property(inst, Type::Vector3, "s").push_vec3(instance.scale.x, instance.scale.y, instance.scale.z);
        zent::ZentNode& file = zent::zent_node_create_child(inst, zent::zent_identifier("file"));
        zent::zent_add_text(file, "p", instance.file);
        // The file node's hash is read only after its "p" text has been added, and is copied onto
        // the instance as "rf".
        const std::uint64_t file_hash = file.hash;
        zent::zent_node_create_property(inst, Type::UInt64, "rf").push_u64(file_hash);
    }
    if (auto written = zent::write_zent_file(path, root); !written)
        return mirrel::err(ExportFailure{export_failure::Io{zent_io_error(std::move(written).error())}});
    return {};
}

void record_referenced_assets(const ExportContext& context, std::span<const AssetId> keys) {
    // Returns before locking when there is no set or no key; the mutex serialises worlds that
    // record keys at the same time.
    if (!context.referenced_assets || keys.empty()) return;
    mirrel::app::ReferencedAssets& set = *context.referenced_assets;
    std::lock_guard lock(set.mutex);
    set.keys.insert(keys.begin(), keys.end());
}

mirrel::Status<AssetError> export_world_asset(const ResourceEntry& entry, const ExportContext& context,
                                              const AssetMap& assets) {
    MIRREL_TRY_ASSIGN(const ByteCursor bytes, read_resource_entry(entry, false));
    // InvalidText carries the length of the valid UTF-8 prefix, which is the offset of the first
    // bad byte.
    const std::size_t valid = mirrel::utf8_valid_up_to(bytes.data());
    if (valid != bytes.size()) return mirrel::err(AssetError{asset_error::InvalidText{valid}});
    const std::string_view text(reinterpret_cast<const char*>(bytes.data().data()), bytes.data().size());

    MIRREL_TRY_ASSIGN(WorldScenes scenes, read_world_scenes(text, assets));
    // Models are recorded before either scene is written, so they stay recorded even when a write
    // then fails.
    record_referenced_assets(context, scenes.models);
    // The static scene is written first; if it fails, the entity scene is not written.
    for (WorldScene* scene : {&scenes.static_scene, &scenes.entity_scene})
        if (auto written = export_world_scene(context.settings, entry, std::move(*scene)); !written)
            return mirrel::err(AssetError{asset_error::Export{std::move(written).error()}});
    return {};
}

}  // namespace doom
