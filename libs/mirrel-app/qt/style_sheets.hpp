#pragma once
// The core's looks as Qt colours and style sheets.

#include "mirrel/app/style.hpp"

#include <QColor>
#include <QFont>
#include <QString>

#include <functional>

class QWidget;

namespace mirrel::app::qt {

QColor to_qcolor(const Color& color);
QString css_color(const Color& color);

// A push button's sheet for every status. `padding` is "top right bottom left" in pixels.
QString button_sheet(const QString& selector, const std::function<ButtonLook(ButtonStatus)>& look,
                     const QString& padding);
// A frame's background, border and text colour.
QString container_sheet(const QString& selector, const ContainerLook& look);
// A line edit in every status; its value and placeholder colours are set by
// apply_text_input_colors, for the enabled or the disabled (read-only) look. A disabled edit
// always looks disabled; a read-only one does unless `read_only_looks_disabled` is false (a field
// that can be selected but not edited).
QString text_input_sheet(const QString& selector, bool read_only_looks_disabled = true);
void apply_text_input_colors(QWidget* input, bool disabled);
// The same colours for an edit that is enabled and disabled in turn: the active look while
// enabled, the disabled look while not.
void apply_text_input_state_colors(QWidget* input);
// The scroll bars of an area; the look's outline depends on whether each bar has room to move.
// Each bar is `width` wide (rail and scroller), `gap` pixels apart from the content.
QString scroll_bar_sheet(const QString& selector, bool vertical_overflow, bool horizontal_overflow, int width = 16,
                         int gap = 0);
// A horizontal slider in every status.
QString slider_sheet(const QString& selector);

// A label's colour and pixel size (0 keeps the size).
QString label_sheet(const Color& color, int pixel_size = 0);

// The default sans-serif font at the program's text size, optionally bold and resized.
QFont app_font(int pixel_size = 16, bool bold = false);
// "Courier New" (a metric-compatible monospace where it is missing): the preview's text and hex.
QFont courier_font(int pixel_size, bool bold = false);
// The program's own icon font (register_icon_font adds it at start).
QFont icon_font(int pixel_size);

}  // namespace mirrel::app::qt
