/*
 * Turns the bytes of an image entry into a one-frame, one-level Image. The format code picks a
 * pixel format and a block side, the width and height are rounded up to whole blocks, and the
 * pixels after the fixed head are copied into a newly made frame. read_image_asset reads the entry
 * and passes its bytes to image_from_entry_bytes. A short entry and a side too large for 32 bits
 * both report the same unexpected end of data.
 */
#include "assets/image_asset.hpp"

#include "byte_order.hpp"
#include "resources/resource_container.hpp"

#include <algorithm>
#include <limits>

namespace doom {

namespace {

using mirrel::texture::Image;
using mirrel::texture::ImageFormat;
namespace image_error = mirrel::texture::image_error;

AssetError short_entry() {
    return io_asset_error(mirrel::io_error_unexpected_eof());
}

}  // namespace

std::optional<ImageAssetFormat> image_asset_format(std::uint32_t code) {
    // Codes 6 and 7 both give R8G8Unorm. The block-compressed formats round sides to 4 pixels and
    // the others to 1.
    switch (code) {
        case 2: return ImageAssetFormat{ImageFormat::R16G16B16A16Float, 1};
        case 3: return ImageAssetFormat{ImageFormat::R8G8B8A8Unorm, 1};
        case 5: return ImageAssetFormat{ImageFormat::R8Unorm, 1};
        case 6:
        case 7: return ImageAssetFormat{ImageFormat::R8G8Unorm, 1};
        case 10: return ImageAssetFormat{ImageFormat::Bc1Unorm, 4};
        case 11: return ImageAssetFormat{ImageFormat::Bc3Unorm, 4};
        case 22: return ImageAssetFormat{ImageFormat::Bc6hUf16, 4};
        case 23: return ImageAssetFormat{ImageFormat::Bc7Unorm, 4};
        case 24: return ImageAssetFormat{ImageFormat::Bc4Unorm, 4};
        case 25: return ImageAssetFormat{ImageFormat::Bc5Unorm, 4};
        case 26: return ImageAssetFormat{ImageFormat::R16G16Float, 1};
        default: return std::nullopt;
    }
}

mirrel::Result<Image, AssetError> image_from_entry_bytes(std::span<const std::uint8_t> bytes) {
    // The format code lies below the size offset, so an entry at least that long holds it. The
    // pixel-offset check then covers the width and height.
    if (bytes.size() < kImageEntrySizeOffset) return mirrel::err(short_entry());
    const std::uint32_t code = load_u32_le(bytes.data() + kImageEntryFormatCodeOffset);
    if (bytes.size() < kImageEntryPixelOffset) return mirrel::err(short_entry());
    const std::uint32_t width = load_u32_be(bytes.data() + kImageEntrySizeOffset);
    const std::uint32_t height = load_u32_be(bytes.data() + kImageEntrySizeOffset + 4);

    const auto format = image_asset_format(code);
    if (!format)
        return mirrel::err(asset_error::ImageFailed{image_error::InvalidFormat{ImageFormat::Unknown}});

    const std::uint64_t side = format->block_side;
    // Rounds up to the block side: a width of 101 with side 4 gives (101 + 3) / 4 * 4 = 104, and
    // side 1 leaves it as it is. The 64-bit sum cannot wrap.
    const std::uint64_t rounded_width = (std::uint64_t{width} + side - 1) / side * side;
    const std::uint64_t rounded_height = (std::uint64_t{height} + side - 1) / side * side;
    // A side that rounds past 32 bits belongs to pixels no entry can hold.
    constexpr std::uint64_t kMaxSide = std::numeric_limits<std::uint32_t>::max();
    if (rounded_width > kMaxSide || rounded_height > kMaxSide) return mirrel::err(short_entry());

    auto image = mirrel::texture::image_new(format->format, static_cast<std::uint32_t>(rounded_width),
                                            static_cast<std::uint32_t>(rounded_height), 1);
    if (!image) return mirrel::err(asset_error::ImageFailed{std::move(image).error()});

    // The sizes come from the entry: its pixels must be there before the frame is allocated.
    const auto pixels = bytes.subspan(kImageEntryPixelOffset);
    const std::uint64_t frame_size = mirrel::texture::image_chain_size(
        image->format, image->width, image->height, image->mip_count);
    // Checked before the frame is made, so a huge size read from a short entry fails without
    // allocating.
    if (frame_size > pixels.size()) return mirrel::err(short_entry());

    auto frame = mirrel::texture::image_create_frame(*image);
    if (!frame) return mirrel::err(asset_error::ImageFailed{std::move(frame).error()});
    // Copies as many bytes as the frame holds from the start of the pixels; any bytes after those
    // go unused.
    std::copy_n(pixels.begin(), (*frame)->data.size(), (*frame)->data.begin());
    return std::move(image).value();
}

mirrel::Result<Image, AssetError> read_image_asset(const ResourceEntry& entry) {
    MIRREL_TRY_ASSIGN(const ByteCursor cursor, read_resource_entry(entry, false));
    return image_from_entry_bytes(cursor.data());
}

}  // namespace doom
