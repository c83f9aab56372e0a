#pragma once
// The resize handle after a column title. Its hot zone reaches 5 px past each side, beyond the
// widget's own 4 px, so the header strip hands it every pointer event in strip coordinates (the
// handle itself lets them through to the strip).

#include "mirrel/app/column_resize_handle.hpp"

#include <QWidget>

namespace mirrel::app::qt {

class ColumnResizeHandleWidget : public QWidget {
    Q_OBJECT

public:
    ColumnResizeHandleWidget(std::size_t column, QWidget* strip);

    std::size_t column() const { return handle_.column; }
    const ColumnResizeHandleState& handle_state() const { return state_; }
    // One pointer event, its position in the strip's coordinates; redraws when the reaction asks.
    HandleReaction pointer(const HandleEvent& event);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ColumnResizeHandle handle_;
    ColumnResizeHandleState state_;
};

}  // namespace mirrel::app::qt
