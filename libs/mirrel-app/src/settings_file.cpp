/*
 * Reads and writes the settings file as JSON. Writing builds the text by hand in a fixed key
 * order, with numbers in shortest round-trip form, and saves atomically through any chain of
 * symlinks at the settings path. Reading checks UTF-8, rejects a byte-order mark, and streams the
 * parse through SettingsReader. The reader demands every non-optional key and refuses wrong types,
 * and any failure yields default settings. The config folder comes from XDG_CONFIG_HOME or HOME
 * and is cached once. Helpers also decide whether a change of load flags needs a reload, and
 * format a scale for display.
 */
#include "mirrel/app/settings_file.hpp"

#include "mirrel/app/file_names.hpp"
#include "mirrel/core/atomic_file.hpp"
#include "mirrel/core/input_file.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <system_error>

namespace mirrel::app {

namespace {

// Flags whose change alone forces a reload. ForceRawFiles is in both this mask and kRawBits.
constexpr std::uint32_t kKindBits = LoadSettings::LoadModels | LoadSettings::LoadImages |
                                    LoadSettings::LoadMaterials | LoadSettings::LoadAnimations |
                                    LoadSettings::Reserved | LoadSettings::ForceRawFiles;
// Either raw-file flag counts as raw mode; only whether any of them is set matters, not which one.
constexpr std::uint32_t kRawBits = LoadSettings::LoadRawFiles | LoadSettings::ForceRawFiles;

// The getenv result is copied into a string at once. An unset variable gives nullopt, which
// differs from an empty value.
std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

// Shortest round-trip digits and the decimal exponent of the first one (d.ddd x 10^exp).
struct Decimal {
    bool negative = false;
    std::string digits;
    int exponent = 0;
};

// With scientific format and no precision, to_chars writes the shortest digits that round-trip.
// Callers pass only finite, non-zero values. Examples: 1234.5 as "1.2345e+03" gives digits "12345"
// and exponent 3; -0.25 gives negative, digits "25" and exponent -1.
template <typename Float>
Decimal shortest_decimal(Float value) {
    std::array<char, 64> buf{};
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value,
                                   std::chars_format::scientific);
    // The view covers only what to_chars wrote; 64 bytes hold any scientific double.
    const std::string_view text(buf.data(), static_cast<std::size_t>(res.ptr - buf.data()));
    Decimal d;
    std::size_t i = 0;
    if (text[i] == '-') {
        d.negative = true;
        ++i;
    }
    for (; i < text.size() && text[i] != 'e'; ++i)
        if (text[i] != '.') d.digits.push_back(text[i]);
    ++i;  // 'e'
    int sign = 1;
    if (text[i] == '-' || text[i] == '+') {
        sign = text[i] == '-' ? -1 : 1;
        ++i;
    }
    int exp = 0;
    // from_chars reads the exponent digits with their leading zeros, so "03" becomes 3.
    std::from_chars(text.data() + i, text.data() + text.size(), exp);
    d.exponent = sign * exp;
    return d;
}

// Digits laid out without an exponent, with at least one digit after the point.
std::string plain_decimal(const Decimal& d) {
    std::string out = d.negative ? "-" : "";
    const int n = static_cast<int>(d.digits.size());
    // Example: digits "15" with exponent -3 give "0.0015", with -(-3) - 1 = 2 zeros after the
    // point.
    if (d.exponent < 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
        out += d.digits;
    } else if (n > d.exponent + 1) {
        out += d.digits.substr(0, static_cast<std::size_t>(d.exponent + 1));
        out += '.';
        out += d.digits.substr(static_cast<std::size_t>(d.exponent + 1));
    } else {
        out += d.digits;
        out.append(static_cast<std::size_t>(d.exponent + 1 - n), '0');
        out += ".0";
    }
    return out;
}

// Example: digits "125" with exponent -7 give "1.25e-7". With plus_sign, a non-negative exponent
// gets '+', as in "1.25e+20".
std::string scientific_decimal(const Decimal& d, bool plus_sign) {
    std::string out = d.negative ? "-" : "";
    out += d.digits[0];
    if (d.digits.size() > 1) {
        out += '.';
        out += d.digits.substr(1);
    }
    out += 'e';
    if (d.exponent < 0)
        out += '-';
    else if (plus_sign)
        out += '+';
    // to_string writes the exponent without leading zeros, unlike the "e-05" style of to_chars.
    out += std::to_string(d.exponent < 0 ? -d.exponent : d.exponent);
    return out;
}

// A double as the file holds it: plain between 1e-5 and 1e16, else with a signed exponent.
std::string json_number(double value) {
    // Zero is handled before shortest_decimal, keeping the sign of -0.0.
    if (value == 0.0) return std::signbit(value) ? "-0.0" : "0.0";
    const Decimal d = shortest_decimal(value);
    // Exponents -5 through 15 print plainly: 1e-5 gives "0.00001", while 1e16 gives "1e+16".
    if (d.exponent >= -5 && d.exponent <= 15) return plain_decimal(d);
    return scientific_decimal(d, true);
}

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    // Each byte of the converted text is escaped on its own. Bytes 0x80 and above pass through
    // unchanged, since UTF-8 needs no escaping in a JSON string.
    for (const char ch : to_utf8_lossy(text)) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xf];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

