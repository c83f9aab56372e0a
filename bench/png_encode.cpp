// PNG encoding of texture-like pictures of every layout the writer emits, against libpng with its
// default compression and filtering (zlib level 6, adaptive filters) as the reference. Both
// encode the same image record in memory; the writer's output is decoded again by libpng and
// compared with the source, so a wrong file cannot post a figure. One more line times a save
// through the atomic file writer, as an export does. Times are the best of several runs on the
// calling thread (wall clock, and the thread's CPU time, which a busy machine disturbs less).
//
//   bench_png_encode [side] [runs] [libpng runs]     (defaults 4096, 5, 2)

#include "mirrel/texture/image_save.hpp"

#include <fmt/format.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using mirrel::texture::Image;
using mirrel::texture::ImageFileType;
using mirrel::texture::ImageFormat;
using Bytes = std::vector<std::uint8_t>;
using F = ImageFormat;

// ---- Pictures. Smooth shapes from value noise with a little per-pixel noise: roughly as
// compressible as game textures, neither flat colour nor random bytes.

class ValueNoise {
public:
    // The grid holds 256 x 256 values in [0, 0.9999] in steps of 0.0001. They are drawn from a
    // fixed seed, so the same seed always gives the same picture.
    explicit ValueNoise(std::uint32_t seed) : grid_(kGrid * kGrid) {
        std::mt19937 random(seed);
        for (float& v : grid_) v = float(random() % 10000) / 10000.0f;
    }

    // Octaves of smoothed lattice noise, about 0..1.
    float fractal(float x, float y, int octaves) const {
        // The amplitudes halve with each octave (0.5, 0.25, ...) while the frequency doubles.
        // Their sum stays below 1, so with lattice values under 1 the result stays in [0, 1).
        float sum = 0, amplitude = 0.5f, frequency = 1;
        for (int i = 0; i < octaves; ++i) {
            sum += amplitude * at(x * frequency, y * frequency);
            amplitude *= 0.5f;
            frequency *= 2;
        }
        return sum;
    }

private:
    static constexpr int kGrid = 256;

    float at(float x, float y) const {
        // floor rather than truncation keeps negative coordinates on the cell to their left: x =
        // -0.3 gives xi = -1 and fx = 0.7.
        const int xi = int(std::floor(x)), yi = int(std::floor(y));
        const float fx = x - float(xi), fy = y - float(yi);
        // The smoothstep weight 3t² - 2t³ has zero slope at the cell edges, so there are no
        // creases between cells; t = 0.5 gives 0.5.
        const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
        const float a = lattice(xi, yi) + (lattice(xi + 1, yi) - lattice(xi, yi)) * sx;
        const float b = lattice(xi, yi + 1) + (lattice(xi + 1, yi + 1) - lattice(xi, yi + 1)) * sx;
        return a + (b - a) * sy;
    }
    float lattice(int x, int y) const {
        // The double modulo wraps negative indices too, so x = -1 reads column 255 and the noise
        // tiles every 256 units.
        return grid_[std::size_t(((y % kGrid) + kGrid) % kGrid) * kGrid + std::size_t(((x % kGrid) + kGrid) % kGrid)];
    }

    std::vector<float> grid_;
};

