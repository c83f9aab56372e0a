// Virtual-texture description text and tile-file headers.
#include "resources/vmtr_cache.hpp"

#include <cstddef>
#include <cstdint>

// Two readers run over the same bytes: one as description text, one as a tile-file header.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    doom::BufferedReader text = doom::BufferedReader::from_memory({data, size});
    // The map the description reader fills; it is dropped when the run ends.
    std::unordered_map<std::string, doom::VmtrEntry> entries;
    (void)doom::read_vmtr_file(text, entries);
    doom::BufferedReader header = doom::BufferedReader::from_memory({data, size});
    (void)doom::read_mega2_header(header);
    return 0;
}
