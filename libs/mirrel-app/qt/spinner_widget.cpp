/*
 * Drives the busy spinner from a single-shot QTimer. Each show resets the spinner state to the
 * current time and starts a 16 ms tick. Each tick advances the state through spinner_step and
 * rearms the timer for the wait that call returns, and hiding stops the timer. Painting asks
 * spinner_arc for the centre, radius and arc bounds at the widget's current size, then draws a
 * full track circle with the bar's arc over it, using one flat-capped pen.
 */
#include "spinner_widget.hpp"

#include "style_sheets.hpp"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace mirrel::app::qt {

SpinnerWidget::SpinnerWidget(QWidget* parent) : QWidget(parent), state_(new_spinner_state(AnimationClock::now())) {
    const int side = static_cast<int>(spinner_.size);
    setFixedSize(side, side);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &SpinnerWidget::step);
}

void SpinnerWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    state_ = new_spinner_state(AnimationClock::now());
    timer_.start(16);
}

void SpinnerWidget::hideEvent(QHideEvent* event) {
    timer_.stop();
    QWidget::hideEvent(event);
}

void SpinnerWidget::step() {
    const auto now = AnimationClock::now();
    const auto next = spinner_step(spinner_, state_, now);
    update();
    // The timer is single-shot so that each tick can wait a different time; the wait is cut to
    // whole milliseconds.
    timer_.start(static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count()));
}

void SpinnerWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto w = static_cast<float>(width());
    const auto h = static_cast<float>(height());
    const SpinnerArc arc = spinner_arc(spinner_, state_, w, h);
    const QRectF circle(arc.center_x - arc.radius, arc.center_y - arc.radius, 2 * arc.radius, 2 * arc.radius);

    QPen pen(to_qcolor(spinner_.track_color), spinner_.bar_height, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    painter.setPen(pen);
    painter.drawEllipse(circle);

    // Qt counts angles anticlockwise from 3 o'clock; the arc's run clockwise on screen.
    constexpr double kDegrees = 180.0 / std::numbers::pi;
    QPainterPath path;
    // arcMoveTo puts the path's start on the arc itself, so arcTo does not add a straight line
    // from the path's default start point.
    path.arcMoveTo(circle, -arc.start * kDegrees);
    path.arcTo(circle, -arc.start * kDegrees, -(arc.end - arc.start) * kDegrees);
    pen.setColor(to_qcolor(spinner_.bar_color));
    painter.setPen(pen);
    painter.drawPath(path);
}

}  // namespace mirrel::app::qt
