/*
 * Turns an AssetError into a short text for test output and debugging. describe visits the variant
 * with Describe, which has one overload per alternative. Alternatives that carry a lower layer's
 * report format its fields with fmt. Those that carry nothing give a fixed phrase. The I/O wording
 * is shared by Io and by the export failures that hold an IoError.
 */
#include "asset_error.hpp"

#include <fmt/format.h>

namespace doom {

namespace {

// The kind is printed as its integer value, so no name table for IoErrorKind is needed here.
std::string describe_io(const mirrel::IoError& e) {
    return fmt::format("I/O error (kind {}, os code {}): {}", static_cast<int>(e.kind), e.os_code,
                       e.message);
}

struct Describe {
    std::string operator()(const asset_error::Io& e) const { return describe_io(e.error); }
    std::string operator()(const asset_error::InvalidText& e) const {
        return fmt::format("invalid text after {} bytes", e.valid_up_to);
    }
    std::string operator()(const asset_error::Decompress& e) const {
        // The output size shows how far zlib got before failing, e.g. "zlib failure -3 after 4096
        // bytes".
        return fmt::format("zlib failure {} after {} bytes", e.status, e.output.size());
    }
    std::string operator()(const asset_error::DecompressBlock& e) const {
        return fmt::format("LZ4 failure {}", e.code);
    }
    std::string operator()(const asset_error::Export& e) const {
        return std::visit(
            [](const auto& f) -> std::string {
                using F = std::decay_t<decltype(f)>;
                // The final else branch takes Io, ModelWrite and AnimationWrite, the three export
                // failures whose error is a mirrel::IoError, so describe_io serves all three.
                if constexpr (std::is_same_v<F, export_failure::NoFileName>)
                    return "export: no file name";
                else if constexpr (std::is_same_v<F, export_failure::ImageWrite>)
                    return "export: image write: " + mirrel::texture::describe(f.error);
                else
                    return "export: " + describe_io(f.error);
            },
            e.failure);
    }
    std::string operator()(const asset_error::ImageFailed& e) const {
        return "image: " + mirrel::texture::describe(e.error);
    }
    // The shared failure pointer is not read; the text is the same for every bake failure.
    std::string operator()(const asset_error::AnimationBake&) const { return "animation bake failed"; }
    std::string operator()(const asset_error::InvalidEntities&) const { return "invalid entities"; }
    std::string operator()(const asset_error::MissingVirtualTexture&) const {
        return "missing virtual texture";
    }
    std::string operator()(const asset_error::Invalid&) const { return "invalid data"; }
};

}  // namespace

std::string describe(const AssetError& error) { return std::visit(Describe{}, error); }

}  // namespace doom
