/*
 * Paints a hex dump straight from borrowed bytes inside a scroll area. measure caches the three
 * column widths and the row geometry for the current font, and update_scroll turns the content
 * height into a HexScroll whose unit lets a dump taller than Qt's int range still fit the vertical
 * bar. paintEvent maps the bar's value back to a 64-bit pixel offset, draws only the rows that fit
 * from that offset, and paints the header last so it covers them. Resizing and a new font or new
 * data all rerun update_scroll, since the ranges depend on the viewport, the pitch and the byte
 * count.
 */
#include "hex_viewer.hpp"

#include "mirrel/app/style.hpp"
#include "style_sheets.hpp"
#include "text_widgets.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace mirrel::app::qt {

HexViewer::HexViewer(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    set_text_font(courier_font(16));
}

void HexViewer::set_text_font(const QFont& font) {
    font_ = font;
    measure();
    update_scroll();
    viewport()->update();
}

void HexViewer::measure() {
    // What the measurements depend on; other properties of the font object do not count.
    const auto same = [](const QFont& a, const QFont& b) {
        return a.family() == b.family() && a.pixelSize() == b.pixelSize() && a.weight() == b.weight() &&
               a.stretch() == b.stretch() && a.style() == b.style();
    };
    // The first call always measures, because measurements_ starts at 0; after that only a change
    // in family, pixel size, weight, stretch or style costs a new measurement.
    if (measurements_ > 0 && same(font_, measured_font_)) return;
    measured_font_ = font_;
    ++measurements_;
    const QFontMetricsF metrics(font_);
    offset_width_ = metrics.horizontalAdvance(qt_text(kHexOffsetSample));
    bytes_width_ = metrics.horizontalAdvance(qt_text(kHexBytesSample));
    decoded_width_ = metrics.horizontalAdvance(qt_text(kHexDecodedSample));
    // A line of 1.3 times the size; rows advance by whole pixels so they keep to the grid.
    row_height_ = kLineHeightFactor * font_.pixelSize();
    // With a 16 px font the row height is 20.8 and the pitch 21; the max keeps the pitch at 1 or
    // more even when pixelSize reports -1 for a font set by point size.
    row_pitch_ = std::max(1, static_cast<int>(std::ceil(row_height_)));
}

void HexViewer::set_data(std::span<const std::uint8_t> data) {
    // The same address and length count as unchanged, so repeated calls with one buffer keep the
    // scroll ranges and skip a repaint.
    if (data.data() == data_.data() && data.size() == data_.size()) return;
    data_ = data;
    update_scroll();
    viewport()->update();
}

void HexViewer::scroll_to(float x, float y) {
    horizontalScrollBar()->setValue(static_cast<int>(x));
    // The vertical bar counts in scroll units, not pixels: with a unit of 1 the value is the pixel
    // offset, with a unit of 4 a y of 400 becomes 100.
    verticalScrollBar()->setValue(static_cast<int>(std::lround(y / static_cast<float>(scroll_.unit))));
}

void HexViewer::update_scroll() {
    const std::uint64_t content = hex_row_count(data_.size()) * static_cast<std::uint64_t>(row_pitch_);
    const int visible = viewport()->height();
    scroll_ = hex_scroll(content, static_cast<std::uint64_t>(std::max(visible, 0)), static_cast<std::uint32_t>(row_pitch_));
    // The unit is capped at 2^30 before it is used as an int divisor below, and both steps are
    // kept at 1 or more so the bar always moves.
    const auto unit = static_cast<int>(std::min<std::uint64_t>(scroll_.unit, 1u << 30));
    QScrollBar* vertical = verticalScrollBar();
    vertical->setRange(0, scroll_.maximum);
    // With a 600 px viewport and unit 1, a page is 600 and a single step one pitch, for example
    // 21.
    vertical->setPageStep(std::max(1, visible / unit));
    vertical->setSingleStep(std::max(1, row_pitch_ / unit));
    const int width = static_cast<int>(std::ceil(row_width()));
    // The horizontal range is the row width beyond the viewport, 0 when the whole row fits.
    horizontalScrollBar()->setRange(0, std::max(0, width - viewport()->width()));
    horizontalScrollBar()->setPageStep(std::max(1, viewport()->width()));
    horizontalScrollBar()->setSingleStep(8);
}

void HexViewer::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    update_scroll();
}

// Painting derives every position from the bars' values, so a scroll only has to repaint the
// viewport.
void HexViewer::scrollContentsBy(int, int) { viewport()->update(); }

void HexViewer::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.setFont(font_);
    const double left = -horizontalScrollBar()->value();
    const double width = row_width();
    const std::uint64_t offset = hex_scroll_offset(scroll_, verticalScrollBar()->value());
    const auto pitch = static_cast<std::uint64_t>(row_pitch_);
    const int visible = viewport()->height();

    // Rows before the first visible one are skipped by index, never visited.
    const std::uint64_t first = offset / pitch;
    // With a 600 px view and pitch 21 this is ceil(28.6) + 1 = 30 rows, the extra one covering a
    // row cut at the bottom when the offset is not a whole number of rows.
    const auto budget = static_cast<int>(std::ceil(static_cast<double>(visible) / row_pitch_)) + 1;
    const QColor offset_color = to_qcolor(palette::accent);
    const QColor text_color = to_qcolor(palette::text_white);
    const int align = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    // The loop stops one short of hex_row_count, the rows that hold bytes below the header.
    const std::uint64_t data_rows = hex_row_count(data_.size()) - 1;
    painted_rows_ = 0;
    first_painted_row_ = first;
    for (std::uint64_t row = first; painted_rows_ < budget && row < data_rows; ++row, ++painted_rows_) {
        const std::uint64_t start = row * kHexRowBytes;
        // The last row takes only the bytes left, so a dump whose size is not a multiple of
        // kHexRowBytes ends in a shorter row.
        const auto row_bytes = data_.subspan(start, std::min<std::uint64_t>(kHexRowBytes, data_.size() - start));
        // Both terms are large in a long dump; their difference is the small on-screen offset.
        const double y = row_height_ + static_cast<double>(static_cast<std::int64_t>(row * pitch - offset));
        // For row 10 at pitch 21 with offset 200, y is 20.8 + 10 = 30.8, just below the header.
        painter.setPen(offset_color);
        painter.drawText(QRectF(left, y, offset_width_, row_height_), align, QString::fromStdString(hex_offset_text(start)));
        painter.setPen(text_color);
        painter.drawText(QRectF(left + offset_width_, y, bytes_width_, row_height_), align,
                         QString::fromStdString(hex_bytes_text(row_bytes)));
        painter.drawText(QRectF(left + offset_width_ + bytes_width_, y, decoded_width_ + row_pitch_, row_height_), align,
                         QString::fromStdString(hex_decoded_text(row_bytes)));
    }

    // The header stays at the top of the view, over the rows scrolled beneath it.
    const QRectF header(std::round(left), 0.0, std::round(width), std::round(row_height_));
    // The header's fill is rounded to whole pixels and drawn after the rows, hiding any row that
    // scrolled up under it.
    painter.fillRect(header, to_qcolor(palette::panel));
    painter.setPen(offset_color);
    painter.drawText(QRectF(left, 0.0, width + row_pitch_, row_height_), align, qt_text(kHexHeader));
}

}  // namespace mirrel::app::qt
