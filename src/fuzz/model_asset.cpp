// Static model entries: parsed, then regrouped by material as the reader does.
#include "assets/model_asset.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    doom::ByteCursor cursor(std::vector<std::uint8_t>(data, data + size));
    auto parsed = doom::parse_static_model(cursor);
    if (!parsed) return 0;
    (void)doom::regroup_meshes_by_material(parsed->model, std::move(parsed->runs));
    return 0;
}
