/*
 * Wraps the core's column resize handle in a fixed-size widget that lets every mouse event pass
 * through to the header strip. The strip forwards each event to pointer, which measures the
 * widget's current place in the strip, lets the core update the handle state, and repaints only
 * when the core's reaction asks for it. Painting fills one rounded shape in the style's background
 * colour.
 */
#include "column_resize_handle.hpp"

#include "style_sheets.hpp"

#include <QPainter>

#include <algorithm>

namespace mirrel::app::qt {

ColumnResizeHandleWidget::ColumnResizeHandleWidget(std::size_t column, QWidget* strip)
    : QWidget(strip), handle_(column_resize_handle(column)) {
    setFixedSize(static_cast<int>(handle_.width), static_cast<int>(handle_.height));
    // The strip gets the events first and hands them on through pointer, so the hot zone can reach
    // beyond this widget's own small rectangle.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

HandleReaction ColumnResizeHandleWidget::pointer(const HandleEvent& event) {
    // geometry() is relative to the parent strip, so these bounds and the event's position share
    // one coordinate space.
    const QRect g = geometry();
    const Rect bounds{static_cast<float>(g.x()), static_cast<float>(g.y()), static_cast<float>(g.width()),
                      static_cast<float>(g.height())};
    const HandleReaction reaction = column_resize_handle_update(handle_, state_, bounds, event);
    if (reaction.redraw) update();
    return reaction;
}

void ColumnResizeHandleWidget::paintEvent(QPaintEvent*) {
    const ContainerLook look = resize_handle_style();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(look.background ? to_qcolor(*look.background) : QColor(Qt::transparent));
    // The border has the background's colour, so one filled shape draws both.
    const double radius = std::min<double>(look.border.radius[0], width() / 2.0);
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
}

}  // namespace mirrel::app::qt
