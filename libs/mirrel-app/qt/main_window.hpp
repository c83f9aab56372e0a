#pragma once
// The main window: header bar, then the about panel, the settings page or the working area
// (search bar, asset list with the docked preview, action bar). It renders the state after every
// pass and turns clicks, keys and drops into messages.

#include "mirrel/app/app_state.hpp"

#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace mirrel::app::qt {

class AppRuntime;
class AssetListView;
class PreviewPanel;
class ProgressWidget;
class RotatingGradientWidget;
class SettingsPageWidget;

class MainWindow : public QWidget {
    Q_OBJECT

public:
    MainWindow(const AppState& state, WindowId id, AppRuntime& runtime, std::function<void(Message)> send);
    ~MainWindow() override;

    WindowId id() const { return id_; }
    void render();

    // For the window tests.
    AssetListView* asset_list() const { return list_; }
    QLineEdit* search_input() const { return search_; }
    QString count_text() const;
    // 0 about panel, 1 settings page, 2 working area.
    int page() const;
    QPushButton* button(const QString& object_name) const;
    SettingsPageWidget* settings_page() const { return settings_page_; }
    RotatingGradientWidget* game_icon() const { return icon_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QWidget* build_header();
    QWidget* build_about();
    QWidget* build_working_area();
    QPushButton* make_button(const QString& text, const QString& name, const Message& message, const QString& padding);
    void render_tab(QPushButton* tab, bool selected, bool& shown_selected);

    const AppState& state_;
    WindowId id_;
    AppRuntime& runtime_;
    std::function<void(Message)> send_;

    QPushButton* about_tab_ = nullptr;
    QPushButton* settings_tab_ = nullptr;
    bool about_selected_ = true;
    bool settings_selected_ = true;
    QWidget* icon_gap_ = nullptr;
    RotatingGradientWidget* icon_ = nullptr;
    const RgbaImage* shown_icon_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    SettingsPageWidget* settings_page_ = nullptr;
    QLineEdit* search_ = nullptr;
    QPushButton* search_button_ = nullptr;
    QPushButton* clear_button_ = nullptr;
    QLabel* count_ = nullptr;
    QWidget* body_ = nullptr;
    AssetListView* list_ = nullptr;
    PreviewPanel* docked_preview_ = nullptr;
    QPushButton* load_game_ = nullptr;
    QPushButton* load_file_ = nullptr;
    QPushButton* export_selected_ = nullptr;
    QPushButton* export_all_ = nullptr;
    QPushButton* cancel_ = nullptr;
    ProgressWidget* progress_ = nullptr;
};

// The export progress: a bar of 0 to 100 with "{}%" drawn over it.
class ProgressWidget : public QWidget {
    Q_OBJECT

public:
    explicit ProgressWidget(QWidget* parent = nullptr);
    void set_progress(std::uint32_t percent);
    std::uint32_t progress() const { return percent_; }
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::uint32_t percent_ = 0;
};

}  // namespace mirrel::app::qt
