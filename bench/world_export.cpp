// The export of one large world: an entity file of about 20 MB (static and movable entities over
// 500 models, with entities of other classes between them) read from its container, parsed,
// its instances resolved, and both scenes written. The parse and the reading of the scenes are
// also timed alone.
// Usage: bench_world_export [megabytes] [output folder]

#include "bench_support.hpp"

#include "export/world_export.hpp"
#include "resources/resource_container.hpp"

#include "kestrune/fixture/entities_text.hpp"
#include "kestrune/fixture/game_folder.hpp"
#include "kestrune/fixture/resource_files.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace fixture = kestrune::fixture;
using fixture::EntityVector;

// Model i is named by model_name(i), and each gets its own entry in the container.
constexpr std::size_t kModels = 500;
constexpr std::string_view kWorld = "maps/game/sp/bench/bench.entities";

// For example, i = 47 gives models/mapobjects/set_7/prop_47.
std::string model_name(std::size_t i) { return fmt::format("models/mapobjects/set_{}/prop_{}", i % 20, i); }

// Appends entities until the text reaches `bytes`, so it ends up slightly larger. idStaticEntity
// appears twice among the seven classes, so it makes up 2 of every 7 entities.
std::string entity_file(std::size_t bytes) {
    fixture::EntitiesText text;
    text.versions().properties({{"levelName", "bench"}});
    const char* classes[] = {"idStaticEntity", "idStaticEntity", "idMover", "idLight", "idDynamicEntity",
                             "idProp_Moveable", "idTrigger"};
    for (std::size_t i = 0; text.text().size() < bytes; ++i) {
        const auto f = static_cast<float>(i);
        fixture::EntityText entity;
        entity.name = fmt::format("entity_{}", i);
        entity.class_name = classes[i % std::size(classes)];
        entity.inherit = "func/static";
        // Every 11th entity names a model that is not in the container. Because 7 and 500 share no
        // factor, i * 7 % 500 visits every model once in any 500 consecutive entities.
        entity.model = i % 11 == 0 ? "models/not/listed" : model_name(i * 7 % kModels);
        entity.position = EntityVector{f * 0.25f, -f * 0.5f, 16.0f + static_cast<float>(i % 64)};
        // Every third entity gets this orientation, and every fifth a scale of 1.5.
        if (i % 3 == 0) entity.orientation = std::array<EntityVector, 3>{{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}};
        if (i % 5 == 0) entity.scale = EntityVector{1.5f, 1.5f, 1.5f};
        text.entity(entity);
    }
    return text.text();
}

// Runs f `runs` times and returns the times in ascending order.
template <typename F>
std::vector<double> timed(int runs, F&& f) {
    std::vector<double> ms;
    for (int run = 0; run < runs; ++run) ms.push_back(bench::time_ms(f));
    std::sort(ms.begin(), ms.end());
    return ms;
}

// The rate comes from the best time; for example, 20 MB in a best time of 400 ms gives 50 MB/s.
void report(const char* what, const std::vector<double>& ms, double megabytes) {
    fmt::print("{:<32} best {:8.1f} ms, median {:8.1f} ms, {:6.1f} MB/s\n", what, ms.front(), ms[ms.size() / 2],
               megabytes / (ms.front() / 1e3));
}

}  // namespace

int main(int argc, char** argv) {
    const double megabytes = argc > 1 ? std::strtod(argv[1], nullptr) : 20.0;
    fixture::TempDir temp;
    const fs::path out = argc > 2 ? fs::path(argv[2]) : temp.path() / "export";

    // Megabytes here are decimal (1e6 bytes).
    const std::string text = entity_file(static_cast<std::size_t>(megabytes * 1e6));
    fixture::GameFolder game;
    fixture::ResourcePair pair;
    // The world is stored compressed. Each of the 500 model entries holds only the five bytes
    // "model".
    pair.add("file", std::string(kWorld), fixture::text_bytes(text), fixture::EntryOptions().compressed());
    for (std::size_t i = 0; i < kModels; ++i) pair.add("model", model_name(i) + ".bmodel", fixture::text_bytes("model"));
    const auto index = std::make_shared<const fs::path>(game.write_resources("base/bench.index", pair));

    doom::AssetMap assets;
    const doom::DoomAsset* world = nullptr;
    // Every container record becomes an asset: the "file" record is the world and the rest are
    // models. `world` ends up pointing at the world's map entry.
    for (const fixture::IndexRecord& record : pair.records()) {
        doom::DoomAsset asset;
        asset.kind = record.type == "file" ? doom::DoomAssetKind::World : doom::DoomAssetKind::Model;
        asset.entry = {record.name, index, record.offset, record.stored_size, record.size, record.patch_number};
        const doom::AssetId id = doom::asset_id(asset);
        const auto [it, added] = assets.insert_or_assign(id, std::move(asset));
        if (it->second.kind == doom::DoomAssetKind::World) world = &it->second;
    }
    doom::ExportContext context;
    context.settings.output_directory = out.string();
    context.settings.auto_scale = true;
    context.referenced_assets = std::make_shared<mirrel::app::ReferencedAssets>();

    // Uses the real text size, which slightly exceeds the size requested.
    const double mb = static_cast<double>(text.size()) / 1e6;
    std::size_t blocks = 0;
    std::size_t instances = 0;
    report("parse (top-level walk)", timed(5, [&] { blocks = doom::read_entity_blocks(text)->size(); }), mb);
    report("parse and resolve instances", timed(5, [&] {
               const auto scenes = doom::read_world_scenes(text, assets);
               instances = scenes->models.size();
           }), mb);
    bool ok = true;
    report("world export (read, parse, write)",
           timed(5, [&] { ok = ok && doom::export_world_asset(world->entry, context, assets).has_value(); }), mb);
    std::uintmax_t written = 0;
    // Totals the sizes of all regular files under the output folder.
    for (const auto& entry : fs::recursive_directory_iterator(out))
        if (entry.is_regular_file()) written += entry.file_size();
    fmt::print("{:.1f} MB of entity text, {} top-level blocks, {} instances, {} models referenced, {:.1f} MB of "
               "scenes written{}\n",
               mb, blocks, instances, context.referenced_assets->keys.size(), static_cast<double>(written) / 1e6,
               ok ? "" : " (an export failed)");
    // Exits with 1 if any export failed.
    return ok ? 0 : 1;
}
