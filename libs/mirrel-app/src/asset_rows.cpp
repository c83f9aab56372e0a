/*
 * Produces the text, colour and filtering logic behind the asset list's rows. Status looks are
 * found by the status's numeric value, and type looks by their display text; both fall back to
 * white. Formatters build the info column and human-readable sizes. `visible_row_position` maps a
 * shown row through an optional filter to a list index. `search_term_matches` tests one asset
 * against a parsed search term.
 */
#include "mirrel/app/asset_manager.hpp"
#include "mirrel/app/asset_store.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace mirrel::app {

namespace {

struct StatusLook {
    std::string_view text;
    Color color;
};

// Indexed by the status's underlying value, so the entries must follow the enum's order.
constexpr StatusLook kStatusLooks[] = {
    {"Loaded", color_from_bytes(35, 206, 107)},
    {"Exported", color_from_bytes(33, 184, 235)},
    {"Error", color_from_bytes(212, 175, 55)},
    {"Placeholder", color_from_bytes(236, 52, 202)},
    {"Exporting...", color_from_bytes(144, 122, 214)},
    {"Not Supported", color_from_bytes(241, 163, 139)},
};
constexpr StatusLook kUnsetLook = {"<unset>", color_from_bytes(255, 255, 255)};

const StatusLook& status_look(std::optional<AssetStatus> status) {
    if (!status) return kUnsetLook;
    const auto index = static_cast<std::size_t>(*status);
    // Values past the table get the unset look rather than reading beyond it.
    return index < std::size(kStatusLooks) ? kStatusLooks[index] : kUnsetLook;
}

struct TypeLook {
    std::string_view text;
    Color color;
};

// Matched by exact display text; any other text is shown white.
constexpr TypeLook kTypeLooks[] = {
    {"Image", color_from_bytes(202, 97, 195)},     {"Model", color_from_bytes(0, 157, 220)},
    {"Skeleton", color_from_bytes(255, 255, 255)}, {"Material", color_from_bytes(27, 153, 139)},
    {"Animation", color_from_bytes(219, 80, 74)},  {"Raw File", color_from_bytes(255, 255, 0)},
    {"World", color_from_bytes(125, 92, 255)},
};

bool contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

}  // namespace

std::string_view asset_status_text(std::optional<AssetStatus> status) { return status_look(status).text; }

Color asset_status_color(std::optional<AssetStatus> status) { return status_look(status).color; }

AssetCell asset_status_cell(std::optional<AssetStatus> status) {
    const StatusLook& look = status_look(status);
    return {std::string(look.text), look.color};
}

Color asset_type_color(std::string_view type_text) {
    for (const TypeLook& look : kTypeLooks)
        if (look.text == type_text) return look.color;
    return color_from_bytes(255, 255, 255);
}

AssetCell asset_type_cell(std::string_view type_text) {
    return {std::string(type_text), asset_type_color(type_text)};
}

std::string image_info_text(std::uint32_t width, std::uint32_t height) {
    return fmt::format("Width: {}, Height: {}", width, height);
}

std::string model_info_text(std::uint32_t mesh_count, std::optional<std::uint8_t> bone_count) {
    if (bone_count) return fmt::format("Meshes: {}, Bones: {}", mesh_count, *bone_count);
    return fmt::format("Meshes: {}", mesh_count);
}

std::string animation_info_text(std::uint16_t frame_count, std::uint16_t frame_rate) {
    return fmt::format("Frames: {}, Frame Rate: {}", frame_count, frame_rate);
}

std::string raw_file_info_text(std::uint32_t size, std::string_view type_text) {
    return fmt::format("Size: {}, Type: {}", size_text(size), type_text);
}

std::string size_text(std::uint32_t bytes) {
    // In single precision, as the value is shown: 1048575 bytes read 1024.00 KB.
    const float value = static_cast<float>(bytes);
    if (bytes < 1024u) return fmt::format("{:.2f} B", value);
    // The thresholds are powers of two, and each scale is an exact power-of-two multiply: 1536
    // bytes gives 1.50 KB.
    if (bytes < 1048576u) return fmt::format("{:.2f} KB", value * 0x1p-10f);
    if (bytes < 1073741824u) return fmt::format("{:.2f} MB", value * 0x1p-20f);
    return fmt::format("{:.2f} GB", value * 0x1p-30f);
}

// With a filter, a shown row is a position in the filter, and the entry there is the list index.
// With filter {4, 9}, row 1 gives 9 and row 2 gives nothing. Without one, the row is the index.
// Either way, an index past the list gives nothing.
std::optional<std::size_t> visible_row_position(const std::optional<std::vector<std::size_t>>& filter,
                                                std::size_t list_len, std::uint64_t row) {
    std::uint64_t position = row;
    if (filter) {
        if (row >= filter->size()) return std::nullopt;
        position = (*filter)[static_cast<std::size_t>(row)];
    }
    if (position >= list_len) return std::nullopt;
    return static_cast<std::size_t>(position);
}

bool search_term_matches(const SearchTerm& term, std::string_view lower_name,
                         const SearchValues& values) {
    // Every numeric range in the term must contain the asset's value.
    if (!term.bone_count.contains(values.bone_count) || !term.mesh_count.contains(values.mesh_count) ||
        !term.frame_count.contains(values.frame_count) || !term.frame_rate.contains(values.frame_rate) ||
        !term.width.contains(values.width) || !term.height.contains(values.height) ||
        !term.channels.contains(values.channels))
        return false;
    // No asset has a duration: it is zero, which passes only a zero lower bound.
    if (term.duration_min != SearchDuration{}) return false;
    for (const SearchWord& word : term.words) {
        // An Empty word ends the list: words after it are not checked.
        if (word.kind == SearchWord::Kind::Empty) break;
        const bool found = contains(lower_name, word.word);
        // Include words must be found in the name and all other words must be absent; one mismatch
        // rejects the asset.
        if (found != (word.kind == SearchWord::Kind::Include)) return false;
    }
    return true;
}

}  // namespace mirrel::app
