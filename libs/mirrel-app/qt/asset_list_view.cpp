#include "asset_list_view.hpp"
#include "input_modifiers.hpp"

#include "mirrel/app/asset_list.hpp"
#include "mirrel/app/qt/app_runtime.hpp"
#include "spinner_widget.hpp"
#include "style_sheets.hpp"
#include "text_widgets.hpp"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace mirrel::app::qt {

namespace {

constexpr float kHandleWidth = 4.0f;
constexpr float kHandleHeight = 26.0f;
constexpr float kHandleZone = 5.0f;

Message list_message(ListEvent event) {
    return Message::MainWindow{MainWindowMessage::Body{AssetListMessage::List{std::move(event)}}};
}

float column_width(const Column& column) { return std::max(column.width, kMinColumnWidth); }

}  // namespace

// ---- header strip ----

HeaderStrip::HeaderStrip(const AppState& state, const PreviewComponent& component, SendMessage send, QWidget* parent)
    : QWidget(parent), state_(state), component_(component), send_(std::move(send)) {
    setMouseTracking(true);
}

Message HeaderStrip::list(ListEvent event) const { return list_message(std::move(event)); }

void HeaderStrip::set_offset(float x) {
    offset_ = std::max(x, 0.0f);
    update();
}

std::optional<std::size_t> HeaderStrip::handle_at(QPointF point) const {
    float x = -offset_;
    const float top = (static_cast<float>(height()) - kHandleHeight) / 2.0f;
    for (std::size_t c = 0; c < state_.app.columns.size(); ++c) {
        x += column_width(state_.app.columns[c]);
        const auto px = static_cast<float>(point.x());
        const auto py = static_cast<float>(point.y());
        if (px >= x - kHandleZone && px < x + kHandleWidth + kHandleZone && py >= top && py < top + kHandleHeight) {
            return c;
        }
        x += kHandleWidth;
    }
    return std::nullopt;
}

std::optional<std::size_t> HeaderStrip::title_at(QPointF point) const {
    float x = -offset_;
    for (std::size_t c = 0; c < state_.app.columns.size(); ++c) {
        const float w = column_width(state_.app.columns[c]);
        if (point.x() >= x && point.x() < x + w) return c;
        x += w + kHandleWidth;
    }
    return std::nullopt;
}

void HeaderStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font());
    const QFontMetricsF metrics(font());
    float x = -offset_;
    const auto h = static_cast<float>(height());
    QFont icon_font(QStringLiteral("mirrel"));
    icon_font.setPixelSize(16);
    const QFontMetricsF icon_metrics(icon_font);
    const ContainerLook look = resize_handle_style();
    for (const Column& column : state_.app.columns) {
        const float w = column_width(column);
        float text_width = w - 4.0f;
        const bool glyph = column.sort == ColumnSort::Ascending || column.sort == ColumnSort::Descending;
        QString glyph_text;
        if (glyph) {
            glyph_text = QString(QChar(column.sort == ColumnSort::Ascending ? 0xF1CB : 0xF1CC));
            text_width -= static_cast<float>(icon_metrics.horizontalAdvance(glyph_text)) + 8.0f;
        }
        painter.setPen(to_qcolor(palette::text_white));
        const QString title = metrics.elidedText(QString::fromStdString(column.title), Qt::ElideRight, text_width);
        painter.drawText(QRectF(x + 4.0f, 0, text_width, h), Qt::AlignLeft | Qt::AlignVCenter, title);
        if (glyph) {
            painter.setFont(icon_font);
            painter.drawText(QRectF(x + 4.0f + text_width, 0, w - 4.0f - text_width - 8.0f, h),
                             Qt::AlignLeft | Qt::AlignVCenter, glyph_text);
            painter.setFont(font());
        }
        x += w;
        const QRectF handle(x, (h - kHandleHeight) / 2.0f, kHandleWidth, kHandleHeight);
        painter.setPen(Qt::NoPen);
        painter.setBrush(to_qcolor(*look.background));
        painter.drawRoundedRect(handle, 2.0, 2.0);
        x += kHandleWidth;
    }
}

