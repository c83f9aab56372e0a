// Run-length encoded TGA: greyscale for R8, true colour for BGRA8 (sRGB or not).
#include "image_writers.hpp"

#include <array>
#include <cstring>

namespace mirrel::texture::detail {
namespace {

using F = ImageFormat;

// TGA stores width and height as 16-bit little-endian fields, so sides above 65535 cannot be
// written.
constexpr std::uint32_t kMaxSide = 65535;
// A packet's 7-bit count field stores count minus one, so at most 128 pixels fit in one packet.
constexpr std::size_t kMaxPacket = 128;

// Splits one row of pixels into TGA packets. A run of equal pixels becomes a header plus one
// pixel, and any other stretch becomes a header plus its pixels as they are. Packets never cross a
// row, because each row starts with an empty packet and the last pixel always flushes.
class RowEncoder {
public:
    RowEncoder(ImageSink& sink, std::size_t pixel_bytes) : sink_(sink), pixel_(pixel_bytes) {}

    Status<IoError> encode(const std::uint8_t* row, std::size_t width) {
        count_ = 0;
        run_ = true;
        const std::uint8_t* prev = nullptr;
        for (std::size_t i = 0; i < width; ++i) {
            const std::uint8_t* x = row + i * pixel_;
            const bool last = i + 1 == width;
            if (prev != nullptr) {
                if (std::memcmp(x, prev, pixel_) != 0) {
                    // A run of two or more ends at the first differing pixel. A single pending
                    // pixel instead becomes the start of a raw packet.
                    if (run_ && count_ >= 2) {
                        MIRREL_TRY(flush());
                    }
                    run_ = false;
                } else if (!run_ && count_ >= 2) {
                    // The raw packet ends before the pixel that starts a run.
                    --count_;
                    MIRREL_TRY(flush());
                    // Trace for pixels A B C C: A, B and C collect as raw. The second C equals the
                    // previous pixel, so C is dropped from the raw packet and A B flush as a raw
                    // packet of 2. Pending then restarts with C, and the second C makes a run of
                    // 2.
                    std::memcpy(pending_.data(), prev, pixel_);
                    count_ = 1;
                    run_ = true;
                }
            }
            std::memcpy(pending_.data() + count_ * pixel_, x, pixel_);
            ++count_;
            // A full 128-pixel packet is written at once, and run_ is reset so the next pixel
            // starts a fresh packet by the same rules.
            if (count_ == kMaxPacket) {
                MIRREL_TRY(flush());
                run_ = true;
            } else if (last) {
                MIRREL_TRY(flush());
            }
            prev = x;
        }
        return {};
    }

private:
    Status<IoError> flush() {
        const auto n = static_cast<std::uint8_t>(count_ - 1);
        // For example, a run of 5 gives header 0x84 followed by one pixel, and a raw packet of 3
        // gives header 0x02 followed by three pixels.
        std::uint8_t header = run_ ? static_cast<std::uint8_t>(0x80 | n) : n;
        MIRREL_TRY(sink_.write({&header, 1}));
        MIRREL_TRY(sink_.write({pending_.data(), (run_ ? 1 : count_) * pixel_}));
        count_ = 0;
        return {};
    }

    ImageSink& sink_;
    std::size_t pixel_;
    // Holds one packet's pixels, sized for 128 pixels of up to 4 bytes, the largest pixel this
    // writer uses.
    std::array<std::uint8_t, kMaxPacket * 4> pending_{};
    std::size_t count_ = 0;
    bool run_ = true;
};

}  // namespace

Status<ImageError> write_image_tga(const Image& image, ImageSink& sink) {
    const bool grey = image.format == F::R8Unorm;
    if (!grey && image.format != F::B8G8R8A8Unorm && image.format != F::B8G8R8A8UnormSrgb)
        return err(image_error::UnsupportedFileFormat{ImageFileType::Tga, image.format});
    // Frames are written one after another as a single tall picture, so the header carries the
    // stacked height.
    const std::uint32_t height = stacked_height(image);
    if (image.width == 0 || image.width > kMaxSide || height > kMaxSide)
        return err(image_error::InvalidDimensions{image.width, height});

    std::array<std::uint8_t, 18> header{};
    // Image types 11 and 10 are the run-length encoded greyscale and true-colour TGA types. BGRA8
    // bytes already match TGA's blue, green, red, alpha pixel order, so rows are passed on without
    // reordering.
    header[2] = grey ? 11 : 10;
    header[12] = static_cast<std::uint8_t>(image.width);
    header[13] = static_cast<std::uint8_t>(image.width >> 8);
    header[14] = static_cast<std::uint8_t>(height);
    header[15] = static_cast<std::uint8_t>(height >> 8);
    header[16] = grey ? 8 : 32;
    header[17] = 0x20;  // top-left origin
    if (auto s = sink.write(header); !s) return err(io(std::move(s).error()));

    const std::size_t pixel = grey ? 1 : 4;
    const std::size_t row_bytes = pixel * image.width;
    RowEncoder encoder(sink, pixel);
    for (std::size_t f = 0; f < stacked_frame_count(image); ++f) {
        const auto& data = image.frames[f].data;
        // Only whole rows present in a frame's data are encoded, and at most image.height of them
        // per frame.
        const std::size_t rows = std::min<std::size_t>(image.height, data.size() / row_bytes);
        for (std::size_t r = 0; r < rows; ++r) {
            auto status = encoder.encode(data.data() + r * row_bytes, image.width);
            if (!status) return err(io(std::move(status).error()));
        }
    }
    return {};
}

}  // namespace mirrel::texture::detail
