// PNG through libpng: the frames are stacked into one picture; 16-bit samples are stored
// little-endian in the frame and big-endian in the file.
#include "image_writers.hpp"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace mirrel::texture::detail {
namespace {

using F = ImageFormat;

struct PngLayout {
    int colour_type;
    int bit_depth;
};

std::optional<PngLayout> png_layout(ImageFormat format) {
    switch (format) {
        case F::R16G16B16A16Unorm: return PngLayout{PNG_COLOR_TYPE_RGB_ALPHA, 16};
        case F::R8G8B8A8Unorm:
        case F::R8G8B8A8UnormSrgb: return PngLayout{PNG_COLOR_TYPE_RGB_ALPHA, 8};
        case F::R16G16Unorm: return PngLayout{PNG_COLOR_TYPE_GRAY_ALPHA, 16};
        case F::R8G8Unorm: return PngLayout{PNG_COLOR_TYPE_GRAY_ALPHA, 8};
        case F::R16Unorm: return PngLayout{PNG_COLOR_TYPE_GRAY, 16};
        case F::R8Unorm: return PngLayout{PNG_COLOR_TYPE_GRAY, 8};
        case F::R1Unorm: return PngLayout{PNG_COLOR_TYPE_GRAY, 1};
        default: return std::nullopt;
    }
}

// Everything the encoder run touches lives here, outside the function that calls setjmp, so a
// longjmp out of libpng skips no destructor and reads no clobbered local.
struct PngJob {
    const Image* image = nullptr;
    ImageSink* sink = nullptr;
    PngLayout layout{};
    std::uint32_t height = 0;
    std::size_t frames = 0;
    std::size_t row_bytes = 0;            // bytes of one PNG row
    std::vector<std::uint8_t> bit_row;    // one repacked row of a 1-bit image
    std::optional<IoError> io_error;
    char message[256] = {};
};

void on_png_error(png_structp png, png_const_charp text) {
    auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
    std::snprintf(job->message, sizeof job->message, "%s", text ? text : "");
    png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

void on_png_write(png_structp png, png_bytep data, png_size_t size) {
    auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
    bool failed = false;
    {
        auto status = job->sink->write({data, size});
        if (!status) {
            job->io_error = std::move(status).error();
            failed = true;
        }
    }
    if (failed) png_error(png, "write failed");
}

void on_png_flush(png_structp) {}

// Row y of a surface whose bits are packed over the whole surface, not per row: the bits
// x = 0..width-1 of row y start at bit y * width.
void repack_bit_row(const std::uint8_t* surface, std::uint64_t width, std::uint64_t y,
                    std::uint8_t* out) {
    const std::uint64_t start = y * width;
    std::memset(out, 0, static_cast<std::size_t>((width + 7) / 8));
    for (std::uint64_t x = 0; x < width; ++x) {
        const std::uint64_t bit = start + x;
        if (surface[bit / 8] & (0x80u >> (bit % 8))) out[x / 8] |= std::uint8_t(0x80u >> (x % 8));
    }
}

bool run_png(PngJob& job) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &job, on_png_error, on_png_warning);
    if (png == nullptr) {
        std::snprintf(job.message, sizeof job.message, "cannot create the PNG encoder");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        std::snprintf(job.message, sizeof job.message, "cannot create the PNG encoder");
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    const Image& image = *job.image;
    png_set_write_fn(png, &job, on_png_write, on_png_flush);
    png_set_IHDR(png, info, image.width, job.height, job.layout.bit_depth, job.layout.colour_type,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (image.format == F::R8G8B8A8UnormSrgb) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_text texts[2] = {};
    texts[0].compression = PNG_TEXT_COMPRESSION_NONE;
    texts[0].key = const_cast<char*>("Software");
    texts[0].text = const_cast<char*>("Exported by MirrelLib");
    texts[1].compression = PNG_TEXT_COMPRESSION_NONE;
    texts[1].key = const_cast<char*>("Author");
    texts[1].text = const_cast<char*>("Halvenstok");
    png_set_text(png, info, texts, 2);
    png_write_info(png, info);
    if (job.layout.bit_depth == 16) png_set_swap(png);

    const bool bits = job.layout.bit_depth == 1;
    for (std::size_t f = 0; f < job.frames; ++f) {
        const std::uint8_t* surface = image.frames[f].data.data();
        for (std::uint32_t y = 0; y < image.height; ++y) {
            if (bits) {
                repack_bit_row(surface, image.width, y, job.bit_row.data());
                png_write_row(png, job.bit_row.data());
            } else {
                png_write_row(png, surface + std::size_t{y} * job.row_bytes);
            }
        }
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

Status<ImageError> write_image_png(const Image& image, ImageSink& sink) {
    const auto layout = png_layout(image.format);
    if (!layout) return err(image_error::UnsupportedFileFormat{ImageFileType::Png, image.format});

    PngJob job;
    job.image = &image;
    job.sink = &sink;
    job.layout = *layout;
    job.frames = stacked_frame_count(image);
    job.height = stacked_height(image);
    if (job.height > PNG_UINT_31_MAX || image.width > PNG_UINT_31_MAX)
        return err(image_error::InvalidDimensions{image.width, job.height});

    // Every frame is checked before the encoder starts, so a short frame writes nothing.
    const std::uint64_t surface = image_format_surface_size(image.format, image.width, image.height);
    for (std::size_t f = 0; f < job.frames; ++f)
        if (image.frames[f].data.size() < surface) return err(image_error::NotEnoughData{});
    const std::uint64_t channels = layout->colour_type == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                                   : layout->colour_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                                      : 1;
    job.row_bytes = static_cast<std::size_t>(
        (std::uint64_t{image.width} * channels * static_cast<std::uint64_t>(layout->bit_depth) + 7) /
        8);
    try {
        if (layout->bit_depth == 1) job.bit_row.resize(job.row_bytes);
    } catch (const std::bad_alloc&) {
        return err(image_error::OutOfMemory{job.row_bytes});
    }

    if (!run_png(job)) {
        if (job.io_error) return err(io(std::move(*job.io_error)));
        return err(image_error::PngEncoding{job.message});
    }
    return {};
}

}  // namespace mirrel::texture::detail
