#include "rotating_gradient.hpp"

#include "style_sheets.hpp"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

namespace mirrel::app::qt {

RotatingGradientWidget::RotatingGradientWidget(QWidget* parent)
    : QWidget(parent), state_(new_rotating_gradient_state(std::chrono::steady_clock::now())) {
    setFixedSize(static_cast<int>(gradient_.width), static_cast<int>(gradient_.height));
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &RotatingGradientWidget::step);
}

void RotatingGradientWidget::set_icon(QImage icon) {
    icon_ = std::move(icon);
    update();
}

void RotatingGradientWidget::schedule(std::optional<std::chrono::steady_clock::time_point> at) {
    if (!at) {
        timer_.stop();
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*at - now).count();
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

void RotatingGradientWidget::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange) return;
    schedule(rotating_gradient_activation(state_, isActiveWindow(), std::chrono::steady_clock::now()));
}

void RotatingGradientWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (state_.active) schedule(std::chrono::steady_clock::now());
}

void RotatingGradientWidget::hideEvent(QHideEvent* event) {
    timer_.stop();
    QWidget::hideEvent(event);
}

void RotatingGradientWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const Rect bounds{0, 0, static_cast<float>(width()), static_cast<float>(height())};
    const GradientLine line = linear_gradient_line(rotating_gradient_angle(state_), bounds);
    QLinearGradient fill(QPointF(line.start.x, line.start.y), QPointF(line.end.x, line.end.y));
    for (const GradientStop& stop : kRotatingGradientStops) fill.setColorAt(stop.offset, to_qcolor(stop.color));
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), gradient_.radius, gradient_.radius);
    const double inset = gradient_.inset;
    painter.setBrush(to_qcolor(kRotatingGradientFill));
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), gradient_.radius - inset,
                            gradient_.radius - inset);
    if (!icon_.isNull()) {
        const QRectF target((width() - 32) / 2.0, (height() - 32) / 2.0, 32, 32);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, icon_);
    }
}

}  // namespace mirrel::app::qt
