// The preview panel's own messages. Only the parts the list shell needs are here so far: the tabs
// and keeping the last result's raw bytes; the viewport joins them with the preview panel.

#include "mirrel/app/preview_state.hpp"
#include "mirrel/app/update.hpp"

#include <type_traits>

namespace mirrel::app {

PreviewState new_preview_state() { return PreviewState{}; }

Task update_preview_message(std::optional<PreviewState>& preview, PreviewMessage message) {
    // A body without a preview panel ignores preview messages.
    if (!preview) return {};
    return std::visit(
        [&](auto& m) -> Task {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, PreviewMessage::PreviewSelection>) {
                return yield(Message::PreviewSelected{});
            } else if constexpr (std::is_same_v<T, PreviewMessage::ShowViewportTab>) {
                preview->tab = PreviewTab::Viewport;
            } else if constexpr (std::is_same_v<T, PreviewMessage::ShowTextTab>) {
                preview->tab = PreviewTab::Text;
            } else if constexpr (std::is_same_v<T, PreviewMessage::ShowBinaryTab>) {
                preview->tab = PreviewTab::Binary;
            } else if constexpr (std::is_same_v<T, PreviewMessage::PreviewLoaded>) {
                preview->failed = false;
                preview->not_supported = false;
                std::visit(
                    [&](auto& data) {
                        using D = std::decay_t<decltype(data)>;
                        if constexpr (std::is_same_v<D, PreviewData::NotPreviewable>) {
                            preview->not_supported = true;
                        } else if constexpr (std::is_same_v<D, PreviewData::LoadFailed>) {
                            preview->failed = true;
                        } else if constexpr (std::is_same_v<D, PreviewData::RawBytes>) {
                            preview->name = std::move(data.name);
                            preview->raw_bytes = std::move(data.bytes);
                        }
                    },
                    m.data.data.value);
            }
            return {};
        },
        message.value);
}

}  // namespace mirrel::app
