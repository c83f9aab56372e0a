/*
 * Lays out and paints text at the program's line height, kLineHeightFactor times the font's pixel
 * size, in place of the font's own spacing. lay_out breaks a string into QTextLayout lines, and
 * block_height turns a count of line boxes into whole pixels. TextLabel uses both for its size
 * hints, its height for a width and its painting, so what it asks for matches what it draws. For
 * the plain-text editor, LineHeightTextLayout places each block's lines in equal boxes with the
 * glyphs centred. LineHeightTextEdit moves mouse points into the glyph band of the box under the
 * pointer before the base editor hit-tests them, and paints selection colour over whole boxes
 * beneath the base editor's own painting.
 */
#include "text_widgets.hpp"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace mirrel::app::qt {

namespace {

// The lines of `text`, broken at its line ends and, when `width` is given, wrapped to it.
struct LaidOut {
    std::unique_ptr<QTextLayout> layout;
    qreal width = 0;
    int lines = 0;
};

LaidOut lay_out(const QString& text, const QFont& font, std::optional<qreal> width) {
    LaidOut out;
    QString lines = text;
    // The text is laid out as one paragraph, so line ends become line separators, at which
    // QTextLayout breaks a line.
    lines.replace(QLatin1Char('\n'), QChar::LineSeparator);
    out.layout = std::make_unique<QTextLayout>(lines, font);
    QTextOption option;
    option.setWrapMode(width ? QTextOption::WordWrap : QTextOption::ManualWrap);
    out.layout->setTextOption(option);
    out.layout->beginLayout();
    for (QTextLine line = out.layout->createLine(); line.isValid(); line = out.layout->createLine()) {
        // With no width, 1e6 stands for an unbounded line, so with ManualWrap lines break only at
        // separators.
        line.setLineWidth(width.value_or(1e6));
        out.width = std::max(out.width, line.naturalTextWidth());
        ++out.lines;
    }
    out.layout->endLayout();
    return out;
}

// An empty text still takes one line box. The 1e-6 keeps a product that is whole but for rounding
// error from taking an extra pixel: at pixel size 10, 3 lines give 39, not 40.
int block_height(const QFont& font, int lines) {
    return static_cast<int>(std::ceil(line_height(font) * std::max(lines, 1) - 1e-6));
}

}  // namespace

// Can be negative when the font's own height rounds above the line box. Example: pixel size 10
// with a font height of 11.6 gives 13 - 12 = 1.
int line_height_gain(const QFont& font) {
    return block_height(font, 1) - static_cast<int>(std::ceil(QFontMetricsF(font).height() - 1e-6));
}

// QFontInfo gives the pixel size of the font actually resolved, so point-sized fonts work too.
qreal line_height(const QFont& font) { return kLineHeightFactor * QFontInfo(font).pixelSize(); }

QSize TextLabel::sizeHint() const {
    // Polishing first applies style-sheet fonts and margins before they are measured.
    ensurePolished();
    const LaidOut text = lay_out(this->text(), font(), std::nullopt);
    const QMargins m = contentsMargins();
    return {static_cast<int>(std::ceil(text.width)) + m.left() + m.right(),
            block_height(font(), text.lines) + m.top() + m.bottom()};
}

QSize TextLabel::minimumSizeHint() const {
    // A wrapping label may shrink to no width and one line. A label that does not wrap can't
    // shrink below its natural size.
    if (!wordWrap()) return sizeHint();
    ensurePolished();
    const QMargins m = contentsMargins();
    return {0, block_height(font(), 1) + m.top() + m.bottom()};
}

int TextLabel::heightForWidth(int width) const {
    ensurePolished();
    const QMargins m = contentsMargins();
    // The text width is kept at least 1, so margins wider than `width` still leave a layout to
    // wrap, one word per line.
    const LaidOut text = lay_out(this->text(), font(), std::max(1, width - m.left() - m.right()));
    return block_height(font(), text.lines) + m.top() + m.bottom();
}

