// PNG framed here and deflated by libdeflate: the frames are stacked into one picture, every row
// is filtered with one filter chosen for the whole picture, and the filtered picture is
// compressed in a single call. 16-bit samples are little-endian in the frame and big-endian in
// the file.
#include "image_writers.hpp"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace mirrel::texture::detail {
namespace {

using F = ImageFormat;
using Byte = std::uint8_t;

// Level 4 with one well-chosen filter gives files a few per cent larger than the usual zlib
// level 6 with per-row adaptive filtering, in a fraction of the time (bench/png_encode.cpp).
constexpr int kDeflateLevel = 4;
// Compressed data goes out in IDAT chunks of this size: few enough chunk headers, small enough
// for readers that take a chunk at a time.
constexpr std::size_t kIdatBytes = 256 * 1024;
// A thread keeps its buffers for the next picture up to this size each (a 4096 x 4096 RGBA8
// picture fits): touching fresh pages each time cost up to a third of the write. Larger ones
// are released after the write rather than held for the life of the process.
constexpr std::size_t kKeptBufferBytes = 80u << 20;
// The filter is chosen by compressing a sample of the picture with each: a band of kBandRows
// rows for every kRowsPerBand rows (at least one band), spread evenly over the picture.
constexpr std::uint32_t kBandRows = 4;
constexpr std::uint32_t kRowsPerBand = 256;

constexpr std::uint32_t kMaxSide = 0x7FFFFFFF;  // PNG sides are 31-bit
constexpr std::array<Byte, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

struct PngLayout {
    Byte colour_type;  // 0 grey, 4 grey with alpha, 6 RGBA
    Byte bit_depth;
    Byte channels;
};

std::optional<PngLayout> png_layout(ImageFormat format) {
    switch (format) {
        case F::R16G16B16A16Unorm: return PngLayout{6, 16, 4};
        case F::R8G8B8A8Unorm:
        case F::R8G8B8A8UnormSrgb: return PngLayout{6, 8, 4};
        case F::R16G16Unorm: return PngLayout{4, 16, 2};
        case F::R8G8Unorm: return PngLayout{4, 8, 2};
        case F::R16Unorm: return PngLayout{0, 16, 1};
        case F::R8Unorm: return PngLayout{0, 8, 1};
        case F::R1Unorm: return PngLayout{0, 1, 1};
        default: return std::nullopt;
    }
}

// ---- Row filters. The loops run over fixed blocks so that compilers vectorise them at -O2.

constexpr std::size_t kBlock = 16;

void filter_sub(const Byte* __restrict row, std::size_t n, std::size_t bpp, Byte* __restrict out) {
    std::size_t i = 0;
    for (; i < bpp && i < n; ++i) out[i] = row[i];
    for (; i + kBlock <= n; i += kBlock)
        for (std::size_t k = 0; k < kBlock; ++k) out[i + k] = Byte(row[i + k] - row[i + k - bpp]);
    for (; i < n; ++i) out[i] = Byte(row[i] - row[i - bpp]);
}

void filter_up(const Byte* __restrict row, const Byte* __restrict prev, std::size_t n,
               Byte* __restrict out) {
    std::size_t i = 0;
    for (; i + kBlock <= n; i += kBlock)
        for (std::size_t k = 0; k < kBlock; ++k) out[i + k] = Byte(row[i + k] - prev[i + k]);
    for (; i < n; ++i) out[i] = Byte(row[i] - prev[i]);
}

inline Byte average(unsigned left, unsigned up) { return Byte((left + up) >> 1); }

void filter_average(const Byte* __restrict row, const Byte* __restrict prev, std::size_t n,
                    std::size_t bpp, Byte* __restrict out) {
    std::size_t i = 0;
    for (; i < bpp && i < n; ++i) out[i] = Byte(row[i] - average(0, prev[i]));
    for (; i + kBlock <= n; i += kBlock)
        for (std::size_t k = 0; k < kBlock; ++k)
            out[i + k] = Byte(row[i + k] - average(row[i + k - bpp], prev[i + k]));
    for (; i < n; ++i) out[i] = Byte(row[i] - average(row[i - bpp], prev[i]));
}

// Of left, up and upper left, the one nearest to left + up - upper left; ties in that order.
inline Byte paeth(int left, int up, int upper_left) {
    const int to_left = std::abs(up - upper_left);
    const int to_up = std::abs(left - upper_left);
    const int to_upper_left = std::abs(left + up - 2 * upper_left);
    if (to_left <= to_up && to_left <= to_upper_left) return Byte(left);
    return Byte(to_up <= to_upper_left ? up : upper_left);
}

void filter_paeth(const Byte* __restrict row, const Byte* __restrict prev, std::size_t n,
                  std::size_t bpp, Byte* __restrict out) {
    std::size_t i = 0;
    // Left and upper left are zero here, so the prediction is the byte above.
    for (; i < bpp && i < n; ++i) out[i] = Byte(row[i] - prev[i]);
    for (; i + kBlock <= n; i += kBlock)
        for (std::size_t k = 0; k < kBlock; ++k)
            out[i + k] = Byte(row[i + k] - paeth(row[i + k - bpp], prev[i + k], prev[i + k - bpp]));
    for (; i < n; ++i) out[i] = Byte(row[i] - paeth(row[i - bpp], prev[i], prev[i - bpp]));
}

void filter_row(PngFilter filter, const Byte* row, const Byte* prev, std::size_t n,
                std::size_t bpp, Byte* out) {
    switch (filter) {
        case PngFilter::None: std::memcpy(out, row, n); return;
        case PngFilter::Sub: filter_sub(row, n, bpp, out); return;
        case PngFilter::Up: filter_up(row, prev, n, out); return;
        case PngFilter::Average: filter_average(row, prev, n, bpp, out); return;
        case PngFilter::Paeth: filter_paeth(row, prev, n, bpp, out); return;
    }
}

// ---- What a thread keeps between pictures.

class ByteBuffer {
public:
    Byte* data() { return data_.get(); }
    std::size_t capacity() const { return capacity_; }

