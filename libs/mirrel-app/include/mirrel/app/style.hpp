/*
 * Declares the shared colours, the plain look structs and one look function per kind of widget. A
 * view picks the function for its widget, passes the widget's current status (plus a selected flag
 * for tab buttons, or the row colour for list rows) and gets back data with no Qt types in it. The
 * Qt code in app_runtime.cpp reads the palette and app_theme() directly to build the application
 * palette. Each status enum lists only the states its widget can report, so a look exists for
 * exactly those cases.
 */
#pragma once
// The program's one dark look: the palette and a style function per kind of element. Each
// function picks constants for an interaction status; the Qt layer turns the looks into style
// sheets and paint calls.

#include "mirrel/app/color.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace mirrel::app {

namespace palette {
// The base accent; apply_app_theme uses the theme's primary colour for highlights and links.
inline constexpr Color accent{0.15294118f, 0.60784316f, 0.83137256f, 1.0f};
inline constexpr Color accent_light{0.3647059f, 0.7058824f, 0.87352943f, 1.0f};
inline constexpr Color accent_dark{0.11470589f, 0.45588237f, 0.62352943f, 1.0f};
// accent_faint and accent_wash keep accent's RGB and drop alpha to 0.3 and 0.1, so they tint
// whatever lies beneath rather than replacing it.
inline constexpr Color accent_faint{0.15294118f, 0.60784316f, 0.83137256f, 0.3f};
inline constexpr Color accent_wash{0.15294118f, 0.60784316f, 0.83137256f, 0.1f};
inline constexpr Color link_light{0.40705884f, 0.7254902f, 0.8819608f, 1.0f};
inline constexpr Color shade{0.0f, 0.0f, 0.0f, 0.25f};
inline constexpr Color text_white{1.0f, 1.0f, 1.0f, 1.0f};
inline constexpr Color text_grey{0.75f, 0.75f, 0.75f, 1.0f};
inline constexpr Color text_dim{0.5f, 0.5f, 0.5f, 1.0f};
inline constexpr Color text_disabled{0.17254902f, 0.17254902f, 0.17254902f, 1.0f};
inline constexpr Color window_dark{0.06666667f, 0.06666667f, 0.06666667f, 1.0f};
// window_dark's grey at alpha 0.75, so content behind an overlay stays partly visible.
inline constexpr Color overlay_dark{0.06666667f, 0.06666667f, 0.06666667f, 0.75f};
inline constexpr Color splash_surface{0.09f, 0.09f, 0.09f, 1.0f};
inline constexpr Color panel{0.11333333f, 0.11333333f, 0.11333333f, 1.0f};
inline constexpr Color panel_raised{0.16f, 0.16f, 0.16f, 1.0f};
inline constexpr Color rule_grey{0.20666668f, 0.20666668f, 0.20666668f, 1.0f};
// Pure white at alpha 0.1: a light wash over a dark surface.
inline constexpr Color white_wash{1.0f, 1.0f, 1.0f, 0.1f};
inline constexpr Color note_green{0.13725491f, 0.80784315f, 0.41960785f, 1.0f};
inline constexpr Color note_gold{0.83137256f, 0.6862745f, 0.21568628f, 1.0f};
inline constexpr Color transparent{0.0f, 0.0f, 0.0f, 0.0f};
// Colours of single elements named by their views.
inline constexpr Color maker_pink = color_from_bytes(236, 52, 202);
// row_odd and row_even hold the same values as splash_surface and panel; asset_row_button_style
// takes one of them as row_color for an unselected row.
inline constexpr Color row_odd{0.09f, 0.09f, 0.09f, 1.0f};
inline constexpr Color row_even{0.11333333f, 0.11333333f, 0.11333333f, 1.0f};
}  // namespace palette

// A theme's base colours; the toolkit derives the rest from them.
struct Theme {
    // The theme's name, kept as a raw C string.
    const char* name;
    Color background;
    Color text;
    Color primary;
    Color success;
    Color warning;
    Color danger;
};
// apply_app_theme copies background, text and primary into the QApplication palette; success,
// warning and danger are not read there.
Theme app_theme();

// The defaults (transparent colour, zero width, zero radii) give a Border that draws nothing, so a
// look can leave it untouched.
struct Border {
    Color color = palette::transparent;
    float width = 0.0f;
    std::array<float, 4> radius{};  // top left, top right, bottom right, bottom left
};

