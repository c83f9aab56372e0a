// The settings file reader: any text is a whole record or refused, and a record read back writes
// and reads unchanged. The first byte chooses raw text, or edits to a well-formed file so that the
// fuzzer starts from every member present.
#include "fuzz_input.hpp"

#include "mirrel/app/settings_file.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

const std::vector<std::uint8_t>& well_formed_file() {
    static const std::vector<std::uint8_t> bytes = [] {
        mirrel::app::Settings s = mirrel::app::default_settings();
        s.output_directory = "C:\\exports \"one\"\n\x01\u00e9";
        s.custom_scale = 0.01f;
        s.last_files = std::vector<std::string>{"/games/doom/base/gameresources.index", "b"};
        const std::string text = mirrel::app::settings_to_json(s);
        return std::vector<std::uint8_t>(text.begin(), text.end());
    }();
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes = doom::fuzz::entry_from_input({data, size}, well_formed_file());
    const std::string text(bytes.begin(), bytes.end());
    const auto read = mirrel::app::settings_from_json(text);
    if (!read) return 0;
    const std::string written = mirrel::app::settings_to_json(*read);
    const auto again = mirrel::app::settings_from_json(written);
    if (!again || !(*again == *read) || mirrel::app::settings_to_json(*again) != written) __builtin_trap();
    return 0;
}
