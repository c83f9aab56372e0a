#pragma once
// What the framework asks of a game: the AssetManager interface, and the records through which
// the asset list is drawn (cells, columns, statuses and their colours).

#include "mirrel/app/color.hpp"
#include "mirrel/app/controller.hpp"
#include "mirrel/app/search_term.hpp"
#include "mirrel/app/settings.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mirrel::app {

using AssetId = std::uint64_t;

// One list cell.
struct AssetCell {
    std::string text;
    std::optional<Color> color;

    friend bool operator==(const AssetCell&, const AssetCell&) = default;
};

// Sort state of a column; values below Unsortable come only from a game that sorts.
enum class ColumnSort : std::uint8_t { None = 0, Ascending = 1, Descending = 2, Unsortable = 3 };

struct Column {
    std::string title;
    std::optional<Color> color;
    float width = 0.0f;
    ColumnSort sort = ColumnSort::Unsortable;

    friend bool operator==(const Column&, const Column&) = default;
};

enum class AssetStatus : std::uint8_t {
    Loaded = 0,
    Exported = 1,
    Error = 2,
    Placeholder = 3,
    Exporting = 4,
    NotSupported = 5,
};

// Status cell text and colour; none is a status never set ("<unset>", white).
std::string_view asset_status_text(std::optional<AssetStatus> status);
Color asset_status_color(std::optional<AssetStatus> status);
AssetCell asset_status_cell(std::optional<AssetStatus> status);

// An asset's status as an atomic word, so export jobs can change it under a shared lock. Copies
// take a snapshot (so records holding one stay movable into containers).
class AtomicAssetStatus {
public:
    static constexpr std::uint32_t kUnset = 0xffffffffu;

    AtomicAssetStatus() = default;
    explicit AtomicAssetStatus(AssetStatus status) : word_(static_cast<std::uint32_t>(status)) {}
    AtomicAssetStatus(const AtomicAssetStatus& other) : word_(other.word_.load()) {}
    AtomicAssetStatus& operator=(const AtomicAssetStatus& other) {
        word_.store(other.word_.load());
        return *this;
    }

    // None for a word that holds no status value.
    std::optional<AssetStatus> load() const {
        const std::uint32_t word = word_.load(std::memory_order_acquire);
        if (word > static_cast<std::uint32_t>(AssetStatus::NotSupported)) return std::nullopt;
        return static_cast<AssetStatus>(word);
    }
    void store(AssetStatus status) const {
        word_.store(static_cast<std::uint32_t>(status), std::memory_order_release);
    }
    void clear() const { word_.store(kUnset, std::memory_order_release); }

private:
    mutable std::atomic<std::uint32_t> word_{kUnset};
};

// Type cell colour of a game's asset kind, by its type text ("Image", "Model", "Skeleton",
// "Material", "Animation", "Raw File", "World"); white for any other text.
Color asset_type_color(std::string_view type_text);
AssetCell asset_type_cell(std::string_view type_text);

// Info cell texts.
std::string image_info_text(std::uint32_t width, std::uint32_t height);
std::string model_info_text(std::uint32_t mesh_count, std::optional<std::uint8_t> bone_count);
std::string animation_info_text(std::uint16_t frame_count, std::uint16_t frame_rate);
std::string raw_file_info_text(std::uint32_t size, std::string_view type_text);
inline constexpr std::string_view kNoInfoText = "N/A";
// A byte count with two decimals and its unit: "512.00 B", "1.50 KB".
std::string size_text(std::uint32_t bytes);

// An RGBA8 image (the game's icon).
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

// Rows of an export resolved to asset keys, in request order, when the export is requested.
struct ExportRequest {
    std::vector<AssetId> keys;
};

using ColumnSortList = std::vector<std::pair<std::size_t, ColumnSort>>;

// The framework's view of a game. Shared through std::shared_ptr between the GUI state and every
// job; every operation may run on any thread at the same time as the others.
class AssetManager {
public:
    virtual ~AssetManager() = default;

    virtual bool supports_load_files() const { return true; }
    virtual bool supports_load_game() const { return false; }
    // One cell per column for a visible row; a row that does not exist gives empty cells.
    virtual std::vector<AssetCell> asset_info(std::uint64_t row) const = 0;
    // Visible rows (through the search filter when one is set).
    virtual std::uint64_t len() const = 0;
    // Listed assets, whatever the search.
    virtual std::uint64_t loaded_len() const = 0;
    virtual bool is_empty() const { return len() == 0; }
    // None clears the search.
    virtual void search_assets(std::optional<SearchTerm> term) = 0;
    virtual ColumnSortList sort_assets(std::optional<std::size_t> column, ColumnSortList columns) {
        (void)column;
        (void)columns;
        return {};
    }
    // An error text, or none on success.
    virtual std::optional<std::string> load_files(Settings settings,
                                                  std::vector<std::filesystem::path> paths) = 0;
    virtual std::optional<std::string> load_game(Settings settings) {
        (void)settings;
        return std::nullopt;
    }
    virtual std::optional<RgbaImage> game_icon() const { return std::nullopt; }
    // On the GUI thread when the export is requested: resolves the rows to keys and clears the
    // cancel flag, so a search typed meanwhile or a cancel pressed before the job runs counts.
    virtual ExportRequest prepare_export(const std::vector<std::uint64_t>& rows) = 0;
    // The export job: exports the requested assets and posts ExportProgress.
    virtual void export_assets(Settings settings, ControllerSender controller,
                               ExportRequest request) = 0;
    virtual void request_export_cancel() = 0;
    // On the GUI thread when a preview is requested: the key of a visible row, none when the
    // row does not exist. The job then reads by key, so it never holds the list or the search
    // filter while it reads.
    virtual std::optional<AssetId> prepare_preview(std::uint64_t row) const = 0;
    // The preview job: posts exactly one PreviewResult; NotPreviewable for no key or a key that
    // is no longer loaded.
    virtual void preview_asset(Settings settings, ControllerSender controller, std::optional<AssetId> key,
                               bool raw, std::uint64_t request_id) = 0;
};

}  // namespace mirrel::app