template <typename Enum, std::size_t N>
std::optional<Enum> parse_variant(std::string_view text, const std::array<Enum, N>& values) {
    for (const Enum v : values)
        if (text == variant_name(v)) return v;
    return std::nullopt;
}

// Enumerator order must match kKeys, because the reader turns a key's index into a Key by cast.
// Count sizes both arrays.
enum class Key {
    Version, LoadSettings, ModelSettings, ModelMaterialProcessing, AnimSettings, AudioSettings,
    ImageFileType, ImageNormalMapProcessing, OutputDirectory, PreviewControls, PreviewOverlay,
    AutoScale, FarClip, PreviewWindow, CustomScale, LastFiles, Volume, AnimBake, Count
};

constexpr std::array<std::string_view, static_cast<std::size_t>(Key::Count)> kKeys = {
    "version", "load_settings", "model_settings", "model_material_processing", "anim_settings",
    "audio_settings", "image_file_type", "image_normal_map_processing", "output_directory",
    "preview_controls", "preview_overlay", "auto_scale", "far_clip", "preview_window",
    "custom_scale", "last_files", "volume", "anim_bake",
};

// Reads the settings object event by event, so that every occurrence of a key is checked (a DOM
// would keep only the last) and unknown members of any shape are skipped.
class SettingsReader final : public nlohmann::json_sax<nlohmann::json> {
public:
    // Starts from the Settings defaults and is overwritten key by key; a repeated key overwrites
    // its earlier value.
    Settings settings;
    // One flag per known key, set when its value is accepted. end_object requires every flag
    // except the three optional ones.
    std::array<bool, static_cast<std::size_t>(Key::Count)> seen{};
    // Set only when the top-level object closes with all required keys. settings_from_json
    // discards the settings otherwise.
    bool complete = false;

    // Returning false from any handler makes sax_parse stop and report failure. Only the three
    // optional members accept null, which clears them; null anywhere else, or inside last_files,
    // fails.
    bool null() override {
        if (skipping()) return true;
        if (in_last_files_ || !value_position()) return false;
        if (unknown_key_) return mark();
        switch (key_) {
        case Key::OutputDirectory: settings.output_directory.reset(); break;
        case Key::CustomScale: settings.custom_scale.reset(); break;
        case Key::LastFiles: settings.last_files.reset(); break;
        default: return false;
        }
        return mark();
    }

