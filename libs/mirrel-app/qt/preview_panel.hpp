#pragma once
// A window body's preview panel. For now it shows what the last preview result was; the viewport,
// text and hex views take its place with the preview panel.

#include "mirrel/app/app_state.hpp"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace mirrel::app::qt {

class PreviewPanel : public QWidget {
    Q_OBJECT

public:
    PreviewPanel(bool docked, std::function<void(Message)> send, QWidget* parent = nullptr);
    void render(const PreviewComponent& component, bool preview_busy);
    QString status_text() const;

private:
    QLabel* status_ = nullptr;
};

// The separate preview window: its body is the preview panel alone.
class PreviewWindow : public QWidget {
    Q_OBJECT

public:
    PreviewWindow(const AppState& state, WindowId id, std::function<void(Message)> send);
    WindowId id() const { return id_; }
    void render(const AppState& state);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    WindowId id_;
    std::function<void(Message)> send_;
    PreviewPanel* panel_ = nullptr;
};

}  // namespace mirrel::app::qt
