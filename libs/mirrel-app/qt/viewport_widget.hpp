#pragma once
// The preview's viewport: it reports its bounds, renders one off-screen frame at a paint while
// the state has a change not yet drawn, shows the last frame, and turns keys, wheel and drags
// into viewport messages. It changes nothing itself: every change goes through a message.

#include "mirrel/app/preview_state.hpp"

#include <QPointF>
#include <QWidget>

#include <functional>
#include <optional>

namespace mirrel::app::qt {

class ViewportWidget : public QWidget {
    Q_OBJECT

public:
    // `state` gives the viewport state the widget draws (none while the panel has no state);
    // `send` publishes a message.
    ViewportWidget(std::function<ViewportState*()> state, std::function<void(Message)> send,
                   QWidget* parent = nullptr);
    ~ViewportWidget() override;

    // After every pass of the updates: asks for a paint when a change waits that no paint was
    // asked for yet.
    void sync();

    // Frames this widget asked the renderer for, failed ones included.
    int frames_requested() const { return frames_requested_; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    Rect layout_bounds() const;
    // Publishes Resize when the bounds differ from the state's; true when they differ.
    bool bounds_changed();
    // Positions are compared and subtracted in the window's coordinates, as the bounds are.
    QPointF window_point(QPointF local) const;
    bool contains(QPointF window_position) const;
    void publish(ViewportMessage message);
    // For what happens while Qt paints or lays out: handled after the current event.
    void post(ViewportMessage message);

    std::function<ViewportState*()> state_;
    std::function<void(Message)> send_;
    std::optional<MouseButton> button_;
    QPointF last_position_{0.0, 0.0};
    std::optional<Rect> posted_bounds_;
    std::optional<PreviewClock::time_point> asked_for_;
    QWidget* filtered_window_ = nullptr;
    int frames_requested_ = 0;
};

}  // namespace mirrel::app::qt