void TextLabel::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    const QRect area = contentsRect();
    // Wraps only under wordWrap and to the contents width, as heightForWidth does, so the lines
    // painted are the lines measured.
    const LaidOut text = lay_out(this->text(), font(), wordWrap() ? std::optional<qreal>(area.width()) : std::nullopt);
    const qreal box = line_height(font());
    const qreal block = box * std::max(text.lines, 1);
    // The visual alignment swaps left and right for right-to-left layouts.
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    qreal top = area.top();
    // The whole block of line boxes is aligned vertically; with neither flag it stays at the top.
    if (align & Qt::AlignVCenter) top += (area.height() - block) / 2;
    else if (align & Qt::AlignBottom) top += area.height() - block;

    QPainter painter(this);
    // Disabled labels take the disabled colour group of their foreground role.
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
    painter.setPen(palette().color(group, foregroundRole()));
    for (int i = 0; i < text.layout->lineCount(); ++i) {
        QTextLine line = text.layout->lineAt(i);
        qreal left = area.left();
        if (align & Qt::AlignHCenter) left += (area.width() - line.naturalTextWidth()) / 2;
        else if (align & Qt::AlignRight) left += area.width() - line.naturalTextWidth();
        // Glyphs sit in the middle of their line box.
        const qreal inset = (box - line.ascent() - line.descent()) / 2;
        // The line is given its place, then drawn at a zero offset.
        line.setPosition(QPointF(left, top + box * i + inset));
        line.draw(&painter, QPointF(0, 0));
    }
}

qreal LineHeightTextLayout::box_height() const {
    const QFont font = document()->defaultFont();
    // A zero box_ means not yet measured. A change of the document's default font measures again.
    if (box_ == 0 || font != measured_font_) {
        measured_font_ = font;
        box_ = line_height(font);
    }
    return box_;
}

QRectF LineHeightTextLayout::blockBoundingRect(const QTextBlock& block) const {
    // The base rectangle keeps its position and width; only its height is replaced.
    QRectF rect = QPlainTextDocumentLayout::blockBoundingRect(block);
    if (!block.isValid() || !block.isVisible()) return rect;
    QTextLayout* layout = block.layout();
    const qreal box = box_height();
    const int lines = layout->lineCount();
    for (int i = 0; i < lines; ++i) {
        QTextLine line = layout->lineAt(i);
        line.setPosition(QPointF(line.position().x(), box * i + (box - line.height()) / 2));
    }
    // Only the last block carries the document margin below it.
    const qreal margin = block.next().isValid() ? 0 : document()->documentMargin();
    rect.setHeight(box * std::max(lines, 1) + margin);
    return rect;
}

LineHeightTextEdit::LineHeightTextEdit(QWidget* parent) : QPlainTextEdit(parent) {
    // The editor owns the document, and the document owns its layout.
    auto* document = new QTextDocument(this);
    document->setDocumentLayout(new LineHeightTextLayout(document));
    setDocument(document);
}

QPointF LineHeightTextEdit::into_glyph_band(QPointF point) const {
    // The pixel row under the pointer belongs to the box that holds its middle, as it is painted.
    const qreal row = std::floor(point.y()) + 0.5;
    const qreal box = line_height(document()->defaultFont());
    const QPointF offset = contentOffset();
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        if (!block.isVisible()) continue;
        const QRectF rect = blockBoundingGeometry(block).translated(offset);
        // Blocks below the row can't hold it.
        if (rect.top() > row) break;
        QTextLayout* layout = block.layout();
        const auto line = static_cast<int>(std::floor((row - rect.top()) / box));
        // The row lies past this block's lines, in a later block's box.
        if (line >= layout->lineCount()) continue;
        // To the band's middle, even from inside it: scrolled, the editor hit-tests lines a
        // fraction of a pixel away from where it paints them. Only the part in view, so that a
        // drag inside the view never scrolls it.
        const QRectF band = layout->lineAt(line).naturalTextRect().translated(rect.topLeft());
        const qreal top = std::max<qreal>(band.top(), 0);
        const qreal bottom = std::min<qreal>(band.bottom(), viewport()->height());
        // If less than a pixel of the band is in view, the point is left as it is.
        if (bottom - top < 1) return point;
        return {point.x(), (top + bottom) / 2};
    }
    return point;
}

