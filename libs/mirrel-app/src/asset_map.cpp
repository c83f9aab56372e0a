#include "mirrel/app/asset_map.hpp"

#include <random>

namespace mirrel::app::detail {

std::uint64_t asset_map_hash_seed() {
    static const std::uint64_t seed = [] {
        std::random_device device;
        const std::uint64_t bits = (std::uint64_t{device()} << 32) ^ device();
        // Odd, so that the multiplication loses no bits of the key.
        return (bits ^ 0x9e3779b97f4a7c15ull) | 1u;
    }();
    return seed;
}

}  // namespace mirrel::app::detail
