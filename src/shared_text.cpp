/*
 * Copies the given text into a shared string owned by the SharedText and prints through its view;
 * empty text allocates nothing.
 */
#include "shared_text.hpp"

#include <ostream>

namespace doom {

SharedText::SharedText(std::string_view text) {
    // Empty input keeps the default null owner and empty view, so no allocation is made.
    if (text.empty()) return;
    auto owned = std::make_shared<const std::string>(text);
    view_ = *owned;
    owner_ = std::move(owned);
}

std::ostream& operator<<(std::ostream& out, const SharedText& text) { return out << text.view_; }

}  // namespace doom
