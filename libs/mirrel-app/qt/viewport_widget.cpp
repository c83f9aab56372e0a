/*
 * Shows the preview's viewport state in a Qt widget and turns its input into viewport messages.
 * Each use calls the `state_` callback afresh, so the state may be absent at any time. The
 * widget's rectangle, in window coordinates, is compared with the bounds the state holds, and a
 * queued Resize is posted when they differ. `sync` schedules a paint when the state has a new
 * pending change. `paintEvent` renders a frame only once the bounds agree and posts it back as
 * FrameRendered. Mouse, wheel and key input is published at once, and a repaint follows.
 */
#include "viewport_widget.hpp"

#include "input_modifiers.hpp"
#include "mirrel/app/style.hpp"
#include "style_sheets.hpp"

#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>

namespace mirrel::app::qt {

namespace {

// Exact float equality on all four fields, with no tolerance.
bool same_bounds(const Rect& a, const Rect& b) {
    // A NaN differs from everything, so a state that holds one always hears of the real bounds.
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

}  // namespace

// The state callback is kept, not its result, so each handler sees whatever state the panel holds
// at that moment.
ViewportWidget::ViewportWidget(std::function<ViewportState*()> state, std::function<void(Message)> send,
                               QWidget* parent)
    : QWidget(parent), state_(std::move(state)), send_(std::move(send)) {
    // Without tracking, moves arrive only while a button is held; with it, hover moves are
    // published too, with no button.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    // `paintEvent` fills the whole rectangle before drawing, so Qt need not clear the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Keeps a layout from shrinking the widget to zero width or height.
    setMinimumSize(1, 1);
}

ViewportWidget::~ViewportWidget() {
    if (filtered_window_) filtered_window_->removeEventFilter(this);
}

// The widget's own rectangle, moved to the top-level window's coordinates: a 640×480 widget placed
// at (200, 40) in its window gives {200, 40, 640, 480}.
Rect ViewportWidget::layout_bounds() const {
    const QPoint origin = mapTo(window(), QPoint(0, 0));
    return {static_cast<float>(origin.x()), static_cast<float>(origin.y()), static_cast<float>(width()),
            static_cast<float>(height())};
}

// With no state there is nothing to compare, so this reports no change. Once the state holds these
// bounds, the memory of what was posted is cleared, so a later move is posted again. While the
// state lags, repeated calls post one Resize per distinct rectangle rather than one per call.
bool ViewportWidget::bounds_changed() {
    const ViewportState* state = state_();
    if (!state) return false;
    const Rect bounds = layout_bounds();
    if (same_bounds(bounds, state->bounds)) {
        posted_bounds_.reset();
        return false;
    }
    if (!posted_bounds_ || !same_bounds(*posted_bounds_, bounds)) {
        posted_bounds_ = bounds;
        post(ViewportMessage::Resize{bounds});
    }
    return true;
}

// Adds the widget's offset in the window, so local (10, 5) in a widget at (200, 40) becomes (210,
// 45).
QPointF ViewportWidget::window_point(QPointF local) const { return local + QPointF(mapTo(window(), QPoint(0, 0))); }

// Half-open on the right and bottom edges: x equal to b.x + b.width is outside.
bool ViewportWidget::contains(QPointF p) const {
    const Rect b = layout_bounds();
    return p.x() >= b.x && p.x() < b.x + b.width && p.y() >= b.y && p.y() < b.y + b.height;
}

// Sends synchronously, wrapped as a preview viewport message.
void ViewportWidget::publish(ViewportMessage message) {
    send_(Message::Preview{PreviewMessage::Viewport{std::move(message)}});
}

// Queued on this widget's thread, so the message is handled after the current event returns, not
// in the middle of it.
void ViewportWidget::post(ViewportMessage message) {
    QMetaObject::invokeMethod(
        this, [this, message = std::move(message)]() mutable { publish(std::move(message)); }, Qt::QueuedConnection);
}

// Hidden widgets ask for nothing. `asked_for_` records the pending time already answered, so one
// pending change asks for one paint however often sync runs.
void ViewportWidget::sync() {
    const ViewportState* state = state_();
    if (!state || !isVisible()) return;
    if (state->pending_since && state->pending_since != asked_for_) {
        asked_for_ = state->pending_since;
        update();
    }
}

void ViewportWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The keys act wherever the focus is in this window, unless a text field took them.
    if (filtered_window_ != window()) {
        if (filtered_window_) filtered_window_->removeEventFilter(this);
        filtered_window_ = window();
        filtered_window_->installEventFilter(this);
    }
}

bool ViewportWidget::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::Show:
        case QEvent::Resize:
        case QEvent::Move:
            // The base handler runs first, so geometry and visibility are current before the
            // bounds are compared.
            QWidget::event(event);
            if (isVisible()) bounds_changed();
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
        case QEvent::Wheel:
            // Input over bounds the state has not heard of yet only reports the bounds.
            if (bounds_changed()) {
                event->ignore();
                return true;
            }
            // Bounds agree, so the event goes on to the handlers below.
            break;
        default: break;
    }
    return QWidget::event(event);
}