    bool boolean(bool value) override {
        if (skipping()) return true;
        if (in_last_files_ || !value_position()) return false;
        if (unknown_key_) return mark();
        switch (key_) {
        case Key::PreviewOverlay: settings.preview_overlay = value; break;
        case Key::AutoScale: settings.auto_scale = value; break;
        case Key::PreviewWindow: settings.preview_window = value; break;
        case Key::AnimBake: settings.anim_bake = value; break;
        default: return false;
        }
        return mark();
    }

    bool number_integer(number_integer_t value) override {
        // Only negative integers arrive here.
        if (skipping()) return true;
        if (in_last_files_ || !value_position()) return false;
        // An unknown key's value, of any type, is accepted and only consumes the pending value.
        if (unknown_key_) return mark();
        // A negative integer is valid only for custom_scale, so a negative count or flag set fails
        // the parse.
        if (key_ != Key::CustomScale) return false;
        settings.custom_scale = static_cast<float>(value);
        return mark();
    }

    // Non-negative integers go to custom_scale as a float. Every other key needs a value that fits
    // in 32 bits: 4294967296 for "volume" fails rather than wrapping.
    bool number_unsigned(number_unsigned_t value) override {
        if (skipping()) return true;
        if (in_last_files_ || !value_position()) return false;
        if (unknown_key_) return mark();
        if (key_ == Key::CustomScale) {
            settings.custom_scale = static_cast<float>(value);
            return mark();
        }
        if (value > std::numeric_limits<std::uint32_t>::max()) return false;
        const auto v = static_cast<std::uint32_t>(value);
        switch (key_) {
        case Key::Version: settings.version = v; break;
        case Key::LoadSettings: settings.load_settings = v; break;
        case Key::ModelSettings: settings.model_settings = v; break;
        case Key::AnimSettings: settings.anim_settings = v; break;
        case Key::AudioSettings: settings.audio_settings = v; break;
        case Key::FarClip: settings.far_clip = v; break;
        case Key::Volume: settings.volume = v; break;
        default: return false;
        }
        return mark();
    }

    // Only custom_scale takes a number with a fraction or exponent, so "version": 1.0 fails.
    bool number_float(number_float_t value, const string_t& text) override {
        if (skipping()) return true;
        if (in_last_files_ || !value_position()) return false;
        if (unknown_key_) return mark();
        if (key_ != Key::CustomScale) return false;
        // Straight from the text to the nearest float, not through a double.
        float f = 0.0f;
        const auto res = std::from_chars(text.data(), text.data() + text.size(), f);
        if (res.ec != std::errc{} || res.ptr != text.data() + text.size()) {
            // Out of range: the largest float of its sign, or a zero (a cast of a double beyond
            // the float range is UB). Not infinity: the file cannot hold it (it is written as
            // null), so a record read would not write back unchanged.
            if (std::fabs(value) > static_cast<double>(std::numeric_limits<float>::max()))
                f = value > 0 ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max();
            else
                f = static_cast<float>(value);
        }
        settings.custom_scale = f;
        return mark();
    }

    // Inside last_files every string is collected in order. Outside it, enum keys need an exact
    // variant name and output_directory takes any string.
    bool string(string_t& value) override {
        if (skipping()) return true;
        if (in_last_files_) {
            files_.push_back(value);
            return true;
        }
        if (!value_position()) return false;
        if (unknown_key_) return mark();
        switch (key_) {
        case Key::ModelMaterialProcessing: {
            auto v = parse_variant(value, std::array{ModelMaterialProcessing::Skip,
                                                     ModelMaterialProcessing::InModelFolder,
                                                     ModelMaterialProcessing::InMaterialFolder});
            if (!v) return false;
            settings.model_material_processing = *v;
            break;
        }
        case Key::ImageFileType: {
            using texture::ImageFileType;
            auto v = parse_variant(value, std::array{ImageFileType::Dds, ImageFileType::Png,
                                                     ImageFileType::Tiff, ImageFileType::Tga,
                                                     ImageFileType::Pvr});
            if (!v) return false;
            settings.image_file_type = *v;
            break;
        }
        case Key::ImageNormalMapProcessing: {
            auto v = parse_variant(value, std::array{ImageNormalMapProcessing::None,
                                                     ImageNormalMapProcessing::OpenGl,
                                                     ImageNormalMapProcessing::DirectX});
            if (!v) return false;
            settings.image_normal_map_processing = *v;
            break;
        }
        case Key::PreviewControls: {
            auto v = parse_variant(value, std::array{PreviewControls::Maya, PreviewControls::Blender});
            if (!v) return false;
            settings.preview_controls = *v;
            break;
        }
        case Key::OutputDirectory: settings.output_directory = value; break;
        default: return false;
        }
        return mark();
    }

