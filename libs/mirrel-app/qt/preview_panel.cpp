#include "preview_panel.hpp"

#include "style_sheets.hpp"
#include "text_widgets.hpp"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace mirrel::app::qt {

PreviewPanel::PreviewPanel(bool docked, std::function<void(Message)> send, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (docked) {
        auto* header = new QFrame(this);
        header->setObjectName(QStringLiteral("previewHeader"));
        header->setStyleSheet(container_sheet(QStringLiteral("#previewHeader"), panel_container_style()));
        auto* row = new QHBoxLayout(header);
        row->setContentsMargins(8, 4, 8, 4);
        row->addStretch(1);
        const auto add_button = [&](const QString& text, const char* name, Message message) {
            auto* button = new TextButton(text, header);
            button->setObjectName(QString::fromLatin1(name));
            button->setFocusPolicy(Qt::NoFocus);
            button->setStyleSheet(button_sheet(QStringLiteral("#") + QString::fromLatin1(name),
                                               preview_header_button_style, QStringLiteral("0px 4px")));
            connect(button, &QPushButton::clicked, this, [send, message] { send(message); });
            row->addWidget(button);
        };
        add_button(QStringLiteral("Pop Out"), "previewPopOut",
                   Message::MainWindow{MainWindowMessage::Body{AssetListMessage::PopOutPreview{}}});
        add_button(QStringLiteral("Close"), "previewClose",
                   Message::MainWindow{MainWindowMessage::Body{AssetListMessage::TogglePreview{}}});
        column->addWidget(header);
    }
    auto* body = new QFrame(this);
    body->setObjectName(QStringLiteral("previewBody"));
    body->setStyleSheet(container_sheet(QStringLiteral("#previewBody"), body_container_style()));
    auto* body_layout = new QVBoxLayout(body);
    status_ = new TextLabel(body);
    status_->setAlignment(Qt::AlignCenter);
    status_->setStyleSheet(label_sheet(palette::text_dim));
    body_layout->addWidget(status_);
    column->addWidget(body, 1);
}

QString PreviewPanel::status_text() const { return status_->text(); }

void PreviewPanel::render(const PreviewComponent& component, bool preview_busy) {
    if (!component.preview) return;
    const PreviewState& preview = *component.preview;
    QString text;
    if (preview_busy) {
        text = QStringLiteral("Loading...");
    } else if (preview.failed) {
        text = QStringLiteral("<failed to load>");
    } else if (preview.not_supported) {
        text = QStringLiteral("<not supported for preview>");
    } else if (preview.raw_bytes) {
        text = QStringLiteral("Name: %1\n%2 bytes")
                   .arg(QString::fromStdString(preview.name))
                   .arg(static_cast<qulonglong>(preview.raw_bytes->size()));
    }
    if (status_->text() != text) status_->setText(text);
}

PreviewWindow::PreviewWindow(const AppState& state, WindowId id, std::function<void(Message)> send)
    : QWidget(nullptr, Qt::Window), id_(id), send_(std::move(send)) {
    setObjectName(QStringLiteral("previewWindow"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(container_sheet(QStringLiteral("#previewWindow"), main_window_root_style()));
    resize(980, 625);
    setMinimumSize(980, 625);
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    (void)state;
    panel_ = new PreviewPanel(false, send_, this);
    layout->addWidget(panel_);
}

void PreviewWindow::render(const AppState& state) {
    if (state.detached_preview && state.detached_preview->window_id == id_) {
        panel_->render(state.detached_preview->component, state.app.preview_request.has_value());
    }
}

void PreviewWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    send_(Message::Event{id_, WindowEvent::Closed{}});
}

}  // namespace mirrel::app::qt
