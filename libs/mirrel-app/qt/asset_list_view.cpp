/*
 * Shows the asset list as a header strip of column titles with resize handles above a stacked body
 * that holds a loading spinner, an empty-list page or the scrollable rows. The header and rows
 * only read the shared AppState and PreviewComponent; user input becomes Messages passed to the
 * send callback. Outside scrolling reaches the header offset and the row scroll bars through two
 * scroll targets registered with the runtime under the component's scroll ids, and the rows report
 * their viewport back as a Scrolled list event only when it changes. render() picks the body page
 * and, for the rows page, calls sync() to recompute scroll ranges before the repaint.
 */
#include "asset_list_view.hpp"

#include "column_resize_handle.hpp"
#include "context_menu.hpp"
#include "input_modifiers.hpp"

#include "mirrel/app/asset_list.hpp"
#include "mirrel/app/qt/app_runtime.hpp"
#include "spinner_widget.hpp"
#include "style_sheets.hpp"
#include "text_widgets.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace mirrel::app::qt {

namespace {

// Wraps a list event as MainWindow, then Body, then AssetListMessage::List, so the header and the
// rows reach the same list handler.
Message list_message(ListEvent event) {
    return Message::MainWindow{MainWindowMessage::Body{AssetListMessage::List{std::move(event)}}};
}

// Raises a stored width to kMinColumnWidth; handle layout, title hit tests and both paint passes
// use it, so they agree on where each column sits.
float column_width(const Column& column) { return std::max(column.width, kMinColumnWidth); }

}  // namespace

// ---- header strip ----

HeaderStrip::HeaderStrip(const AppState& state, const PreviewComponent& component, SendMessage send, QWidget* parent)
    : QWidget(parent), state_(state), component_(component), send_(std::move(send)) {
    // Tracking delivers moves with no button held, so the handles can follow hover and the resize
    // cursor.
    setMouseTracking(true);
}

void HeaderStrip::set_offset(float x) {
    // A negative offset clamps to 0, so the strip never draws right of its start.
    offset_ = std::max(x, 0.0f);
    layout_handles();
    update();
}

void HeaderStrip::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Handles are centred on the strip height, so a new height needs a new layout.
    layout_handles();
}

// Keeps exactly one handle per column by adding or deleting only at the tail, so every handle
// keeps the column index it was built with, then places each handle right after its column's
// clamped width. Example: offset 10, widths 100 and 50, handle width W: the first handle goes to x
// 90, the second to 140 + W.
void HeaderStrip::layout_handles() {
    const auto& columns = state_.app.columns;
    while (handles_.size() < columns.size()) {
        auto* handle = new ColumnResizeHandleWidget(handles_.size(), this);
        handle->show();
        handles_.push_back(handle);
    }
    while (handles_.size() > columns.size()) {
        delete handles_.back();
        handles_.pop_back();
    }
    float x = -offset_;
    // Vertical centring: a strip 30 high with handles 20 high puts them at top 5.
    const int top = static_cast<int>(std::lround((static_cast<float>(height()) - kResizeHandleHeight) / 2.0f));
    for (std::size_t c = 0; c < columns.size(); ++c) {
        x += column_width(columns[c]);
        handles_[c]->move(static_cast<int>(std::lround(x)), top);
        x += kResizeHandleWidth;
    }
}

