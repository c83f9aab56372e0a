/*
 * Turns the core's menu items into a modal Qt popup. plan_context_menu lays the items out as
 * entries, fill_context_menu builds actions and submenus from them recursively, exec blocks until
 * the menu closes, and the chosen action's stored identifier is mapped back to a message by
 * context_menu_choice.
 */
#include "context_menu.hpp"

#include "text_widgets.hpp"

#include <QAction>
#include <QMenu>

namespace mirrel::app::qt {

QString menu_label(std::string_view label) {
    QString text = qt_text(label);
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return text;
}

void fill_context_menu(QMenu& menu, const std::vector<ContextMenuEntry>& entries) {
    for (const ContextMenuEntry& entry : entries) {
        switch (entry.kind) {
        case ContextMenuEntryKind::Separator: menu.addSeparator(); break;
        // Only command actions get the identifier as data; separators, submenu headers and
        // disabled entries carry none.
        case ContextMenuEntryKind::Command: menu.addAction(menu_label(entry.label))->setData(entry.id); break;
        case ContextMenuEntryKind::Submenu: fill_context_menu(*menu.addMenu(menu_label(entry.label)), entry.children); break;
        case ContextMenuEntryKind::Disabled: menu.addAction(menu_label(entry.label))->setEnabled(false); break;
        }
    }
}

std::optional<Message> show_context_menu(const std::vector<ContextMenuItem>& items, QWidget* parent, QPoint position) {
    const ContextMenuPlan plan = plan_context_menu(items);
    QMenu menu(parent);
    fill_context_menu(menu, plan.entries);
    // exec returns once the menu closes: the action chosen in it or one of its submenus.
    const QAction* chosen = menu.exec(position);
    // exec gives null when the menu is dismissed with Escape or a click outside it, so nothing is
    // sent.
    if (!chosen) return std::nullopt;
    return context_menu_choice(plan, chosen->data().toLongLong());
}

}  // namespace mirrel::app::qt