    // At least `size` bytes, left uninitialised; false when they cannot be had.
    bool reserve(std::size_t size) {
        if (size <= capacity_) return true;
        data_.reset();
        capacity_ = 0;
        data_.reset(new (std::nothrow) Byte[size]);
        if (!data_) return false;
        capacity_ = size;
        return true;
    }

    void release_above(std::size_t keep) {
        if (capacity_ > keep) {
            data_.reset();
            capacity_ = 0;
        }
    }

private:
    std::unique_ptr<Byte[]> data_;
    std::size_t capacity_ = 0;
};

struct CompressorDeleter {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

struct PngScratch {
    std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor;
    ByteBuffer filtered;    // the filtered picture: per row a filter byte and the row
    ByteBuffer compressed;  // the zlib stream
    ByteBuffer rows;        // a zero row, then two rows in file byte order

    void release_large() {
        filtered.release_above(kKeptBufferBytes);
        compressed.release_above(kKeptBufferBytes);
        rows.release_above(kKeptBufferBytes);
    }
};

PngScratch& thread_scratch() {
    thread_local PngScratch scratch;
    return scratch;
}

// ---- The picture's rows in file byte order.

// Row y of a surface whose bits are packed over the whole surface, not per row: the bits
// x = 0..width-1 of row y start at bit y * width. The bits after the row's last pixel are zero.
void repack_bit_row(const Byte* surface, std::uint64_t width, std::uint64_t y, Byte* out) {
    const std::uint64_t start = y * width;
    const Byte* in = surface + start / 8;
    const unsigned shift = start % 8;
    const auto bytes = static_cast<std::size_t>((width + 7) / 8);
    // The last input byte that holds a bit of this row; the next one may lie past the surface.
    const auto last = static_cast<std::size_t>((start + width - 1) / 8 - start / 8);
    for (std::size_t i = 0; i < bytes; ++i) {
        const unsigned next = shift != 0 && i + 1 <= last ? in[i + 1] >> (8 - shift) : 0;
        out[i] = Byte(in[i] << shift | next);
    }
    if (width % 8 != 0) out[bytes - 1] &= Byte(0xFF00u >> (width % 8));
}

void swap_sample_bytes(const Byte* __restrict in, std::size_t n, Byte* __restrict out) {
    std::size_t i = 0;
    for (; i + kBlock <= n; i += kBlock)
        for (std::size_t k = 0; k < kBlock; k += 2) {
            out[i + k] = in[i + k + 1];
            out[i + k + 1] = in[i + k];
        }
    for (; i + 1 < n; i += 2) {
        out[i] = in[i + 1];
        out[i + 1] = in[i];
    }
}

class PictureRows {
public:
    PictureRows(const Image& image, const PngLayout& layout, std::size_t row_bytes, Byte* zero_row,
                Byte* row_a, Byte* row_b)
        : image_(image), layout_(layout), row_bytes_(row_bytes), zero_(zero_row),
          slots_{row_a, row_b} {}

    std::size_t row_bytes() const { return row_bytes_; }
    // Bytes from one pixel to the next as the filters see them (1 below 8 bits a pixel).
    std::size_t pixel_bytes() const {
        return layout_.bit_depth < 8 ? 1 : std::size_t{layout_.channels} * layout_.bit_depth / 8;
    }

