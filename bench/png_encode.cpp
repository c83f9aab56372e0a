// PNG encoding of one 4096 x 4096 RGBA8 image with the encoder's default compression and
// filtering, in memory (the encoder alone) and through the atomic file writer (as an export does).

#include "mirrel/texture/image_save.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <random>
#include <vector>

namespace {

using mirrel::texture::Image;
using mirrel::texture::ImageFileType;
using mirrel::texture::ImageFormat;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kSide = 4096;
constexpr int kRuns = 5;

// Smooth gradients with a little noise, roughly as compressible as a game texture: neither a
// flat colour nor random bytes.
Image texture_like_image() {
    Image image = mirrel::texture::image_new(ImageFormat::R8G8B8A8Unorm, kSide, kSide, 1).value();
    auto& bytes = mirrel::texture::image_create_frame(image).value()->data;
    std::mt19937 random(42);
    for (std::uint32_t y = 0; y < kSide; ++y) {
        for (std::uint32_t x = 0; x < kSide; ++x) {
            const std::size_t i = (std::size_t{y} * kSide + x) * 4;
            const auto noise = static_cast<int>(random() % 9) - 4;
            const double wave = 0.5 + 0.5 * std::sin(x * 0.013) * std::cos(y * 0.007);
            bytes[i] = static_cast<std::uint8_t>(std::clamp(int(x / 16) + noise, 0, 255));
            bytes[i + 1] = static_cast<std::uint8_t>(std::clamp(int(y / 16) + noise, 0, 255));
            bytes[i + 2] = static_cast<std::uint8_t>(std::clamp(int(wave * 255) + noise, 0, 255));
            bytes[i + 3] = 255;
        }
    }
    return image;
}

double milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

template <typename Run>
std::vector<double> timed(Run run) {
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) {
        const auto start = Clock::now();
        if (!run()) return {};
        times.push_back(milliseconds(Clock::now() - start));
    }
    std::sort(times.begin(), times.end());
    return times;
}

void report(const char* what, const std::vector<double>& times, std::size_t bytes) {
    if (times.empty()) {
        fmt::print("{}: failed\n", what);
        return;
    }
    const double raw_mib = double(kSide) * kSide * 4 / (1024.0 * 1024.0);
    fmt::print("{}: best {:.1f} ms, median {:.1f} ms ({:.1f} MiB/s of pixels), file {:.2f} MiB\n",
               what, times.front(), times[times.size() / 2], raw_mib / (times.front() / 1000.0),
               double(bytes) / (1024.0 * 1024.0));
}

}  // namespace

int main() {
    const Image image = texture_like_image();

    std::size_t encoded = 0;
    const auto memory = timed([&] {
        mirrel::texture::VectorSink sink;
        sink.bytes.reserve(64u << 20);
        if (!mirrel::texture::image_write_to(image, sink, ImageFileType::Png)) return false;
        encoded = sink.bytes.size();
        return true;
    });
    report("PNG 4096x4096 RGBA8, in memory", memory, encoded);

    const auto path = std::filesystem::temp_directory_path() / "kestrune-bench-png-encode.png";
    const auto file = timed(
        [&] { return bool(mirrel::texture::image_save(image, path, ImageFileType::Png)); });
    report("PNG 4096x4096 RGBA8, saved to a file", file, encoded);
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return memory.empty() || file.empty() ? 1 : 0;
}
