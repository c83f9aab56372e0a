#pragma once
// Texts laid out at the program's line height, 1.3 times the font size, whatever spacing the
// font itself asks for (about 1.16 for the default sans-serif): a label that lays out its own
// lines, and a button and a line edit sized for one such line.

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>

#include <string_view>

namespace mirrel::app::qt {

// The core's texts are UTF-8.
inline QString qt_text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline constexpr double kLineHeightFactor = 1.3;

// The height of one line of text in `font`.
qreal line_height(const QFont& font);

class TextLabel : public QLabel {
public:
    explicit TextLabel(QWidget* parent = nullptr) : QLabel(parent) {}
    TextLabel(const QString& text, QWidget* parent = nullptr) : QLabel(text, parent) {}

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return wordWrap(); }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// What a one-line control needs beyond the font's own line spacing.
int line_height_gain(const QFont& font);

// A button or line edit sized for one line of text at the program's line height.
template <typename Control>
class OneLineControl : public Control {
public:
    using Control::Control;
    QSize sizeHint() const override { return grown(Control::sizeHint()); }
    QSize minimumSizeHint() const override { return grown(Control::minimumSizeHint()); }

private:
    QSize grown(QSize size) const { return {size.width(), size.height() + line_height_gain(this->font())}; }
};

using TextButton = OneLineControl<QPushButton>;
using TextInput = OneLineControl<QLineEdit>;

// A plain-text editor's layout whose lines stand at the program's line height for the document's
// font, glyphs in the middle of their line box, instead of at the font's own spacing.
class LineHeightTextLayout : public QPlainTextDocumentLayout {
public:
    explicit LineHeightTextLayout(QTextDocument* document) : QPlainTextDocumentLayout(document) {}

    // The editor asks for a block's rectangle before it draws, hit-tests or places the cursor in
    // it, so the block's lines are placed here too.
    QRectF blockBoundingRect(const QTextBlock& block) const override;

private:
    qreal box_height() const;

    mutable QFont measured_font_;
    mutable qreal box_ = 0;
};

// A plain-text editor laid out by LineHeightTextLayout. The editor itself knows only the band its
// glyphs fill: here the whole of a line's box takes the pointer for that line and shows its
// selection.
class LineHeightTextEdit : public QPlainTextEdit {
public:
    explicit LineHeightTextEdit(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    // `point` moved to the middle of the glyph band of the line whose box holds it, so that the
    // editor's own hit test takes that line at the pointer's column; unchanged elsewhere.
    QPointF into_glyph_band(QPointF point) const;
    // Hands `event` to the editor's `handler`, its point moved into a glyph band.
    template <typename Handler>
    void forward(QMouseEvent* event, Handler handler);
    // The selections' colour over whole line boxes, beneath what the editor paints.
    void paint_selection_boxes(const QRect& area);
};

}  // namespace mirrel::app::qt