void HeaderStrip::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    if (auto column = handle_at(event->position())) {
        dragging_ = column;
        anchor_x_ = static_cast<float>(event->position().x());
        send_(list(ListEvent::ColumnResizeStarted{*column}));
        return;
    }
    if (auto column = title_at(event->position())) send_(list(ListEvent::HeaderPressed{*column}));
}

void HeaderStrip::mouseMoveEvent(QMouseEvent* event) {
    const auto x = static_cast<float>(event->position().x());
    if (dragging_) {
        const float dx = x - anchor_x_;
        anchor_x_ = x;
        if (dx != 0.0f) send_(list(ListEvent::ColumnResized{*dragging_, dx}));
    }
    const bool resize_cursor = dragging_ || handle_at(event->position());
    if (resize_cursor) {
        setCursor(Qt::SizeHorCursor);
    } else {
        unsetCursor();
    }
}

void HeaderStrip::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !dragging_) return;
    const std::size_t column = *dragging_;
    dragging_.reset();
    send_(list(ListEvent::ColumnResizeEnded{column}));
}

void HeaderStrip::leaveEvent(QEvent*) {
    if (!dragging_) unsetCursor();
}

// ---- rows ----

RowsView::RowsView(const AppState& state, const PreviewComponent& component, SendMessage send, QWidget* parent)
    : QAbstractScrollArea(parent), state_(state), component_(component), send_(std::move(send)) {
    setObjectName(QStringLiteral("assetRows"));
    setFrameShape(QFrame::NoFrame);
    // The bars always take their room beside the rows, so the content width never flips.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setFocusPolicy(Qt::ClickFocus);
    verticalScrollBar()->setSingleStep(static_cast<int>(kRowHeight));
    setStyleSheet(QStringLiteral("#assetRows { background: transparent; border: none; }") +
                  scroll_bar_sheet(QStringLiteral("#assetRows"), true, true));
}

Message RowsView::list(ListEvent event) const { return list_message(std::move(event)); }

float RowsView::content_width() const {
    ScrollViewport current;
    current.bounds = {0, 0, static_cast<float>(viewport()->width()), static_cast<float>(viewport()->height())};
    return list_content_width(state_.app.columns, current, component_.held_content_width) + kScrollbarWidth;
}

float RowsView::content_height() const {
    const bool overflow = content_width() > static_cast<float>(viewport()->width());
    return static_cast<float>(state_.app.asset_manager->len()) * kRowHeight + (overflow ? kScrollbarWidth : 0.0f);
}

void RowsView::sync() {
    const float cw = content_width();
    const float ch = content_height();
    const int vw = viewport()->width();
    const int vh = viewport()->height();
    horizontalScrollBar()->setRange(0, std::max(0, static_cast<int>(std::ceil(cw)) - vw));
    horizontalScrollBar()->setPageStep(vw);
    verticalScrollBar()->setRange(0, std::max(0, static_cast<int>(std::ceil(ch)) - vh));
    verticalScrollBar()->setPageStep(vh);
    const bool look[2] = {ch > static_cast<float>(vh), cw > static_cast<float>(vw)};
    if (look[0] != overflow_look_[0] || look[1] != overflow_look_[1]) {
        overflow_look_[0] = look[0];
        overflow_look_[1] = look[1];
        setStyleSheet(QStringLiteral("#assetRows { background: transparent; border: none; }") +
                      scroll_bar_sheet(QStringLiteral("#assetRows"), look[0], look[1]));
    }
    report_viewport();
    viewport()->update();
}

