// TIFF through libtiff: little-endian, one directory, DEFLATE without a predictor. libtiff seeks
// back to patch offsets, so the file is assembled in memory and then handed to the sink.
#include "image_writers.hpp"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace mirrel::texture {
namespace {

using F = ImageFormat;

// Describes how one pixel of an accepted format is laid out as TIFF samples: photometric
// interpretation, samples per pixel, bits per sample and whether the samples are IEEE floats.
struct TiffLayout {
    std::uint16_t photometric;
    std::uint16_t samples;
    std::uint16_t bits;
    bool is_float;
};

// Only the listed RGBA and single-channel formats are accepted. Every other format yields nullopt,
// which write_frames turns into UnsupportedFileFormat.
std::optional<TiffLayout> tiff_layout(ImageFormat format) {
    switch (format) {
        case F::R32G32B32A32Float: return TiffLayout{PHOTOMETRIC_RGB, 4, 32, true};
        case F::R16G16B16A16Unorm: return TiffLayout{PHOTOMETRIC_RGB, 4, 16, false};
        case F::R8G8B8A8Unorm:
        case F::R8G8B8A8UnormSrgb: return TiffLayout{PHOTOMETRIC_RGB, 4, 8, false};
        case F::R32Float: return TiffLayout{PHOTOMETRIC_MINISBLACK, 1, 32, true};
        case F::R16Unorm: return TiffLayout{PHOTOMETRIC_MINISBLACK, 1, 16, false};
        case F::R8Unorm: return TiffLayout{PHOTOMETRIC_MINISBLACK, 1, 8, false};
        default: return std::nullopt;
    }
}

// A growable in-memory file that libtiff reads, writes and seeks.
struct MemoryFile {
    // The file written so far. libtiff may rewrite earlier bytes after seeking back.
    std::vector<std::uint8_t> bytes;
    // The current offset. A seek may put it past the end, and the next write then fills the gap.
    std::uint64_t position = 0;
    // The first libtiff error message, which stays empty while none has been reported.
    std::string error;
};

tmsize_t mem_read(thandle_t h, void* buf, tmsize_t size) {
    auto* f = static_cast<MemoryFile*>(h);
    // A negative size, or a read at or past the end, returns 0 bytes. Otherwise the copy is
    // clamped to what is left.
    if (size < 0 || f->position >= f->bytes.size()) return 0;
    const auto n = std::min<std::uint64_t>(static_cast<std::uint64_t>(size),
                                           f->bytes.size() - f->position);
    std::memcpy(buf, f->bytes.data() + f->position, n);
    f->position += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t mem_write(thandle_t h, void* buf, tmsize_t size) {
    auto* f = static_cast<MemoryFile*>(h);
    if (size < 0) return -1;
    const auto n = static_cast<std::uint64_t>(size);
    try {
        // Growing with resize zero-fills any gap left by a seek past the end. An allocation
        // failure is reported to libtiff as -1 rather than letting the exception pass through its
        // C code.
        if (f->position + n > f->bytes.size()) f->bytes.resize(f->position + n);
    } catch (const std::exception&) {
        return -1;
    }
    std::memcpy(f->bytes.data() + f->position, buf, n);
    f->position += n;
    return size;
}

toff_t mem_seek(thandle_t h, toff_t offset, int whence) {
    auto* f = static_cast<MemoryFile*>(h);
    std::uint64_t base = 0;
    // Any whence other than SEEK_CUR and SEEK_END counts from the start, as SEEK_SET does. A
    // position past the end is allowed and only affects the next read or write.
    if (whence == SEEK_CUR) base = f->position;
    if (whence == SEEK_END) base = f->bytes.size();
    f->position = base + offset;
    return f->position;
}

int mem_close(thandle_t) { return 0; }
toff_t mem_size(thandle_t h) { return static_cast<MemoryFile*>(h)->bytes.size(); }
// Reporting no mapping leaves libtiff to do its reads through mem_read.
int mem_map(thandle_t, void**, toff_t*) { return 0; }
void mem_unmap(thandle_t, void*, toff_t) {}

int on_tiff_error(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    auto* f = static_cast<MemoryFile*>(user);
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    // Only the first message is kept, and the formatted text is cut to fit 512 bytes including its
    // terminator.
    if (f->error.empty()) f->error = module ? std::string(module) + ": " + text : text;
    return 1;  // handled: nothing goes to stderr
}

// Warnings are dropped without being stored.
int on_tiff_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Owns the TIFF handle and closes it on scope exit, so every early error return in write_frames
// still frees libtiff's state.
class TiffHandle {
public:
    explicit TiffHandle(TIFF* tif) : tif_(tif) {}
    ~TiffHandle() {
        if (tif_ != nullptr) TIFFClose(tif_);
    }
    TiffHandle(const TiffHandle&) = delete;
    TiffHandle& operator=(const TiffHandle&) = delete;
    TIFF* get() const { return tif_; }
    // Closes before scope exit so that whatever libtiff writes while closing lands in the
    // MemoryFile before its bytes are read. The destructor then skips the null handle.
    void close() {
        TIFFClose(tif_);
        tif_ = nullptr;
    }

private:
    TIFF* tif_;
};

// Uses the first libtiff message when there is one, and the caller's generic text otherwise.
ImageError encoding_error(const MemoryFile& file, const char* fallback) {
    return image_error::TiffEncoding{file.error.empty() ? std::string(fallback) : file.error};
}

// The first `frames` frames stacked into one picture, frame k filling rows k*height to
// (k+1)*height-1; the rows are taken straight from the frames.
Status<ImageError> write_directory(TIFF* tif, const Image& image, std::size_t frames,
                                   std::uint32_t rows, const TiffLayout& layout, MemoryFile& file) {
    // The && chain stops at the first tag libtiff rejects. Rows per strip comes from libtiff's
    // default, and the image length is the stacked row count, not image.height.
    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, image.width) &&
              TIFFSetField(tif, TIFFTAG_IMAGELENGTH, rows) &&
              TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, layout.bits) &&
              TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, layout.samples) &&
              TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, layout.photometric) &&
              TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE) &&
              TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_NONE) &&
              TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0)) &&
              TIFFSetField(tif, TIFFTAG_SOFTWARE, "Exported by MirrelLib") &&
              TIFFSetField(tif, TIFFTAG_ARTIST, "Halvenstok");
    // Readers need these to tell alpha from a fourth colour and floats from integers.
    if (ok && layout.samples == 4) {
        // Marks one extra sample as unassociated alpha, meaning the colour is not premultiplied.
        const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        ok = TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    if (ok && layout.is_float) ok = TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    // Only the sRGB RGBA8 format carries the embedded profile; every other format is written
    // without one.
    if (ok && image.format == F::R8G8B8A8UnormSrgb) {
        const auto profile = srgb_icc_profile();
        ok = TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(profile.size()),
                          profile.data());
    }
    if (!ok) return err(encoding_error(file, "cannot set the TIFF tags"));

    // Bytes in one source row: an R16G16B16A16Unorm image 4 pixels wide has 4 * 4 * (16 / 8) = 32.
    const std::size_t row_bytes =
        std::size_t{image.width} * layout.samples * (layout.bits / 8u);
    std::vector<std::uint8_t> row;
    try {
        // The scratch row is allocated once and reused for every scanline.
        row.resize(row_bytes);
    } catch (const std::bad_alloc&) {
        return err(image_error::OutOfMemory{row_bytes});
    }
    // y is the output row index across all frames, so frame k's row r is written as row k *
    // image.height + r, in increasing order.
    std::uint32_t y = 0;
    for (std::size_t f = 0; f < frames; ++f) {
        const auto& pixels = image.frames[f].data;
        for (std::uint32_t r = 0; r < image.height; ++r, ++y) {
            // libtiff may work on the row in place, and the image is only read.
            std::memcpy(row.data(), pixels.data() + std::size_t{r} * row_bytes, row_bytes);
            if (TIFFWriteScanline(tif, row.data(), y, 0) < 0)
                return err(encoding_error(file, "cannot write a TIFF row"));
        }
    }
    // Writing the directory finishes the strips and the tag block; without it the file holds no
    // readable image.
    if (!TIFFWriteDirectory(tif)) return err(encoding_error(file, "cannot write the TIFF directory"));
    return {};
}

