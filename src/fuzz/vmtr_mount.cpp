// The virtual-texture mount over a folder of files made from the input. The input is a list of
// files, each a kind byte (its extension, and whether its bytes are raw or edits to a well-formed
// description or tile header), a length byte and that many bytes.
#include "resources/vmtr_cache.hpp"

#include "kestrune/fixture/game_folder.hpp"
#include "kestrune/fixture/virtual_textures.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

const kestrune::fixture::GameFolder& game() {
    static const kestrune::fixture::GameFolder folder;
    return folder;
}

std::vector<std::uint8_t> well_formed(bool tile) {
    if (tile) return kestrune::fixture::mega2_header_bytes({4, 4, 80, 80});
    const std::string text = kestrune::fixture::VmtrText()
                                 .line("# virtual texture layout")
                                 .texture(0, 0, 240, 120, "models/a b")
                                 .texture(120, 240, 120, 120, "plain", false)
                                 .text();
    return {text.begin(), text.end()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path folder = game().path("virtualtextures");
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directory(folder, ec);
    static constexpr const char* kExtensions[] = {".vmtr", ".mega2", ".txt", ".VMTR"};
    std::size_t at = 0;
    for (int n = 0; n < 6 && at + 2 <= size; ++n) {
        const std::uint8_t kind = data[at];
        const std::size_t length = std::min<std::size_t>(data[at + 1] * 4u, size - at - 2);
        const std::uint8_t* bytes = data + at + 2;
        at += 2 + length;
        const char* extension = kExtensions[kind % 4];
        std::vector<std::uint8_t> file;
        if (kind & 4) {
            file = well_formed(kind % 4 == 1);
            for (std::size_t i = 0; i + 1 < length; i += 2) file[bytes[i] % file.size()] = bytes[i + 1];
        } else {
            file.assign(bytes, bytes + length);
        }
        game().write("virtualtextures/f" + std::to_string(n) + extension, file);
    }
    mirrel::app::Guarded<doom::VmtrCache> cache;
    (void)doom::mount_virtual_textures(cache, game().root());
    return 0;
}
