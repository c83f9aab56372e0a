/*
 * Declares the splash window and its animation panel. The window builds the panel and hands it the
 * same message sink; the panel, not the window, reports when the splash is over.
 */
#pragma once
// The undecorated start-up window: the program's texts beside the animated panel, which also
// times the splash.

#include "mirrel/app/app_state.hpp"
#include "mirrel/app/splash_animation.hpp"

#include <QTimer>
#include <QWidget>

#include <functional>

namespace mirrel::app::qt {

// Paints the splash grid and cube, and sends Splash Finished when its animation ends.
class SplashAnimationWidget : public QWidget {
    Q_OBJECT

public:
    SplashAnimationWidget(std::function<void(Message)> send, QWidget* parent = nullptr);

    // Lets callers read how far the animation has run, without advancing it.
    const SplashAnimationState& animation_state() const { return state_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void step();

    std::function<void(Message)> send_;
    SplashAnimationState state_;
    QTimer timer_;
    // Set on the first show; it keeps later shows from resetting the clock.
    bool started_ = false;
};

// Frameless, fixed-size splash; closing it sends Closed for its id.
class SplashWindow : public QWidget {
    Q_OBJECT

public:
    SplashWindow(const AppState& state, WindowId id, std::function<void(Message)> send);

    WindowId id() const { return id_; }
    SplashAnimationWidget* animation() const { return animation_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    WindowId id_;
    std::function<void(Message)> send_;
    SplashAnimationWidget* animation_ = nullptr;
};

}  // namespace mirrel::app::qt