    // Binary values cannot come from JSON text; they are refused all the same.
    bool binary(binary_t&) override { return false; }

    // The first object opens the top level. Nested objects are allowed only as values of unknown
    // keys, and skip_depth_ then counts nesting until the matching close.
    bool start_object(std::size_t) override {
        if (skipping()) {
            ++skip_depth_;
            return true;
        }
        if (depth_ == 0) {
            depth_ = 1;
            return true;
        }
        if (in_last_files_ || !value_position()) return false;
        if (unknown_key_) {
            skip_depth_ = 1;
            return true;
        }
        return false;
    }

    // Closing the top-level object checks that every key other than output_directory, custom_scale
    // and last_files was seen, so "{}" fails.
    bool end_object() override {
        if (skipping()) return end_skipped();
        if (depth_ != 1) return false;
        depth_ = 0;
        for (std::size_t k = 0; k < seen.size(); ++k) {
            const auto key = static_cast<Key>(k);
            const bool optional = key == Key::OutputDirectory || key == Key::CustomScale ||
                                  key == Key::LastFiles;
            if (!seen[k] && !optional) return false;
        }
        complete = true;
        return true;
    }

    // Only last_files or an unknown key may hold an array. A top-level array fails because depth_
    // is still 0, and an array inside last_files fails, so last_files must be a flat list of
    // strings.
    bool start_array(std::size_t) override {
        if (skipping()) {
            ++skip_depth_;
            return true;
        }
        if (in_last_files_ || depth_ == 0 || !value_position()) return false;
        if (unknown_key_) {
            skip_depth_ = 1;
            return true;
        }
        if (key_ != Key::LastFiles) return false;
        in_last_files_ = true;
        files_.clear();
        return true;
    }

    // The collected list replaces any earlier last_files, and files_ is emptied for a repeated
    // key.
    bool end_array() override {
        if (skipping()) return end_skipped();
        if (!in_last_files_) return false;
        in_last_files_ = false;
        settings.last_files = std::move(files_);
        files_ = {};
        return mark();
    }

    // Keys count only directly in the top-level object. Each key makes the following value
    // pending, so exactly one value is accepted for it. Unknown keys are allowed, but their values
    // are never recorded.
    bool key(string_t& value) override {
        if (skipping()) return true;
        if (depth_ != 1 || in_last_files_) return false;
        expecting_value_ = true;
        unknown_key_ = true;
        for (std::size_t k = 0; k < kKeys.size(); ++k) {
            if (value == kKeys[k]) {
                key_ = static_cast<Key>(k);
                unknown_key_ = false;
                break;
            }
        }
        return true;
    }

    // Any syntax error ends the parse with failure.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    bool skipping() const { return skip_depth_ > 0; }
    // When the outermost skipped container closes, the unknown key's value is complete. For
    // {"x":{"y":[1]}}, skip_depth_ goes 1, 2, 1, 0.
    bool end_skipped() {
        if (--skip_depth_ == 0) expecting_value_ = false;
        return true;
    }
    // A value directly under the top-level object, after its key.
    bool value_position() const { return depth_ == 1 && expecting_value_; }
    // Consumes the pending value and records it in seen only for a known key.
    bool mark() {
        expecting_value_ = false;
        if (!unknown_key_) seen[static_cast<std::size_t>(key_)] = true;
        return true;
    }

