#pragma once
// State of one preview panel. So far only what the list shell needs: which tab shows and what the
// last result was; the viewport, text and hex contents join it with the preview panel.

#include "mirrel/app/message.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mirrel::app {

enum class PreviewTab : std::uint8_t { Viewport, Text, Binary };

struct PreviewState {
    std::string name;
    std::optional<std::vector<std::uint8_t>> raw_bytes;
    bool failed = false;
    bool not_supported = false;
    PreviewTab tab = PreviewTab::Viewport;
};

PreviewState new_preview_state();

}  // namespace mirrel::app
