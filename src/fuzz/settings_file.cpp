// The settings file reader: any text is a whole record or refused, and a record read back writes
// and reads unchanged. The first byte chooses raw text, or edits to a well-formed file so that the
// fuzzer starts from every member present.
#include "mirrel/app/settings_file.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

const std::string& well_formed_text() {
    static const std::string text = [] {
        mirrel::app::Settings s = mirrel::app::default_settings();
        s.output_directory = "C:\\exports \"one\"\n\x01\u00e9";
        s.custom_scale = 0.01f;
        s.last_files = std::vector<std::string>{"/games/doom/base/gameresources.index", "b"};
        return mirrel::app::settings_to_json(s);
    }();
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string text;
    if (data[0] & 1) {
        // Edits: each (position, value) pair overwrites one byte of the well-formed text.
        text = well_formed_text();
        for (std::size_t i = 1; i + 2 < size; i += 3) text[(std::size_t{data[i]} << 8 | data[i + 1]) % text.size()] = static_cast<char>(data[i + 2]);
    } else {
        text.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    }
    const auto read = mirrel::app::settings_from_json(text);
    if (!read) return 0;
    const std::string written = mirrel::app::settings_to_json(*read);
    const auto again = mirrel::app::settings_from_json(written);
    if (!again || !(*again == *read) || mirrel::app::settings_to_json(*again) != written) __builtin_trap();
    return 0;
}
