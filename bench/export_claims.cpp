// What an export of a whole install does before its first job starts: the files of every asset
// are named and claimed in request order, through the claims the export road uses. 500 000 assets
// of mixed kinds, with names as deep as the game's. Run on two cores with
// `taskset -c 0,1 bench_export_claims`.

#include "bench_support.hpp"

#include "export/export_asset.hpp"

#include "mirrel/app/export.hpp"
#include "mirrel/app/settings.hpp"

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
    const auto without_claims = bench::status_kib("VmHWM:");

    std::vector<double> claim_ms;
    std::size_t refused = 0;
    for (int run = 0; run < 5; ++run) {
        mirrel::app::ExportClaims claims;
        claim_ms.push_back(bench::time_ms([&] {
            claims.admit(keys, [&](std::size_t i) { return doom::export_claims(assets[i], settings); });
        }));
        refused = 0;
        for (const mirrel::app::AssetId key : keys) refused += claims.refused(key) ? 1 : 0;
    }
    fmt::print("{} assets: naming and claiming their files {:.0f} ms (median of 5), {} refused\n", kAssets,
               bench::median(claim_ms), refused);
    if (without_claims) fmt::print("peak memory without claims: {} MiB\n", *without_claims / 1024);
    if (const auto peak = bench::status_kib("VmHWM:")) fmt::print("peak memory: {} MiB\n", *peak / 1024);
}
