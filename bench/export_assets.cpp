// The export road as a user runs it: a synthetic game folder is loaded, then every row is
// exported through the framework's orchestration. Two runs: 2000 small raw files (half of them
// stored compressed), and 200 images of 256 x 256 RGBA8 written as PNG. Run on two cores with
// `taskset -c 0,1 bench_export_assets`.

#include "doom.hpp"

#include "kestrune/fixture/game_folder.hpp"
#include "kestrune/fixture/image_entry.hpp"
#include "kestrune/fixture/resource_files.hpp"

#include "mirrel/app/export.hpp"
#include "mirrel/app/message.hpp"
#include "mirrel/threads/pool.hpp"

#include <fmt/format.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using kestrune::fixture::EntryOptions;
using kestrune::fixture::GameFolder;
using kestrune::fixture::ResourcePair;

// Text-like bytes, so the compressed entries compress as game text does.
std::vector<std::uint8_t> raw_bytes(std::size_t size, std::mt19937& random) {
    // sizeof counts the terminating NUL, so the `- 1` below cycles over the visible characters
    // only.
    static constexpr char kWords[] = "entity model origin angles spawnclass inherit editorVars ";
    std::vector<std::uint8_t> bytes(size);
    // On average one byte in 16 becomes a digit 0..9 in place of the cycled text. That case draws
    // a second random number.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = (random() % 16 == 0) ? static_cast<std::uint8_t>('0' + random() % 10)
                                        : static_cast<std::uint8_t>(kWords[i % (sizeof kWords - 1)]);
    return bytes;
}

// A gradient with noise: PNG's filters and DEFLATE do the work they do on real textures.
std::vector<std::uint8_t> image_pixels(std::uint32_t side, std::mt19937& random) {
    // Four bytes per pixel: 256 x 256 x 4 = 262144 bytes per image.
    std::vector<std::uint8_t> pixels(std::size_t{side} * side * 4);
    for (std::uint32_t y = 0; y < side; ++y) {
        for (std::uint32_t x = 0; x < side; ++x) {
            std::uint8_t* p = &pixels[(std::size_t{y} * side + x) * 4];
            const auto noise = static_cast<std::uint8_t>(random() % 8);
            // The sums wrap when cast to uint8. For example, x = 255 with noise 3 gives 2. The
            // same noise is added to all three colour channels of a pixel.
            p[0] = static_cast<std::uint8_t>(x + noise);
            p[1] = static_cast<std::uint8_t>(y + noise);
            p[2] = static_cast<std::uint8_t>((x ^ y) + noise);
            p[3] = 255;
        }
    }
    return pixels;
}

