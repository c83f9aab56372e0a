// Index files read from a file the way the load reads them: one read through the safe door,
// records parsed in place. The first byte chooses raw bytes, or edits to a well-formed index from
// the fixture builder so that the fuzzer starts past the header and the first records.
#include "fuzz_input.hpp"
#include "resources/resource_index.hpp"

#include "kestrune/fixture/resource_files.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

const std::vector<std::uint8_t>& well_formed_index() {
    static const std::vector<std::uint8_t> bytes = [] {
        kestrune::fixture::ResourcePair pair;
        pair.add("image", "textures/a.tga", std::vector<std::uint8_t>(50, 1));
        pair.add("material", "models/m/b", std::vector<std::uint8_t>(8, 2), kestrune::fixture::EntryOptions().patch(2));
        pair.add("file", "maps/e1m1.entities", std::vector<std::uint8_t>(4, 3),
                 kestrune::fixture::EntryOptions().second("maps/e1m1.entities"));
        pair.add("decl", "decl/x", std::vector<std::uint8_t>(4, 4), kestrune::fixture::EntryOptions().second("x.decl"));
        return pair.index_bytes();
    }();
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes = doom::fuzz::entry_from_input({data, size}, well_formed_index());
    const int fd = ::memfd_create("index", 0);
    if (fd < 0) return 0;
    if (bytes.empty() || ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size())) {
        if (auto file = doom::read_index_file("/proc/self/fd/" + std::to_string(fd))) {
            for (std::size_t i = 0; i < file->size(); ++i) {
                const doom::IndexEntry e = (*file)[i];
                (void)doom::index_entry_asset_name(e);
                (void)doom::index_entry_kept(e, e.patch_number);
            }
        }
    }
    ::close(fd);
    return 0;
}
