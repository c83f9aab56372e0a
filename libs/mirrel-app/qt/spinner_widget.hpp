#pragma once
// The busy spinner. It animates itself while shown and starts afresh each time it is shown again.

#include "mirrel/app/spinner.hpp"

#include <QTimer>
#include <QWidget>

namespace mirrel::app::qt {

class SpinnerWidget : public QWidget {
    Q_OBJECT

public:
    explicit SpinnerWidget(QWidget* parent = nullptr);

    const SpinnerState& spinner_state() const { return state_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void step();

    Spinner spinner_;
    SpinnerState state_;
    QTimer timer_;
};

}  // namespace mirrel::app::qt