    // depth_ is 0 before and after the top-level object and 1 inside it; deeper levels exist only
    // while skipping.
    int depth_ = 0;
    int skip_depth_ = 0;
    bool expecting_value_ = false;
    bool unknown_key_ = false;
    bool in_last_files_ = false;
    // Count is a placeholder until the first known key is read.
    Key key_ = Key::Count;
    std::vector<std::string> files_;
};

// An error from symlink_status yields a status that is not a link, so a missing path counts as no
// link.
bool is_link(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec));
}

// The file a settings path stands for: users who keep their configuration elsewhere link the
// settings file there, and a save renamed over the link would cut it. Links are followed as the
// system would (relative ones from their own folder), and refused as it refuses them: a loop, or
// more links than it follows, is ELOOP, since renaming over the last link reached would cut it.
Result<std::filesystem::path, IoError> link_target(std::filesystem::path path) {
    constexpr int kMaxLinks = 40;
    for (int i = 0; i < kMaxLinks && is_link(path); ++i) {
        std::error_code ec;
        std::filesystem::path target = std::filesystem::read_symlink(path, ec);
        // If a link cannot be read, the walk stops and returns that link's own path.
        if (ec) return path;
        // A relative target resolves from the link's folder: link "a/cfg.dat" pointing to
        // "../real.dat" becomes "a/../real.dat".
        path = target.is_absolute() ? std::move(target) : path.parent_path() / target;
    }
    // Still being a link after kMaxLinks hops means a loop or too long a chain.
    if (is_link(path)) return err(io_error_from_errno(ELOOP));
    return path;
}

}  // namespace

// XDG_CONFIG_HOME counts only when it is set, non-empty and absolute; otherwise HOME/.config is
// used. With neither, "./" is returned without the program subfolders.
std::filesystem::path config_directory_from(const std::optional<std::string>& xdg_config_home,
                                            const std::optional<std::string>& home) {
    std::filesystem::path base;
    if (xdg_config_home && !xdg_config_home->empty() &&
        std::filesystem::path(*xdg_config_home).is_absolute()) {
        base = *xdg_config_home;
    } else if (home && !home->empty()) {
        base = std::filesystem::path(*home) / ".config";
    } else {
        return "./";
    }
    return base / "Halvenstok" / "Trovedeck" / "config";
}

const std::filesystem::path& config_directory() {
    // Read once on first call, so later changes to the environment are not seen.
    static const std::filesystem::path directory =
        config_directory_from(env("XDG_CONFIG_HOME"), env("HOME"));
    return directory;
}

std::filesystem::path settings_file_path(const std::filesystem::path& directory,
                                         std::string_view program_name) {
    // The extension is replaced or added, so "tool.exe" and "tool" both give "tool.dat".
    std::filesystem::path file(to_lower_full(program_name));
    file.replace_extension("dat");
    return directory / file;
}

