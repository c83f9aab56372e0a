/*
 * Animates and paints the icon frame using a single-shot timer. The timing decisions come from the
 * shared state functions. The constructor seeds the state. step repaints and asks
 * rotating_gradient_redraw for the next deadline. Window activation asks
 * rotating_gradient_activation instead. Both hand their answer to schedule, which arms the timer
 * or stops it when the answer is nullopt. Showing the widget restarts the chain at once if the
 * state is active, and hiding it stops the timer. paint_icon_frame draws from the angle the state
 * reports.
 */
#include "rotating_gradient.hpp"

#include "style_sheets.hpp"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

namespace mirrel::app::qt {

RotatingGradientWidget::RotatingGradientWidget(QWidget* parent)
    : QWidget(parent), state_(new_rotating_gradient_state(std::chrono::steady_clock::now())) {
    // The widget is exactly the frame's size, so the bounds paint_icon_frame receives are the
    // frame itself.
    setFixedSize(static_cast<int>(gradient_.width), static_cast<int>(gradient_.height));
    // Each timeout runs step once, and step arms the next timeout, so the interval follows the
    // deadline the state returns rather than a fixed period.
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &RotatingGradientWidget::step);
}

void RotatingGradientWidget::set_icon(QImage icon) {
    icon_ = std::move(icon);
    update();
}

void RotatingGradientWidget::schedule(std::optional<std::chrono::steady_clock::time_point> at) {
    // No deadline means no further redraw is wanted, so any pending one is cancelled.
    if (!at) {
        timer_.stop();
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*at - now).count();
    // A deadline already past gives a negative wait, which is clamped to 0 so the timer fires on
    // the next event-loop pass. For example, a deadline 5 ms ago becomes 0 ms.
    const int ms = static_cast<int>(std::max<long long>(wait, 0));
    // An earlier pending redraw stands.
    if (timer_.isActive() && timer_.remainingTime() <= ms) return;
    timer_.start(ms);
}

void RotatingGradientWidget::step() {
    const auto next = rotating_gradient_redraw(state_, std::chrono::steady_clock::now());
    update();
    schedule(next);
}

bool RotatingGradientWidget::event(QEvent* event) {
    // Qt hands a window's activation on to its visible children as these two events.
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate) {
        schedule(rotating_gradient_activation(state_, event->type() == QEvent::WindowActivate,
                                              std::chrono::steady_clock::now()));
    }
    return QWidget::event(event);
}

void RotatingGradientWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The timer was stopped on hide, so an active state restarts the chain with an immediate
    // redraw.
    if (state_.active) schedule(std::chrono::steady_clock::now());
}

void RotatingGradientWidget::hideEvent(QHideEvent* event) {
    timer_.stop();
    QWidget::hideEvent(event);
}

void RotatingGradientWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint_icon_frame(painter, QRectF(rect()), rotating_gradient_angle(state_), gradient_, icon_);
}

void paint_icon_frame(QPainter& painter, const QRectF& bounds, float angle, const RotatingGradient& gradient,
                      const QImage& icon) {
    // Saving and restoring lets a caller that shares the painter keep its pen, brush and render
    // hints.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const Rect box{static_cast<float>(bounds.x()), static_cast<float>(bounds.y()), static_cast<float>(bounds.width()),
                   static_cast<float>(bounds.height())};
    const GradientLine line = linear_gradient_line(angle, box);
    QLinearGradient fill(QPointF(line.start.x, line.start.y), QPointF(line.end.x, line.end.y));
    for (const GradientStop& stop : kRotatingGradientStops) fill.setColorAt(stop.offset, to_qcolor(stop.color));
    painter.setBrush(fill);
    // The whole rounded rect is filled with the gradient, and the inset rect is then painted over
    // in solid fill. Only a rim as wide as the inset keeps the gradient. The inner radius shrinks
    // by the inset so the rim stays even; radius 12 with inset 2 gives 10.
    painter.drawRoundedRect(bounds, gradient.radius, gradient.radius);
    const double inset = gradient.inset;
    painter.setBrush(to_qcolor(kRotatingGradientFill));
    painter.drawRoundedRect(bounds.adjusted(inset, inset, -inset, -inset), gradient.radius - inset,
                            gradient.radius - inset);
    if (!icon.isNull()) {
        // The icon is placed 16 px either side of the centre, giving a 32 x 32 target whatever the
        // icon's own size.
        const QRectF target(bounds.center().x() - 16.0, bounds.center().y() - 16.0, 32, 32);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, icon);
    }
    painter.restore();
}

}  // namespace mirrel::app::qt
