/*
 * Turns the core's look values into Qt colours, style sheet text, palettes and fonts. Colours pass
 * through channel, which clamps each float component to 0..1 and rounds it to 0..255, so to_qcolor
 * and css_color give the same numbers. Borders pass through border_css, which always writes a
 * border rule and all four corner radii. The sheet builders call the core's look functions once
 * per status and join the results under Qt's pseudo-states, so one sheet covers every state of a
 * widget. Line edits get their text colours from the palette instead of the sheet.
 */
#include "style_sheets.hpp"

#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace mirrel::app::qt {

namespace {

// Example: 0.5 gives 127.5, which rounds to 128; -0.2 clamps to 0 and 1.3 clamps to 255.
int channel(float value) { return static_cast<int>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f)); }

QString border_css(const Border& border) {
    // Widths and radii are rounded to whole pixels, so 1.5 becomes 2.
    const auto px = [](float v) { return QString::number(static_cast<int>(std::lround(v))); };
    QString css;
    // A visible border gets its colour; a border with width but zero alpha goes to the next
    // branch; a zero width gives no border at all.
    if (border.width > 0.0f && border.color.a > 0.0f) {
        css += QStringLiteral("border: %1px solid %2;").arg(px(border.width), css_color(border.color));
    } else if (border.width > 0.0f) {
        // An invisible border still takes its room, as the looks expect.
        css += QStringLiteral("border: %1px solid transparent;").arg(px(border.width));
    } else {
        css += QStringLiteral("border: none;");
    }
    // radius[0..3] map to the corners clockwise from the top left: top-left, top-right,
    // bottom-right, bottom-left.
    css += QStringLiteral("border-top-left-radius: %1px; border-top-right-radius: %2px;"
                          "border-bottom-right-radius: %3px; border-bottom-left-radius: %4px;")
               .arg(px(border.radius[0]), px(border.radius[1]), px(border.radius[2]), px(border.radius[3]));
    return css;
}

// Without a background, the button is transparent and shows its parent through it.
QString button_state(const ButtonLook& look) {
    QString css = QStringLiteral("color: %1;").arg(css_color(look.text));
    css += look.background ? QStringLiteral("background-color: %1;").arg(css_color(*look.background))
                           : QStringLiteral("background-color: transparent;");
    css += border_css(look.border);
    return css;
}

}  // namespace

QColor to_qcolor(const Color& color) { return QColor(channel(color.r), channel(color.g), channel(color.b), channel(color.a)); }

QString css_color(const Color& color) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(channel(color.r))
        .arg(channel(color.g))
        .arg(channel(color.b))
        .arg(channel(color.a));
}

QString button_sheet(const QString& selector, const std::function<ButtonLook(ButtonStatus)>& look,
                     const QString& padding) {
    // The multi-argument arg fills %1 to %6 in order, and %1 repeats for each pseudo-state.
    // Padding sits only in the base rule, so a hovered or pressed button keeps the same padding.
    return QStringLiteral("%1 { %2 padding: %6; } %1:hover { %3 } %1:pressed { %4 } %1:disabled { %5 }")
        .arg(selector, button_state(look(ButtonStatus::Active)), button_state(look(ButtonStatus::Hovered)),
             button_state(look(ButtonStatus::Pressed)), button_state(look(ButtonStatus::Disabled)), padding);
}

QString container_sheet(const QString& selector, const ContainerLook& look) {
    QString css = selector + QStringLiteral(" {");
    css += look.background ? QStringLiteral("background-color: %1;").arg(css_color(*look.background))
                           : QStringLiteral("background-color: transparent;");
    // With no text colour in the look, the sheet sets none and the text colour is inherited.
    if (look.text) css += QStringLiteral("color: %1;").arg(css_color(*look.text));
    css += border_css(look.border);
    css += QStringLiteral("}");
    return css;
}

QString text_input_sheet(const QString& selector, bool read_only_looks_disabled) {
    // Builds one status's background, selection colour and border from text_input_style.
    const auto state = [](TextFieldStatus status) {
        const TextFieldLook look = text_input_style(status);
        // No text colour here: a sheet's colour would also replace the placeholder's (at half
        // alpha); both come from the palette instead (apply_text_input_colors).
        return QStringLiteral("background-color: %1; selection-background-color: %2; %3")
            .arg(css_color(look.background), css_color(look.selection), border_css(look.border));
    };
    // The base rule also sets a fixed 5 px padding for every status.
    QString sheet = QStringLiteral("%1 { %2 padding: 5px; } %1:hover { %3 } %1:focus { %4 } %1:disabled { %5 }")
                        .arg(selector, state(TextFieldStatus::Active), state(TextFieldStatus::Hovered),
                             state(TextFieldStatus::Focused), state(TextFieldStatus::Disabled));
    if (read_only_looks_disabled) {
        // This rule is added last and selects on the readOnly property, giving a read-only edit
        // the disabled background and border.
        sheet += QStringLiteral(" %1[readOnly=\"true\"] { %2 }").arg(selector, state(TextFieldStatus::Disabled));
    }
    return sheet;
}

void apply_text_input_colors(QWidget* input, bool disabled) {
    // setColor without a group sets every colour group, so the edit keeps this one look whether it
    // is enabled, disabled or in an inactive window.
    const TextFieldLook look = text_input_style(disabled ? TextFieldStatus::Disabled : TextFieldStatus::Active);
    QPalette palette = input->palette();
    palette.setColor(QPalette::Text, to_qcolor(look.value));
    palette.setColor(QPalette::PlaceholderText, to_qcolor(look.placeholder));
    input->setPalette(palette);
}

