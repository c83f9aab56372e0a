#pragma once
// The row menu on screen: the core's item tree as a popup menu at the cursor.

#include "mirrel/app/context_menu.hpp"

#include <QPoint>
#include <QString>

#include <optional>
#include <string_view>
#include <vector>

class QMenu;
class QWidget;

namespace mirrel::app::qt {

// A label as the menu shows it: "&" is doubled, so it appears as given instead of marking a key.
QString menu_label(std::string_view label);

// Appends the plan's entries to `menu`; each command's action carries its identifier as data.
void fill_context_menu(QMenu& menu, const std::vector<ContextMenuEntry>& entries);

// Runs the menu of `items` at `position` (global) until it closes; the chosen command's message,
// or none when it was dismissed.
std::optional<Message> show_context_menu(const std::vector<ContextMenuItem>& items, QWidget* parent, QPoint position);

}  // namespace mirrel::app::qt
