// Reading virtual textures of LZ4/BC7 pages: 1000 pages read from a tile file, decompressed,
// converted to RGBA8 on the GPU and assembled, as one texture and as four textures read at once.
// Run with VK_ICD_FILENAMES pointing at Mesa's software device (scripts/test.sh does).

#include "resources/virtual_texture.hpp"

#include "kestrune/fixture/game_folder.hpp"
#include "kestrune/fixture/mega2_pages.hpp"
#include "kestrune/fixture/virtual_textures.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using kestrune::fixture::Mega2Layer;

constexpr std::uint32_t kAcross = 40;
constexpr std::uint32_t kDown = 25;  // 1000 pages

// Random blocks with a non-zero first byte: each a valid block of one of the eight modes, as
// incompressible as real BC7 data, so the LZ4 blocks are as large as the game's.
std::vector<std::uint8_t> random_bc7_page(std::mt19937& random) {
    std::vector<std::uint8_t> page(16384);
    for (std::size_t i = 0; i < page.size(); ++i) {
        page[i] = static_cast<std::uint8_t>(random());
        if (i % 16 == 0 && page[i] == 0) page[i] = 0x40;
    }
    return page;
}

double milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

bool read(const mirrel::app::Guarded<doom::VmtrCache>& cache, const char* name) {
    const auto layers = doom::read_virtual_texture(cache, name, true, 0);
    if (!layers) {
        fmt::print(stderr, "reading {} failed: {}\n", name, doom::describe(layers.error()));
        return false;
    }
    return true;
}

}  // namespace

int main() {
    const kestrune::fixture::GameFolder game;
    std::mt19937 random(5);
    kestrune::fixture::Mega2File file(kAcross, kDown);
    for (std::uint32_t row = 0; row < kDown; ++row)
        for (std::uint32_t column = 0; column < kAcross; ++column)
            file.set_page(column, row,
                          {Mega2Layer{kestrune::fixture::kCodecLz4Bc7,
                                      kestrune::fixture::lz4_literal_block(random_bc7_page(random))},
                           Mega2Layer{}, Mega2Layer{}, Mega2Layer{}});
    const auto bytes = file.bytes();
    game.write_mega2("_vmtr_sq1.mega2", bytes);
    kestrune::fixture::VmtrText text;
    text.texture(0, 0, 120, 120, "warm-up");
    text.texture(0, 0, kAcross * 120, kDown * 120, "all");
    for (std::uint32_t i = 0; i < 4; ++i)  // four textures of 10 x 25 pages side by side
        text.texture(i * 10 * 120, 0, 10 * 120, kDown * 120, fmt::format("quarter{}", i));
    game.write_vmtr("pages.vmtr", text.text());

    mirrel::app::Guarded<doom::VmtrCache> cache;
    if (!doom::mount_virtual_textures(cache, game.root())) {
        fmt::print(stderr, "mount failed\n");
        return 1;
    }
    fmt::print("tile file: {} pages, {:.1f} MB\n", kAcross * kDown, bytes.size() / 1e6);

    auto t = Clock::now();
    if (!read(cache, "warm-up")) return 1;
    fmt::print("first page (creates the GPU instance and pipeline): {:.1f} ms\n", milliseconds(Clock::now() - t));

    std::array<double, 3> runs{};
    for (auto& run : runs) {
        t = Clock::now();
        if (!read(cache, "all")) return 1;
        run = milliseconds(Clock::now() - t);
    }
    const double best = *std::min_element(runs.begin(), runs.end());
    fmt::print("1000 LZ4/BC7 pages -> RGBA8, one texture: best {:.1f} ms ({:.3f} ms a page), runs {:.1f} / {:.1f} / {:.1f} ms\n",
               best, best / 1000, runs[0], runs[1], runs[2]);

    std::atomic<bool> ok = true;
    t = Clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] {
            if (!read(cache, fmt::format("quarter{}", i).c_str())) ok = false;
        });
    }
    for (auto& thread : threads) thread.join();
    if (!ok) return 1;
    const double parallel = milliseconds(Clock::now() - t);
    fmt::print("1000 LZ4/BC7 pages -> RGBA8, four textures on four threads: {:.1f} ms ({:.3f} ms a page)\n",
               parallel, parallel / 1000);
    return 0;
}
