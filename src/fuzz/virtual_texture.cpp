// Virtual-texture tile files: page table, tile table, tiles and their layers. The first bytes
// choose the texture and the page grid (kept small: the layer images are the texture's size);
// the rest is either a whole tile file, or edits to a well-formed one so that the fuzzer reaches
// the tiles without having to find the tables first.
#include "fuzz_input.hpp"
#include "resources/virtual_texture.hpp"

#include "kestrune/fixture/mega2_pages.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

// BC7 pages are decoded on Mesa's software Vulkan device, which keeps a few bytes of its own
// unreachable once it has started.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libvulkan_lvp.so\n";
}

namespace {

using kestrune::fixture::Mega2Layer;

const std::vector<std::uint8_t>& well_formed_file() {
    static const std::vector<std::uint8_t> bytes = [] {
        const auto page = kestrune::fixture::bc7_page([](std::uint32_t bx, std::uint32_t by) {
            return kestrune::fixture::Rgba8{static_cast<std::uint8_t>(bx * 8), static_cast<std::uint8_t>(by * 8), 0, 254};
        });
        kestrune::fixture::Mega2File file(3, 2);
        file.set_page(0, 0, {Mega2Layer{4, kestrune::fixture::lz4_literal_block(page)}, Mega2Layer{},
                             Mega2Layer{7, std::vector<std::uint8_t>(40, 7)}, Mega2Layer{30, std::vector<std::uint8_t>(64, 30)}});
        file.set_page(1, 0, {Mega2Layer{}, Mega2Layer{4, {0x40, 1, 2, 3, 4}}, Mega2Layer{}, Mega2Layer{}});
        file.set_page(1, 1, {Mega2Layer{}, Mega2Layer{}, Mega2Layer{}, Mega2Layer{4, {0xF0}}});
        return file.bytes();
    }();
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 6) return 0;
    const std::uint32_t across = 1 + data[0] % 8;
    const std::uint32_t down = 1 + data[1] % 8;
    const auto place = [](std::uint8_t b) { return std::uint32_t{b} % 16 * 120; };
    // Up to 3 pages and a few pixels more, each way.
    const auto side = [](std::uint8_t b) { return std::uint32_t{b} % 4 * 120 + std::uint32_t{b} / 64 * 7; };
    const doom::VmtrEntry entry{place(data[2]), place(data[3]), side(data[4]), side(data[5])};
    const bool single_layer = data[0] & 0x80;
    const std::uint32_t layer = data[1] >> 6;
    data += 6;
    size -= 6;

    const std::vector<std::uint8_t> file = doom::fuzz::entry_from_input({data, size}, well_formed_file());
    (void)doom::read_virtual_texture_from_tile_file(file, entry, across, down, single_layer, layer);
    return 0;
}
