#pragma once
// What a preview job hands back to the GUI thread. Only the cases the list shell needs so far;
// the decoded image, model and material cases join them with the preview panel.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace mirrel::app {

struct PreviewData {
    struct NotPreviewable {};
    struct LoadFailed {};
    struct RawBytes {
        std::string name;
        std::vector<std::uint8_t> bytes;
    };

    using Value = std::variant<NotPreviewable, LoadFailed, RawBytes>;
    Value value;
};

}  // namespace mirrel::app
