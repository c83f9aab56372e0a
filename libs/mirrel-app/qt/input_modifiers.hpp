/*
 * Converts Qt's input flags into the core's types. modifier_bits maps Shift, Ctrl and Alt to
 * Modifiers bits and drops every other modifier, mouse_button names five common buttons and
 * numbers any other by its single set bit, and mouse_button_kind reduces that to a kind, with no
 * button counting as Other.
 */
#pragma once
// Qt's keyboard modifiers and mouse buttons as the core's messages carry them.

#include "mirrel/app/app.hpp"
#include "mirrel/app/message.hpp"

#include <Qt>

#include <cstdint>
#include <optional>

namespace mirrel::app::qt {

inline std::uint32_t modifier_bits(Qt::KeyboardModifiers modifiers) {
    std::uint32_t bits = 0;
    if (modifiers & Qt::ShiftModifier) bits |= Modifiers::Shift;
    if (modifiers & Qt::ControlModifier) bits |= Modifiers::Ctrl;
    if (modifiers & Qt::AltModifier) bits |= Modifiers::Alt;
    return bits;
}

// None for no button.
inline std::optional<MouseButton> mouse_button(Qt::MouseButton button) {
    switch (button) {
    case Qt::LeftButton: return MouseButton{MouseButtonKind::Left, 0};
    case Qt::RightButton: return MouseButton{MouseButtonKind::Right, 0};
    case Qt::MiddleButton: return MouseButton{MouseButtonKind::Middle, 0};
    case Qt::BackButton: return MouseButton{MouseButtonKind::Back, 0};
    case Qt::ForwardButton: return MouseButton{MouseButtonKind::Forward, 0};
    case Qt::NoButton: return std::nullopt;
    default: {
        // The other buttons by their number (Qt counts them as bits).
        const auto bits = static_cast<std::uint32_t>(button);
        std::uint16_t number = 0;
        while (number < 32 && (bits >> number) != 1u) ++number;
        return MouseButton{MouseButtonKind::Other, static_cast<std::uint16_t>(number + 1)};
    }
    }
}

inline MouseButtonKind mouse_button_kind(Qt::MouseButton button) {
    const std::optional<MouseButton> known = mouse_button(button);
    return known ? known->kind : MouseButtonKind::Other;
}

}  // namespace mirrel::app::qt