void RowsView::report_viewport() {
    ScrollViewport v;
    v.offset_x = {static_cast<float>(horizontalScrollBar()->value()), false};
    v.offset_y = {static_cast<float>(verticalScrollBar()->value()), false};
    v.bounds = {0, 0, static_cast<float>(viewport()->width()), static_cast<float>(viewport()->height())};
    v.content_bounds = {0, 0, content_width(), content_height()};
    const auto same = [](const ScrollViewport& a, const ScrollViewport& b) {
        return a.offset_x.value == b.offset_x.value && a.offset_y.value == b.offset_y.value &&
               a.bounds.width == b.bounds.width && a.bounds.height == b.bounds.height &&
               a.content_bounds.width == b.content_bounds.width && a.content_bounds.height == b.content_bounds.height;
    };
    if (reported_ && same(*reported_, v)) return;
    reported_ = v;
    send_(list(ListEvent::Scrolled{v}));
}

void RowsView::scroll_to(float x, float y) {
    horizontalScrollBar()->setValue(static_cast<int>(std::lround(x)));
    verticalScrollBar()->setValue(static_cast<int>(std::lround(y)));
}

void RowsView::scroll_by(float dx, float dy) {
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + static_cast<int>(std::lround(dx)));
    verticalScrollBar()->setValue(verticalScrollBar()->value() + static_cast<int>(std::lround(dy)));
}

void RowsView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    if (isVisible()) sync();
}

void RowsView::scrollContentsBy(int, int) {
    report_viewport();
    viewport()->update();
}

std::optional<std::uint64_t> RowsView::row_at(QPointF point) const {
    const double y = point.y() + verticalScrollBar()->value();
    const double x = point.x() + horizontalScrollBar()->value();
    if (y < 0 || x < 0 || x >= content_width() - kScrollbarWidth) return std::nullopt;
    const auto row = static_cast<std::uint64_t>(y / kRowHeight);
    if (row < state_.app.first_row || row >= state_.app.end_row) return std::nullopt;
    return row;
}

void RowsView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    const App& app = state_.app;
    const float x0 = -static_cast<float>(horizontalScrollBar()->value());
    const float y_offset = static_cast<float>(verticalScrollBar()->value());
    const float width = content_width() - kScrollbarWidth;
    const QFontMetricsF metrics(font());
    painter.setFont(font());
    for (std::uint64_t r = app.first_row; r < app.end_row; ++r) {
        const float y = static_cast<float>(r) * kRowHeight - y_offset;
        if (y > static_cast<float>(viewport()->height()) || y + kRowHeight < 0.0f) continue;
        const bool selected = app.selection.count(r) > 0;
        const Color row_color = selected ? palette::accent : (r % 2 == 1 ? palette::row_odd : palette::row_even);
        ButtonStatus status = ButtonStatus::Active;
        if (component_.column_resizing) {
            status = ButtonStatus::Disabled;
        } else if (pressed_ == r) {
            status = ButtonStatus::Pressed;
        } else if (hovered_ == r) {
            status = ButtonStatus::Hovered;
        }
        const ButtonLook look = asset_row_button_style(status, row_color, selected);
        const QRectF rect(x0 + 0.5, y + 0.5, width - 1.0, kRowHeight - 1.0);
        painter.setPen(QPen(to_qcolor(look.border.color), look.border.width));
        painter.setBrush(look.background ? to_qcolor(*look.background) : QColor(Qt::transparent));
        painter.drawRoundedRect(rect, look.border.radius[0], look.border.radius[0]);

        painter.save();
        painter.setClipRect(QRectF(x0, y, width, kRowHeight));
        const auto cells = app.asset_manager->asset_info(r);
        float x = x0 + 4.0f;
        for (std::size_t c = 0; c < app.columns.size() && c < cells.size(); ++c) {
            const Column& column = app.columns[c];
            const float w = column_width(column);
            Color color = palette::text_white;
            if (!selected) {
                if (cells[c].color) {
                    color = *cells[c].color;
                } else if (column.color) {
                    color = *column.color;
                }
            }
            painter.setPen(to_qcolor(color));
            const QString text = metrics.elidedText(QString::fromStdString(cells[c].text), Qt::ElideRight, w);
            painter.drawText(QRectF(x, y, w, kRowHeight), Qt::AlignLeft | Qt::AlignVCenter, text);
            x += w + 4.0f;
        }
        painter.restore();
    }
}

