// Times search_assets over 500 000 listed assets with names like the game's (images, models,
// animations, materials and raw files, a few with non-ASCII letters): one query at a time, as the
// search bar submits them. Prints the best and the median of several runs per query, and the time
// and memory of the search index a load builds.
//
//   taskset -c 0,1 bench_search_assets [runs]

#include "bench_support.hpp"

#include "doom.hpp"

#include "mirrel/app/search.hpp"
#include "mirrel/threads/pool.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using doom::DoomAsset;
using doom::DoomAssetKind;

// Name parts combined at random into game-like paths.
constexpr std::array<const char*, 12> kAreas{"base", "e1m1_intro", "e1m2_battle", "e1m3_foundry", "e2m1_nest",
                                              "e3m2_titan", "hell", "lazarus", "argent", "mp", "snapmap", "shared"};
constexpr std::array<const char*, 16> kThings{"imp", "hell_knight", "mancubus", "revenant", "cyberdemon", "baron",
                                               "pinky", "cacodemon", "possessed", "soldier", "sword", "crate",
                                               "pipe", "door", "console", "barrel"};
constexpr std::array<const char*, 10> kParts{"head", "body", "arm_left", "arm_right", "legs",
                                              "trim", "panel", "grate", "light", "glow"};
constexpr std::array<const char*, 8> kSuffixes{"d", "n", "s", "h", "e", "sm", "md", "mask"};
constexpr std::array<const char*, 8> kActions{"idle", "walk", "run", "attack_melee", "attack_ranged", "pain",
                                               "death", "turn"};
// UTF-8 names with non-ASCII letters.
constexpr std::array<const char*, 4> kAccented{"d\u00e9j\u00e0", "\u00c9clat", "stra\u00dfe", "\u00fcber"};

// Takes rng() modulo the array size to pick an element.
template <typename Array>
const char* pick(const Array& a, std::mt19937& rng) {
    return a[rng() % a.size()];
}

// Chooses the kind from i % 10: 0 to 3 are images (40 %), 4 and 5 models, 6 animations, 7
// materials, 8 raw "file" entries named .decl and 9 rs_streamfile entries named .bimage.
DoomAsset make_asset(std::size_t i, std::mt19937& rng) {
    DoomAsset a;
    const char* area = pick(kAreas, rng);
    const char* thing = pick(kThings, rng);
    const char* part = pick(kParts, rng);
    // Only every 200th asset gets an accented suffix. Because i % 200 == 0 implies i % 10 == 0,
    // all of these are images. The extra pick happens only then, so it shifts the random sequence
    // for every later asset.
    std::string extra = i % 200 == 0 ? std::string("_") + pick(kAccented, rng) : std::string();
    switch (i % 10) {
    case 0:
    case 1:
    case 2:
    case 3:
        a.kind = DoomAssetKind::Image;
        // i % 9973 repeats across images, so with the random parts two images can get the same
        // name.
        a.entry.name = fmt::format("textures/{}/{}/{}{}_{:04}_{}.tga", area, thing, part, extra, i % 9973,
                                   pick(kSuffixes, rng));
        // Each side is 16 shifted left by 0 to 8 bits: 16 to 4096.
        a.width = 16u << (rng() % 9);
        a.height = 16u << (rng() % 9);
        break;
    case 4:
    case 5:
        a.kind = DoomAssetKind::Model;
        a.entry.name = fmt::format("models/{}/{}/{}{}_{:05}.bmd6model", area, thing, part, extra, i);
        a.mesh_count = 1 + rng() % 40;
        a.bones_known = rng() % 2 == 0;
        // Bone count is 0 to 199 when bones are known, and 0 otherwise.
        a.bone_count = a.bones_known ? static_cast<std::uint8_t>(rng() % 200) : 0;
        break;
    case 6:
        a.kind = DoomAssetKind::Animation;
        a.entry.name = fmt::format("models/monsters/{}/anim/{}{}_{:05}.bmd6anim", thing, pick(kActions, rng), extra, i);
        // 1 to 400 frames, at 30 or 60 frames per second.
        a.frame_count = static_cast<std::uint16_t>(1 + rng() % 400);
        a.frame_rate = rng() % 2 ? 30 : 60;
        break;
    case 7:
        a.kind = DoomAssetKind::Material;
        a.entry.name = fmt::format("textures/{}/{}/{}{}_{:05}", area, thing, part, extra, i);
        break;
    default:
        a.kind = DoomAssetKind::RawFile;
        a.raw_type = i % 10 == 8 ? "file" : "rs_streamfile";
        a.entry.name = fmt::format("generated/{}/{}/{}{}_{:06}.{}", area, thing, part, extra, i,
                                   i % 10 == 8 ? "decl" : "bimage");
        break;
    }
    return a;
}

