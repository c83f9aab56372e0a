/*
 * Reads a material entry's key-value text into texture lines and a virtual-mapping flag, then
 * turns them into a Material whose texture references name the source images, exporting those
 * images beside it when asked. A virtual-mapped material replaces the images the game lacks with
 * the layers of its virtual texture. References to those layers point back at the material itself.
 * load_reference_image follows the same split when the parallel loaders at the end fetch the
 * images.
 */
#include "assets/material_asset.hpp"

#include "export/export_paths.hpp"
#include "assets/image_asset.hpp"
#include "resources/resource_container.hpp"
#include "resources/virtual_texture.hpp"

#include "mirrel/app/file_names.hpp"
#include "mirrel/threads/pool.hpp"

#include <algorithm>
#include <charconv>
#include <utility>

namespace doom {
namespace fs = std::filesystem;
using mirrel::model::Material;
using mirrel::model::MaterialTextureRef;
using Usage = mirrel::model::MaterialTextureRefUsage;

namespace {

struct TextureKey {
    std::string_view key;
    Usage usage;
};

// Keys match exactly and case-sensitively. Several keys map to one usage, and any key not listed
// is ignored.
constexpr TextureKey kTextureKeys[] = {
    {"diffusemap", Usage::Albedo},     {"texturemap", Usage::Albedo},
    {"sparediffusemap", Usage::Albedo}, {"decaldiffusemap", Usage::Albedo},
    {"specularmap", Usage::Specular},  {"sparespecularmap", Usage::Specular},
    {"decalspecularmap", Usage::Specular}, {"bumpmap", Usage::Normal},
    {"sparebumpmap", Usage::Normal},   {"decalbumpmap", Usage::Normal},
    {"powermap", Usage::Gloss},        {"sparepowermap", Usage::Gloss},
    {"decalpowermap", Usage::Gloss},   {"colormaskmap", Usage::Unknown},
    {"transmap1", Usage::Unknown},     {"transmap2", Usage::Unknown},
    {"transmap3", Usage::Unknown},
};

constexpr std::string_view kVirtualMappingKey = "usevirtualmapping";
constexpr std::string_view kVirtualMarker = "_vmtr_";

// A 32-bit float in the usual decimal grammar (one leading "+" allowed), or "inf"/"nan".
std::optional<float> parse_material_number(std::string_view text) {
    // Drops one leading "+" because from_chars does not accept it. A "+" followed by a second sign
    // is kept, so "+-1" and "++1" still fail, and a lone "+" fails as well.
    if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
    float value = 0.0f;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number: "1.5x" fails.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

void apply_line(std::string_view line, MaterialText& out) {
    std::size_t split = 0;
    while (split < line.size()) {
        std::size_t next = split;
        // Advances one UTF-8 code point at a time and stops at the first white space, so split
        // always ends on a code point boundary.
        if (mirrel::is_unicode_white_space(mirrel::decode_utf8(line, next))) break;
        split = next;
    }
    // An indented line has no key, nor has one without white space.
    if (split == 0 || split == line.size()) return;
    const std::string_view key = line.substr(0, split);
    const std::string_view value = mirrel::trim_unicode_white_space(line.substr(split));

    if (key == kVirtualMappingKey) {
        // A value of 1 or more turns virtual mapping on and a smaller one turns it off. An
        // unreadable value leaves the flag as it was, and a later line overrides an earlier one.
        if (const auto number = parse_material_number(value)) out.virtual_mapping = *number >= 1.0f;
        return;
    }
    for (const TextureKey& texture : kTextureKeys) {
        if (key != texture.key) continue;
        std::string path;
        path.reserve(value.size());
        // Quotes are removed wherever they stand, so a quoted path comes out without them.
        for (const char c : value)
            if (c != '"') path.push_back(c);
        out.textures.push_back({std::move(path), texture.usage});
        return;
    }
}

AssetError export_error(ExportFailure failure) { return asset_error::Export{std::move(failure)}; }

// The usage a virtual-texture name stands for, by its last two characters.
Usage virtual_layer_usage(std::string_view path) {
    if (path.ends_with("_c")) return Usage::Albedo;
    if (path.ends_with("_s")) return Usage::Specular;
    if (path.ends_with("_g")) return Usage::Gloss;
    return Usage::Unknown;
}

// The layer of a virtual texture that a usage reads: albedo 0, specular 1, gloss 2, anything else
// 3.
std::uint32_t virtual_layer_index(Usage usage) {
    switch (usage) {
        case Usage::Albedo: return 0;
        case Usage::Specular: return 1;
        case Usage::Gloss: return 2;
        default: return 3;
    }
}

std::optional<mirrel::texture::Image> load_reference_image(const MaterialTextureRef& reference,
                                                           const AssetMap& assets,
                                                           const mirrel::app::Guarded<VmtrCache>& vmtr_cache) {
    const auto it = assets.find(reference.source_id);
    if (it == assets.end()) return std::nullopt;
    const DoomAsset& asset = it->second;
    // A virtual-layer reference carries the material's id, so its asset must be the material. Only
    // the layer for its usage is kept.
    if (reference.file_name.find(kVirtualMarker) != std::string::npos) {
        if (asset.kind != DoomAssetKind::Material) return std::nullopt;
        const std::uint32_t layer = virtual_layer_index(reference.usage);
        auto layers = read_virtual_texture(vmtr_cache, asset.entry.name, true, layer);
        if (!layers) return std::nullopt;
        return std::move(layers->layers[layer]);
    }
    if (asset.kind != DoomAssetKind::Image) return std::nullopt;
    auto image = read_image_asset(asset.entry);
    if (!image) return std::nullopt;
    return std::move(*image);
}

}  // namespace

std::string_view last_name_component(std::string_view name) {
    // Skips trailing separators and "." components: "a/b/" and "a/b/." both give "b". "/" and ""
    // give the empty view.
    while (!name.empty()) {
        const std::size_t cut = name.find_last_of("/\\");
        const std::string_view last = cut == std::string_view::npos ? name : name.substr(cut + 1);
        if (!last.empty() && last != ".") return last;
        if (cut == std::string_view::npos) break;
        name = name.substr(0, cut);
    }
    return {};
}

mirrel::Result<MaterialText, mirrel::IoError> parse_material_text(std::span<const std::uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    MaterialText out;
    std::size_t at = 0;
    while (at < text.size()) {
        // Each line keeps its trailing newline; the last line may have none.
        const std::size_t feed = text.find('\n', at);
        const std::size_t end = feed == std::string_view::npos ? text.size() : feed + 1;
        const std::string_view line = text.substr(at, end - at);
        // A line that is not valid UTF-8 fails the whole text at position 0, before it is applied,
        // and the lines already applied are discarded.
        if (!mirrel::app::is_valid_utf8(line))
            return mirrel::err(mirrel::IoError{mirrel::IoErrorKind::InvalidData, std::string(mirrel::kInvalidUtf8), 0});
        apply_line(line, out);
        at = end;
    }
    return out;
}

mirrel::Result<Material, AssetError> read_material(const ResourceEntry& entry, const ExportContext& context,
                                                   const AssetMap& assets, std::optional<fs::path> image_folder,
                                                   bool export_images) {
    const auto& settings = context.settings;
    MIRREL_TRY_ASSIGN(const ByteCursor cursor, read_resource_entry(entry, false));
    auto parsed = parse_material_text(cursor.data());
    if (!parsed) return mirrel::err(io_asset_error(std::move(parsed).error()));
    MaterialText text = std::move(*parsed);

    auto folder_result = material_export_directory(settings, entry.name, {std::move(image_folder), export_images});
    if (!folder_result) return mirrel::err(export_error(std::move(folder_result).error()));
    const fs::path folder = std::move(*folder_result);

    // The last component of the material's name is the stem of its virtual layer names.
    const std::string base(last_name_component(entry.name));
    const AssetId material_id = asset_id_of_key(entry.name);
    std::vector<MaterialTextureLine>& lines = text.textures;

    if (text.virtual_mapping) {
        // The virtual texture stands in for every named image the game does not hold.
        std::erase_if(lines, [&](const MaterialTextureLine& line) {
            return !assets.contains(asset_id_of_key(line.path));
        });
        for (const std::string_view suffix : kVirtualLayerSuffixes)
            lines.push_back({base + std::string(suffix), virtual_layer_usage(suffix)});
        if (export_images && context.parts.extra.vmtr_cache) {
            // A texture that cannot be read leaves its layers unwritten; the material still reads.
            if (auto layers = read_virtual_texture(*context.parts.extra.vmtr_cache, entry.name, false, 0)) {
                // Writes the four layers under the same names the appended lines carry. A failed
                // write fails the material.
                for (std::size_t k = 0; k < 4; ++k) {
                    std::string name = base + std::string(kVirtualLayerSuffixes[k]);
                    auto written = export_image_file_named(settings, name, std::move(layers->layers[k]),
                                                           {folder, name});
                    if (!written) return mirrel::err(export_error(std::move(written).error()));
                }
            }
        }
    }

    Material material;
    material.name = entry.name;
    for (MaterialTextureLine& line : lines) {
        MaterialTextureRef reference;
        if (line.path.find(kVirtualMarker) != std::string::npos) {
            reference.usage = virtual_layer_usage(line.path);
            reference.file_name = std::string(last_name_component(line.path));
            // Pointing at the material's own id sends load_reference_image to its virtual texture
            // instead of to an image asset.
            reference.source_id = material_id;
        } else {
            const AssetId id = asset_id_of_key(line.path);
            const auto it = assets.find(id);
            // A path with no asset, or whose asset is not an image, gives no reference.
            if (it == assets.end() || it->second.kind != DoomAssetKind::Image) continue;
            // A source image that cannot be read or converted leaves the reference pointing where
            // it would be; a file that cannot be written into the export folder fails the material.
            if (export_images) {
                auto written = export_image_asset(it->second.entry, settings, folder);
                if (!written && is_export_write_failure(written.error())) return mirrel::err(std::move(written).error());
            }
            // The file name is the last component of the image's base name, not of the path in the
            // text.
            reference.file_name = std::string(last_name_component(asset_base_name(it->second.entry.name)));
            reference.source_id = id;
            reference.usage = line.usage;
        }
        // References end up in key order rather than in line order.
        mirrel::model::insert_sorted_by_key(material, std::move(reference));
    }
    return material;
}

std::vector<std::optional<mirrel::texture::Image>> load_material_images_par(
    std::span<const MaterialTextureRef* const> references, const AssetMap& assets,
    const mirrel::app::Guarded<VmtrCache>& vmtr_cache) {
    // One slot per reference. A null reference leaves its slot empty, and so does an image that
    // cannot be loaded.
    std::vector<std::optional<mirrel::texture::Image>> images(references.size());
    // Each index writes only its own slot, so no two workers write to the same slot.
    mirrel::threads::parallel_for(std::size_t{0}, references.size(), [&](std::size_t i) {
        if (references[i]) images[i] = load_reference_image(*references[i], assets, vmtr_cache);
    });
    return images;
}

std::vector<std::optional<mirrel::texture::Image>> load_model_images_par(
    std::vector<std::optional<MaterialTextureRef>> references, const AssetMap& assets,
    const mirrel::app::Guarded<VmtrCache>& vmtr_cache) {
    std::vector<std::optional<mirrel::texture::Image>> images(references.size());
    // Works like the material loader, but for optional references held by value.
    mirrel::threads::parallel_for(std::size_t{0}, references.size(), [&](std::size_t i) {
        if (references[i]) images[i] = load_reference_image(*references[i], assets, vmtr_cache);
    });
    return images;
}

}  // namespace doom
