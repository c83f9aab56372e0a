// Entity files through the world export's reading: the top-level walk, the selection and the
// instances, against a small asset map; nothing is written. Every instance must name a model
// asset of the map and a file that stays below the models folder.
#include "entity_texts.hpp"
#include "export/world_export.hpp"
#include "fuzz_input.hpp"

#include "mirrel/core/utf8.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace {

// Built once: the three fuzz models plus ".hidden.bmodel" as models, and an image under a
// model-style name, so the map holds a non-model entry whose name looks like one.
const doom::AssetMap& asset_map() {
    static const doom::AssetMap assets = [] {
        doom::AssetMap map;
        // One index path shared by every entry.
        const auto index = std::make_shared<const std::filesystem::path>("fuzz.index");
        const auto add = [&](doom::DoomAssetKind kind, std::string name) {
            doom::DoomAsset asset;
            asset.kind = kind;
            asset.entry.name = std::move(name);
            asset.entry.index_path = index;
            const doom::AssetId id = doom::asset_id(asset);
            map.insert_or_assign(id, std::move(asset));
        };
        for (const char* model : doom::fuzz::kFuzzModels) add(doom::DoomAssetKind::Model, model);
        add(doom::DoomAssetKind::Model, ".hidden.bmodel");
        add(doom::DoomAssetKind::Image, "models/props/crate.bmodel");
        return map;
    }();
    return assets;
}

}  // namespace

// Nothing is written; the instance files are only checked as paths below a relative models folder.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes = doom::fuzz::entry_from_input({data, size}, doom::fuzz::well_formed_entities());
    if (!mirrel::is_valid_utf8(bytes)) return 0;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const auto scenes = doom::read_world_scenes(text, asset_map());
    if (!scenes) return 0;
    const std::size_t instances = scenes->static_scene.instances.size() + scenes->entity_scene.instances.size();
    // read_world_scenes must add exactly one model key per instance, across both scenes.
    if (scenes->models.size() != instances) std::abort();
    for (const doom::AssetId model : scenes->models) {
        const auto it = asset_map().find(model);
        if (it == asset_map().end() || it->second.kind != doom::DoomAssetKind::Model) std::abort();
    }
    const std::filesystem::path models = "export/models";
    for (const doom::WorldScene* scene : {&scenes->static_scene, &scenes->entity_scene})
        for (const doom::WorldInstance& instance : scene->instances)
            if (!doom::path_is_inside(models, models / instance.file)) std::abort();
    return 0;
}
