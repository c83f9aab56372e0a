/*
 * Builds context menus from item trees and maps a chosen entry back to its app message.
 * plan_context_menu flattens the tree into entries whose command ids index one message list, and
 * context_menu_choice turns a returned id back into its message. context_menu_update decides from
 * right-button presses and releases when a menu opens. asset_row_menu builds the items for one
 * asset row.
 */
#include "mirrel/app/context_menu.hpp"

#include <utility>

namespace mirrel::app {

namespace {

void append_entries(std::vector<ContextMenuEntry>& out, const std::vector<ContextMenuItem>& items,
                    std::vector<Message>& messages) {
    for (const ContextMenuItem& item : items) {
        ContextMenuEntry entry;
        entry.kind = context_menu_entry_kind(item);
        entry.label = item.label;
        switch (entry.kind) {
        case ContextMenuEntryKind::Command:
            messages.push_back(*item.message);
            // Ids are 1-based positions in the shared message list, numbered depth-first through
            // submenus, so 0 never names a command.
            entry.id = static_cast<std::uint32_t>(messages.size());
            break;
        case ContextMenuEntryKind::Submenu: append_entries(entry.children, item.children, messages); break;
        case ContextMenuEntryKind::Separator:
        case ContextMenuEntryKind::Disabled: break;
        }
        out.push_back(std::move(entry));
    }
}

ContextMenuItem command(std::string label, Message message) { return {std::move(label), {}, std::move(message)}; }

}  // namespace

ContextMenuEntryKind context_menu_entry_kind(const ContextMenuItem& item) {
    // Order matters: no label and no message is a separator even with children, a message makes a
    // command even with children, and a labelled item with neither is disabled.
    if (item.label.empty() && !item.message) return ContextMenuEntryKind::Separator;
    if (item.message) return ContextMenuEntryKind::Command;
    if (!item.children.empty()) return ContextMenuEntryKind::Submenu;
    return ContextMenuEntryKind::Disabled;
}

ContextMenuPlan plan_context_menu(const std::vector<ContextMenuItem>& items) {
    ContextMenuPlan plan;
    plan.messages.reserve(items.size());
    append_entries(plan.entries, items, plan.messages);
    return plan;
}

std::optional<Message> context_menu_choice(const ContextMenuPlan& plan, std::int64_t id) {
    // Undoes the 1-based numbering: id 3 gives messages[2], while 0, negatives and ids past the
    // end give nothing.
    if (id <= 0 || static_cast<std::uint64_t>(id) > plan.messages.size()) return std::nullopt;
    return plan.messages[static_cast<std::size_t>(id - 1)];
}

ContextMenuReaction context_menu_update(ContextMenuState& state, const ContextMenuMouse& mouse) {
    const bool right = mouse.button == MouseButtonKind::Right;
    ContextMenuReaction reaction;
    // A right press inside that nothing else captured arms the menu, and any other button's press
    // disarms it. The menu opens only on a following right release inside and uncaptured, and
    // every release disarms.
    if (mouse.pressed) {
        if (!right) {
            state.armed = false;
        } else if (!mouse.captured && mouse.inside) {
            state.armed = true;
            reaction.capture = true;
        }
        return reaction;
    }
    if (right && !mouse.captured && mouse.inside && state.armed) {
        reaction.open = true;
        reaction.capture = true;
    }
    state.armed = false;
    return reaction;
}

std::vector<ContextMenuItem> asset_row_menu(const App& app, std::uint64_t row) {
    std::vector<ContextMenuItem> items;
    ContextMenuItem export_item{"Export", {}, std::nullopt};
    // With no message the Export entry shows disabled while an export runs.
    if (!app.exporting) export_item.message = Message::ExportAsset{row};
    items.push_back(std::move(export_item));
    items.push_back({});
    items.push_back({"Preview",
                     {command("Asset", Message::PreviewAsset{row, false}),
                      command("Asset (Raw)", Message::PreviewAsset{row, true})},
                     std::nullopt});
    items.push_back({});
    ContextMenuItem copy{"Copy", {}, std::nullopt};
    // One entry per column, carrying its index; with no columns Copy has neither children nor
    // message and shows disabled.
    for (std::size_t c = 0; c < app.columns.size(); ++c) {
        copy.children.push_back(command(app.columns[c].title, Message::CopyColumn{row, c}));
    }
    items.push_back(std::move(copy));
    return items;
}

}  // namespace mirrel::app