// Walks the same x sequence as paintEvent. Example: offset 0, widths 100 and 80, handle width W: x
// 50 gives column 0, x from 100 up to 100 + W gives no column (that is a handle), x 100 + W gives
// column 1.
std::optional<std::size_t> HeaderStrip::title_at(QPointF point) const {
    float x = -offset_;
    for (std::size_t c = 0; c < state_.app.columns.size(); ++c) {
        const float w = column_width(state_.app.columns[c]);
        if (point.x() >= x && point.x() < x + w) return c;
        x += w + kResizeHandleWidth;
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
    const QFont glyph_font = icon_font(16);
    const QFontMetricsF icon_metrics(glyph_font);
    for (const Column& column : state_.app.columns) {
        const float w = column_width(column);
        // Titles keep a 4px left pad inside the column.
        float text_width = w - 4.0f;
        const bool glyph = column.sort == ColumnSort::Ascending || column.sort == ColumnSort::Descending;
        QString glyph_text;
        if (glyph) {
            // The sort glyph is a single code point drawn with icon_font, picked by sort
            // direction; unsorted columns draw none.
            glyph_text = QString(QChar(column.sort == ColumnSort::Ascending ? 0xF1CB : 0xF1CC));
            // Room for the glyph is its advance plus an 8px gap, taken from the title.
            text_width -= static_cast<float>(icon_metrics.horizontalAdvance(glyph_text)) + 8.0f;
        }
        painter.setPen(to_qcolor(palette::text_white));
        const QString title = metrics.elidedText(QString::fromStdString(column.title), Qt::ElideRight, text_width);
        painter.drawText(QRectF(x + 4.0f, 0, text_width, h), Qt::AlignLeft | Qt::AlignVCenter, title);
        if (glyph) {
            painter.setFont(glyph_font);
            // The glyph gets the rest of the column after the title, less 8px on the right.
            painter.drawText(QRectF(x + 4.0f + text_width, 0, w - 4.0f - text_width - 8.0f, h),
                             Qt::AlignLeft | Qt::AlignVCenter, glyph_text);
            // Restores the widget font for the next column's title.
            painter.setFont(font());
        }
        x += w + kResizeHandleWidth;  // the handle draws itself
    }
}

bool HeaderStrip::dragging() const {
    // True while any handle is mid-drag.
    return std::any_of(handles_.begin(), handles_.end(),
                       [](const ColumnResizeHandleWidget* h) { return h->handle_state().dragging; });
}

// Every handle sees every event, even after one captures it, and any message a handle publishes is
// sent at once in handle order. The cursor becomes the resize cursor if any handle asks for it.
// Returns whether any handle captured the event.
bool HeaderStrip::to_handles(const HandleEvent& event) {
    bool captured = false;
    for (ColumnResizeHandleWidget* handle : handles_) {
        const HandleReaction reaction = handle->pointer(event);
        captured = captured || reaction.captured;
        if (reaction.publish) send_(*reaction.publish);
    }
    const bool resize_cursor = std::any_of(handles_.begin(), handles_.end(), [](const ColumnResizeHandleWidget* h) {
        return column_resize_cursor(h->handle_state());
    });
    if (resize_cursor) {
        setCursor(Qt::SizeHorCursor);
    } else {
        unsetCursor();
    }
    return captured;
}

void HeaderStrip::lose_mouse() {
    // Only an active drag gets MouseLost, so a plain hide or deactivation sends handles nothing.
    if (dragging()) to_handles({HandleEvent::Kind::MouseLost, std::nullopt});
}

void HeaderStrip::mousePressEvent(QMouseEvent* event) {
    const QPointF pos = event->position();
    const Point p{static_cast<float>(pos.x()), static_cast<float>(pos.y())};
    // The handles take the press where they last saw the cursor: bring that up to date first (all
    // handles see the same moves, so the first one's cursor stands for every one).
    if (handles_.empty() || handles_.front()->handle_state().cursor.x != p.x ||
        handles_.front()->handle_state().cursor.y != p.y) {
        to_handles({HandleEvent::Kind::CursorMoved, p});
    }
    // Handles that capture the press, such as one under the cursor, keep it from becoming a header
    // press.
    const bool captured = to_handles({HandleEvent::Kind::Pressed, p, mouse_button_kind(event->button())});
    // Only an uncaptured left press can press a title; a press in a handle gap or past the last
    // column sends nothing.
    if (captured || event->button() != Qt::LeftButton) return;
    if (auto column = title_at(pos)) send_(list_message(ListEvent::HeaderPressed{*column}));
}

void HeaderStrip::mouseMoveEvent(QMouseEvent* event) {
    // A drag whose button went up where this strip could not see it (another window or a popup
    // took the release) has lost the mouse.
    if (!(event->buttons() & Qt::LeftButton)) lose_mouse();
    const QPointF pos = event->position();
    // The move still reaches the handles after a lost drag, so hover and cursor stay current.
    to_handles({HandleEvent::Kind::CursorMoved, Point{static_cast<float>(pos.x()), static_cast<float>(pos.y())}});
}

void HeaderStrip::mouseReleaseEvent(QMouseEvent* event) {
    const QPointF pos = event->position();
    // Releases go only to the handles; a title gets no release message.
    to_handles({HandleEvent::Kind::Released, Point{static_cast<float>(pos.x()), static_cast<float>(pos.y())},
                mouse_button_kind(event->button())});
}

// A leave carries no point, so handles drop hover without a position.
void HeaderStrip::leaveEvent(QEvent*) { to_handles({HandleEvent::Kind::CursorLeft, std::nullopt}); }

void HeaderStrip::hideEvent(QHideEvent* event) {
    // Ends a drag before the strip goes hidden, since a hidden strip sees no release.
    lose_mouse();
    QWidget::hideEvent(event);
}

bool HeaderStrip::event(QEvent* event) {
    // A deactivated window gets no release: the drag ends here.
    if (event->type() == QEvent::WindowDeactivate) lose_mouse();
    return QWidget::event(event);
}

// ---- rows ----

RowsView::RowsView(const AppState& state, const PreviewComponent& component, SendMessage send, QWidget* parent)
    : QAbstractScrollArea(parent), state_(state), component_(component), send_(std::move(send)) {
    // The selector in the style sheets below matches this name.
    setObjectName(QStringLiteral("assetRows"));
    setFrameShape(QFrame::NoFrame);
    // A bar shows only on an axis whose content overflows; it then takes its room beside the rows.
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Right presses and releases come as mouse events: the row menu opens on the release.
    setContextMenuPolicy(Qt::PreventContextMenu);
    viewport()->setContextMenuPolicy(Qt::PreventContextMenu);
    viewport()->setMouseTracking(true);
    // No auto fill, so the transparent background from the sheet shows the body container behind.
    viewport()->setAutoFillBackground(false);
    setFocusPolicy(Qt::ClickFocus);
    // A wheel notch or arrow step moves one row.
    verticalScrollBar()->setSingleStep(static_cast<int>(kRowHeight));
    // The first sheet draws both bars in their overflow look; sync rebuilds it when either flag
    // differs from overflow_look_.
    setStyleSheet(QStringLiteral("#assetRows { background: transparent; border: none; }") +
                  scroll_bar_sheet(QStringLiteral("#assetRows"), true, true));
}

Message RowsView::list(ListEvent event) const { return list_message(std::move(event)); }

// Adds kScrollbarWidth to the list's own width so the horizontal range also covers the room the
// vertical bar takes.
float RowsView::content_width() const {
    ScrollViewport current;
    current.bounds = {0, 0, static_cast<float>(viewport()->width()), static_cast<float>(viewport()->height())};
    return list_content_width(state_.app.columns, current, component_.held_content_width) + kScrollbarWidth;
}

float RowsView::content_height() const {
    // When the columns overflow the width, a bar's height is added so the horizontal bar cannot
    // cover the last row. Example: 10 rows of height 20 give 200, or 200 plus the bar width.
    const bool overflow = content_width() > static_cast<float>(viewport()->width());
    return static_cast<float>(state_.app.asset_manager->len()) * kRowHeight + (overflow ? kScrollbarWidth : 0.0f);
}

void RowsView::sync() {
    const float cw = content_width();
    const float ch = content_height();
    const int vw = viewport()->width();
    const int vh = viewport()->height();
    // Range is the ceiled content size less the viewport, never below 0. Example: width 812.3 in
    // an 800 viewport gives 0 to 13.
    horizontalScrollBar()->setRange(0, std::max(0, static_cast<int>(std::ceil(cw)) - vw));
    horizontalScrollBar()->setPageStep(vw);
    verticalScrollBar()->setRange(0, std::max(0, static_cast<int>(std::ceil(ch)) - vh));
    verticalScrollBar()->setPageStep(vh);
    // Index 0 is vertical overflow, index 1 horizontal; the sheet is reset only when one of them
    // flips.
    const bool look[2] = {ch > static_cast<float>(vh), cw > static_cast<float>(vw)};
    if (look[0] != overflow_look_[0] || look[1] != overflow_look_[1]) {
        overflow_look_[0] = look[0];
        overflow_look_[1] = look[1];
        setStyleSheet(QStringLiteral("#assetRows { background: transparent; border: none; }") +
                      scroll_bar_sheet(QStringLiteral("#assetRows"), look[0], look[1]));
    }
    // Report before the repaint so the list handler sees the new sizes and offsets.
    report_viewport();
    viewport()->update();
}

// Builds the viewport from scroll bar values and current sizes. Only offsets, viewport size and
// content size are compared, and an unchanged viewport is not sent again; the first call always
// sends because nothing was reported yet.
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
    // QScrollBar clamps the value to its range, so overshooting targets stop at the ends.
    horizontalScrollBar()->setValue(static_cast<int>(std::lround(x)));
    verticalScrollBar()->setValue(static_cast<int>(std::lround(y)));
}