bool ViewportWidget::eventFilter(QObject* watched, QEvent* event) {
    // Only key presses that reach the window itself are handled, and only while the viewport is
    // shown. Returning false leaves the event to Qt's normal delivery.
    if (watched != filtered_window_ || event->type() != QEvent::KeyPress || !isVisible()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Shift gives an upper-case letter and Ctrl or Alt a shortcut: only the bare letter counts.
    constexpr auto kHeld = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    if (key->modifiers() & kHeld) return false;
    // Text that maps to no viewport action is let through untouched.
    auto message = viewport_key_message(key->text().toStdString());
    if (!message) return false;
    // Accepting and returning true stop the key here, so no other handler acts on it.
    key->accept();
    publish(std::move(*message));
    update();
    return true;
}

void ViewportWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Painted first, so the widget shows the background when there is no state or no frame yet.
    painter.fillRect(rect(), to_qcolor(palette::window_dark));
    ViewportState* state = state_();
    if (!state) return;
    // Starts from the last frame, so it is drawn unchanged when no new one is rendered.
    std::shared_ptr<const RgbaImage> frame = state->frame;
    // Rendering waits while the bounds differ; `bounds_changed` then posts the Resize, and the old
    // frame is drawn stretched.
    if (state->pending_since && !bounds_changed()) {
        // The request time is taken before rendering and travels with the frame.
        const auto requested = PreviewClock::now();
        ++frames_requested_;
        viewport::Frame rendered = viewport::render_viewport(state->renderer);
        // A failed frame (no GPU, a lost device) never becomes an image: the old one stays and
        // no paint is asked for, so a machine without a GPU does not spin.
        if (rendered.width > 0 && rendered.height > 0 &&
            rendered.pixels.size() == std::size_t{rendered.width} * rendered.height * 4) {
            // Accepted only when the buffer holds exactly four bytes per pixel: 640×480 needs
            // 1,228,800 bytes.
            frame = std::make_shared<const RgbaImage>(
                RgbaImage{rendered.width, rendered.height, std::move(rendered.pixels)});
            // Posted rather than published, so the state is not changed while Qt is painting.
            post(ViewportMessage::FrameRendered{frame, requested});
        }
    }
    if (!frame) return;
    // The QImage wraps the frame's bytes without copying, with a row stride of width × 4. `frame`
    // keeps the bytes alive until the function ends.
    const QImage image(frame->pixels.data(), static_cast<int>(frame->width), static_cast<int>(frame->height),
                       static_cast<qsizetype>(frame->width) * 4, QImage::Format_RGBA8888);
    // Scaled to fill the widget, so a frame of another size is stretched to fit.
    painter.drawImage(QRectF(rect()), image);
}

void ViewportWidget::mousePressEvent(QMouseEvent* event) {
    // Taken, so that Qt's implicit grab carries a drag on outside the viewport.
    event->accept();
    // A drag button is recorded only for a press inside the bounds.
    if (contains(window_point(event->position()))) button_ = mouse_button(event->button());
}

void ViewportWidget::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    // Any release ends the drag, whichever button it is.
    button_.reset();
}

void ViewportWidget::mouseMoveEvent(QMouseEvent* event) {
    const QPointF position = window_point(event->position());
    // Hover outside the bounds is dropped. A held button keeps the drag going past the edge.
    if (!button_ && !contains(position)) return;
    // Previous minus current: moving the pointer 5 right and 3 down gives (-5, -3).
    // `last_position_` also follows hover moves, so a drag's first delta is measured from the last
    // hover point.
    const QPointF delta = last_position_ - position;
    last_position_ = position;
    event->accept();
    publish(ViewportMessage::MouseDrag{button_, static_cast<float>(delta.x()), static_cast<float>(delta.y()),
                                       modifier_bits(event->modifiers())});
    update();
}

void ViewportWidget::wheelEvent(QWheelEvent* event) {
    // Touchpads mark where a gesture starts and ends with events that move nothing.
    if (event->phase() == Qt::ScrollBegin || event->phase() == Qt::ScrollEnd) return;
    if (!contains(window_point(event->position()))) return;
    // `angleDelta` counts eighths of a degree, and 120 is one wheel notch: 240 gives 2.0.
    // Touchpads with no angle delta send pixels, which are used as they are.
    const float amount = !event->angleDelta().isNull() ? static_cast<float>(event->angleDelta().y()) / 120.0f
                                                       : static_cast<float>(event->pixelDelta().y());
    event->accept();
    publish(ViewportMessage::Wheel{amount});
    update();
}

}  // namespace mirrel::app::qt
