/*
 * Writes an image as a DDS file to a sink. It fills a zeroed header buffer field by field, sends
 * the 128-byte legacy part, adds the 20-byte DX10 extension unless a legacy FourCC or the 24-bit
 * RGB layout can describe the image, then streams each frame's bytes in order. Zero, one or six
 * frames of DXT1/3/5, ATI1/2 or R8G8B8 take the legacy header; any other image is described
 * through DX10 by its format number and frame count. R8G8B8 frames under the legacy header are
 * reordered to B, G, R as they are written.
 */
#include "image_writers.hpp"

#include <array>
#include <cstring>

namespace mirrel::texture::detail {
namespace {

using F = ImageFormat;

// Packs the first four characters little-endian, so s[0] is the lowest byte and is written first;
// the terminating NUL is ignored.
constexpr std::uint32_t fourcc(const char (&s)[5]) {
    return std::uint32_t(std::uint8_t(s[0])) | std::uint32_t(std::uint8_t(s[1])) << 8 |
           std::uint32_t(std::uint8_t(s[2])) << 16 | std::uint32_t(std::uint8_t(s[3])) << 24;
}

constexpr std::uint32_t kFlagsRequired = 0x1007;  // caps, height, width, pixel format
constexpr std::uint32_t kFlagPitch = 0x8;
constexpr std::uint32_t kFlagMipMapCount = 0x20000;
constexpr std::uint32_t kFlagLinearSize = 0x80000;
constexpr std::uint32_t kPixelFourCc = 0x4;
constexpr std::uint32_t kPixelRgb = 0x40;
constexpr std::uint32_t kCapsTexture = 0x1000;
constexpr std::uint32_t kCapsComplex = 0x8;
constexpr std::uint32_t kCapsMipMap = 0x400000;
constexpr std::uint32_t kCaps2CubeAllFaces = 0xFE00;
constexpr std::uint32_t kDimensionTexture2d = 3;
constexpr std::uint32_t kMiscTextureCube = 4;

// The legacy FourCC of the formats that old readers know, or 0.
std::uint32_t legacy_fourcc(ImageFormat format) {
    switch (format) {
        case F::Bc1Unorm: return fourcc("DXT1");
        case F::Bc2Unorm: return fourcc("DXT3");
        case F::Bc3Unorm: return fourcc("DXT5");
        case F::Bc4Unorm: return fourcc("ATI1");
        case F::Bc5Unorm: return fourcc("ATI2");
        default: return 0;
    }
}

// Saturates a 64-bit size at 0xFFFFFFFF, so an oversized header field reads as the maximum instead
// of wrapping.
std::uint32_t clamp32(std::uint64_t v) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, 0xFFFFFFFFu));
}