void RowsView::scroll_by(float dx, float dy) {
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + static_cast<int>(std::lround(dx)));
    verticalScrollBar()->setValue(verticalScrollBar()->value() + static_cast<int>(std::lround(dy)));
}

void RowsView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // A hidden view skips the work; render() calls sync() when it shows the rows page.
    if (isVisible()) sync();
}

// The deltas are ignored because paintEvent draws from the bar values each time; only a report and
// a repaint are needed.
void RowsView::scrollContentsBy(int, int) {
    report_viewport();
    viewport()->update();
}

// Converts a viewport point to content coordinates and divides by the row height. Example: point y
// 45 with scroll 100 and rows 20 high gives row 7. Points left of the content, past the last
// column or outside the rows from first_row up to end_row give no row.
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
    // Only rows from first_row up to end_row are drawn; those wholly above or below the viewport
    // are skipped.
    for (std::uint64_t r = app.first_row; r < app.end_row; ++r) {
        const float y = static_cast<float>(r) * kRowHeight - y_offset;
        if (y > static_cast<float>(viewport()->height()) || y + kRowHeight < 0.0f) continue;
        const bool selected = app.selection.count(r) > 0;
        // Selection overrides the alternating odd and even row colours.
        const Color row_color = selected ? palette::accent : (r % 2 == 1 ? palette::row_odd : palette::row_even);
        ButtonStatus status = ButtonStatus::Active;
        // Column resizing outranks press, and press outranks hover, in the row's look.
        if (component_.column_resizing) {
            status = ButtonStatus::Disabled;
        } else if (pressed_ == r) {
            status = ButtonStatus::Pressed;
        } else if (hovered_ == r) {
            status = ButtonStatus::Hovered;
        }
        const ButtonLook look = asset_row_button_style(status, row_color, selected);
        // The half-pixel inset keeps a thin border on whole pixels inside the row.
        const QRectF rect(x0 + 0.5, y + 0.5, width - 1.0, kRowHeight - 1.0);
        painter.setPen(QPen(to_qcolor(look.border.color), look.border.width));
        painter.setBrush(look.background ? to_qcolor(*look.background) : QColor(Qt::transparent));
        painter.drawRoundedRect(rect, look.border.radius[0], look.border.radius[0]);

        painter.save();
        // Clipping to the row stops text and the rounded border from spilling into neighbours;
        // save and restore undo it per row.
        painter.setClipRect(QRectF(x0, y, width, kRowHeight));
        const auto cells = app.asset_manager->asset_info(r);
        float x = x0 + 4.0f;
        // Draws only as many cells as there are both columns and cells for the row.
        for (std::size_t c = 0; c < app.columns.size() && c < cells.size(); ++c) {
            const Column& column = app.columns[c];
            const float w = column_width(column);
            Color color = palette::text_white;
            // Selected rows force white text; otherwise a cell colour wins over the column colour,
            // which wins over white.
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
            // Cells advance by the column width plus a 4px gap.
            x += w + 4.0f;
        }
        painter.restore();
    }
}

