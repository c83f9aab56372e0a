#pragma once
// The preview panel, docked beside the asset list (with its header) or as the whole body of the
// separate preview window: the viewport with its information and key help over it, the Text tab
// (a read-only editor), the Binary tab (the hex dump), a status strip and the tab buttons. It
// draws the panel's state after every pass and publishes what the user does.

#include "mirrel/app/app_state.hpp"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QFrame;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace mirrel::app::qt {

class AppRuntime;
class HexViewer;
class SpinnerWidget;
class ViewportWidget;

// A tab button: an icon-font glyph and a label, drawn in the tab look.
class PreviewTabButton : public QAbstractButton {
    Q_OBJECT

public:
    PreviewTabButton(QChar glyph, const QString& label, QWidget* parent = nullptr);
    void set_selected(bool selected);
    bool selected() const { return selected_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QChar glyph_;
    bool selected_ = false;
    bool hovered_ = false;
};

class PreviewPanel : public QWidget {
    Q_OBJECT

public:
    // `window` is the window the panel lives in: the main window (docked) or the preview window.
    PreviewPanel(bool docked, WindowId window, AppRuntime& runtime, std::function<void(Message)> send,
                 QWidget* parent = nullptr);
    ~PreviewPanel() override;

    // Draws the component's state; hides the panel and lets go of the borrowed bytes when the
    // component has none.
    void render(const PreviewComponent& component, bool preview_busy, bool show_overlay);

    // For the tests and the benchmark.
    ViewportWidget* viewport() const { return viewport_; }
    HexViewer* hex_viewer() const { return hex_; }
    QPlainTextEdit* text_editor() const { return text_; }
    QWidget* header() const { return header_; }
    QWidget* key_help() const { return key_help_; }
    PreviewTabButton* tab_button(PreviewTab tab) const { return tabs_[static_cast<int>(tab)]; }
    std::vector<std::pair<QString, QString>> info_rows() const;
    QString status_name() const;
    QString status_info() const;
    bool status_shown() const;
    // True once the Text tab's editor holds the whole document.
    bool text_filled() const { return !filling_; }

private:
    QWidget* build_header(std::function<void(Message)> send);
    QWidget* build_viewport_page();
    void show_info_rows(const std::vector<PreviewInfoRow>& rows);
    void fill_text(std::shared_ptr<const std::string> text);
    void fill_next_chunk();
    void register_scroll(WidgetId id);

    WindowId window_;
    AppRuntime& runtime_;
    QWidget* header_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    ViewportWidget* viewport_ = nullptr;
    QWidget* info_box_ = nullptr;
    QWidget* info_rows_ = nullptr;
    std::vector<PreviewInfoRow> shown_rows_;
    QWidget* spinner_area_ = nullptr;
    SpinnerWidget* spinner_ = nullptr;
    QWidget* key_help_ = nullptr;
    QWidget* key_help_space_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
    HexViewer* hex_ = nullptr;
    QFrame* strip_ = nullptr;
    QLabel* strip_name_ = nullptr;
    QLabel* strip_info_ = nullptr;
    bool strip_name_failed_ = false;  // the name is drawn in the failure's gold
    PreviewTabButton* tabs_[3] = {nullptr, nullptr, nullptr};

    std::shared_ptr<const std::string> shown_text_;
    QString pending_text_;
    qsizetype filled_to_ = 0;
    bool filling_ = false;
    std::uint64_t fill_generation_ = 0;  // a new document stops the filling of the old one
    std::optional<WidgetId> scroll_id_;
    struct ContentScroll;
    std::unique_ptr<ContentScroll> scroll_target_;
};

// The separate preview window: its body is the preview panel alone, without the header.
class PreviewWindow : public QWidget {
    Q_OBJECT

public:
    PreviewWindow(AppRuntime& runtime, WindowId id, std::function<void(Message)> send);
    WindowId id() const { return id_; }
    void render(const AppState& state);
    PreviewPanel* panel() const { return panel_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    WindowId id_;
    std::function<void(Message)> send_;
    PreviewPanel* panel_ = nullptr;
};

}  // namespace mirrel::app::qt