// Processor time of the whole process, user and system.
double cpu_ms() {
    // RUSAGE_SELF covers every thread of the process, so the pool threads doing the export are
    // counted too.
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // Converts seconds plus microseconds to milliseconds; for example, 1 s and 250000 us give 1250
    // ms.
    const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

struct RunFigures {
    double load_ms = 0;
    double export_ms = 0;
    double export_cpu_ms = 0;
    std::size_t assets = 0;
    std::size_t messages = 0;
    std::uintmax_t bytes_written = 0;
};

RunFigures export_everything(const fs::path& index, const fs::path& out,
                             mirrel::app::Settings settings) {
    RunFigures figures;
    // Clearing the output first means bytes_written counts only this run, and earlier files cannot
    // collide with the new ones.
    fs::remove_all(out);
    settings.output_directory = out.string();
    // Each run uses a new manager, so every run pays for and times its own load.
    doom::DoomAssetManager manager;
    const auto load_start = Clock::now();
    // load_files hands back an error text when it fails. A failed load ends the whole program.
    if (auto error = manager.load_files(settings, {index})) {
        fmt::print(stderr, "load failed: {}\n", *error);
        std::exit(1);
    }
    figures.load_ms = std::chrono::duration<double, std::milli>(Clock::now() - load_start).count();
    figures.assets = manager.len();
    std::vector<std::uint64_t> rows(figures.assets);
    // Rows 0..assets-1, so every loaded row is exported.
    std::iota(rows.begin(), rows.end(), 0);

    // The receiver is drained only after export_assets returns, so the channel holds every message
    // until then.
    auto [sender, receiver] = mirrel::app::make_channel<mirrel::app::Message>();
    const double cpu_start = cpu_ms();
    const auto start = Clock::now();
    // The timed span includes prepare_export as well as the export itself. The CPU figure is a
    // difference, so the load before it is excluded.
    manager.export_assets(settings, sender, manager.prepare_export(rows));
    figures.export_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    figures.export_cpu_ms = cpu_ms() - cpu_start;
    while (receiver.try_receive()) ++figures.messages;
    for (const auto& item : fs::recursive_directory_iterator(out))
        if (item.is_regular_file()) figures.bytes_written += item.file_size();
    return figures;
}

// The reported median is the upper middle of the sorted times; with kRuns = 5 it is the third.
void report(const char* what, const std::vector<RunFigures>& runs) {
    std::vector<double> times;
    double wall = 0;
    double cpu = 0;
    for (const RunFigures& r : runs) {
        times.push_back(r.export_ms);
        wall += r.export_ms;
        cpu += r.export_cpu_ms;
    }
    std::sort(times.begin(), times.end());
    // Asset count, messages, bytes and load time come from the first run only. The export times
    // come from every run.
    const RunFigures& first = runs.front();
    const double median = times[times.size() / 2];
    fmt::print("{}: {} assets, {} progress messages, {:.1f} MiB written; load {:.1f} ms\n", what,
               first.assets, first.messages, static_cast<double>(first.bytes_written) / (1024.0 * 1024.0),
               first.load_ms);
    fmt::print("  export: best {:.1f} ms, median {:.1f} ms over {} runs; {:.1f} us per asset, {:.0f} assets/s\n",
               times.front(), median, times.size(), median * 1000.0 / static_cast<double>(first.assets),
               static_cast<double>(first.assets) / (median / 1000.0));
    // CPU time summed over all runs, divided by wall time summed over all runs. With the two cores
    // `taskset` allows, this ratio stays near 2 at most.
    fmt::print("  processor time {:.2f} x the wall time (cores kept busy)\n", cpu / wall);
}

}  // namespace

int main() {
    constexpr int kRuns = 5;
    // A single fixed seed drives both data sets, so the sizes and pixels are the same on every run
    // of the program.
    std::mt19937 random(12345);
    GameFolder game;
    const fs::path out = game.path("export");
    fmt::print("pool threads: {}, export jobs at once: {}, logical processors: {}\n",
               mirrel::threads::pool_size(), mirrel::app::export_job_limit(),
               mirrel::threads::logical_processor_count());

    mirrel::app::Settings settings;
    // `|=` adds LoadRawFiles and keeps whatever other load flags Settings starts with.
    settings.load_settings |= mirrel::app::LoadSettings::LoadRawFiles;

    {
        ResourcePair pair;
        for (int i = 0; i < 2000; ++i) {
            // Sizes are 512 plus 0..3583, that is 512 to 4095 bytes.
            const auto bytes = raw_bytes(512 + random() % 3584, random);
            // i % 20 spreads the files over 20 folders. Even i are stored compressed, which gives
            // 1000 of the 2000.
            pair.add("decl", fmt::format("decls/group{}/file{:04}.decl", i % 20, i), bytes,
                     EntryOptions().compressed(i % 2 == 0));
        }
        const fs::path index = game.write_resources("base/raw.index", pair);
        std::vector<RunFigures> runs;
        // `settings` is passed by value, so the output_directory written inside export_everything
        // never reaches this copy.
        for (int run = 0; run < kRuns; ++run) runs.push_back(export_everything(index, out, settings));
        report("2000 raw files (1000 zlib-compressed, 0.5 to 4 KiB)", runs);
    }
    {
        ResourcePair pair;
        for (int i = 0; i < 200; ++i)
            pair.add("image", fmt::format("textures/set{}/image{:03}.tga", i % 10, i),
                     kestrune::fixture::image_entry({3, 256, 256, image_pixels(256, random)}));
        const fs::path index = game.write_resources("base/images.index", pair);
        // PNG is set only for the image run. The LoadRawFiles flag from the first block is still
        // set.
        settings.image_file_type = mirrel::texture::ImageFileType::Png;
        std::vector<RunFigures> runs;
        for (int run = 0; run < kRuns; ++run) runs.push_back(export_everything(index, out, settings));
        report("200 images 256x256 RGBA8 as PNG", runs);
    }
    // Removes the output of the last run. The game folder itself is handled by `game`.
    fs::remove_all(out);
    return 0;
}
