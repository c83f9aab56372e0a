#pragma once
// The game icon in its frame: a rounded square whose rim carries a turning green gradient, with
// the 32 x 32 icon on top. It redraws every 33 ms while its window is active, and not at all
// otherwise.

#include "mirrel/app/rotating_gradient.hpp"

#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QWidget>

namespace mirrel::app::qt {

// Draws the frame at `angle` over `bounds`, and the icon (when not null) 32 x 32 in its centre.
void paint_icon_frame(QPainter& painter, const QRectF& bounds, float angle, const RotatingGradient& gradient,
                      const QImage& icon);

class RotatingGradientWidget : public QWidget {
    Q_OBJECT

public:
    explicit RotatingGradientWidget(QWidget* parent = nullptr);

    // The icon drawn centred over the frame (scaled to 32 x 32); a null image draws none.
    void set_icon(QImage icon);
    const QImage& icon() const { return icon_; }
    const RotatingGradientState& gradient_state() const { return state_; }
    // Whether a redraw is scheduled.
    bool animating() const { return timer_.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void schedule(std::optional<std::chrono::steady_clock::time_point> at);
    void step();

    RotatingGradient gradient_;
    RotatingGradientState state_;
    QImage icon_;
    QTimer timer_;
};

}  // namespace mirrel::app::qt