// Room for the largest header, 128 legacy bytes plus the 20-byte DX10 extension. Zero-initialised,
// so every field never put is written as 0. Callers keep offset + 4 and n within 148.
class HeaderWriter {
public:
    void put(std::size_t offset, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes_[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    std::span<const std::uint8_t> first(std::size_t n) const { return {bytes_.data(), n}; }

private:
    std::array<std::uint8_t, 148> bytes_{};
};

// The legacy 24-bit header says red is the high byte of each little-endian pixel, so the file
// holds B, G, R; our R, G, B pixels are reordered on the way out.
Status<ImageError> write_rgb24_as_bgr(std::span<const std::uint8_t> frame, ImageSink& sink) {
    // 3 * 2730 = 8190, a multiple of 3, so every chunk holds only whole pixels and no pixel is
    // split between two writes.
    std::array<std::uint8_t, 3 * 2730> chunk;  // whole pixels, about 8 KiB
    std::size_t done = 0;
    // Bytes after the last whole pixel go out unchanged. A 10-byte frame has 9 reordered bytes and
    // 1 trailing byte.
    const std::size_t whole = frame.size() - frame.size() % 3;
    while (done < whole) {
        const std::size_t n = std::min(chunk.size(), whole - done);
        for (std::size_t i = 0; i < n; i += 3) {
            chunk[i] = frame[done + i + 2];
            chunk[i + 1] = frame[done + i + 1];
            chunk[i + 2] = frame[done + i];
        }
        auto status = sink.write({chunk.data(), n});
        if (!status) return err(io(std::move(status).error()));
        done += n;
    }
    // The tail is empty whenever the frame size is a multiple of 3.
    auto tail = sink.write(frame.subspan(whole));
    if (!tail) return err(io(std::move(tail).error()));
    return {};
}

}  // namespace

Status<ImageError> write_image_dds(const Image& image, ImageSink& sink) {
    const std::size_t frames = image.frames.size();
    // Exactly six frames are taken as the faces of a cube.
    const bool cube = frames == 6;
    const bool block = image_format_is_block_compressed(image.format);
    const bool rgb24 = image.format == F::R8G8B8;
    const std::uint32_t legacy = legacy_fourcc(image.format);
    // Other frame counts need the DX10 array size, so only 0, 1 or 6 frames may use the legacy
    // header.
    const bool use_legacy = (frames == 0 || frames == 1 || cube) && (legacy != 0 || rgb24);

    HeaderWriter h;
    h.put(0, fourcc("DDS "));
    h.put(4, 124);
    std::uint32_t flags = kFlagsRequired;
    if (image.mip_count != 0) flags |= kFlagMipMapCount;
    flags |= block ? kFlagLinearSize : kFlagPitch;
    h.put(8, flags);
    h.put(12, image.height);
    h.put(16, image.width);
    // Linear size of the top level, rounded up to whole 4 x 4 blocks, at least one each way. A 10
    // x 6 image with 8-byte blocks gives 3 * 2 * 8 = 48.
    if (block) {
        const std::uint64_t bw = std::max<std::uint64_t>(1, (std::uint64_t{image.width} + 3) / 4);
        const std::uint64_t bh = std::max<std::uint64_t>(1, (std::uint64_t{image.height} + 3) / 4);
        h.put(20, clamp32(bw * bh * image_format_block_bytes(image.format)));
    } else {
        // Row pitch in bytes, rounded up. A width of 5 at 24 bits per pixel gives 120 bits, so 15
        // bytes.
        const std::uint64_t bits =
            std::uint64_t{image.width} * image_format_bits_per_pixel(image.format);
        h.put(20, clamp32((bits + 7) / 8));
    }
    h.put(24, 1);
    h.put(28, image.mip_count);
    // Size of the pixel-format structure, followed by its flags, FourCC, bit count and masks.
    h.put(76, 32);
    if (use_legacy && rgb24) {
        h.put(80, kPixelRgb);
        h.put(88, 24);
        // Red is the high byte of each little-endian 24-bit pixel, as the write loop below
        // assumes.
        h.put(92, 0x00FF0000);
        h.put(96, 0x0000FF00);
        h.put(100, 0x000000FF);
    } else {
        h.put(80, kPixelFourCc);
        h.put(84, use_legacy ? legacy : fourcc("DX10"));
    }
    std::uint32_t caps = kCapsTexture;
    if (image.mip_count != 0)
        caps |= kCapsComplex | kCapsMipMap;
    else if (cube)
        caps |= kCapsComplex;
    h.put(108, caps);
    h.put(112, cube ? kCaps2CubeAllFaces : 0);
    std::size_t header_size = 128;
    // DX10 extension: the DXGI format number, a 2D resource, the cube flag, and an array size of 1
    // for a cube or else the frame count.
    if (!use_legacy) {
        h.put(128, format_number(image.format));
        h.put(132, kDimensionTexture2d);
        h.put(136, cube ? kMiscTextureCube : 0);
        h.put(140, cube ? 1 : static_cast<std::uint32_t>(frames));
        header_size = 148;
    }
    if (auto s = sink.write(h.first(header_size)); !s) return err(io(std::move(s).error()));

    // Frames follow the header back to back, with no separators.
    for (const auto& frame : image.frames) {
        if (use_legacy && rgb24) {
            MIRREL_TRY(write_rgb24_as_bgr(frame.data, sink));
        } else if (auto s = sink.write(frame.data); !s) {
            return err(io(std::move(s).error()));
        }
    }
    return {};
}

}  // namespace mirrel::texture::detail
