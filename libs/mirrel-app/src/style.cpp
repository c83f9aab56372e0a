/*
 * Maps widget states and selection flags to look structs built from the palette colours. Every
 * function here is pure and builds a new value on each call. Two private helpers build borders:
 * border() rounds all four corners alike, and container() takes a radius for each corner. The
 * button, checkbox and text field styles switch on status. Where a switch breaks out for Disabled,
 * the code falls through to a shared return that holds the disabled look. The container styles
 * differ only in the arguments they pass to container().
 */
#include "mirrel/app/style.hpp"

namespace mirrel::app {

namespace {

using namespace palette;

// Uses one radius for all four corners, so border(accent, 1, 4) gives radii {4, 4, 4, 4}.
Border border(Color color, float width, float radius) { return Border{color, width, {radius, radius, radius, radius}}; }

// Several styles below give Hovered and Pressed the same look. Active and Disabled both return
// false here.
bool hovered_or_pressed(ButtonStatus status) {
    return status == ButtonStatus::Hovered || status == ButtonStatus::Pressed;
}

// Unlike border(), takes a radius for each corner, so a container can round some corners and leave
// the others square.
ContainerLook container(std::optional<Color> text, std::optional<Color> background, Color border_color,
                        float width, std::array<float, 4> radius) {
    return ContainerLook{text, background, Border{border_color, width, radius}};
}

}  // namespace

// The theme is built from its name plus six colours, each given as 0–255 byte components.
// Aggregate order decides which Theme field each colour fills, so the list order matters.
Theme app_theme() {
    return Theme{"Mirrel",
                 color_from_bytes(17, 17, 17),
                 color_from_bytes(255, 255, 255),
                 color_from_bytes(39, 155, 212),
                 color_from_bytes(18, 102, 79),
                 color_from_bytes(183, 126, 51),
                 color_from_bytes(195, 66, 63)};
}

ButtonLook action_button_style(ButtonStatus status) {
    switch (status) {
    // Active, hovered and pressed share the same background and text and differ only in border
    // colour.
    case ButtonStatus::Active: return {shade, text_white, border(accent, 1, 4)};
    case ButtonStatus::Hovered: return {shade, text_white, border(accent_light, 1, 4)};
    case ButtonStatus::Pressed: return {shade, text_white, border(accent_dark, 1, 4)};
    case ButtonStatus::Disabled: break;
    }
    // Reached by Disabled breaking out of the switch, and by any status value the switch does not
    // name. It has no background and a faint border.
    return {std::nullopt, text_disabled, border(accent_faint, 1, 4)};
}

ButtonLook header_tab_button_style(ButtonStatus status, bool selected) {
    // Selection takes priority over hover, so a selected tab stays accent even under the pointer.
    // An unselected tab shows accent_wash while hovered or pressed and shade otherwise.
    const Color background = selected ? accent : (hovered_or_pressed(status) ? accent_wash : shade);
    return {background, text_white, border(transparent, 1, 2)};
}

ButtonLook settings_tab_button_style(ButtonStatus status, bool selected) {
    // The edge is chosen from the selection first, and then hover or press overrides it. So a
    // hovered selected tab gets accent_light, not accent.
    Color edge = selected ? accent : panel;
    if (status == ButtonStatus::Hovered) edge = accent_light;
    if (status == ButtonStatus::Pressed) edge = accent_dark;
    return {selected ? panel_raised : panel, text_white, border(edge, 1, 4)};
}

ButtonLook link_button_style(ButtonStatus status) {
    // No background and a transparent border of zero width, so only the text colour reacts to
    // hover.
    return {std::nullopt, hovered_or_pressed(status) ? link_light : accent, border(transparent, 0, 0)};
}

ButtonLook preview_header_button_style(ButtonStatus status) {
    return {std::nullopt, hovered_or_pressed(status) ? text_white : text_dim, border(transparent, 0, 0)};
}

ButtonLook preview_tab_button_style(ButtonStatus status, bool selected) {
    // A tab that is selected or hovered gets a panel background, with a border rounded only on the
    // last two corners. A selected tab's border matches that background; a hovered tab's border
    // uses window_dark instead.
    if (selected || hovered_or_pressed(status)) {
        const Color text = selected ? text_white : text_grey;
        return {panel, text, Border{selected ? panel : window_dark, 1, {0, 0, 8, 8}}};
    }
    return {std::nullopt, text_dim, border(transparent, 0, 0)};
}

ButtonLook asset_row_button_style(ButtonStatus status, Color row_color, bool selected) {
    // The hover highlight applies only to unselected rows. A selected row keeps row_color for both
    // fill and border even while hovered.
    if (hovered_or_pressed(status) && !selected) {
        return {Color{0.115f, 0.456f, 0.624f, 0.5f}, text_white, border(Color{0.365f, 0.706f, 0.874f, 0.75f}, 1, 4)};
    }
    return {row_color, text_white, border(row_color, 1, 4)};
}

CheckboxLook settings_checkbox_style(CheckboxStatus status) {
    // Every state shares this transparent rounded edge. Only the first and fourth fields change
    // between states.
    const Border edge = border(transparent, 0, 4);
    switch (status) {
    case CheckboxStatus::Active: return {accent, text_white, edge, text_white};
    case CheckboxStatus::Hovered: return {accent_light, text_white, edge, text_white};
    case CheckboxStatus::Disabled: break;
    }
    // Disabled, or any status not handled above, uses accent_dark with text_disabled as the fourth
    // field.
    return {accent_dark, text_white, edge, text_disabled};
}

TextFieldLook text_input_style(TextFieldStatus status) {
    switch (status) {
    case TextFieldStatus::Active: return {shade, border(accent, 1, 4), text_white, text_grey, text_white, accent};
    // Hovered and Focused fall through to the same look, with an accent_light border.
    case TextFieldStatus::Hovered:
    case TextFieldStatus::Focused:
        return {shade, border(accent_light, 1, 4), text_white, text_grey, text_white, accent};
    case TextFieldStatus::Disabled: break;
    }
    // The disabled field keeps the shade background and the accent last field, but greys all three
    // text colours.
    return {shade, border(accent_faint, 1, 4), text_disabled, text_disabled, text_disabled, accent};
}

PickListLook settings_pick_list_style(PickListStatus status) {
    // The edge becomes accent_light on hover and accent_dark while open. The same colour fills
    // both the fourth field and the border.
    Color edge = accent;
    if (status == PickListStatus::Hovered) edge = accent_light;
    if (status == PickListStatus::Opened) edge = accent_dark;
    return {shade, text_white, text_grey, edge, border(edge, 1, 4)};
}

MenuLook settings_pick_list_menu_style() { return {panel, border(accent, 1, 4), text_grey, text_white, accent}; }

SliderLook far_clip_slider_style(SliderStatus status) {
    // The handle colour follows the same hover and drag scheme as the pick list. The numeric
    // fields are passed to SliderLook by position.
    Color handle = accent;
    if (status == SliderStatus::Hovered) handle = accent_light;
    if (status == SliderStatus::Dragged) handle = accent_dark;
    return {accent, text_white, 4, border(transparent, 0, 2), 8, 4, handle, 1, handle};
}

ScrollAreaLook scrollable_style(bool vertical_overflow, bool horizontal_overflow) {
    // Builds one rail for each axis. When that axis overflows, the scroller border is square and
    // uses panel; when it does not, it is rounded with radius 2 and uses panel_raised.
    auto rail = [](bool overflow) {
        const Border scroller_border = overflow ? border(panel, 1, 0) : border(panel_raised, 1, 2);
        return RailLook{panel_raised, border(rule_grey, 1, 2), panel, scroller_border};
    };
    // Aggregate order puts the vertical rail before the horizontal one. A default ContainerLook
    // fills the first field.
    return {ContainerLook{}, rail(vertical_overflow), rail(horizontal_overflow), transparent, splash_surface,
            border(transparent, 0, 0), text_white};
}

ProgressBarLook progress_bar_style() { return {panel, accent, border(transparent, 0, 4)}; }

SeparatorLook separator_rule_style() { return {rule_grey, 0, true}; }

TextEditorLook text_editor_style() { return {panel, border(transparent, 0, 0), text_white, text_white, accent}; }

// The container styles below differ only in text, background, border colour, width and corner
// radii. For example, {0, 0, 4, 4} rounds only the last two corners.
ContainerLook main_window_root_style() { return container(std::nullopt, window_dark, transparent, 0, {0, 0, 0, 0}); }
ContainerLook header_bar_style() { return container(std::nullopt, panel, panel_raised, 1, {0, 0, 4, 4}); }
ContainerLook accent_outline_container_style() {
    return container(std::nullopt, std::nullopt, accent, 1, {4, 4, 4, 4});
}
ContainerLook highlight_container_style() { return container(std::nullopt, white_wash, transparent, 0, {0, 0, 0, 0}); }
ContainerLook window_background_style() {
    return container(text_white, splash_surface, transparent, 0, {0, 0, 0, 0});
}
ContainerLook panel_container_style() { return container(std::nullopt, panel_raised, panel_raised, 1, {4, 4, 0, 0}); }
ContainerLook body_container_style() { return container(std::nullopt, panel, transparent, 0, {0, 0, 0, 0}); }
ContainerLook settings_panel_style() { return container(std::nullopt, panel, panel_raised, 1, {4, 4, 4, 4}); }
ContainerLook settings_note_style() { return container(text_white, panel_raised, rule_grey, 1, {4, 4, 4, 4}); }
ContainerLook preview_overlay_container_style() {
    return container(std::nullopt, overlay_dark, transparent, 0, {4, 4, 4, 4});
}
ContainerLook splash_frame_style() { return container(std::nullopt, window_dark, accent, 1, {0, 0, 0, 0}); }
ContainerLook resize_handle_style() { return container(std::nullopt, window_dark, window_dark, 2, {4, 4, 4, 4}); }

}  // namespace mirrel::app