void apply_text_input_state_colors(QWidget* input) {
    const TextFieldLook active = text_input_style(TextFieldStatus::Active);
    const TextFieldLook disabled = text_input_style(TextFieldStatus::Disabled);
    QPalette palette = input->palette();
    // Active and Inactive get the same colours, so the text does not change when another window
    // takes focus.
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Text, to_qcolor(active.value));
        palette.setColor(group, QPalette::PlaceholderText, to_qcolor(active.placeholder));
    }
    palette.setColor(QPalette::Disabled, QPalette::Text, to_qcolor(disabled.value));
    palette.setColor(QPalette::Disabled, QPalette::PlaceholderText, to_qcolor(disabled.placeholder));
    input->setPalette(palette);
}

QString scroll_bar_sheet(const QString& selector, bool vertical_overflow, bool horizontal_overflow, int width,
                         int gap) {
    const ScrollAreaLook look = scrollable_style(vertical_overflow, horizontal_overflow);
    // The gap is a margin outside the bar's border, so the content's background shows through it.
    const auto bar = [&](const QString& orientation, const RailLook& rail, const QString& size) {
        // The gap goes on the side that faces the content: left of the vertical bar, above the
        // horizontal one.
        const QString margin = orientation == QLatin1String("vertical") ? QStringLiteral("margin: 0px 0px 0px %1px;")
                                                                        : QStringLiteral("margin: %1px 0px 0px 0px;");
        // Zero-size add-line and sub-line rules remove the arrow buttons, and transparent page
        // rules let the rail's own background show. The handle is never shorter than 20 px.
        return QStringLiteral(
                   "%1 QScrollBar:%2 { background: %3; %4 %5 %8 }"
                   "%1 QScrollBar::handle:%2 { background: %6; %7 min-height: 20px; min-width: 20px; }"
                   "%1 QScrollBar::add-line:%2, %1 QScrollBar::sub-line:%2 { width: 0px; height: 0px; border: none; "
                   "background: none; }"
                   "%1 QScrollBar::add-page:%2, %1 QScrollBar::sub-page:%2 { background: none; }")
            .arg(selector, orientation, css_color(rail.background), border_css(rail.border), size,
                 css_color(rail.scroller), border_css(rail.scroller_border), margin.arg(gap));
    };
    // The same `width` is the vertical bar's width and the horizontal bar's height.
    return bar(QStringLiteral("vertical"), look.vertical, QStringLiteral("width: %1px;").arg(width)) +
           bar(QStringLiteral("horizontal"), look.horizontal, QStringLiteral("height: %1px;").arg(width)) +
           QStringLiteral("%1 QAbstractScrollArea::corner { background: transparent; }").arg(selector);
}

QString slider_sheet(const QString& selector) {
    // Each handle status gets its fill, border width, border colour and radius from
    // far_clip_slider_style.
    const auto handle = [](SliderStatus status) {
        const SliderLook look = far_clip_slider_style(status);
        return QStringLiteral("background: %1; border: %2px solid %3; border-radius: %4px;")
            .arg(css_color(look.handle))
            .arg(static_cast<int>(look.handle_border_width))
            .arg(css_color(look.handle_border))
            .arg(static_cast<int>(look.handle_radius));
    };
    const SliderLook look = far_clip_slider_style(SliderStatus::Active);
    const int rail = static_cast<int>(look.rail_width);
    // Only the first rail corner radius is read, and it is used for the groove and both page rules
    // alike.
    const int radius = static_cast<int>(look.rail_border.radius[0]);
    const int handle_width = static_cast<int>(look.handle_width);
    // Each single-argument arg fills the lowest placeholder still open, so the call order below
    // sets what %2 to %9 become. The -9px vertical margin lets the handle reach past the rail's
    // height.
    return QStringLiteral(
               "%1::groove:horizontal { height: %2px; border: none; border-radius: %3px; background: %4; }"
               "%1::sub-page:horizontal { background: %5; border-radius: %3px; }"
               "%1::add-page:horizontal { background: %4; border-radius: %3px; }"
               "%1::handle:horizontal { width: %6px; margin: -9px 0px; %7 }"
               "%1::handle:horizontal:hover { %8 }"
               "%1::handle:horizontal:pressed { %9 }")
        .arg(selector)
        .arg(rail)
        .arg(radius)
        .arg(css_color(look.rail_after), css_color(look.rail_before))
        .arg(handle_width - 2)
        .arg(handle(SliderStatus::Active), handle(SliderStatus::Hovered), handle(SliderStatus::Dragged));
}

QString label_sheet(const Color& color, int pixel_size) {
    QString css = QStringLiteral("color: %1; background: transparent;").arg(css_color(color));
    // A pixel size of 0 or less leaves the font size as it was.
    if (pixel_size > 0) css += QStringLiteral("font-size: %1px;").arg(pixel_size);
    return css;
}

namespace {

// The style hint tells Qt what kind of font to fall back to when the family is not installed.
QFont font_of(const QString& family, QFont::StyleHint hint, int pixel_size, bool bold) {
    QFont font(family);
    font.setStyleHint(hint);
    font.setPixelSize(pixel_size);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    return font;
}

}  // namespace

QFont app_font(int pixel_size, bool bold) {
    return font_of(QStringLiteral("Sans Serif"), QFont::SansSerif, pixel_size, bold);
}

QFont courier_font(int pixel_size, bool bold) {
    return font_of(QStringLiteral("Courier New"), QFont::Monospace, pixel_size, bold);
}

QFont icon_font(int pixel_size) {
    // Only the family and pixel size are set; weight and style hint keep QFont's defaults.
    QFont font(QStringLiteral("mirrel"));
    font.setPixelSize(pixel_size);
    return font;
}

}  // namespace mirrel::app::qt
