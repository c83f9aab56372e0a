#pragma once
// A small game install for the export, material and model tests: entries in one index and
// container, the asset map an export job would hold, a virtual texture when asked, and an export
// folder.

#include "export/export_asset.hpp"
#include "resources/vmtr_cache.hpp"

#include "kestrune/fixture/game_folder.hpp"
#include "kestrune/fixture/image_entry.hpp"
#include "kestrune/fixture/mega2_pages.hpp"
#include "kestrune/fixture/resource_files.hpp"
#include "kestrune/fixture/virtual_textures.hpp"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace doom::test {

namespace fs = std::filesystem;

// A 4 x 2 RGBA8 image entry; pixel i is (i, seed, 20 + i, 255).
inline std::vector<std::uint8_t> rgba_image_entry(std::uint8_t seed = 10) {
    std::vector<std::uint8_t> pixels;
    for (std::uint8_t i = 0; i < 8; ++i) pixels.insert(pixels.end(), {i, seed, std::uint8_t(20 + i), 255});
    return kestrune::fixture::image_entry({3, 4, 2, pixels});
}

using kestrune::fixture::files_below;
using kestrune::fixture::text_bytes;

// A record of an index written at `index`, as the game's entry.
inline ResourceEntry record_entry(const kestrune::fixture::IndexRecord& record,
                                  std::shared_ptr<const fs::path> index) {
    return {record.name, std::move(index), record.offset, record.stored_size, record.size, record.patch_number};
}

class TestInstall {
public:
    TestInstall() {
        context.settings.output_directory = e().string();
        context.settings.auto_scale = false;
    }

    fs::path e() const { return out.path() / "export"; }

    void add(DoomAssetKind kind, std::string type, std::string name, std::span<const std::uint8_t> bytes) {
        pair.add(std::move(type), name, bytes);
        kinds_.emplace_back(std::move(name), kind);
    }
    void add_image(std::string name, std::uint8_t seed = 10) {
        add(DoomAssetKind::Image, "image", std::move(name), rgba_image_entry(seed));
    }
    void add_material(std::string name, std::string_view text) {
        add(DoomAssetKind::Material, "material", std::move(name), text_bytes(text));
    }

    // One texture of 120 x 120 pixels at the origin of the virtual texture, all pages absent
    // unless `file` says otherwise; mounted into the context's cache.
    void add_virtual_texture(std::string_view name,
                             const kestrune::fixture::Mega2File& file = kestrune::fixture::Mega2File(4, 4)) {
        game.write_vmtr("test.vmtr", kestrune::fixture::VmtrText().texture(0, 0, 120, 120, name).text());
        game.write_mega2("_vmtr_sq1.mega2", file.bytes());
        (void)mount_virtual_textures(*context.parts.extra.vmtr_cache, game.root());
    }

    // Writes the index and container and fills `assets`.
    void write() {
        const fs::path index = game.write_resources("base/test.index", pair);
        auto shared = std::make_shared<const fs::path>(index);
        for (std::size_t i = 0; i < pair.records().size(); ++i) {
            const auto& record = pair.records()[i];
            DoomAsset asset;
            asset.kind = kinds_[i].second;
            asset.entry = record_entry(record, shared);
            const AssetId id = asset_id(asset);
            assets.insert_or_assign(id, std::move(asset));
        }
    }

    const DoomAsset& asset(std::string_view name) const { return assets.at(asset_id_of_key(name)); }
    const ResourceEntry& entry(std::string_view name) const { return asset(name).entry; }

    kestrune::fixture::GameFolder game;
    kestrune::fixture::ResourcePair pair;
    kestrune::fixture::TempDir out;
    ExportContext context;
    AssetMap assets;

private:
    std::vector<std::pair<std::string, DoomAssetKind>> kinds_;
};

}  // namespace doom::test