std::uint8_t byte(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

// Clamps to the 16-bit range and writes the low byte first: 300 (0x12C) gives 0x2C, 0x01.
void put16(std::uint8_t* out, int v) {  // little-endian, as frames hold 16-bit samples
    const int q = std::clamp(v, 0, 65535);
    out[0] = static_cast<std::uint8_t>(q);
    out[1] = static_cast<std::uint8_t>(q >> 8);
}

struct Kind {
    const char* name;
    ImageFormat format;
};

// The gradient is the picture this benchmark timed before; the others stand for the kinds of
// texture a game exports.
constexpr Kind kKinds[] = {
    {"gradient", F::R8G8B8A8Unorm},     {"albedo", F::R8G8B8A8UnormSrgb},
    {"normal map", F::R8G8B8A8Unorm},   {"alpha cutout", F::R8G8B8A8Unorm},
    {"roughness", F::R8Unorm},          {"two-channel", F::R8G8Unorm},
    {"16-bit colour", F::R16G16B16A16Unorm}, {"height map", F::R16Unorm},
    {"one-bit mask", F::R1Unorm},
};

Image make_picture(const Kind& kind, std::uint32_t side) {
    Image image = mirrel::texture::image_new(kind.format, side, side, 1).value();
    // The code below writes this frame directly at the stride its format implies: 4 bytes for
    // 8-bit RGBA, 8 for 16-bit RGBA, 2 for two channels or 16-bit grey, 1 for one 8-bit channel,
    // and packed bits for the one-bit mask.
    std::uint8_t* p = mirrel::texture::image_create_frame(image).value()->data.data();
    const std::string name = kind.name;
    const ValueNoise noise(7);
    std::mt19937 random(42);
    // jitter(s) gives a whole number in [-s, s]; for example jitter(4) is random() % 9 - 4. The
    // fixed seed makes every picture the same from run to run.
    auto jitter = [&](int spread) { return int(random() % unsigned(2 * spread + 1)) - spread; };
    std::vector<float> height;
    if (name == "normal map") {
        // Heights are computed first so that each normal can read the neighbours on both sides.
        height.resize(std::size_t{side} * side);
        for (std::uint32_t y = 0; y < side; ++y)
            for (std::uint32_t x = 0; x < side; ++x)
                height[std::size_t{y} * side + x] = noise.fractal(float(x) / 48, float(y) / 48, 5) * 8;
    }
    for (std::uint32_t y = 0; y < side; ++y) {
        for (std::uint32_t x = 0; x < side; ++x) {
            const std::size_t i = std::size_t{y} * side + x;
            const float fx = float(x), fy = float(y);
            if (name == "gradient") {
                const int n = jitter(4);
                const double wave = 0.5 + 0.5 * std::sin(x * 0.013) * std::cos(y * 0.007);
                p[4 * i] = byte(int(x / 16) + n);
                p[4 * i + 1] = byte(int(y / 16) + n);
                p[4 * i + 2] = byte(int(wave * 255) + n);
                p[4 * i + 3] = 255;
            } else if (name == "albedo") {
                const float v = noise.fractal(fx / 64, fy / 64, 6);
                const int n = jitter(3);
                p[4 * i] = byte(int(90 + v * 120) + n);
                p[4 * i + 1] = byte(int(70 + v * 100) + n);
                p[4 * i + 2] = byte(int(50 + v * 80) + n);
                p[4 * i + 3] = 255;
            } else if (name == "normal map") {
                auto h = [&](std::uint32_t hx, std::uint32_t hy) {
                    return height[std::size_t{hy % side} * side + hx % side];
                };
                // Central differences over the wrapped height field. Adding side - 1 and taking %
                // side reads x - 1 without unsigned underflow at x = 0.
                const float dx = h(x + 1, y) - h(x + side - 1, y);
                const float dy = h(x, y + 1) - h(x, y + side - 1);
                const float length = std::sqrt(dx * dx + dy * dy + 1);
                // Maps the unit normal (-dx, -dy, 1) / length from [-1, 1] to [0, 255]. A flat
                // spot, where dx = dy = 0, gives (128, 128, 255).
                p[4 * i] = byte(int(std::lround((-dx / length * 0.5f + 0.5f) * 255)));
                p[4 * i + 1] = byte(int(std::lround((-dy / length * 0.5f + 0.5f) * 255)));
                p[4 * i + 2] = byte(int(std::lround((1 / length * 0.5f + 0.5f) * 255)));
                p[4 * i + 3] = 255;
            } else if (name == "alpha cutout") {
                const float v = noise.fractal(fx / 96, fy / 96, 5);
                const int n = jitter(3);
                const bool leaf = v > 0.45f;
                p[4 * i] = leaf ? byte(int(40 + v * 200) + n) : 0;
                p[4 * i + 1] = leaf ? byte(int(60 + v * 150) + n) : 0;
                p[4 * i + 2] = leaf ? byte(int(30 + v * 90) + n) : 0;
                // Pixels at or under 0.45 become fully transparent black, which leaves long runs
                // of zero bytes.
                p[4 * i + 3] = leaf ? 255 : 0;
            } else if (name == "roughness") {
                p[i] = byte(int(noise.fractal(fx / 40, fy / 40, 6) * 255) + jitter(2));
            } else if (name == "two-channel") {
                p[2 * i] = byte(int(noise.fractal(fx / 40, fy / 40, 6) * 255) + jitter(2));
                // Shifting x by 100 samples another region of the same noise, so the two channels
                // differ.
                p[2 * i + 1] = byte(int(noise.fractal(fx / 40 + 100, fy / 40, 6) * 255) + jitter(2));
            } else if (name == "16-bit colour") {
                const float v = noise.fractal(fx / 64, fy / 64, 6);
                put16(p + 8 * i, int(v * 50000) + jitter(128));
                put16(p + 8 * i + 2, int(v * 40000) + jitter(128));
                put16(p + 8 * i + 4, int(v * 30000) + jitter(128));
                put16(p + 8 * i + 6, 65535);
            } else if (name == "height map") {
                // Seven octaves top out at 0.9921875, so the product stays under 65535 without
                // jitter.
                put16(p + 2 * i, int(noise.fractal(fx / 64, fy / 64, 7) * 65535));
            } else if (name == "one-bit mask") {
                // The mask is packed eight pixels to a byte, first pixel in the high bit: i = 9
                // sets 0x40 in byte 1. Since side is a multiple of 8, rows end on byte boundaries.
                // Only set bits are written, so other pixels keep the value the frame already
                // holds.
                if (noise.fractal(fx / 50, fy / 50, 5) > 0.5f) p[i / 8] |= std::uint8_t(0x80 >> (i % 8));
            }
        }
    }
    return image;
}

// ---- The picture in PNG byte order, and libpng with its defaults.

struct Layout {
    int colour_type;
    int bit_depth;
    int channels;
};

Layout layout_of(ImageFormat format) {
    switch (format) {
        // Maps each format to the PNG colour type, bit depth and channel count libpng needs. R8G8
        // is written as grey with alpha, and every other format, both sRGB and linear 8-bit RGBA
        // included, falls to the default.
        case F::R16G16B16A16Unorm: return {PNG_COLOR_TYPE_RGB_ALPHA, 16, 4};
        case F::R16Unorm: return {PNG_COLOR_TYPE_GRAY, 16, 1};
        case F::R8Unorm: return {PNG_COLOR_TYPE_GRAY, 8, 1};
        case F::R8G8Unorm: return {PNG_COLOR_TYPE_GRAY_ALPHA, 8, 2};
        case F::R1Unorm: return {PNG_COLOR_TYPE_GRAY, 1, 1};
        default: return {PNG_COLOR_TYPE_RGB_ALPHA, 8, 4};
    }
}

std::size_t row_bytes(const Image& image) {
    const Layout l = layout_of(image.format);
    // Rounds bits up to whole bytes: a 4096-wide one-bit row is 512 bytes, and a 4096-wide 16-bit
    // RGBA row is 32768.
    return (std::size_t{image.width} * l.channels * l.bit_depth + 7) / 8;
}

void on_png_write(png_structp png, png_bytep data, png_size_t size) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    // Appends each block that libpng emits to the Bytes passed as the I/O pointer.
    out->insert(out->end(), data, data + size);
}

