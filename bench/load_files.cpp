// Times load_files on a synthetic install: 300 000 index entries in two index files and a patch
// index, about 100 000 of them image, model and animation heads (a third stored compressed), the
// rest materials, skeletons, decls and files. Prints the best of several warm loads.
//
//   bench_load_files [runs]

#include "doom.hpp"

#include "kestrune/fixture/game_folder.hpp"
#include "kestrune/fixture/list_heads.hpp"
#include "kestrune/fixture/resource_files.hpp"
#include "kestrune/fixture/virtual_textures.hpp"

#include "mirrel/threads/pool.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kestrune::fixture::EntryOptions;
using kestrune::fixture::ResourcePair;

std::vector<std::uint8_t> padded(std::vector<std::uint8_t> head, std::size_t length) {
    head.resize(std::max(head.size(), length), 0x5a);
    return head;
}

// Entry i of a file: one in three is a head the list reads, one in three of those compressed.
void add_entry(ResourcePair& pair, std::size_t i, const std::string& prefix, std::uint8_t patch) {
    const std::string n = fmt::format("{}/{:07}", prefix, i);
    EntryOptions options;
    options.patch(patch);
    const bool packed = (i / 3) % 3 == 0;
    switch (i % 9) {
        case 0:
            pair.add("image", n + ".tga", padded(kestrune::fixture::image_head(static_cast<std::uint32_t>(i % 4096), 256), 320),
                     EntryOptions(options).compressed(packed));
            break;
        case 3:
            if (i % 2)
                pair.add("model", n + ".bmd6model", padded(kestrune::fixture::static_model_head(static_cast<std::uint32_t>(i % 17)), 600),
                         EntryOptions(options).compressed(packed));
            else
                pair.add("baseModel", n + ".bmd6model",
                         padded(kestrune::fixture::skinned_model_head(static_cast<std::uint8_t>(i % 90), 3, {{1, 2, 3}, {4, 5}}, 24), 700),
                         EntryOptions(options).compressed(packed));
            break;
        case 6:
            pair.add("anim", n + ".bmd6anim", padded(kestrune::fixture::animation_head(static_cast<std::uint16_t>(i % 300), 30, 32), 500),
                     EntryOptions(options).compressed(packed));
            break;
        case 1: pair.add("material", n + ".mtr", std::vector<std::uint8_t>(48, 1), options); break;
        case 2: pair.add("skeleton", n + ".bskel", std::vector<std::uint8_t>(40, 2), options); break;
        case 4: pair.add("decl", "decl/" + n, std::vector<std::uint8_t>(64, 3), EntryOptions(options).second(n + ".decl")); break;
        case 5: pair.add("file", n + ".txt", std::vector<std::uint8_t>(32, 4), options); break;
        case 7: pair.add("entityDef", "def/" + n, std::vector<std::uint8_t>(24, 5), EntryOptions(options).second(n + ".def")); break;
        default: pair.add("file", n + ".entities", std::vector<std::uint8_t>(40, 6), EntryOptions(options).second(n + ".entities")); break;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    mirrel::threads::init_thread_pool();

    kestrune::fixture::GameFolder game;
    std::vector<fs::path> chosen;
    {
        ResourcePair base;
        for (std::size_t i = 0; i < 200000; ++i) add_entry(base, i, "base", 0);
        chosen.push_back(game.write_resources("base/gameresources.index", base));
        ResourcePair patch;
        // Patches replace a tenth of the base entries, spread over a few patch numbers.
        for (std::size_t i = 0; i < 200000; i += 10) add_entry(patch, i, "base", static_cast<std::uint8_t>(1 + i % 4));
        game.write_resources("base/gameresources.pindex", patch);
        ResourcePair map;
        for (std::size_t i = 0; i < 80000; ++i) add_entry(map, i, "maps/e1m1", 0);
        chosen.push_back(game.write_resources("base/maps/e1m1.index", map));
        game.write_vmtr("a.vmtr", kestrune::fixture::VmtrText().texture(0, 0, 240, 240, "vt/a").text());
        game.write_mega2("_vmtr_sq1.mega2", kestrune::fixture::mega2_header_bytes({32, 32, 80, 80}));
    }

    for (std::uint32_t load_settings : {0x1fu, 0x3fu}) {
        doom::DoomAssetManager manager;
        mirrel::app::Settings settings;
        settings.load_settings = load_settings;
        double best = 1e9;
        for (int run = 0; run <= runs; ++run) {  // run 0 warms the page cache
            const auto start = std::chrono::steady_clock::now();
            const auto answer = manager.load_files(settings, chosen);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (answer) {
                fmt::print(stderr, "load failed: {}\n", *answer);
                return 1;
            }
            if (run > 0) best = std::min(best, seconds);
        }
        fmt::print("load_files, load_settings 0x{:02x}: {} listed of {} assets, best of {} warm loads {:.3f} s ({} pool threads)\n",
                   load_settings, manager.loaded_len(), [&] {
                       auto lock = manager.parts().assets->read();
                       return manager.parts().assets->value.size();
                   }(), runs, best, mirrel::threads::pool_size());
    }
    return 0;
}