void RowsView::send_modifiers(Qt::KeyboardModifiers modifiers) {
    const std::uint32_t bits = modifier_bits(modifiers);
    if (bits != state_.app.modifiers) {
        send_(Message::Event{state_.main_window_id, WindowEvent::ModifiersChanged{bits}});
    }
}

void RowsView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const auto row = row_at(event->position());
    if (!row) return;
    pressed_ = row;
    // The press carries the modifiers held right now, whatever key events went elsewhere.
    send_modifiers(event->modifiers());
    send_(list(ListEvent::RowPressed{*row}));
}

void RowsView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const auto row = row_at(event->position());
    const bool clicked = pressed_ && row == pressed_ && !component_.column_resizing;
    pressed_.reset();
    viewport()->update();
    if (clicked) send_(list(ListEvent::RowClicked{}));
}

void RowsView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    if (const auto row = row_at(event->position())) {
        pressed_ = row;
        send_(list(ListEvent::RowDoubleClicked{*row}));
    }
}

void RowsView::mouseMoveEvent(QMouseEvent* event) {
    const auto row = row_at(event->position());
    if (row != hovered_) {
        hovered_ = row;
        viewport()->update();
    }
}

void RowsView::leaveEvent(QEvent*) {
    hovered_.reset();
    viewport()->update();
}

void RowsView::contextMenuEvent(QContextMenuEvent* event) {
    const auto row = row_at(viewport()->mapFrom(this, event->pos()));
    if (!row) return;
    const std::uint64_t r = *row;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* export_action = menu->addAction(QStringLiteral("Export"));
    export_action->setEnabled(!state_.app.exporting);
    connect(export_action, &QAction::triggered, this, [this, r] { send_(Message::ExportAsset{r}); });
    menu->addSeparator();
    QMenu* preview = menu->addMenu(QStringLiteral("Preview"));
    connect(preview->addAction(QStringLiteral("Asset")), &QAction::triggered, this,
            [this, r] { send_(Message::PreviewAsset{r, false}); });
    connect(preview->addAction(QStringLiteral("Asset (Raw)")), &QAction::triggered, this,
            [this, r] { send_(Message::PreviewAsset{r, true}); });
    menu->addSeparator();
    QMenu* copy = menu->addMenu(QStringLiteral("Copy"));
    for (std::size_t c = 0; c < state_.app.columns.size(); ++c) {
        connect(copy->addAction(QString::fromStdString(state_.app.columns[c].title)), &QAction::triggered, this,
                [this, r, c] { send_(Message::CopyColumn{r, c}); });
    }
    menu->popup(event->globalPos());
}

void RowsView::keyPressEvent(QKeyEvent* event) {
    // Keys belong to the main window, which maps the arrows and page keys to list events.
    event->ignore();
}

// ---- list area ----

struct AssetListView::HeaderTarget : ScrollTarget {
    HeaderStrip* strip;
    explicit HeaderTarget(HeaderStrip* s) : strip(s) {}
    void scroll_to(float x, float) override { strip->set_offset(x); }
    void scroll_by(float dx, float) override { strip->set_offset(strip->offset() + dx); }
};

struct AssetListView::RowsTarget : ScrollTarget {
    RowsView* rows;
    explicit RowsTarget(RowsView* r) : rows(r) {}
    void scroll_to(float x, float y) override { rows->scroll_to(x, y); }
    void scroll_by(float dx, float dy) override { rows->scroll_by(dx, dy); }
};

