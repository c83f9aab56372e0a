// What an export of a whole install does before its first job starts: the files of every asset
// are named and claimed in request order. 500 000 assets of mixed kinds, with names as deep as the
// game's. Run on two cores with `taskset -c 0,1 bench_export_claims`.

#include "bench_support.hpp"

#include "export/export_asset.hpp"

#include "mirrel/app/export.hpp"
#include "mirrel/app/settings.hpp"
#include "mirrel/threads/pool.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <vector>

int main() {
    constexpr std::size_t kAssets = 500'000;
    constexpr doom::DoomAssetKind kKinds[] = {doom::DoomAssetKind::Image, doom::DoomAssetKind::Image,
                                              doom::DoomAssetKind::Model, doom::DoomAssetKind::Animation,
                                              doom::DoomAssetKind::Material, doom::DoomAssetKind::RawFile};
    std::vector<doom::DoomAsset> assets(kAssets);
    std::vector<mirrel::app::AssetId> keys(kAssets);
    for (std::size_t i = 0; i < kAssets; ++i) {
        assets[i].kind = kKinds[i % std::size(kKinds)];
        assets[i].entry.name = fmt::format("models/monsters/group_{}/creature_{}/textures/part_{}_d.tga", i % 97,
                                           i % 1013, i);
        keys[i] = i;
    }
    mirrel::app::Settings settings = mirrel::app::default_settings();
    settings.output_directory = "/tmp/kestrune-bench-export";
    settings.model_settings = mirrel::app::ModelSettings::Obj | mirrel::app::ModelSettings::Zent;

    std::vector<double> name_ms;
    std::vector<double> claim_ms;
    for (int run = 0; run < 5; ++run) {
        std::vector<std::vector<std::string>> paths(kAssets);
        name_ms.push_back(bench::time_ms([&] {
            mirrel::threads::parallel_for(std::size_t{0}, kAssets,
                                          [&](std::size_t i) { paths[i] = doom::export_claims(assets[i], settings); });
        }));
        mirrel::app::ExportClaims claims;
        claim_ms.push_back(bench::time_ms([&] { claims.admit(keys, paths); }));
    }
    fmt::print("{} assets: naming their files {:.0f} ms, claiming them {:.0f} ms (medians of 5)\n", kAssets,
               bench::median(name_ms), bench::median(claim_ms));
    if (const auto peak = bench::status_kib("VmHWM:")) fmt::print("peak memory: {} MiB\n", *peak / 1024);
}
