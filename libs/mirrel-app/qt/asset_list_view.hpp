#pragma once
// The asset list: a header strip with the column titles and their resize handles, above a body
// that shows the busy spinner, the empty-state text or the rows. Only the rows of the state's
// window (at most 50) are read and drawn; the scroll range covers every row.

#include "mirrel/app/app_state.hpp"
#include "mirrel/app/column_resize_handle.hpp"
#include "mirrel/app/context_menu.hpp"

#include <QAbstractScrollArea>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace mirrel::app::qt {

class AppRuntime;
class SpinnerWidget;

using SendMessage = std::function<void(Message)>;

class ColumnResizeHandleWidget;

// The column titles, each followed by its resize handle; past the last handle only the strip's
// background. It scrolls sideways with the rows.
class HeaderStrip : public QWidget {
    Q_OBJECT

public:
    HeaderStrip(const AppState& state, const PreviewComponent& component, SendMessage send, QWidget* parent);
    void set_offset(float x);
    float offset() const { return offset_; }
    // Places the handles after the titles; called when widths or the offset change.
    void layout_handles();
    const std::vector<ColumnResizeHandleWidget*>& handles() const { return handles_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;

private:
    std::optional<std::size_t> title_at(QPointF point) const;
    // Hands the event to every handle and publishes what they report; true when one took it.
    bool to_handles(const HandleEvent& event);
    void lose_mouse();
    bool dragging() const;

    const AppState& state_;
    const PreviewComponent& component_;
    SendMessage send_;
    float offset_ = 0.0f;
    std::vector<ColumnResizeHandleWidget*> handles_;
};

class RowsView : public QAbstractScrollArea {
    Q_OBJECT

public:
    RowsView(const AppState& state, const PreviewComponent& component, SendMessage send, QWidget* parent);

    // Brings the scroll range in line with the state and reports the viewport when it changed.
    void sync();
    void scroll_to(float x, float y);
    void scroll_by(float dx, float dy);
    // The row drawn at a point of the viewport, if it is one of the built rows.
    std::optional<std::uint64_t> row_at(QPointF point) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void report_viewport();
    void send_modifiers(Qt::KeyboardModifiers modifiers);
    Message list(ListEvent event) const;
    float content_width() const;
    float content_height() const;

    const AppState& state_;
    const PreviewComponent& component_;
    SendMessage send_;
    std::optional<ScrollViewport> reported_;
    std::optional<std::uint64_t> hovered_;
    std::optional<std::uint64_t> pressed_;
    // The row menu: armed by a right press on a row, opened by the right release on that row.
    ContextMenuState menu_state_;
    std::optional<std::uint64_t> menu_row_;
    bool overflow_look_[2] = {true, true};
};

class AssetListView : public QWidget {
    Q_OBJECT

public:
    AssetListView(const AppState& state, const PreviewComponent& component, SendMessage send, AppRuntime& runtime,
                  QWidget* parent);
    ~AssetListView() override;

    void render();
    RowsView* rows() const { return rows_; }
    HeaderStrip* header() const { return header_; }
    // What the body shows: 0 spinner, 1 empty-state text, 2 rows.
    int body_page() const;
    QString empty_text() const;

private:
    const AppState& state_;
    const PreviewComponent& component_;
    AppRuntime& runtime_;
    HeaderStrip* header_ = nullptr;
    QStackedWidget* body_ = nullptr;
    SpinnerWidget* spinner_ = nullptr;
    QLabel* empty_label_ = nullptr;
    QPushButton* load_last_ = nullptr;
    RowsView* rows_ = nullptr;
    struct HeaderTarget;
    struct RowsTarget;
    std::unique_ptr<HeaderTarget> header_target_;
    std::unique_ptr<RowsTarget> rows_target_;
};

}  // namespace mirrel::app::qt