void RowsView::send_modifiers(Qt::KeyboardModifiers modifiers) {
    const std::uint32_t bits = modifier_bits(modifiers);
    // Sends a ModifiersChanged window event only when the bits differ from the modifiers the app
    // already holds.
    if (bits != state_.app.modifiers) {
        send_(Message::Event{state_.main_window_id, WindowEvent::ModifiersChanged{bits}});
    }
}

void RowsView::mousePressEvent(QMouseEvent* event) {
    const auto row = row_at(event->position());
    // A right press on a row arms that row for the menu, which opens on the release.
    if (event->button() == Qt::RightButton && row) menu_row_ = row;
    context_menu_update(menu_state_, {true, mouse_button_kind(event->button()), row.has_value(), false});
    // Only a left press on a row starts a row press; the modifiers go first so RowPressed is
    // handled with them current.
    if (event->button() != Qt::LeftButton || !row) return;
    pressed_ = row;
    // The press carries the modifiers held right now, whatever key events went elsewhere.
    send_modifiers(event->modifiers());
    send_(list(ListEvent::RowPressed{*row}));
}

void RowsView::mouseReleaseEvent(QMouseEvent* event) {
    const auto row = row_at(event->position());
    // For the menu, inside means on the row that the right press armed.
    const auto armed_row = std::exchange(menu_row_, std::nullopt);
    const ContextMenuReaction menu = context_menu_update(
        menu_state_, {false, mouse_button_kind(event->button()), armed_row.has_value() && row == armed_row, false});
    // When the menu opens, its chosen message, if any, is sent, and the release does no click
    // handling.
    if (menu.open) {
        if (auto chosen = show_context_menu(asset_row_menu(state_.app, *armed_row), this,
                                            event->globalPosition().toPoint())) {
            send_(std::move(*chosen));
        }
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    // A click needs the release on the pressed row and no column resize under way; RowClicked
    // carries no row, so its handler works from the earlier RowPressed.
    const bool clicked = pressed_ && row == pressed_ && !component_.column_resizing;
    // Every left release clears the press, and the repaint drops the pressed look.
    pressed_.reset();
    viewport()->update();
    if (clicked) send_(list(ListEvent::RowClicked{}));
}

void RowsView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    if (const auto row = row_at(event->position())) {
        // Marks the row pressed so the release after a double click can complete a click on the
        // same row.
        pressed_ = row;
        send_(list(ListEvent::RowDoubleClicked{*row}));
    }
}