// The frame rows of the pictures here are whole bytes (the side is a multiple of 8), so libpng
// takes them as they are, with its byte swap for 16-bit samples.
bool encode_with_libpng_defaults(const Image& image, Bytes& out) {
    // Clearing rather than replacing keeps the buffer's capacity from one run to the next.
    out.clear();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here, where its structures are freed and the encode
    // counts as failed.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, on_png_write, nullptr);
    const Layout l = layout_of(image.format);
    png_set_IHDR(png, info, image.width, image.height, l.bit_depth, l.colour_type,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Only the sRGB albedo gets an sRGB chunk.
    if (image.format == F::R8G8B8A8UnormSrgb) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_text texts[2] = {};
    texts[0].compression = texts[1].compression = PNG_TEXT_COMPRESSION_NONE;
    texts[0].key = const_cast<char*>("Software");
    texts[0].text = const_cast<char*>("Exported by MirrelLib");
    texts[1].key = const_cast<char*>("Author");
    texts[1].text = const_cast<char*>("Halvenstok");
    // The two uncompressed text chunks are part of the reference file size.
    png_set_text(png, info, texts, 2);
    png_write_info(png, info);
    // Frames hold 16-bit samples low byte first while PNG stores them high byte first, so libpng
    // swaps each sample as it writes. This must come after png_write_info.
    if (l.bit_depth == 16) png_set_swap(png);
    const std::size_t stride = row_bytes(image);
    for (std::uint32_t y = 0; y < image.height; ++y)
        png_write_row(png, const_cast<png_bytep>(image.frames[0].data.data() + y * stride));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

struct ReadState {
    const Bytes* file;
    std::size_t at;
};

void on_png_read(png_structp png, png_bytep data, png_size_t size) {
    auto* s = static_cast<ReadState*>(png_get_io_ptr(png));
    // Reading past the end raises a libpng error, which jumps back to decodes_to's setjmp and
    // makes it return false.
    if (s->at + size > s->file->size()) png_error(png, "truncated");
    std::memcpy(data, s->file->data() + s->at, size);
    s->at += size;
}

// True when libpng decodes `file` to exactly the picture's rows.
bool decodes_to(const Bytes& file, const Image& image) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    const std::size_t stride = row_bytes(image);
    Bytes row(stride);
    ReadState state{&file, 0};
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &state, on_png_read);
    png_read_info(png, info);
    // Swaps decoded 16-bit samples back to the frame's byte order before comparing.
    if (png_get_bit_depth(png, info) == 16) png_set_swap(png);
    // Matching row bytes rules out a different channel count or bit depth before any row is
    // compared.
    bool same = png_get_image_width(png, info) == image.width &&
                png_get_image_height(png, info) == image.height &&
                png_get_rowbytes(png, info) == stride;
    // Stops at the first row that differs.
    for (std::uint32_t y = 0; same && y < image.height; ++y) {
        png_read_row(png, row.data(), nullptr);
        same = std::memcmp(row.data(), image.frames[0].data.data() + y * stride, stride) == 0;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return same;
}

// The filter byte of the first row, from the start of the inflated picture data.
std::string first_row_filter(const Bytes& file) {
    Bytes stream;
    // Skips the 8-byte signature. Each chunk is a 4-byte big-endian length, a 4-byte type, the
    // data and a 4-byte CRC, so a chunk of 8192 data bytes moves i forward by 8204.
    for (std::size_t i = 8; i + 12 <= file.size();) {
        const std::uint32_t n = std::uint32_t(file[i]) << 24 | std::uint32_t(file[i + 1]) << 16 |
                                std::uint32_t(file[i + 2]) << 8 | file[i + 3];
        if (std::memcmp(file.data() + i + 4, "IDAT", 4) == 0)
            stream.insert(stream.end(), file.begin() + long(i + 8), file.begin() + long(i + 8 + n));
        i += 12 + std::size_t{n};
    }
    std::uint8_t first = 0xFF;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return "?";
    z.next_in = stream.data();
    z.avail_in = static_cast<uInt>(stream.size());
    // Only one output byte is requested, which is the filter type that starts the first row.
    z.next_out = &first;
    z.avail_out = 1;
    inflate(&z, Z_SYNC_FLUSH);
    inflateEnd(&z);
    constexpr const char* kNames[] = {"none", "sub", "up", "average", "paeth"};
    // If inflate produced no byte, first stays 0xFF; that, like any value of 5 or more, shows as
    // "?".
    return first < 5 ? kNames[first] : "?";
}

// ---- Timing.

using Clock = std::chrono::steady_clock;

double thread_cpu_ms() {
    timespec t{};
    // Counts only this thread's CPU time, so a busy machine disturbs it less than the wall clock.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Timing {
    // Starts huge so that the first run's times always replace it.
    double wall_ms = 1e300;
    double cpu_ms = 1e300;
};

template <typename Run>
std::optional<Timing> best_of(int runs, Run run) {
    Timing best;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        const double cpu_start = thread_cpu_ms();
        // A single failed run discards all the timings of this case.
        if (!run()) return std::nullopt;
        // The CPU and wall minima are kept separately, so they may come from different runs.
        best.cpu_ms = std::min(best.cpu_ms, thread_cpu_ms() - cpu_start);
        best.wall_ms =
            std::min(best.wall_ms, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return best;
}

// Binary MiB, unlike the decimal MB used by the model benchmark.
double mib(std::size_t bytes) { return double(bytes) / (1024.0 * 1024.0); }

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number, and a negative side wraps to a huge unsigned
    // value; the check below rejects both, since 0 fails and the wrapped values are not multiples
    // of 8.
    const auto side = static_cast<std::uint32_t>(argc > 1 ? std::atoi(argv[1]) : 4096);
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    const int reference_runs = argc > 3 ? std::atoi(argv[3]) : 2;
    // A side that is a multiple of 8 keeps one-bit rows byte-aligned, as the row copies to and
    // from libpng require.
    if (side == 0 || side % 8 != 0 || runs < 1 || reference_runs < 1) {
        fmt::print(stderr, "usage: bench_png_encode [side, a multiple of 8] [runs] [libpng runs]\n");
        return 2;
    }
    fmt::print("PNG encoding of {0} x {0} pictures in memory; best of {1} runs (libpng defaults: {2})\n",
               side, runs, reference_runs);
    fmt::print("{:<14} {:>6} {:>10} {:>9} {:>7} {:>7} {:>10} {:>9} {:>7}  {}\n", "picture", "format",
               "libpng ms", "ours ms", "faster", "(cpu)", "libpng MiB", "ours MiB", "size", "filter");
    bool failed = false;
    for (const Kind& kind : kKinds) {
        const Image image = make_picture(kind, side);
        // Both write into memory kept from run to run, as the writer keeps its own buffers on
        // an export thread: the best run is the steady state of a long export.
        Bytes reference;
        mirrel::texture::VectorSink sink;
        const auto libpng_time =
            best_of(reference_runs, [&] { return encode_with_libpng_defaults(image, reference); });
        const auto our_time = best_of(runs, [&] {
            // Cleared before each run so the sink holds exactly one encode while keeping its
            // capacity.
            sink.bytes.clear();
            return bool(mirrel::texture::image_write_to(image, sink, ImageFileType::Png));
        });
        const Bytes& ours = sink.bytes;
        // Both encodes must decode back to the source picture; a case that fails prints a failure
        // line and still lets the remaining pictures run.
        if (!libpng_time || !our_time || !decodes_to(ours, image) || !decodes_to(reference, image)) {
            fmt::print("{:<14} failed or did not decode to the picture\n", kind.name);
            failed = true;
            continue;
        }
        // The "faster" columns divide libpng's time by ours, so a value above 1 means ours took
        // less time. The size column is ours relative to libpng: 1.1 MiB against 1.0 MiB prints
        // +10.0%.
        fmt::print("{:<14} {:>6} {:>10.0f} {:>9.0f} {:>6.1f}x {:>6.1f}x {:>10.2f} {:>9.2f} {:>+6.1f}%  {}\n",
                   kind.name, mirrel::texture::format_number(kind.format), libpng_time->wall_ms,
                   our_time->wall_ms, libpng_time->wall_ms / our_time->wall_ms,
                   libpng_time->cpu_ms / our_time->cpu_ms, mib(reference.size()), mib(ours.size()),
                   100.0 * (double(ours.size()) / double(reference.size()) - 1.0), first_row_filter(ours));
    }

    // The gradient picture is saved through image_save to a fixed temporary path, the best of the
    // same number of runs.
    const Image image = make_picture(kKinds[0], side);
    const auto path = std::filesystem::temp_directory_path() / "kestrune-bench-png-encode.png";
    const auto saved = best_of(runs, [&] {
        return bool(mirrel::texture::image_save(image, path, ImageFileType::Png));
    });
    if (saved)
        fmt::print("{} saved to a file through the atomic writer: {:.0f} ms (cpu {:.0f} ms)\n",
                   kKinds[0].name, saved->wall_ms, saved->cpu_ms);
    // A failed removal is ignored and does not change the result.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    // Exits with 1 if any picture failed or the file save failed.
    return failed || !saved ? 1 : 0;
}