Status<ImageError> write_frames(const Image& image, std::size_t frames, std::uint32_t rows,
                                ImageSink& sink) {
    MemoryFile file;
    // The handlers get the MemoryFile as user data, so libtiff errors raised during open,
    // encoding, flush and close all land in file.error.
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr) return err(image_error::TiffEncoding{"cannot create the TIFF encoder"});
    TIFFOpenOptionsSetErrorHandlerExtR(options, on_tiff_error, &file);
    TIFFOpenOptionsSetWarningHandlerExtR(options, on_tiff_warning, &file);
    // Mode "wl" opens for writing in little-endian byte order. file is declared before tif, so it
    // outlives the handle that points at it.
    TiffHandle tif(TIFFClientOpenExt("image", "wl", &file, mem_read, mem_write, mem_seek, mem_close,
                                     mem_size, mem_map, mem_unmap, options));
    // The options are needed only by the open call.
    TIFFOpenOptionsFree(options);
    if (tif.get() == nullptr) return err(encoding_error(file, "cannot create the TIFF encoder"));

    // With no frames no directory is written, and the sink receives whatever libtiff produced by
    // flushing and closing.
    if (frames != 0) {
        const auto layout = tiff_layout(image.format);
        if (!layout)
            return err(image_error::UnsupportedFileFormat{ImageFileType::Tiff, image.format});
        // The encoder takes width x height pixels from the start of each frame.
        const std::uint64_t needed = std::uint64_t{image.width} * image.height * layout->samples *
                                     (layout->bits / 8u);
        for (std::size_t f = 0; f < frames; ++f)
            if (image.frames[f].data.size() < needed) return err(image_error::NotEnoughData{});
        MIRREL_TRY(write_directory(tif.get(), image, frames, rows, *layout, file));
    }
    // Flushes and closes before file.bytes is read, then checks file.error once more to catch
    // errors libtiff reported while flushing or closing.
    if (!TIFFFlush(tif.get())) return err(encoding_error(file, "cannot finish the TIFF file"));
    tif.close();
    if (!file.error.empty()) return err(image_error::TiffEncoding{file.error});
    // The whole file reaches the sink in one write, and only after encoding succeeded, so a failed
    // encode writes nothing to the sink.
    auto status = sink.write(file.bytes);
    if (!status) return err(detail::io(std::move(status).error()));
    return {};
}

}  // namespace