void RowsView::mouseMoveEvent(QMouseEvent* event) {
    const auto row = row_at(event->position());
    // Repaints only when the hovered row changes, including moving onto empty space.
    if (row != hovered_) {
        hovered_ = row;
        viewport()->update();
    }
}

void RowsView::leaveEvent(QEvent*) {
    // Leaving drops the hover look.
    hovered_.reset();
    viewport()->update();
}

void RowsView::keyPressEvent(QKeyEvent* event) {
    // Keys belong to the main window, which maps the arrows and page keys to list events.
    event->ignore();
}

// ---- list area ----

struct AssetListView::HeaderTarget : ScrollTarget {
    // Strip whose offset follows horizontal scroll commands for the header id.
    HeaderStrip* strip;
    explicit HeaderTarget(HeaderStrip* s) : strip(s) {}
    // The header has no vertical scroll, so y is ignored; scroll_by adds to the current offset and
    // set_offset clamps it at 0.
    void scroll_to(float x, float) override { strip->set_offset(x); }
    void scroll_by(float dx, float) override { strip->set_offset(strip->offset() + dx); }
};

struct AssetListView::RowsTarget : ScrollTarget {
    RowsView* rows;
    explicit RowsTarget(RowsView* r) : rows(r) {}
    // Forwards both axes to the rows' scroll bars, which clamp to their ranges.
    void scroll_to(float x, float y) override { rows->scroll_to(x, y); }
    void scroll_by(float dx, float dy) override { rows->scroll_by(dx, dy); }
};

// Lays out a fixed-height header frame above the stacked body. Pages are added in this order:
// spinner at 0, empty page at 1, rows at 2, and render() selects them by these indices.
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
    // Sends LoadLastFiles straight to the app rather than as a list event.
    connect(load_last_, &QPushButton::clicked, this, [send] { send(Message::LoadLastFiles{}); });
    empty_layout->addWidget(load_last_, 0, Qt::AlignHCenter);
    empty_layout->addStretch(1);
    body_->addWidget(empty_page);

    rows_ = new RowsView(state, component, send, body_);
    body_->addWidget(rows_);
    column->addWidget(body_, 1);

    // The view owns both targets; the runtime gets raw pointers to them.
    header_target_ = std::make_unique<HeaderTarget>(header_);
    rows_target_ = std::make_unique<RowsTarget>(rows_);
    // A header target is registered only when the component has a header scroll id; the list id is
    // always registered.
    if (component.header_scroll_id) runtime_.register_scroll_target(*component.header_scroll_id, header_target_.get());
    runtime_.register_scroll_target(component.list_scroll_id, rows_target_.get());
}

AssetListView::~AssetListView() {
    // Unregisters the same ids that the constructor registered, the header only when one exists.
    if (component_.header_scroll_id) runtime_.unregister_widget(*component_.header_scroll_id);
    runtime_.unregister_widget(component_.list_scroll_id);
}

// Current page index: 0 spinner, 1 empty, 2 rows.
int AssetListView::body_page() const { return body_->currentIndex(); }

QString AssetListView::empty_text() const { return empty_label_->text(); }

void AssetListView::render() {
    const App& app = state_.app;
    // The header repaints on every render, whatever page the body shows.
    header_->update();
    // Nothing here asks the game while a load holds its lists.
    if (app.loading) {
        body_->setCurrentIndex(0);
        return;
    }
    const AssetManager& manager = *app.asset_manager;
    if (manager.is_empty()) {
        body_->setCurrentIndex(1);
        // Text depends on how many assets are loaded and on what the manager can load.
        empty_label_->setText(QString::fromUtf8(
            empty_list_text(manager.loaded_len(), manager.supports_load_files(), manager.supports_load_game()).data()));
        // The button shows only when the manager loads files and settings remember last files, and
        // it is disabled while exporting.
        load_last_->setVisible(manager.supports_load_files() && app.settings.last_files.has_value());
        load_last_->setEnabled(!app.exporting);
        return;
    }
    body_->setCurrentIndex(2);
    // Each render recomputes ranges, overflow look and viewport report before repainting the rows.
    rows_->sync();
}

}  // namespace mirrel::app::qt