// Writes every key in the same order as kKeys, covering each key the reader requires. Key names go
// out raw, since they need no escaping.
std::string settings_to_json(const Settings& s) {
    std::string out;
    out.reserve(512);
    bool first = true;
    // The first key opens the object, and each later key adds a comma first.
    const auto key = [&](std::string_view name) {
        out += first ? "{\"" : ",\"";
        first = false;
        out += name;
        out += "\":";
    };
    const auto boolean = [&](bool v) { out += v ? "true" : "false"; };
    const auto integer = [&](std::uint32_t v) { out += std::to_string(v); };

    key("version"); integer(s.version);
    key("load_settings"); integer(s.load_settings);
    key("model_settings"); integer(s.model_settings);
    key("model_material_processing"); append_json_string(out, variant_name(s.model_material_processing));
    key("anim_settings"); integer(s.anim_settings);
    key("audio_settings"); integer(s.audio_settings);
    key("image_file_type"); append_json_string(out, variant_name(s.image_file_type));
    key("image_normal_map_processing"); append_json_string(out, variant_name(s.image_normal_map_processing));
    key("output_directory");
    if (s.output_directory) append_json_string(out, *s.output_directory); else out += "null";
    key("preview_controls"); append_json_string(out, variant_name(s.preview_controls));
    key("preview_overlay"); boolean(s.preview_overlay);
    key("auto_scale"); boolean(s.auto_scale);
    key("far_clip"); integer(s.far_clip);
    key("preview_window"); boolean(s.preview_window);
    key("custom_scale");
    // Infinity and NaN have no JSON form, so they are written as null, which reads back as no
    // custom scale.
    if (s.custom_scale && std::isfinite(*s.custom_scale))
        out += json_number(static_cast<double>(*s.custom_scale));
    else
        out += "null";
    key("last_files");
    if (s.last_files) {
        out += '[';
        for (std::size_t i = 0; i < s.last_files->size(); ++i) {
            if (i) out += ',';
            append_json_string(out, (*s.last_files)[i]);
        }
        out += ']';
    } else {
        out += "null";
    }
    key("volume"); integer(s.volume);
    key("anim_bake"); boolean(s.anim_bake);
    out += '}';
    return out;
}

std::optional<Settings> settings_from_json(std::string_view text) {
    // A file that is not valid UTF-8 is rejected whole.
    if (!is_valid_utf8(text)) return std::nullopt;
    // A byte-order mark is not JSON whitespace.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
    SettingsReader reader;
    bool ok = false;
    try {
        // strict is true, so nothing but whitespace may follow the object, and comments are not
        // ignored.
        ok = nlohmann::json::sax_parse(text, &reader, nlohmann::json::input_format_t::json, true,
                                       false);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!ok || !reader.complete) return std::nullopt;
    return std::move(reader.settings);
}

// Every failure gives default settings rather than an error: a failed read, bad content, or an
// allocation failure.
Settings read_settings_file(const std::filesystem::path& directory, std::string_view program_name) {
    try {
        const auto bytes = read_whole_file(settings_file_path(directory, program_name), kMaxSettingsFileSize);
        if (!bytes) return default_settings();
        const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        return settings_from_json(text).value_or(default_settings());
    } catch (const std::bad_alloc&) {
        return default_settings();
    }
}

Status<IoError> write_settings_file(const std::filesystem::path& directory,
                                    std::string_view program_name, const Settings& settings) {
    std::error_code ec;
    // create_directories reports no error when the folder already exists.
    std::filesystem::create_directories(directory, ec);
    if (ec) return err(io_error_from_std(ec));
    // Links are resolved first, so the atomic replace lands on the real file and the link
    // survives.
    MIRREL_TRY_ASSIGN(const std::filesystem::path file, link_target(settings_file_path(directory, program_name)));
    return write_file_atomic(file, settings_to_json(settings), true);
}

// Any change in a kind bit forces a reload. Going from 0 to LoadRawFiles alone also reloads,
// because raw mode turns on. Going from LoadRawFiles to ForceRawFiles reloads only because
// ForceRawFiles is a kind bit.
bool load_settings_need_reload(std::uint32_t current, std::uint32_t next) {
    if ((current ^ next) & kKindBits) return true;
    return ((current & kRawBits) != 0) != ((next & kRawBits) != 0);
}

// Display text differs from the file form. It is plain only from 1e-4 up to just below 1e16, and
// exponents carry no '+': 0.00005 shows as "5e-5" and 2e20 as "2e20".
std::string custom_scale_text(float value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    if (value == 0.0f) return std::signbit(value) ? "-0.0" : "0.0";
    const Decimal d = shortest_decimal(value);
    const float magnitude = std::fabs(value);
    if (magnitude >= 1e16f || magnitude < 1e-4f) return scientific_decimal(d, false);
    return plain_decimal(d);
}

}  // namespace mirrel::app
