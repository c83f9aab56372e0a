#pragma once
// The Binary tab's hex dump. It borrows the bytes (never copies them) and paints only the rows
// in view plus one, with the header row pinned over them, so a dump of hundreds of megabytes
// paints as fast as a few kilobytes. Offsets are 64-bit; a dump too tall for Qt's int scroll
// range scrolls by whole rows.

#include "mirrel/app/hex_dump.hpp"

#include <QAbstractScrollArea>
#include <QFont>

#include <cstdint>
#include <span>

namespace mirrel::app::qt {

class HexViewer : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit HexViewer(QWidget* parent = nullptr);

    // The bytes stay owned by the caller and must outlive their use here.
    void set_data(std::span<const std::uint8_t> data);
    std::span<const std::uint8_t> data() const { return data_; }
    void scroll_to(float x, float y);

    // The text font and pixel size; the column widths are measured again only when they change.
    void set_text_font(const QFont& font);
    double row_height() const { return row_height_; }
    int row_pitch() const { return row_pitch_; }
    double row_width() const { return offset_width_ + bytes_width_ + decoded_width_; }
    int measurements() const { return measurements_; }
    // Rows the last paint formatted and drew, the header not counted.
    int painted_rows() const { return painted_rows_; }
    std::uint64_t first_painted_row() const { return first_painted_row_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void measure();
    void update_scroll();

    std::span<const std::uint8_t> data_;
    QFont font_;
    QFont measured_font_;
    double offset_width_ = 0.0;
    double bytes_width_ = 0.0;
    double decoded_width_ = 0.0;
    double row_height_ = 0.0;
    int row_pitch_ = 1;
    int measurements_ = 0;
    HexScroll scroll_;
    int painted_rows_ = 0;
    std::uint64_t first_painted_row_ = 0;
};

}  // namespace mirrel::app::qt