class BenchGame : public doom::DoomAssetManager {
public:
    // Lists `count` assets as a load does: the map, then the list with its search index.
    explicit BenchGame(std::size_t count) {
        // A fixed seed, so every run lists the same assets.
        std::mt19937 rng(2016);
        auto& assets = parts_.assets->value;
        std::vector<doom::AssetId> ids;
        ids.reserve(count);
        assets.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            DoomAsset a = make_asset(i, rng);
            const auto id = doom::asset_id(a);
            // emplace returns false when the id is already in the map. That asset is dropped and
            // its id is not listed, so ids has no duplicates and loaded_len may be below `count`.
            if (assets.emplace(id, std::move(a)).second) ids.push_back(id);
        }
        // Only publishing the list and building its index is timed, not generating the assets.
        index_ms = bench::time_ms([&] {
            mirrel::app::publish_asset_list(parts_, std::move(ids), doom::asset_display_name,
                                            doom::asset_search_values);
        });
    }

    double index_ms = 0.0;
};

}  // namespace

int main(int argc, char** argv) {
    // Defaults to 9 runs. A value of 0 or one that is not a number gives atoi 0, which is raised
    // to 1.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    // The pool is started before the load and the searches, and its size is printed.
    mirrel::threads::init_thread_pool();
    BenchGame game(500000);
    const mirrel::app::SearchIndex& index = game.parts().search_index->value;
    fmt::print("{} assets, pool of {} threads; search index built in {:.1f} ms, {:.1f} MiB ({} bytes of names)\n",
               game.loaded_len(), mirrel::threads::pool_size(), game.index_ms,
               static_cast<double>(index.memory()) / (1024.0 * 1024.0), index.names.size());

    // Queries of several forms: a plain word, one starting with "!", comma-separated terms,
    // property comparisons, a non-ASCII word, an upper-case path, and one that should match
    // nothing.
    const char* queries[] = {
        "imp",
        "!head",
        "textures,e1m1,sword,arm,_d",
        "width:>=512,height:<64",
        "bonecount:>100,meshcount:<=10",
        "framerate:30,framecount:>200,attack",
        "d\u00e9j\u00e0",
        "TEXTURES/E3M2_TITAN",
        "zzz_no_such_name",
    };
    for (const char* query : queries) {
        // Parsed once outside the timed loop, so only search_assets is measured.
        const mirrel::app::SearchTerm term = mirrel::app::parse_search_term(query);
        std::vector<double> times;
        for (int r = 0; r < runs; ++r) {
            times.push_back(bench::time_ms([&] { game.search_assets(term); }));
        }
        // After sorting, front() is the best run and times[size / 2] is the median; with 9 runs
        // that is the fifth.
        std::sort(times.begin(), times.end());
        // len() is read after the search and is reported as the match count.
        fmt::print("{:<40} {:>7} matches   best {:7.2f} ms   median {:7.2f} ms\n", fmt::format("\"{}\"", query),
                   game.len(), times.front(), times[times.size() / 2]);
    }
    return 0;
}
