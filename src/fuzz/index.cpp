// Resource index files: header, records, and the kept-entry rule.
#include "resources/resource_index.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>

// Each run gets one index read from memory; records are then walked only if the reader accepted
// the file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto file = doom::read_index_bytes({data, size});
    // A refused index ends the run here.
    if (!file) return 0;
    // One shared path is made per input and handed to every entry built below.
    auto handle = std::make_shared<const std::filesystem::path>("/g/base/x.index");
    for (std::size_t i = 0; i < file->size(); ++i) {
        const doom::IndexEntry e = (*file)[i];
        (void)doom::index_entry_asset_name(e);
        (void)doom::resource_entry_from_index(e, e.patch_number, handle);
    }
    return 0;
}