template <typename Handler>
void LineHeightTextEdit::forward(QMouseEvent* event, Handler handler) {
    const QPointF moved = into_glyph_band(event->position());
    // Points already in place reach the handler untouched.
    if (moved == event->position()) {
        handler(event);
        return;
    }
    const QPointF shift = moved - event->position();
    // The same shift is applied to the scene and global positions, so all three agree.
    QMouseEvent inside(event->type(), moved, event->scenePosition() + shift, event->globalPosition() + shift,
                       event->button(), event->buttons(), event->modifiers(), event->pointingDevice());
    inside.setTimestamp(event->timestamp());
    handler(&inside);
    // The editor's verdict on the copy is passed back to the original event.
    event->setAccepted(inside.isAccepted());
}

void LineHeightTextEdit::mousePressEvent(QMouseEvent* event) {
    forward(event, [this](QMouseEvent* e) { QPlainTextEdit::mousePressEvent(e); });
}
void LineHeightTextEdit::mouseMoveEvent(QMouseEvent* event) {
    forward(event, [this](QMouseEvent* e) { QPlainTextEdit::mouseMoveEvent(e); });
}
void LineHeightTextEdit::mouseReleaseEvent(QMouseEvent* event) {
    forward(event, [this](QMouseEvent* e) { QPlainTextEdit::mouseReleaseEvent(e); });
}
void LineHeightTextEdit::mouseDoubleClickEvent(QMouseEvent* event) {
    forward(event, [this](QMouseEvent* e) { QPlainTextEdit::mouseDoubleClickEvent(e); });
}

void LineHeightTextEdit::paintEvent(QPaintEvent* event) {
    // Boxes go first, so the editor's text and glyph-band selection are painted over them.
    paint_selection_boxes(event->rect());
    QPlainTextEdit::paintEvent(event);
}

void LineHeightTextEdit::paint_selection_boxes(const QRect& area) {
    const QAbstractTextDocumentLayout::PaintContext context = getPaintContext();
    if (context.selections.isEmpty()) return;
    QPainter painter(viewport());
    painter.setClipRect(area);
    const qreal box = line_height(document()->defaultFont());
    const QPointF offset = contentOffset();
    const bool separators_shown =
        document()->defaultTextOption().flags() & QTextOption::ShowLineAndParagraphSeparators;
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        if (!block.isVisible()) continue;
        const QRectF rect = blockBoundingGeometry(block).translated(offset);
        // A block starting below the repainted area ends the walk.
        if (rect.top() > area.bottom() + 1) break;
        QTextLayout* layout = block.layout();
        for (const QAbstractTextDocumentLayout::Selection& selection : context.selections) {
            if (!selection.cursor.hasSelection()) continue;
            // Offsets relative to this block. They may be negative or past its end when the
            // selection starts or ends in another block.
            const int start = selection.cursor.selectionStart() - block.position();
            const int end = selection.cursor.selectionEnd() - block.position();
            const bool full_width = selection.format.boolProperty(QTextFormat::FullWidthSelection);
            // The editor's own extents of a selection on a line, taken over the whole box.
            for (int i = 0; i < layout->lineCount(); ++i) {
                const QTextLine line = layout->lineAt(i);
                const bool last = i + 1 == layout->lineCount();
                const int from = line.textStart();
                const int to = from + line.textLength() + (last ? 1 : 0);  // the last line holds the line end
                // Lines that the selection does not reach are skipped.
                if (start >= to || end <= from) continue;
                QRectF text = line.naturalTextRect().translated(rect.topLeft());
                // The band's bottom is rounded up to a whole pixel.
                text.setBottom(std::ceil(text.bottom()));
                // A selection end inside the line is found by cursorToX; an end beyond it takes
                // the glyph band's edge.
                qreal left = start > from ? rect.left() + line.cursorToX(start) : text.left();
                qreal right = end < to ? rect.left() + line.cursorToX(end) : text.right();
                if (full_width) {
                    // Full-width selections run from the line's start to the viewport's right
                    // edge.
                    if (start <= from) left = rect.left() + line.x();
                    if (end >= to) right = viewport()->width();
                } else if (end >= to && last && !separators_shown) {
                    right += text.height() / 4;  // where the line end is marked selected
                }
                // Filled over the line's whole box height, not just its glyph band.
                painter.fillRect(QRectF(left, rect.top() + box * i, right - left, box), selection.format.background());
            }
        }
    }
}

}  // namespace mirrel::app::qt