// PickListStatus and SliderStatus have no Disabled value, so their looks cannot show a disabled
// state; ButtonStatus adds Pressed and TextFieldStatus adds Focused.
enum class ButtonStatus : std::uint8_t { Active, Hovered, Pressed, Disabled };
enum class CheckboxStatus : std::uint8_t { Active, Hovered, Disabled };
enum class TextFieldStatus : std::uint8_t { Active, Hovered, Focused, Disabled };
enum class PickListStatus : std::uint8_t { Active, Hovered, Opened };
enum class SliderStatus : std::uint8_t { Active, Hovered, Dragged };

// Both colours are optional so a container look can leave text or background unset.
struct ContainerLook {
    std::optional<Color> text;
    std::optional<Color> background;
    Border border;
};

// Only the background is optional; text defaults to text_white, so a look that sets nothing else
// still gives white text.
struct ButtonLook {
    std::optional<Color> background;
    Color text = palette::text_white;
    Border border;
};

struct CheckboxLook {
    Color background;
    Color check;
    Border border;
    // Optional so a checkbox look can leave its label colour unset.
    std::optional<Color> label;
};

struct TextFieldLook {
    Color background;
    Border border;
    Color icon;
    Color placeholder;
    Color value;
    Color selection;
};

struct PickListLook {
    Color background;
    Color text;
    Color placeholder;
    Color handle;
    Border border;
};

struct MenuLook {
    Color background;
    Border border;
    Color text;
    Color selected_text;
    Color selected_background;
};

// Widths and radii default to zero and must be set by the style function.
struct SliderLook {
    Color rail_before;
    Color rail_after;
    float rail_width = 0.0f;
    Border rail_border;
    float handle_width = 0.0f;
    float handle_radius = 0.0f;
    Color handle;
    float handle_border_width = 0.0f;
    Color handle_border;
};

struct RailLook {
    Color background;
    Border border;
    Color scroller;
    Border scroller_border;
};

// Combines a container look with one rail look per axis; scrollable_style's overflow flags choose
// between cases for each axis.
struct ScrollAreaLook {
    ContainerLook container;
    RailLook vertical;
    RailLook horizontal;
    Color gap;
    Color indicator_background;
    Border indicator_border;
    Color indicator_icon;
};

struct ProgressBarLook {
    Color background;
    Color bar;
    Border border;
};

struct SeparatorLook {
    Color color;
    float radius = 0.0f;
    // true by default; a separator look turns it off only explicitly.
    bool fill = true;
};

struct TextEditorLook {
    Color background;
    Border border;
    Color placeholder;
    Color value;
    Color selection;
};

// Each style function maps a status, and for tabs whether the tab is selected, to a look built
// from the palette above.
ButtonLook action_button_style(ButtonStatus status);
ButtonLook header_tab_button_style(ButtonStatus status, bool selected);
ButtonLook settings_tab_button_style(ButtonStatus status, bool selected);
ButtonLook link_button_style(ButtonStatus status);
ButtonLook preview_header_button_style(ButtonStatus status);
ButtonLook preview_tab_button_style(ButtonStatus status, bool selected);
// A list row: `row_color` is accent when selected, else the odd or even row grey.
ButtonLook asset_row_button_style(ButtonStatus status, Color row_color, bool selected);
CheckboxLook settings_checkbox_style(CheckboxStatus status);
TextFieldLook text_input_style(TextFieldStatus status);
PickListLook settings_pick_list_style(PickListStatus status);
MenuLook settings_pick_list_menu_style();
SliderLook far_clip_slider_style(SliderStatus status);
// The flags say whether the content overflows vertically and horizontally.
ScrollAreaLook scrollable_style(bool vertical_overflow, bool horizontal_overflow);
// The looks from here down take no status: each element has one fixed look.
ProgressBarLook progress_bar_style();
SeparatorLook separator_rule_style();
TextEditorLook text_editor_style();

// Container looks have no interaction status; each returns fixed colours and borders for one kind
// of region.
ContainerLook main_window_root_style();
ContainerLook header_bar_style();
ContainerLook accent_outline_container_style();
ContainerLook highlight_container_style();
ContainerLook window_background_style();
ContainerLook panel_container_style();
ContainerLook body_container_style();
ContainerLook settings_panel_style();
ContainerLook settings_note_style();
ContainerLook preview_overlay_container_style();
ContainerLook splash_frame_style();
ContainerLook resize_handle_style();

}  // namespace mirrel::app
