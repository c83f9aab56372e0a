#pragma once
// The one error of the game's readers, the load and the export of one asset. A plain tagged
// value: each alternative carries at most what a lower layer reported, never a text of its own,
// and no caller ever shows it; each reduces it to its own outcome.

#include "mirrel/core/io_error.hpp"
#include "mirrel/core/result.hpp"
#include "mirrel/texture/image.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace doom {

// The failures of the export functions themselves (folders, writers).
namespace export_failure {
struct NoFileName {};
struct Io {
    mirrel::IoError error;
};
struct ModelWrite {
    mirrel::IoError error;
};
// Which step of an image's export failed: only a failed save touches the export folder.
enum class ImageWriteStage : std::uint8_t { Convert, Save };
struct ImageWrite {
    mirrel::texture::ImageError error;
    ImageWriteStage stage = ImageWriteStage::Save;
};
struct AnimationWrite {
    mirrel::IoError error;
};
}  // namespace export_failure
using ExportFailure = std::variant<export_failure::NoFileName, export_failure::Io,
                                   export_failure::ModelWrite, export_failure::ImageWrite,
                                   export_failure::AnimationWrite>;

// The animation sampler's error, defined with the leg IK bake; held by pointer so that this
// header does not depend on the animation library.
struct AnimationBakeFailure;

namespace asset_error {
struct Io {
    mirrel::IoError error;
};
// Bytes that had to be UTF-8 text and are not; `valid_up_to` is where the decoding stopped.
struct InvalidText {
    std::size_t valid_up_to = 0;
};
// zlib's failure status and the output buffer as far as it went.
struct Decompress {
    int status = 0;
    std::vector<std::uint8_t> output;
};
// The LZ4 block decompressor's result code.
struct DecompressBlock {
    int code = 0;
};
struct Export {
    ExportFailure failure;
};
struct ImageFailed {
    mirrel::texture::ImageError error;
};
struct AnimationBake {
    std::shared_ptr<const AnimationBakeFailure> failure;
};
struct InvalidEntities {};
struct MissingVirtualTexture {};
struct Invalid {};
}  // namespace asset_error

using AssetError =
    std::variant<asset_error::Io, asset_error::InvalidText, asset_error::Decompress,
                 asset_error::DecompressBlock, asset_error::Export, asset_error::ImageFailed,
                 asset_error::AnimationBake, asset_error::InvalidEntities,
                 asset_error::MissingVirtualTexture, asset_error::Invalid>;

inline AssetError io_asset_error(mirrel::IoError error) {
    return asset_error::Io{std::move(error)};
}

// Data that breaks the format's own rules (an index past its list, a count that cannot be).
inline AssetError invalid_data_error(const char* what) {
    return io_asset_error({mirrel::IoErrorKind::InvalidData, what, 0});
}

// A byte read's result as a reader's: its I/O error becomes `Io`.
template <typename T>
mirrel::Result<T, AssetError> lift_io(mirrel::Result<T, mirrel::IoError> result) {
    if (!result) return mirrel::err(io_asset_error(std::move(result).error()));
    return std::move(result).value();
}
inline mirrel::Status<AssetError> lift_io(mirrel::Status<mirrel::IoError> status) {
    if (!status) return mirrel::err(io_asset_error(std::move(status).error()));
    return {};
}

// The I/O error inside an `Io`, or null.
inline const mirrel::IoError* asset_io_error(const AssetError& error) {
    const auto* io = std::get_if<asset_error::Io>(&error);
    return io ? &io->error : nullptr;
}

// A short description for test output and debugging; never shown to users.
std::string describe(const AssetError& error);

}  // namespace doom
