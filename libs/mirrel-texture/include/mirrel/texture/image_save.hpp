#pragma once
// Writing an image as DDS, PNG, TIFF or TGA. The image must already be in the format that
// image_file_type_target_format names for the file type; writers only read it.

#include "mirrel/core/io_error.hpp"
#include "mirrel/core/result.hpp"
#include "mirrel/texture/image.hpp"

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace mirrel::texture {

// Where the writers put their bytes.
class ImageSink {
public:
    virtual ~ImageSink() = default;
    virtual Status<IoError> write(std::span<const std::uint8_t> bytes) = 0;
};

// Collects the bytes in memory.
class VectorSink final : public ImageSink {
public:
    Status<IoError> write(std::span<const std::uint8_t> bytes) override;
    std::vector<std::uint8_t> bytes;
};

// Writes the file through a temporary beside `path` that is renamed into place only when every
// byte, the final flush included, was written: a failed save leaves no partial file and keeps
// what was at `path` before.
Status<ImageError> image_save(const Image& image, const std::filesystem::path& path,
                              ImageFileType file_type);

// Writes the whole file to `sink`. Pvr is refused with Unsupported before anything is written.
Status<ImageError> image_write_to(const Image& image, ImageSink& sink, ImageFileType file_type);

// The TIFF writer on its own (image_write_to calls it for Tiff).
Status<ImageError> write_image_tiff(const Image& image, ImageSink& sink);

// The standard sRGB IEC61966-2.1 ICC profile (version 2, matrix and tone curves; 3144 bytes)
// that TIFF files of sRGB images carry.
std::span<const std::uint8_t> srgb_icc_profile();

}  // namespace mirrel::texture
