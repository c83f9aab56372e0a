#pragma once
// Qt's keyboard modifiers as the modifier bits the core's messages carry.

#include "mirrel/app/app.hpp"

#include <Qt>

#include <cstdint>

namespace mirrel::app::qt {

inline std::uint32_t modifier_bits(Qt::KeyboardModifiers modifiers) {
    std::uint32_t bits = 0;
    if (modifiers & Qt::ShiftModifier) bits |= Modifiers::Shift;
    if (modifiers & Qt::ControlModifier) bits |= Modifiers::Ctrl;
    if (modifiers & Qt::AltModifier) bits |= Modifiers::Alt;
    return bits;
}

}  // namespace mirrel::app::qt
