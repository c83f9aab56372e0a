#pragma once
// The settings page: the tab list beside the selected tab's controls, drawn from the core's page
// model. Controls are kept while the model keeps its shape, so a field being typed in keeps its
// focus; every change goes out as the message the model carries for it.

#include "mirrel/app/app_state.hpp"
#include "mirrel/app/settings_page.hpp"

#include <QAbstractButton>
#include <QComboBox>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace mirrel::app::qt {

// A settings checkbox: a filled 20 px box, 8 px, then the label; a hint shows beside it while the
// pointer is over it.
class SettingsCheckbox : public QAbstractButton {
    Q_OBJECT

public:
    explicit SettingsCheckbox(QWidget* parent = nullptr);
    void set_hint(QString hint) { hint_ = std::move(hint); }
    const QString& hint() const { return hint_; }
    QSize sizeHint() const override;

signals:
    void hovered(bool inside);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString hint_;
    bool hovered_ = false;
};

// A pick list drawn in the settings look: the selected option and a handle in the status colour.
class SettingsPickList : public QComboBox {
    Q_OBJECT

public:
    explicit SettingsPickList(QWidget* parent = nullptr);
    void showPopup() override;
    void hidePopup() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool hovered_ = false;
    bool open_ = false;
};

class SettingsPageWidget : public QWidget {
    Q_OBJECT

public:
    SettingsPageWidget(std::function<void(Message)> send, QWidget* parent = nullptr);

    void render(const AppState& state);

    // For the window tests.
    const SettingsPage& model() const { return model_; }
    // The control of a model element, by its path of indices into the tab's column and rows.
    QWidget* control(const std::vector<std::size_t>& path) const;
    QPushButton* tab_button(SettingsTab tab) const;
    QLabel* hint_box() const { return hint_; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    struct Bound {
        std::vector<std::size_t> path;
        QWidget* widget = nullptr;
    };

    const SettingsElement* element(const std::vector<std::size_t>& path) const;
    void rebuild();
    QWidget* build(const SettingsElement& element, std::vector<std::size_t> path, QWidget* parent);
    void update_controls();
    void update_control(const SettingsElement& element, QWidget* widget);
    void show_hint(SettingsCheckbox* box, bool inside);
    void send_if(const std::optional<Message>& message);

    std::function<void(Message)> send_;
    SettingsPage model_;
    std::string shape_;
    std::vector<QPushButton*> tabs_;
    std::vector<bool> tab_selected_;
    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    std::vector<Bound> bound_;
    QLabel* hint_ = nullptr;
};

}  // namespace mirrel::app::qt