    // Filters rows [first, end) with `filter` into `out`, each after its filter byte.
    void filter_rows(PngFilter filter, std::uint64_t first, std::uint64_t end, Byte* out) {
        const Byte* prev = first == 0 ? zero_ : row(first - 1, 0);
        int slot = 1;
        for (std::uint64_t y = first; y < end; ++y) {
            const Byte* current = row(y, slot);
            *out++ = static_cast<Byte>(filter);
            filter_row(filter, current, prev, row_bytes_, pixel_bytes(), out);
            out += row_bytes_;
            prev = current;
            slot ^= 1;
        }
    }

private:
    // Row y of the stacked picture; a row that must be rearranged is built in slot `slot`.
    const Byte* row(std::uint64_t y, int slot) {
        const Byte* surface = image_.frames[y / image_.height].data.data();
        const std::uint64_t local = y % image_.height;
        if (layout_.bit_depth == 1) {
            repack_bit_row(surface, image_.width, local, slots_[slot]);
            return slots_[slot];
        }
        const Byte* stored = surface + local * row_bytes_;
        if (layout_.bit_depth == 16) {
            swap_sample_bytes(stored, row_bytes_, slots_[slot]);
            return slots_[slot];
        }
        return stored;
    }

    const Image& image_;
    PngLayout layout_;
    std::size_t row_bytes_;
    const Byte* zero_;
    Byte* slots_[2];
};

// The filter whose sample bands compress smallest. Row filters do not fit pictures of less than
// a byte a pixel, which therefore stay unfiltered.
PngFilter choose_filter(PictureRows& rows, const PngLayout& layout, std::uint64_t height,
                        libdeflate_compressor* compressor, ByteBuffer& filtered,
                        ByteBuffer& compressed) {
    if (layout.bit_depth < 8) return PngFilter::None;
    const std::uint64_t band = std::min<std::uint64_t>(kBandRows, height);
    const std::uint64_t bands = std::max<std::uint64_t>(1, height / kRowsPerBand);
    const std::size_t sample_bytes = static_cast<std::size_t>(bands * band * (rows.row_bytes() + 1));
    PngFilter best = PngFilter::Up;
    std::size_t best_size = SIZE_MAX;
    for (PngFilter filter : {PngFilter::Up, PngFilter::Sub, PngFilter::Average, PngFilter::Paeth}) {
        Byte* out = filtered.data();
        for (std::uint64_t b = 0; b < bands; ++b) {
            // Band b is centred on (2b + 1) / (2 bands) of the picture.
            const std::uint64_t first = (height - band) * (2 * b + 1) / (2 * bands);
            rows.filter_rows(filter, first, first + band, out);
            out += band * (rows.row_bytes() + 1);
        }
        const std::size_t size = libdeflate_zlib_compress(compressor, filtered.data(), sample_bytes,
                                                          compressed.data(), compressed.capacity());
        if (size != 0 && size < best_size) {
            best = filter;
            best_size = size;
        }
    }
    return best;
}

// ---- Chunks.

void put_u32_be(Byte* out, std::uint32_t v) {
    out[0] = Byte(v >> 24);
    out[1] = Byte(v >> 16);
    out[2] = Byte(v >> 8);
    out[3] = Byte(v);
}

void append_chunk(std::vector<Byte>& out, std::string_view type, std::span<const Byte> data) {
    const std::size_t start = out.size();
    out.resize(start + 8 + data.size() + 4);
    Byte* p = out.data() + start;
    put_u32_be(p, static_cast<std::uint32_t>(data.size()));
    std::memcpy(p + 4, type.data(), 4);
    if (!data.empty()) std::memcpy(p + 8, data.data(), data.size());
    put_u32_be(p + 8 + data.size(), libdeflate_crc32(0, p + 4, 4 + data.size()));
}

void append_text(std::vector<Byte>& out, std::string_view keyword, std::string_view text) {
    std::vector<Byte> data(keyword.begin(), keyword.end());
    data.push_back(0);
    data.insert(data.end(), text.begin(), text.end());
    append_chunk(out, "tEXt", data);
}

// Signature, IHDR, the sRGB mark of sRGB images and the two texts, "Software" first.
std::vector<Byte> png_head(const Image& image, const PngLayout& layout, std::uint32_t height) {
    std::vector<Byte> out(kSignature.begin(), kSignature.end());
    std::array<Byte, 13> header{};
    put_u32_be(header.data(), image.width);
    put_u32_be(header.data() + 4, height);
    header[8] = layout.bit_depth;
    header[9] = layout.colour_type;
    // compression 0 (deflate), filter method 0, no interlace
    append_chunk(out, "IHDR", header);
    if (image.format == F::R8G8B8A8UnormSrgb) {
        const Byte perceptual = 0;
        append_chunk(out, "sRGB", {&perceptual, 1});
    }
    append_text(out, "Software", "Exported by MirrelLib");
    append_text(out, "Author", "Halvenstok");
    return out;
}

Status<ImageError> write_idat_chunks(ImageSink& sink, std::span<const Byte> stream) {
    while (!stream.empty()) {
        const std::span<const Byte> part = stream.first(std::min(stream.size(), kIdatBytes));
        std::array<Byte, 8> head{};
        put_u32_be(head.data(), static_cast<std::uint32_t>(part.size()));
        std::memcpy(head.data() + 4, "IDAT", 4);
        std::array<Byte, 4> crc{};
        put_u32_be(crc.data(), libdeflate_crc32(libdeflate_crc32(0, head.data() + 4, 4),
                                                part.data(), part.size()));
        for (std::span<const Byte> bytes : {std::span<const Byte>(head), part,
                                             std::span<const Byte>(crc)})
            if (auto s = sink.write(bytes); !s) return err(io(std::move(s).error()));
        stream = stream.subspan(part.size());
    }
    return {};
}

Status<ImageError> encode_png(const Image& image, const PngLayout& layout, std::uint32_t height,
                              std::size_t row_bytes, std::optional<PngFilter> forced,
                              ImageSink& sink, PngScratch& scratch) {
    if (!scratch.compressor) {
        scratch.compressor.reset(libdeflate_alloc_compressor(kDeflateLevel));
        if (!scratch.compressor) return err(image_error::PngEncoding{"cannot create the compressor"});
    }
    libdeflate_compressor* compressor = scratch.compressor.get();

    // Everything is allocated before the first byte is written, so a picture too large for
    // memory writes nothing.
    const std::size_t filtered_size = std::size_t{height} * (row_bytes + 1);
    const std::size_t bound = libdeflate_zlib_compress_bound(compressor, filtered_size);
    if (!scratch.filtered.reserve(filtered_size)) return err(image_error::OutOfMemory{filtered_size});
    if (!scratch.compressed.reserve(bound)) return err(image_error::OutOfMemory{bound});
    if (!scratch.rows.reserve(3 * row_bytes)) return err(image_error::OutOfMemory{3 * row_bytes});
    Byte* zero_row = scratch.rows.data();
    std::memset(zero_row, 0, row_bytes);

    PictureRows rows(image, layout, row_bytes, zero_row, zero_row + row_bytes,
                     zero_row + 2 * row_bytes);
    const PngFilter filter = forced ? *forced
                                    : choose_filter(rows, layout, height, compressor,
                                                    scratch.filtered, scratch.compressed);
    rows.filter_rows(filter, 0, height, scratch.filtered.data());
    const std::size_t stream_size =
        libdeflate_zlib_compress(compressor, scratch.filtered.data(), filtered_size,
                                 scratch.compressed.data(), scratch.compressed.capacity());
    if (stream_size == 0) return err(image_error::PngEncoding{"compression failed"});

    const std::vector<Byte> head = png_head(image, layout, height);
    if (auto s = sink.write(head); !s) return err(io(std::move(s).error()));
    MIRREL_TRY(write_idat_chunks(sink, {scratch.compressed.data(), stream_size}));
    std::vector<Byte> end;
    append_chunk(end, "IEND", {});
    if (auto s = sink.write(end); !s) return err(io(std::move(s).error()));
    return {};
}

}  // namespace

Status<ImageError> write_image_png(const Image& image, ImageSink& sink,
                                   std::optional<PngFilter> filter) {
    const auto layout = png_layout(image.format);
    if (!layout) return err(image_error::UnsupportedFileFormat{ImageFileType::Png, image.format});

    const std::size_t frames = stacked_frame_count(image);
    const std::uint32_t height = stacked_height(image);
    if (height > kMaxSide || image.width > kMaxSide)
        return err(image_error::InvalidDimensions{image.width, height});
    if (image.width == 0 || height == 0)
        return err(image_error::PngEncoding{"the picture has no pixels"});

    // Every frame is checked before anything is written, so a short frame writes nothing.
    const std::uint64_t surface = image_format_surface_size(image.format, image.width, image.height);
    for (std::size_t f = 0; f < frames; ++f)
        if (image.frames[f].data.size() < surface) return err(image_error::NotEnoughData{});
    const std::uint64_t row_bits = std::uint64_t{image.width} * layout->channels * layout->bit_depth;
    const auto row_bytes = static_cast<std::size_t>((row_bits + 7) / 8);

    PngScratch& scratch = thread_scratch();
    auto status = encode_png(image, *layout, height, row_bytes, filter, sink, scratch);
    scratch.release_large();
    return status;
}

}  // namespace mirrel::texture::detail
