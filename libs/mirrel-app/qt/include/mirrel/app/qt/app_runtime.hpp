#pragma once
// Drives the application on Qt: owns the state, feeds every message through update_app on the
// GUI thread, carries out the commands the updates return, and has the windows render the state
// after each pass. The controller channel exists before any window, and a forwarding thread
// posts what jobs send into the Qt event loop as queued calls, a batch of messages each.

#include "mirrel/app/app.hpp"
#include "mirrel/app/app_state.hpp"
#include "mirrel/app/message.hpp"
#include "mirrel/app/task.hpp"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

class QWidget;

namespace mirrel::app::qt {

class MainWindow;
class SplashWindow;
class PreviewWindow;

// A scroll area the updates can move by widget id.
class ScrollTarget {
public:
    virtual ~ScrollTarget() = default;
    virtual void scroll_to(float x, float y) = 0;
    virtual void scroll_by(float dx, float dy) = 0;
};

class AppRuntime : public QObject {
    Q_OBJECT

public:
    explicit AppRuntime(App app);
    ~AppRuntime() override;
    AppRuntime(const AppRuntime&) = delete;
    AppRuntime& operator=(const AppRuntime&) = delete;

    // Opens the main window (hidden) and the splash window.
    void start();

    // Handles the message and everything it leads to, then renders. Safe to call from inside a
    // pass (the message then waits for the current one).
    void dispatch(Message message);

    const AppState& state() const { return state_; }
    MainWindow* main_window() const;
    SplashWindow* splash_window() const;
    PreviewWindow* preview_window() const;
    QWidget* window(WindowId id) const;
    // The viewport state of the preview panel in a window (the docked one in the main window):
    // what its viewport widget renders and draws; none while that panel has no state.
    ViewportState* viewport_state(WindowId window);

    // Scroll areas and inputs register themselves under the ids of the state.
    void register_scroll_target(WidgetId id, ScrollTarget* target);
    void register_input(WidgetId id, QWidget* input);
    void unregister_widget(WidgetId id);

    // Where links and folders go; the desktop's handler unless replaced (tests record instead).
    std::function<void(const QUrl&)> open_url;

signals:
    void exitRequested();

private:
    // Handles the queued messages and renders, unless a pass is already running.
    void run_queue();
    void process(Message message);
    void run(Command command);
    void render();
    void open_window(WindowId id, WindowKind kind);
    void close_window(WindowId id);
    // Deletes a closed window once control is back in the event loop, or with the runtime.
    void retire_window(QWidget* widget);

    AppState state_;
    ControllerReceiver receiver_;
    std::thread forwarder_;
    std::map<WindowId, QWidget*> windows_;
    std::vector<QPointer<QWidget>> closing_;
    std::map<WidgetId, ScrollTarget*> scroll_targets_;
    std::map<WidgetId, QWidget*> inputs_;
    std::deque<Message> queue_;
    bool busy_ = false;
};

// Registers the icon font; its family name, "mirrel", or empty when it could not be loaded.
QString register_icon_font();

// Application-wide font, palette and style for the program's look.
void apply_app_theme();

}  // namespace mirrel::app::qt
