// BC7 -> RGBA8 on the GPU: one 4096 x 4096 image, and 1000 separate 128 x 128 pages (the size of
// a virtual-texture page) one after another and from several threads at once.

#include "mirrel/gpu/gpu_instance.hpp"
#include "mirrel/texture/gpu_converter.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

namespace {

using mirrel::texture::ImageFormat;
using Clock = std::chrono::steady_clock;

// Random blocks with a non-zero first byte: every one is a valid block of one of the eight modes,
// so the decoder does the work real textures ask of it.
std::vector<std::uint8_t> bc7_blocks(std::uint32_t width, std::uint32_t height,
                                     std::uint32_t seed) {
    // The fixed seed makes every run decode the same bytes, so timings can be compared from run to
    // run.
    std::mt19937 random(seed);
    // Each 4 x 4 pixel block takes 16 bytes. A 128 x 128 page is 32 x 32 blocks, or 16384 bytes,
    // and 4096 x 4096 is 1024 x 1024 blocks, or 16 MiB.
    std::vector<std::uint8_t> bytes(std::size_t{width / 4} * (height / 4) * 16);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(random());
        // Every 16th byte starts a block. A zero there is replaced by a non-zero value, which
        // keeps the rule stated above: every block has a valid mode.
        if (i % 16 == 0 && bytes[i] == 0) bytes[i] = 0x40;
    }
    return bytes;
}

// Returns fractional milliseconds, so sub-millisecond page conversions still show in the per-page
// averages.
double milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Only success or failure is reported. The converted image is dropped at the end of the call, so
// the timing covers the conversion call itself.
bool convert(const mirrel::gpu::GpuInstance& gpu, std::uint32_t side,
             const std::vector<std::uint8_t>& frame) {
    auto out = mirrel::texture::gpu_convert_frame(gpu, ImageFormat::Bc7Unorm,
                                                  ImageFormat::R8G8B8A8Unorm, side, side, frame);
    if (!out) {
        fmt::print(stderr, "conversion failed: {}\n", mirrel::texture::describe(out.error()));
        return false;
    }
    return true;
}

}  // namespace

int main() {
    // The clock starts before gpu_converter_instance, so the printed instance time covers the
    // whole device setup.
    const auto start = Clock::now();
    auto instance = mirrel::texture::gpu_converter_instance();
    if (!instance) {
        fmt::print(stderr, "{}\n", mirrel::texture::describe(instance.error()));
        return 1;
    }
    // `instance` lives until main returns, so this reference stays valid for the worker threads
    // below, which are all joined before then.
    const mirrel::gpu::GpuInstance& gpu = **instance;
    fmt::print("device: {}\n", gpu.device_name);
    fmt::print("instance creation: {:.1f} ms\n", milliseconds(Clock::now() - start));

    const auto page = bc7_blocks(128, 128, 7);
    auto first = Clock::now();
    // The first conversion is timed on its own, so that the one-off pipeline build does not
    // inflate the steady-state figures below.
    if (!convert(gpu, 128, page)) return 1;
    fmt::print("first conversion (builds the RGBA8 pipeline): {:.1f} ms\n",
               milliseconds(Clock::now() - first));

    const auto big = bc7_blocks(4096, 4096, 11);
    std::vector<double> runs;
    // Three runs are made and the best is reported, which keeps a single slow run from skewing the
    // result.
    for (int i = 0; i < 3; ++i) {
        const auto t = Clock::now();
        if (!convert(gpu, 4096, big)) return 1;
        runs.push_back(milliseconds(Clock::now() - t));
    }
    fmt::print("4096 x 4096 BC7 -> RGBA8: best {:.1f} ms, runs {:.1f} / {:.1f} / {:.1f} ms\n",
               *std::min_element(runs.begin(), runs.end()), runs[0], runs[1], runs[2]);

    constexpr int kPages = 1000;
    // All 1000 pages are generated before the clock starts. Seeds 100 to 1099 give each page
    // different bytes.
    std::vector<std::vector<std::uint8_t>> pages;
    for (int i = 0; i < kPages; ++i)
        pages.push_back(bc7_blocks(128, 128, 100u + static_cast<std::uint32_t>(i)));

    auto t = Clock::now();
    for (const auto& p : pages) {
        if (!convert(gpu, 128, p)) return 1;
    }
    const double sequential = milliseconds(Clock::now() - t);
    fmt::print("1000 pages of 128 x 128, one thread: {:.1f} ms ({:.2f} ms per page)\n", sequential,
               sequential / kPages);

    // Half the logical processors are used, clamped to 2..8. For example, 16 gives 8 and 6 gives
    // 3. If hardware_concurrency returns 0, min gives 0 and max lifts it to 2.
    const unsigned threads = std::max(2u, std::min(8u, std::thread::hardware_concurrency() / 2));
    // `next` is shared by every worker. Each post-increment hands out a distinct page index, so
    // each page is converted exactly once. Workers stop once the index reaches kPages.
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    t = Clock::now();
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < threads; ++w) {
        workers.emplace_back([&] {
            for (int i = next++; i < kPages; i = next++) {
                // A failure only sets the flag. The other workers keep going until the pages run
                // out.
                if (!convert(gpu, 128, pages[static_cast<std::size_t>(i)])) failed = true;
            }
        });
    }
    // All threads are joined before `failed` is read and before the elapsed time is taken.
    for (auto& w : workers) w.join();
    if (failed) return 1;
    const double parallel = milliseconds(Clock::now() - t);
    fmt::print("1000 pages of 128 x 128, {} threads: {:.1f} ms ({:.2f} ms per page)\n", threads,
               parallel, parallel / kPages);
    return 0;
}
