// JPEG XR layers of virtual-texture tiles, completed with the container prefix as the tile reader
// does, or whole files. The codec runs in a worker process: what is fuzzed here is that a
// picture, whatever it holds, comes back inside the output or not at all.
#include "resources/jxr_decode.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::vector<std::uint8_t> input;
    if (data[0] & 1) {
        input.assign(data + 1, data + size);
    } else {
        input.assign(doom::jpegxr_container_prefix.begin(), doom::jpegxr_container_prefix.end());
        input.insert(input.end(), data + 1, data + size);
    }
    // Guard bytes on both sides of the frame catch a write outside it.
    constexpr std::size_t kGuard = 32;
    std::vector<std::uint8_t> memory(kGuard + 65536 + kGuard, 0xCD);
    doom::decode_jpegxr_tile(input, std::span(memory).subspan(kGuard, 65536));
    for (std::size_t i = 0; i < kGuard; ++i) {
        if (memory[i] != 0xCD || memory[memory.size() - 1 - i] != 0xCD) std::abort();
    }
    return 0;
}