// Zero or one frame is written directly at the image's own height. Several frames are stacked into
// one picture.
Status<ImageError> write_image_tiff(const Image& image, ImageSink& sink) {
    if (image.frames.size() < 2) return write_frames(image, image.frames.size(), image.height, sink);

    // Several frames become one picture as tall as all of them; it is checked as a picture of
    // its own would be, before anything is encoded.
    const std::size_t frames = detail::stacked_frame_count(image);
    // The 64-bit product keeps the limit check itself from wrapping: 3 frames of height
    // 2,000,000,000 give 6,000,000,000, which is above the 32-bit limit.
    const std::uint64_t stacked = std::uint64_t{image.height} * frames;
    if (stacked > std::numeric_limits<std::uint32_t>::max())
        return err(image_error::InvalidDimensions{image.width, detail::stacked_height(image)});
    const auto rows = static_cast<std::uint32_t>(stacked);
    // Validates the stacked size as image_new would for a new picture; the created image is not
    // kept.
    MIRREL_TRY(image_new(image.format, image.width, rows, 1));
    // The stacked picture's byte count must also fit in 32 bits.
    if (const auto size = image_chain_size(image.format, image.width, rows, 1);
        size > std::numeric_limits<std::uint32_t>::max())
        return err(image_error::OutOfMemory{size});
    // Each stacked frame must hold at least one width x height surface. write_frames then checks
    // the byte count again from the TIFF layout.
    const std::uint64_t surface = image_format_surface_size(image.format, image.width, image.height);
    for (std::size_t f = 0; f < frames; ++f)
        if (image.frames[f].data.size() < surface) return err(image_error::NotEnoughData{});
    return write_frames(image, frames, rows, sink);
}

}  // namespace mirrel::texture
