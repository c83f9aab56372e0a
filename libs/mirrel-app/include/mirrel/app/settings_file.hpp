#pragma once
// The settings record as a compact JSON file in the user's configuration folder.

#include "mirrel/app/settings.hpp"
#include "mirrel/core/io_error.hpp"
#include "mirrel/core/result.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mirrel::app {

// $XDG_CONFIG_HOME (else ~/.config) joined with the maker's and product's folders and "config";
// "./" when neither is known. Computed once per process.
const std::filesystem::path& config_directory();
// The rule above for given environment values (absent: unset).
std::filesystem::path config_directory_from(const std::optional<std::string>& xdg_config_home,
                                            const std::optional<std::string>& home);

// The settings file of a program: its name lower-cased, extension "dat".
std::filesystem::path settings_file_path(const std::filesystem::path& directory,
                                         std::string_view program_name);

// The record as the file holds it: one compact JSON object, keys in field order.
std::string settings_to_json(const Settings& settings);
// The record a file's text holds; none when any part of it is unacceptable.
std::optional<Settings> settings_from_json(std::string_view text);

// A settings file is a few hundred bytes; anything above this is not one.
inline constexpr std::uint64_t kMaxSettingsFileSize = std::uint64_t{1} << 20;

// The record of the settings file, or the defaults when it is missing or unusable: not a
// regular file (a FIFO, a link to a device), above kMaxSettingsFileSize, unreadable, or not a
// whole settings record.
Settings read_settings_file(const std::filesystem::path& directory, std::string_view program_name);
// Creates the folder and replaces the file whole (temporary file, synced, renamed into place);
// the new file keeps the permission bits of the one it replaces. A settings file that is a
// symbolic link stays one: the file it leads to is replaced. Links the system would not follow
// (a loop, more than 40) fail with ELOOP and change nothing.
Status<IoError> write_settings_file(const std::filesystem::path& directory,
                                    std::string_view program_name, const Settings& settings);

// Whether saving `next` over `current` calls for the last load to be repeated: a change of the
// kind bits 0x01 to 0x10 or of 0x40, or raw files switched on or off as a whole.
bool load_settings_need_reload(std::uint32_t current, std::uint32_t next);
// The reload-pending flag after a save: once pending it stays pending.
inline bool reload_pending_after_save(bool pending, std::uint32_t current, std::uint32_t next) {
    return pending || load_settings_need_reload(current, next);
}

// The custom scale as the settings page shows it: shortest text that reads back as the same
// float ("1.0", "0.1", "1e16", "1e-5").
std::string custom_scale_text(float value);

}  // namespace mirrel::app
