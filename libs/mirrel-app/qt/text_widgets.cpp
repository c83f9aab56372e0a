#include "text_widgets.hpp"

#include <QFontInfo>
#include <QFontMetricsF>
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
    lines.replace(QLatin1Char('\n'), QChar::LineSeparator);
    out.layout = std::make_unique<QTextLayout>(lines, font);
    QTextOption option;
    option.setWrapMode(width ? QTextOption::WordWrap : QTextOption::ManualWrap);
    out.layout->setTextOption(option);
    out.layout->beginLayout();
    for (QTextLine line = out.layout->createLine(); line.isValid(); line = out.layout->createLine()) {
        line.setLineWidth(width.value_or(1e6));
        out.width = std::max(out.width, line.naturalTextWidth());
        ++out.lines;
    }
    out.layout->endLayout();
    return out;
}

int block_height(const QFont& font, int lines) {
    return static_cast<int>(std::ceil(line_height(font) * std::max(lines, 1) - 1e-6));
}

}  // namespace

int line_height_gain(const QFont& font) {
    return block_height(font, 1) - static_cast<int>(std::ceil(QFontMetricsF(font).height() - 1e-6));
}

qreal line_height(const QFont& font) { return kLineHeightFactor * QFontInfo(font).pixelSize(); }

QSize TextLabel::sizeHint() const {
    ensurePolished();
    const LaidOut text = lay_out(this->text(), font(), std::nullopt);
    const QMargins m = contentsMargins();
    return {static_cast<int>(std::ceil(text.width)) + m.left() + m.right(),
            block_height(font(), text.lines) + m.top() + m.bottom()};
}

QSize TextLabel::minimumSizeHint() const {
    if (!wordWrap()) return sizeHint();
    ensurePolished();
    const QMargins m = contentsMargins();
    return {0, block_height(font(), 1) + m.top() + m.bottom()};
}

int TextLabel::heightForWidth(int width) const {
    ensurePolished();
    const QMargins m = contentsMargins();
    const LaidOut text = lay_out(this->text(), font(), std::max(1, width - m.left() - m.right()));
    return block_height(font(), text.lines) + m.top() + m.bottom();
}

void TextLabel::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    const QRect area = contentsRect();
    const LaidOut text = lay_out(this->text(), font(), wordWrap() ? std::optional<qreal>(area.width()) : std::nullopt);
    const qreal box = line_height(font());
    const qreal block = box * std::max(text.lines, 1);
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    qreal top = area.top();
    if (align & Qt::AlignVCenter) top += (area.height() - block) / 2;
    else if (align & Qt::AlignBottom) top += area.height() - block;

    QPainter painter(this);
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
    painter.setPen(palette().color(group, foregroundRole()));
    for (int i = 0; i < text.layout->lineCount(); ++i) {
        QTextLine line = text.layout->lineAt(i);
        qreal left = area.left();
        if (align & Qt::AlignHCenter) left += (area.width() - line.naturalTextWidth()) / 2;
        else if (align & Qt::AlignRight) left += area.width() - line.naturalTextWidth();
        // Glyphs sit in the middle of their line box.
        const qreal inset = (box - line.ascent() - line.descent()) / 2;
        line.setPosition(QPointF(left, top + box * i + inset));
        line.draw(&painter, QPointF(0, 0));
    }
}

qreal LineHeightTextLayout::box_height() const {
    const QFont font = document()->defaultFont();
    if (box_ == 0 || font != measured_font_) {
        measured_font_ = font;
        box_ = line_height(font);
    }
    return box_;
}

QRectF LineHeightTextLayout::blockBoundingRect(const QTextBlock& block) const {
    QRectF rect = QPlainTextDocumentLayout::blockBoundingRect(block);
    if (!block.isValid() || !block.isVisible()) return rect;
    QTextLayout* layout = block.layout();
    const qreal box = box_height();
    const int lines = layout->lineCount();
    for (int i = 0; i < lines; ++i) {
        QTextLine line = layout->lineAt(i);
        line.setPosition(QPointF(line.position().x(), box * i + (box - line.height()) / 2));
    }
    const qreal margin = block.next().isValid() ? 0 : document()->documentMargin();
    rect.setHeight(box * std::max(lines, 1) + margin);
    return rect;
}

void use_program_line_height(QPlainTextEdit& editor) {
    auto* document = new QTextDocument(&editor);
    document->setDocumentLayout(new LineHeightTextLayout(document));
    editor.setDocument(document);
}

}  // namespace mirrel::app::qt
