#pragma once
// What a preview job hands back to the GUI thread: the decoded asset, its bytes, or why there is
// nothing to show. Images and models are moved through, never copied.

#include "mirrel/model/model.hpp"
#include "mirrel/texture/image.hpp"
#include "mirrel/viewport/viewport_renderer.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace mirrel::app {

using viewport::MaterialImage;

struct PreviewData {
    // The asset is a placeholder, has no preview, or is no longer loaded.
    struct NotPreviewable {};
    // A reader failed; what failed is not shown.
    struct LoadFailed {};
    struct RawBytes {
        std::string name;
        std::vector<std::uint8_t> bytes;
    };
    struct ImagePreview {
        std::string name;
        texture::Image image;
    };
    // `images[i]` is the texture of material i; empty when the model has more than 50 materials.
    struct ModelPreview {
        std::string name;
        model::Model model;
        std::vector<std::optional<texture::Image>> images;
    };
    // Only the images that loaded, in no fixed order (the viewport sorts them).
    struct MaterialPreview {
        std::string name;
        std::vector<MaterialImage> images;
    };

    using Value = std::variant<NotPreviewable, LoadFailed, RawBytes, ImagePreview, ModelPreview, MaterialPreview>;
    Value value;
};

}  // namespace mirrel::app
