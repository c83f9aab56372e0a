#pragma once
// The right-click menu of a list row: an item tree, the native entries it becomes with their
// command identifiers, and the arming rule that decides when a release opens it.

#include "mirrel/app/app.hpp"
#include "mirrel/app/message.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mirrel::app {

struct ContextMenuItem {
    std::string label;
    std::vector<ContextMenuItem> children;
    std::optional<Message> message;
};

// What an item becomes, decided in this order: empty label and no message, a separator; a
// message, an enabled command (children ignored); children, a submenu; else a greyed entry.
enum class ContextMenuEntryKind : std::uint8_t { Separator, Command, Submenu, Disabled };
ContextMenuEntryKind context_menu_entry_kind(const ContextMenuItem& item);

struct ContextMenuEntry {
    ContextMenuEntryKind kind = ContextMenuEntryKind::Separator;
    std::string label;
    // Commands count from 1 in depth-first order; every other entry has 0.
    std::uint32_t id = 0;
    std::vector<ContextMenuEntry> children;
};

// The entries of a menu and a copy of each command's message: identifier k selects messages[k - 1].
struct ContextMenuPlan {
    std::vector<ContextMenuEntry> entries;
    std::vector<Message> messages;
};
ContextMenuPlan plan_context_menu(const std::vector<ContextMenuItem>& items);

// The message of the chosen identifier; none for a dismissed menu (0 or less) or one beyond the list.
std::optional<Message> context_menu_choice(const ContextMenuPlan& plan, std::int64_t id);

// A right press inside arms the menu; the next release opens it when it is a right release inside
// that the press armed. Any other release, or a press of another button, disarms it.
struct ContextMenuState {
    bool armed = false;
};

struct ContextMenuMouse {
    bool pressed = false;  // else released
    MouseButtonKind button = MouseButtonKind::Left;
    bool inside = false;    // the cursor is known and inside the wrapped content
    bool captured = false;  // another widget already took the event
};

struct ContextMenuReaction {
    bool capture = false;  // the event is taken
    bool open = false;     // show the menu now
};
ContextMenuReaction context_menu_update(ContextMenuState& state, const ContextMenuMouse& mouse);

// A row's menu: Export (greyed while exporting), Preview > Asset / Asset (Raw), Copy > a column each.
std::vector<ContextMenuItem> asset_row_menu(const App& app, std::uint64_t row);

}  // namespace mirrel::app
