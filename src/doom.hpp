#pragma once
// The game's asset manager: the shared parts of the loaded game (list, search filter, asset map,
// virtual-texture cache, cancel flag) and the load of chosen resource index files.

#include "asset_kind.hpp"
#include "resources/vmtr_cache.hpp"

#include "mirrel/app/asset_store.hpp"
#include "mirrel/app/settings.hpp"

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace doom {

// The game's own parts besides the framework's.
struct DoomExtraParts {
    mirrel::app::SharedGuarded<VmtrCache> vmtr_cache = mirrel::app::make_guarded<VmtrCache>();
};

using DoomAssetParts = mirrel::app::AssetParts<DoomAsset, DoomExtraParts>;
using DoomJobContext = mirrel::app::AssetJobContext<DoomAsset, DoomExtraParts>;

inline constexpr std::string_view kLoadFailedText = "Failed to load resource file!";
inline constexpr std::string_view kMountFailedText = "Failed to mount vmtr cache!";

// Replaces the loaded state of `parts` with the chosen index files and their patch indexes:
// none on success, else one of the two failure texts above.
std::optional<std::string> load_files(const DoomAssetParts& parts, std::uint32_t load_settings,
                                      std::span<const std::filesystem::path> paths);

// Whether a kind is listed under these load settings (skeletons never are).
bool asset_kind_listed(DoomAssetKind kind, std::uint32_t load_settings);

// The values an asset offers to the search's property filters.
mirrel::app::SearchValues asset_search_values(const DoomAsset& asset);

// The list order: type text, then display name, bytewise.
bool asset_sort_less(const DoomAsset& a, const DoomAsset& b);

class DoomAssetManager : public mirrel::app::GameAssetManager<DoomAsset, DoomExtraParts> {
public:
    explicit DoomAssetManager(DoomAssetParts parts = DoomAssetParts{})
        : GameAssetManager(std::move(parts)) {}

    std::optional<std::string> load_files(mirrel::app::Settings settings,
                                          std::vector<std::filesystem::path> paths) override;

    void preview_asset(mirrel::app::Settings settings, mirrel::app::ControllerSender controller,
                       std::optional<AssetId> key, bool raw, std::uint64_t request_id) override;

protected:
    std::string display_name(const DoomAsset& asset) const override;
    std::string_view type_text(const DoomAsset& asset) const override;
    std::string info_text(const DoomAsset& asset) const override;
    mirrel::app::SearchValues search_values(const DoomAsset& asset) const override;
    bool export_asset(const DoomAsset& asset, const DoomJobContext& context) const override;
    std::vector<std::string> export_claims(const DoomAsset& asset,
                                           const mirrel::app::Settings& settings) const override;
};

}  // namespace doom
