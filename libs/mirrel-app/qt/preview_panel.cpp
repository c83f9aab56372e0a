/*
 * A preview of one asset as a viewport with an information and key-help overlay, as read-only
 * text, or as a hex dump, with one page shown at a time and chosen by three tab buttons, plus a
 * top-level window that hosts an undocked panel. Each render pass hands the panel a
 * PreviewComponent; render pushes it into the widgets and skips work when the rows, text, style or
 * selection already match. Large text reaches the editor in chunks over several event-loop turns,
 * and a generation counter makes a new fill cancel a pending one. Scrolling from the runtime
 * reaches the text and hex pages through one ContentScroll target registered under the state's
 * scroll id. Tab and header clicks become messages through the send callback.
 */
#include "preview_panel.hpp"

#include "hex_viewer.hpp"
#include "mirrel/app/qt/app_runtime.hpp"
#include "spinner_widget.hpp"
#include "style_sheets.hpp"
#include "text_widgets.hpp"
#include "viewport_widget.hpp"

#include <QCloseEvent>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace mirrel::app::qt {

namespace {

// Code points drawn in icon_font: the first two on the docked header's buttons, the other three on
// the tab buttons.
constexpr char16_t kPopOutGlyph = u'\uE801';
constexpr char16_t kCloseGlyph = u'\uE802';
constexpr char16_t kViewportGlyph = u'\uF1B2';
constexpr char16_t kTextGlyph = u'\uF0F6';
constexpr char16_t kBinaryGlyph = u'\uF1C9';

// The label ignores the mouse, so clicks and drags over the overlay reach the viewport beneath it.
QLabel* overlay_label(const QString& text, const Color& color, QWidget* parent) {
    auto* label = new TextLabel(text, parent);
    label->setFont(courier_font(16, true));
    label->setStyleSheet(label_sheet(color));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// A box of the overlay: dark, rounded, padded, holding a column of rows.
QFrame* overlay_box(const QString& name, QWidget* parent, QVBoxLayout*& rows) {
    // The object name is also the style-sheet selector ("previewInfo" gives "#previewInfo"), so
    // the container look matches this box and not the labels inside it; rows is set to the box's
    // own layout.
    auto* box = new QFrame(parent);
    box->setObjectName(name);
    box->setStyleSheet(container_sheet(QStringLiteral("#") + name, preview_overlay_container_style()));
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    rows = new QVBoxLayout(box);
    rows->setContentsMargins(4, 4, 4, 4);
    rows->setSpacing(2);
    return box;
}

// The new row is handed to rows through addLayout, so it is removed and deleted with that layout's
// items.
QHBoxLayout* overlay_row(QVBoxLayout* rows) {
    auto* row = new QHBoxLayout();
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(8);
    rows->addLayout(row);
    return row;
}

// The path of a rectangle whose corners have their own radii (top left, top right, bottom right,
// bottom left).
QPainterPath rounded_rect(const QRectF& r, const std::array<float, 4>& radius) {
    // arcTo takes the bounding square of a whole circle, so a corner of radius r needs a 2r
    // square; arc doubles the radius. The path runs clockwise: top edge, right, bottom, left. A
    // radius of 0 skips its arc, and the two edges meet in a sharp corner.
    QPainterPath path;
    const auto arc = [](float value) { return static_cast<qreal>(value) * 2.0; };
    path.moveTo(r.left() + radius[0], r.top());
    path.lineTo(r.right() - radius[1], r.top());
    // Trace for a 100x20 rect at the origin with a top-right radius of 4: the top edge stops at
    // x=96, then arcTo(92, 0, 8, 8, 90, -90) sweeps from the circle's top (96, 0) to its right
    // side (100, 4).
    if (radius[1] > 0) path.arcTo(r.right() - arc(radius[1]), r.top(), arc(radius[1]), arc(radius[1]), 90, -90);
    path.lineTo(r.right(), r.bottom() - radius[2]);
    if (radius[2] > 0)
        path.arcTo(r.right() - arc(radius[2]), r.bottom() - arc(radius[2]), arc(radius[2]), arc(radius[2]), 0, -90);
    path.lineTo(r.left() + radius[3], r.bottom());
    if (radius[3] > 0) path.arcTo(r.left(), r.bottom() - arc(radius[3]), arc(radius[3]), arc(radius[3]), 270, -90);
    path.lineTo(r.left(), r.top() + radius[0]);
    if (radius[0] > 0) path.arcTo(r.left(), r.top(), arc(radius[0]), arc(radius[0]), 180, -90);
    path.closeSubpath();
    return path;
}

// Text files of many megabytes go into the editor a piece per event-loop turn, so the window
// keeps answering while the rest arrives; smaller ones at once.
constexpr qsizetype kTextChunk = qsizetype{1} << 20;

}  // namespace

// ---- tab button ----

PreviewTabButton::PreviewTabButton(QChar glyph, const QString& label, QWidget* parent)
    : QAbstractButton(parent), glyph_(glyph) {
    // NoFocus keeps keyboard focus where it was when a tab is clicked; the fixed size policy holds
    // the button at its sizeHint width.
    setText(label);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PreviewTabButton::set_selected(bool selected) {
    // render calls this on every pass, so the button repaints only when the selection actually
    // changes.
    if (selected == selected_) return;
    selected_ = selected;
    update();
}

QSize PreviewTabButton::sizeHint() const {
    // Same layout as paintEvent: 8 px padding, the glyph, an 8 px gap, the label and 8 px padding,
    // with 4 px above and below the taller font. A 16 px glyph and a 40 px label give 8+16+8+40+8
    // = 80; ceil keeps fractional advances from clipping.
    const QFontMetricsF glyph(icon_font(16));
    const QFontMetricsF label(font());
    const double width = 8 + glyph.horizontalAdvance(glyph_) + 8 + label.horizontalAdvance(text()) + 8;
    const double height = 4 + std::max(glyph.height(), label.height()) + 4;
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

void PreviewTabButton::enterEvent(QEnterEvent* event) {
    // hovered_ selects the Hovered look in paintEvent; update repaints the button with it.
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PreviewTabButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void PreviewTabButton::paintEvent(QPaintEvent*) {
    // The checks run in priority order, so a disabled button never shows Pressed or Hovered, and a
    // pressed one shows Pressed even while hovered.
    const ButtonStatus status = !isEnabled() ? ButtonStatus::Disabled
                                : isDown()   ? ButtonStatus::Pressed
                                : hovered_   ? ButtonStatus::Hovered
                                             : ButtonStatus::Active;
    const ButtonLook look = preview_tab_button_style(status, selected_);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps an antialiased 1 px stroke, which is centred on the path, fully
    // inside the widget.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = rounded_rect(bounds, look.border.radius);
    if (look.background) painter.fillPath(shape, to_qcolor(*look.background));
    if (look.border.width > 0.0f) painter.strokePath(shape, QPen(to_qcolor(look.border.color), look.border.width));

    painter.setPen(to_qcolor(look.text));
    const QFont glyph_font = icon_font(16);
    const double glyph_width = QFontMetricsF(glyph_font).horizontalAdvance(glyph_);
    // Same padding as sizeHint. The glyph is drawn in a box of its measured width, and the label
    // starts 8 px after it.
    const QRectF content = QRectF(rect()).adjusted(8, 4, -8, -4);
    painter.setFont(glyph_font);
    painter.drawText(QRectF(content.left(), content.top(), glyph_width, content.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, QString(glyph_));
    painter.setFont(font());
    painter.drawText(content.adjusted(glyph_width + 8, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
}

// ---- panel ----

struct PreviewPanel::ContentScroll : ScrollTarget {
    // One target serves both the text and binary pages, and both get every command, so the page
    // shown next opens at the same position. scroll_by casts each delta to int, so a dy of 0.6
    // becomes 0 and nothing moves. The same numbers go to both widgets, each read in its own
    // scroll-bar units.
    PreviewPanel* panel;
    explicit ContentScroll(PreviewPanel* p) : panel(p) {}
    void scroll_to(float x, float y) override {
        panel->text_->horizontalScrollBar()->setValue(static_cast<int>(x));
        panel->text_->verticalScrollBar()->setValue(static_cast<int>(y));
        panel->hex_->scroll_to(x, y);
    }
    void scroll_by(float dx, float dy) override {
        for (QAbstractScrollArea* area : {static_cast<QAbstractScrollArea*>(panel->text_),
                                          static_cast<QAbstractScrollArea*>(panel->hex_)}) {
            area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->value() + static_cast<int>(dx));
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->value() + static_cast<int>(dy));
        }
    }
};

// Builds, top to bottom: the header (docked only), the body with the stacked pages, the status
// strip and the tab bar. Pages are added as viewport, text, binary, and render picks the page by
// casting PreviewTab to int, so this order must follow that enum.
PreviewPanel::PreviewPanel(bool docked, WindowId window, AppRuntime& runtime, std::function<void(Message)> send,
                           QWidget* parent)
    : QWidget(parent), window_(window), runtime_(runtime), scroll_target_(std::make_unique<ContentScroll>(this)) {
    // The object name tells the docked panel from the windowed one.
    setObjectName(docked ? QStringLiteral("dockedPreview") : QStringLiteral("windowPreview"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (docked) column->addWidget(build_header(send));

    auto* body = new QFrame(this);
    body->setObjectName(QStringLiteral("previewBody"));
    body->setStyleSheet(container_sheet(QStringLiteral("#previewBody"), body_container_style()));
    auto* body_layout = new QVBoxLayout(body);
    body_layout->setContentsMargins(1, 1, 1, 1);
    pages_ = new QStackedWidget(body);
    body_layout->addWidget(pages_);
    column->addWidget(body, 1);

    // The viewport gets a getter, not a copy, so it reads this window's current viewport state
    // from the runtime whenever it asks; the runtime must outlive it.
    viewport_ = new ViewportWidget([&runtime, window] { return runtime.viewport_state(window); }, send, pages_);
    pages_->addWidget(build_viewport_page());

    // Read-only but selectable, no wrapping, and no undo history, so large fills keep no undo
    // steps.
    text_ = new LineHeightTextEdit(pages_);
    text_->setObjectName(QStringLiteral("previewText"));
    text_->setReadOnly(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_->setFont(courier_font(14));
    text_->setFrameShape(QFrame::NoFrame);
    text_->setUndoRedoEnabled(false);
    const TextEditorLook editor = text_editor_style();
    text_->setStyleSheet(QStringLiteral("#previewText { background-color: %1; color: %2; selection-background-color: "
                                        "%3; selection-color: %4; border: none; padding: 4px; }")
                             .arg(css_color(editor.background), css_color(editor.value), css_color(editor.selection),
                                  css_color(editor.value)) +
                         scroll_bar_sheet(QStringLiteral("#previewText"), true, true));
    pages_->addWidget(text_);

    hex_ = new HexViewer(pages_);
    hex_->setObjectName(QStringLiteral("previewBinary"));
    hex_->setStyleSheet(QStringLiteral("#previewBinary { background-color: %1; border: none; }")
                            .arg(css_color(palette::panel)) +
                        scroll_bar_sheet(QStringLiteral("#previewBinary"), true, true));
    pages_->addWidget(hex_);

    // The strip shows the asset's name and a short info text below the pages. It stays hidden
    // until render shows it for the Text and Binary tabs.
    strip_ = new QFrame(this);
    strip_->setObjectName(QStringLiteral("previewStrip"));
    strip_->setStyleSheet(container_sheet(QStringLiteral("#previewStrip"), panel_container_style()));
    auto* strip_row = new QHBoxLayout(strip_);
    strip_row->setContentsMargins(4, 2, 4, 2);
    strip_row->setSpacing(8);
    strip_name_ = new TextLabel(strip_);
    // The Ignored policy with a minimum width of 1 lets a long name be cut off rather than widen
    // the panel.
    strip_name_->setMinimumWidth(1);
    strip_name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    strip_info_ = new TextLabel(strip_);
    strip_info_->setStyleSheet(label_sheet(palette::text_white));
    strip_row->addWidget(strip_name_, 1);
    strip_row->addWidget(strip_info_);
    strip_->hide();
    column->addWidget(strip_);

    auto* tab_bar = new QWidget(this);
    auto* tab_row = new QHBoxLayout(tab_bar);
    tab_row->setContentsMargins(0, 0, 0, 0);
    tab_row->setSpacing(4);
    // Entry i must match the PreviewTab of value i, since render selects and enables tabs_[i] by
    // casting i to PreviewTab.
    const struct {
        char16_t glyph;
        const char* label;
        PreviewMessage message;
    } tabs[] = {{kViewportGlyph, "Viewport", PreviewMessage::ShowViewportTab{}},
                {kTextGlyph, "Text", PreviewMessage::ShowTextTab{}},
                {kBinaryGlyph, "Binary", PreviewMessage::ShowBinaryTab{}}};
    for (int i = 0; i < 3; ++i) {
        auto* button = new PreviewTabButton(QChar(tabs[i].glyph), QString::fromLatin1(tabs[i].label), tab_bar);
        Message message = Message::Preview{tabs[i].message};
        // Each lambda holds its own copy of the message and of send, so clicks keep working after
        // the constructor returns.
        connect(button, &QAbstractButton::clicked, this, [send, message] { send(message); });
        tabs_[i] = button;
        tab_row->addWidget(button);
    }
    tab_row->addStretch(1);
    column->addWidget(tab_bar);
}

// Unregistering keeps the runtime from holding a pointer to scroll_target_, which is destroyed
// with the panel.
PreviewPanel::~PreviewPanel() {
    if (scroll_id_) runtime_.unregister_widget(*scroll_id_);
}

// Built only for the docked panel. Both buttons send AssetListMessage messages to the main window
// body: pop the preview out, or toggle it off.
QWidget* PreviewPanel::build_header(std::function<void(Message)> send) {
    auto* header = new QFrame(this);
    header->setObjectName(QStringLiteral("previewHeader"));
    header->setFixedHeight(30);
    header->setStyleSheet(container_sheet(QStringLiteral("#previewHeader"), panel_container_style()));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(8);
    auto* title = new TextLabel(QStringLiteral("Asset Preview"), header);
    title->setStyleSheet(label_sheet(palette::text_white));
    row->addWidget(title, 1);
    const auto add_button = [&](char16_t glyph, const char* name, Message message) {
        auto* button = new TextButton(QString(QChar(glyph)), header);
        button->setObjectName(QString::fromLatin1(name));
        button->setFocusPolicy(Qt::NoFocus);
        button->setFont(icon_font(12));
        // The Expanding vertical policy stretches each button to the header's fixed 30 px height.
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        button->setStyleSheet(button_sheet(QStringLiteral("#") + QString::fromLatin1(name),
                                           preview_header_button_style, QStringLiteral("0px")));
        connect(button, &QPushButton::clicked, this, [send, message] { send(message); });
        row->addWidget(button);
    };
    add_button(kPopOutGlyph, "previewPopOut",
               Message::MainWindow{MainWindowMessage::Body{AssetListMessage::PopOutPreview{}}});
    add_button(kCloseGlyph, "previewClose",
               Message::MainWindow{MainWindowMessage::Body{AssetListMessage::TogglePreview{}}});
    header_ = header;
    return header;
}

// Grid cell (0, 0) holds both the viewport and the overlay, so the overlay sits on top of it. The
// overlay column stacks the info box (top left), the spinner area (centred) and the key help
// (bottom left), each with stretch 1.
QWidget* PreviewPanel::build_viewport_page() {
    auto* page = new QWidget(pages_);
    auto* stack = new QGridLayout(page);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(viewport_, 0, 0);

    // The overlay lets the mouse through to the viewport beneath it.
    auto* overlay = new QWidget(page);
    overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* column = new QVBoxLayout(overlay);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    QVBoxLayout* info_layout = nullptr;
    info_box_ = new QWidget(overlay);
    auto* info_area = new QVBoxLayout(info_box_);
    info_area->setContentsMargins(4, 4, 4, 4);
    auto* info = overlay_box(QStringLiteral("previewInfo"), info_box_, info_layout);
    info_rows_ = info;
    info_area->addWidget(info, 0, Qt::AlignTop | Qt::AlignLeft);
    column->addWidget(info_box_, 1);

    // Hidden here; render shows it while preview_busy is set.
    spinner_area_ = new QWidget(overlay);
    auto* spinner_layout = new QVBoxLayout(spinner_area_);
    spinner_ = new SpinnerWidget(spinner_area_);
    spinner_layout->addWidget(spinner_, 0, Qt::AlignCenter);
    spinner_area_->hide();
    column->addWidget(spinner_area_, 1);

    key_help_ = new QWidget(overlay);
    auto* help_area = new QVBoxLayout(key_help_);
    help_area->setContentsMargins(4, 4, 4, 4);
    QVBoxLayout* help_rows = nullptr;
    auto* help = overlay_box(QStringLiteral("previewKeys"), key_help_, help_rows);
    for (const PreviewKeyHelp& entry : kPreviewKeyHelp) {
        QHBoxLayout* row = overlay_row(help_rows);
        row->addWidget(overlay_label(qt_text(entry.action), palette::accent, help));
        row->addWidget(overlay_label(qt_text(entry.key), palette::text_white, help));
        row->addStretch(1);
    }
    help_area->addWidget(help, 0, Qt::AlignBottom | Qt::AlignLeft);
    column->addWidget(key_help_, 1);
    // Without the key help the information box has the height to itself.
    key_help_space_ = new QWidget(overlay);
    // A zero height adds nothing visible; render shows it exactly when the key help is hidden.
    key_help_space_->setFixedHeight(0);
    key_help_space_->hide();
    column->addWidget(key_help_space_);

    stack->addWidget(overlay, 0, 0);
    return page;
}

void PreviewPanel::show_info_rows(const std::vector<PreviewInfoRow>& rows) {
    // Equal non-empty rows skip the rebuild; an empty list always goes through, which costs little
    // because nothing is built.
    if (rows == shown_rows_ && !shown_rows_.empty()) return;
    shown_rows_ = rows;
    auto* layout = static_cast<QVBoxLayout*>(info_rows_->layout());
    // Each row is a horizontal layout of key, colon, value and stretch. The labels are deleted
    // first, and the stretch's null widget() is a no-op for delete. Deleting the row's item then
    // deletes the row layout itself.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QLayout* row = item->layout()) {
            while (QLayoutItem* cell = row->takeAt(0)) {
                delete cell->widget();
                delete cell;
            }
        }
        delete item;
    }
    for (const PreviewInfoRow& entry : rows) {
        QHBoxLayout* row = overlay_row(layout);
        QLabel* key = overlay_label(qt_text(entry.key), palette::accent, info_rows_);
        // The fixed 75 px key column keeps the colons of all rows aligned.
        key->setFixedWidth(75);
        row->addWidget(key);
        row->addWidget(overlay_label(QStringLiteral(":"), palette::accent, info_rows_));
        row->addWidget(overlay_label(qt_text(entry.value), palette::text_white, info_rows_));
        row->addStretch(1);
    }
}

void PreviewPanel::register_scroll(WidgetId id) {
    // A panel holds at most one registration, so a new id replaces the old one.
    if (scroll_id_ == id) return;
    if (scroll_id_) runtime_.unregister_widget(*scroll_id_);
    scroll_id_ = id;
    runtime_.register_scroll_target(id, scroll_target_.get());
}

// shown_text_ keeps the shared pointer that render compares by identity, so a new string object
// refills the editor even when its content is the same. The increment makes any chunk already
// queued from an earlier fill drop itself.
void PreviewPanel::fill_text(std::shared_ptr<const std::string> text) {
    shown_text_ = std::move(text);
    pending_text_ = qt_text(*shown_text_);
    filled_to_ = 0;
    text_->clear();
    filling_ = true;
    ++fill_generation_;
    fill_next_chunk();
}

void PreviewPanel::fill_next_chunk() {
    if (!filling_) return;
    // Takes at most 1 MiB of UTF-16 code units per turn. A 2,500,000-unit text ends its chunks at
    // 1,048,576, at 2,097,152 and at 2,500,000, unless the loop below moves an end forward.
    qsizetype end = std::min(pending_text_.size(), filled_to_ + kTextChunk);
    // Never split a surrogate pair or a CR LF pair, which would count as two lines.
    while (end < pending_text_.size() && end > filled_to_ &&
           (pending_text_[end].isLowSurrogate() ||
            (pending_text_[end] == u'\n' && pending_text_[end - 1] == u'\r'))) {
        ++end;
    }
    // Text that fits in one chunk goes in with a single setPlainText and queues no timer.
    if (filled_to_ == 0 && end == pending_text_.size()) {
        text_->setPlainText(pending_text_);
    } else {
        QTextCursor cursor(text_->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(pending_text_.mid(filled_to_, end - filled_to_));
        // Appending leaves the cursor at the end, so after the first chunk it goes back to the
        // start and the view opens at the top.
        if (filled_to_ == 0) text_->moveCursor(QTextCursor::Start);
    }
    filled_to_ = end;
    if (filled_to_ >= pending_text_.size()) {
        filling_ = false;
        pending_text_.clear();
        // render leaves the info blank while the Text tab is filling, so the final line count is
        // written here once the last chunk is in.
        if (strip_->isVisible()) strip_info_->setText(QStringLiteral("Lines: %1").arg(text_->document()->blockCount()));
        return;
    }
    // A zero-delay timer runs the next chunk on a later event-loop turn. The captured generation
    // ignores chunks from a fill that was restarted, and using this as context drops the call if
    // the panel is destroyed.
    QTimer::singleShot(0, this, [this, generation = fill_generation_] {
        if (generation == fill_generation_) fill_next_chunk();
    });
}

void PreviewPanel::render(const PreviewComponent& component, bool preview_busy, bool show_overlay) {
    // Without a preview, the hex viewer's borrowed span is cleared before hiding, since the bytes
    // it points to belong to the state that went away.
    if (!component.preview) {
        // The state and its bytes are gone: nothing borrowed may outlive them.
        hex_->set_data({});
        hide();
        return;
    }
    const PreviewState& preview = *component.preview;
    register_scroll(preview.content_scroll_id);
    if (preview.text_content != shown_text_) fill_text(preview.text_content);
    // The span borrows raw_bytes from the state, so it is reset on every pass and never kept past
    // the state it came from.
    hex_->set_data(preview.raw_bytes ? std::span<const std::uint8_t>(*preview.raw_bytes)
                                     : std::span<const std::uint8_t>());

    pages_->setCurrentIndex(static_cast<int>(preview.tab));
    show_info_rows(preview_info_rows(preview));
    spinner_area_->setVisible(preview_busy);
    key_help_->setVisible(show_overlay);
    key_help_space_->setVisible(!show_overlay);

    // The Viewport tab has its information in the overlay; the other tabs show it in the strip.
    const bool strip = preview.tab != PreviewTab::Viewport;
    strip_->setVisible(strip);
    if (strip) {
        const QString name = qt_text(preview_status_name(preview));
        if (strip_name_->text() != name) strip_name_->setText(name);
        // The isEmpty check covers the first render, when strip_name_failed_ may already equal
        // preview.failed though no sheet has been applied yet.
        if (strip_name_failed_ != preview.failed || strip_name_->styleSheet().isEmpty()) {
            strip_name_failed_ = preview.failed;
            strip_name_->setStyleSheet(label_sheet(preview.failed ? palette::note_gold : palette::text_white));
        }
        // While the Text tab is filling, blockCount counts only the chunks loaded so far, so the
        // info stays blank until fill_next_chunk writes the final count.
        const QString info = filling_ && preview.tab == PreviewTab::Text
                                 ? QString()
                                 : qt_text(preview_status_info(
                                       preview, static_cast<std::uint64_t>(text_->document()->blockCount())));
        if (strip_info_->text() != info) strip_info_->setText(info);
    }
    for (int i = 0; i < 3; ++i) {
        const auto tab = static_cast<PreviewTab>(i);
        tabs_[i]->set_selected(preview.tab == tab);
        tabs_[i]->setEnabled(preview_tab_enabled(preview, tab));
    }
    show();
    // The viewport syncs last, after the panel is shown.
    viewport_->sync();
}

// Reflects the rows last passed to show_info_rows, converted to QString pairs.
std::vector<std::pair<QString, QString>> PreviewPanel::info_rows() const {
    std::vector<std::pair<QString, QString>> rows;
    for (const PreviewInfoRow& row : shown_rows_) rows.emplace_back(qt_text(row.key), qt_text(row.value));
    return rows;
}

QString PreviewPanel::status_name() const { return strip_name_->text(); }
QString PreviewPanel::status_info() const { return strip_info_->text(); }
// isHidden reads the strip's own flag, so it answers correctly even while the panel or its window
// is hidden.
bool PreviewPanel::status_shown() const { return !strip_->isHidden(); }

// ---- window ----

PreviewWindow::PreviewWindow(AppRuntime& runtime, WindowId id, std::function<void(Message)> send)
    : QWidget(nullptr, Qt::Window), id_(id), send_(std::move(send)) {
    // An undocked panel has no header; the window's own frame closes it. Its size starts at the
    // minimum of 980 by 625.
    setObjectName(QStringLiteral("previewWindow"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(container_sheet(QStringLiteral("#previewWindow"), main_window_root_style()));
    resize(980, 625);
    setMinimumSize(980, 625);
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    panel_ = new PreviewPanel(false, id_, runtime, send_, this);
    layout->addWidget(panel_);
}

void PreviewWindow::render(const AppState& state) {
    // Renders only when the detached preview belongs to this window id; otherwise the panel keeps
    // what it showed. Busy means any preview request is pending.
    if (state.detached_preview && state.detached_preview->window_id == id_) {
        panel_->render(state.detached_preview->component, state.app.preview_request.has_value(),
                       state.app.settings.preview_overlay);
    }
}

void PreviewWindow::closeEvent(QCloseEvent* event) {
    // Accepting lets the window close, and the Closed event with this window's id reports the
    // close to the state.
    event->accept();
    send_(Message::Event{id_, WindowEvent::Closed{}});
}

}  // namespace mirrel::app::qt