AssetListView::AssetListView(const AppState& state, const PreviewComponent& component, SendMessage send,
                             AppRuntime& runtime, QWidget* parent)
    : QWidget(parent), state_(state), component_(component), runtime_(runtime) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header_frame = new QFrame(this);
    header_frame->setObjectName(QStringLiteral("listHeader"));
    header_frame->setFixedHeight(static_cast<int>(kHeaderStripHeight));
    header_frame->setStyleSheet(container_sheet(QStringLiteral("#listHeader"), panel_container_style()));
    auto* header_layout = new QHBoxLayout(header_frame);
    header_layout->setContentsMargins(0, 0, 0, 0);
    header_ = new HeaderStrip(state, component, send, header_frame);
    header_layout->addWidget(header_);
    column->addWidget(header_frame);

    body_ = new QStackedWidget(this);
    body_->setObjectName(QStringLiteral("listBody"));
    body_->setStyleSheet(container_sheet(QStringLiteral("#listBody"), body_container_style()));

    auto* spinner_page = new QWidget(body_);
    auto* spinner_layout = new QVBoxLayout(spinner_page);
    spinner_ = new SpinnerWidget(spinner_page);
    spinner_layout->addWidget(spinner_, 0, Qt::AlignCenter);
    body_->addWidget(spinner_page);

    auto* empty_page = new QWidget(body_);
    auto* empty_layout = new QVBoxLayout(empty_page);
    empty_layout->setSpacing(4);
    empty_layout->addStretch(1);
    empty_label_ = new TextLabel(empty_page);
    empty_label_->setStyleSheet(label_sheet(palette::text_grey));
    empty_label_->setAlignment(Qt::AlignCenter);
    empty_layout->addWidget(empty_label_, 0, Qt::AlignHCenter);
    load_last_ = new TextButton(QStringLiteral("Load Last File"), empty_page);
    load_last_->setObjectName(QStringLiteral("loadLastFile"));
    load_last_->setFocusPolicy(Qt::NoFocus);
    load_last_->setCursor(Qt::PointingHandCursor);
    load_last_->setStyleSheet(button_sheet(QStringLiteral("#loadLastFile"), link_button_style, QStringLiteral("0px")));
    connect(load_last_, &QPushButton::clicked, this, [send] { send(Message::LoadLastFiles{}); });
    empty_layout->addWidget(load_last_, 0, Qt::AlignHCenter);
    empty_layout->addStretch(1);
    body_->addWidget(empty_page);

    rows_ = new RowsView(state, component, send, body_);
    body_->addWidget(rows_);
    column->addWidget(body_, 1);

    header_target_ = std::make_unique<HeaderTarget>(header_);
    rows_target_ = std::make_unique<RowsTarget>(rows_);
    if (component.header_scroll_id) runtime_.register_scroll_target(*component.header_scroll_id, header_target_.get());
    runtime_.register_scroll_target(component.list_scroll_id, rows_target_.get());
}

AssetListView::~AssetListView() {
    if (component_.header_scroll_id) runtime_.unregister_widget(*component_.header_scroll_id);
    runtime_.unregister_widget(component_.list_scroll_id);
}

int AssetListView::body_page() const { return body_->currentIndex(); }

QString AssetListView::empty_text() const { return empty_label_->text(); }

void AssetListView::render() {
    const App& app = state_.app;
    header_->update();
    // Nothing here asks the game while a load holds its lists.
    if (app.loading) {
        body_->setCurrentIndex(0);
        return;
    }
    const AssetManager& manager = *app.asset_manager;
    if (manager.is_empty()) {
        body_->setCurrentIndex(1);
        empty_label_->setText(QString::fromUtf8(
            empty_list_text(manager.loaded_len(), manager.supports_load_files(), manager.supports_load_game()).data()));
        load_last_->setVisible(manager.supports_load_files() && app.settings.last_files.has_value());
        load_last_->setEnabled(!app.exporting);
        return;
    }
    body_->setCurrentIndex(2);
    rows_->sync();
}

}  // namespace mirrel::app::qt
