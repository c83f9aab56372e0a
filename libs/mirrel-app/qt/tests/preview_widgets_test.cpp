// The preview's own widgets without a GPU: the viewport widget over a recording renderer (what
// it publishes, when it renders), the hex viewer's painting of long dumps, and the panel's text
// side inside the running windows.

#include "hex_viewer.hpp"
#include "preview_panel.hpp"
#include "viewport_widget.hpp"
#include "window_support.hpp"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRawFont>
#include <QScrollBar>
#include <QTextBlock>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace mirrel::app::qt {
namespace {

using viewport::RecordingBackend;

// A viewport widget in a window of its own, over a state this test owns and updates as the app
// would: every published viewport message is applied, then the widget is synced.
struct Viewport {
    struct Sent {
        ViewportMessage message;
        int frames_before;  // frames rendered when it was published
    };

    explicit Viewport(std::unique_ptr<viewport::ViewportBackend> backend = std::make_unique<RecordingBackend>())
        : state(new_preview_state(viewport::create_viewport_renderer(std::move(backend))).viewport) {
        window.resize(400, 300);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(10, 20, 10, 20);
        field = new QLineEdit(&window);
        layout->addWidget(field);
        widget = new ViewportWidget([this] { return &state; }, [this](Message m) { receive(std::move(m)); }, &window);
        layout->addWidget(widget, 1);
    }

    void receive(Message message) {
        auto& preview = std::get<PreviewMessage::Viewport>(std::get<Message::Preview>(message.value).message.value);
        sent.push_back({preview.message, frames()});
        update_preview_state(state, std::move(preview.message), 10000.0f, PreviewControls::Maya);
        widget->sync();
    }

    int frames() const {
        auto* recording = dynamic_cast<RecordingBackend*>(state.renderer.backend.get());
        return recording ? recording->frames_rendered : widget->frames_requested();
    }

    void show() {
        window.show();
        settle();
    }
    void settle() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }

    template <typename T>
    std::vector<T> sent_of() const {
        std::vector<T> out;
        for (const Sent& s : sent)
            if (auto* m = std::get_if<T>(&s.message.value)) out.push_back(*m);
        return out;
    }

    // Delivers a mouse event at `window_point` (window coordinates) to the widget, as Qt does to
    // the widget under the cursor or to the one holding the implicit grab.
    void mouse(QEvent::Type type, QPointF window_point, Qt::MouseButton button, Qt::MouseButtons held,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        const QPointF local = widget->mapFrom(&window, window_point.toPoint());
        QMouseEvent event(type, local, window_point, widget->mapToGlobal(local), button, held, modifiers);
        QApplication::sendEvent(widget, &event);
    }

    ViewportState state;
    QWidget window;
    QLineEdit* field = nullptr;
    ViewportWidget* widget = nullptr;
    std::vector<Sent> sent;
};

TEST(ViewportWidget, FirstEventReportsTheBoundsThenOneFramePerChange) {
    Viewport v;
    v.show();
    ASSERT_FALSE(v.sent.empty());
    const auto* resize = std::get_if<ViewportMessage::Resize>(&v.sent[0].message.value);
    ASSERT_TRUE(resize) << "the first message reports the bounds";
    EXPECT_EQ(v.sent[0].frames_before, 0) << "and nothing was rendered before it";
    EXPECT_EQ(resize->bounds.x, 10.0f);
    EXPECT_EQ(resize->bounds.width, 380.0f);
    EXPECT_EQ(v.state.renderer.view_size, (std::array<float, 2>{380.0f, static_cast<float>(v.widget->height())}));

    // The change it made is drawn once, and the frame clears it.
    ASSERT_EQ(v.sent_of<ViewportMessage::FrameRendered>().size(), 1u);
    EXPECT_EQ(v.frames(), 1);
    EXPECT_FALSE(v.state.pending_since);
    ASSERT_TRUE(v.state.frame);
    EXPECT_EQ(v.state.frame->width, 380u);

    // An idle viewport renders nothing, however often it is painted.
    for (int i = 0; i < 5; ++i) v.widget->repaint();
    v.settle();
    EXPECT_EQ(v.frames(), 1);

    // A key makes a change: one more frame.
    QTest::keyClick(&v.window, Qt::Key_G);
    v.settle();
    EXPECT_FALSE(v.state.renderer.show_grid);
    EXPECT_EQ(v.frames(), 2);
    EXPECT_FALSE(v.state.pending_since);

    // A new size is reported before anything else happens over it.
    v.window.resize(500, 300);
    v.settle();
    EXPECT_EQ(v.state.bounds.width, 480.0f);
    EXPECT_EQ(v.frames(), 3);
}

TEST(ViewportWidget, KeysActOnlyBareAndNotInsideATextField) {
    Viewport v;
    v.show();
    const auto toggles = [&] { return v.sent_of<ViewportMessage::ToggleGrid>().size(); };
    QTest::keyClick(&v.window, Qt::Key_G, Qt::ShiftModifier);
    QTest::keyClick(&v.window, Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(toggles(), 0u);
    QTest::keyClick(&v.window, Qt::Key_G);
    EXPECT_EQ(toggles(), 1u);
    // Typed into a field, the letter is the field's.
    QTest::keyClick(v.field, Qt::Key_G);
    EXPECT_EQ(toggles(), 1u);
    EXPECT_EQ(v.field->text(), QStringLiteral("g"));

    const struct {
        Qt::Key key;
        std::size_t index;
    } keys[] = {{Qt::Key_R, 2}, {Qt::Key_B, 4}, {Qt::Key_W, 5}, {Qt::Key_M, 6}, {Qt::Key_N, 7}};
    for (const auto& k : keys) {
        v.sent.clear();
        QTest::keyClick(&v.window, k.key);
        ASSERT_FALSE(v.sent.empty());
        EXPECT_EQ(v.sent[0].message.value.index(), k.index);
    }
    // Hidden, the viewport leaves the keys alone.
    v.widget->hide();
    v.sent.clear();
    QTest::keyClick(&v.window, Qt::Key_G);
    EXPECT_TRUE(v.sent.empty());
}

TEST(ViewportWidget, MovesInsideDragsOutsideAndTheWheel) {
    Viewport v;
    v.show();
    const QPoint origin = v.widget->mapTo(&v.window, QPoint(0, 0));
    const QPointF inside = origin + QPointF(50, 40);
    const QPointF outside(5, 5);
    v.sent.clear();

    // Without a button, a move over the viewport is published (the update ignores it), measured
    // from the last position seen, which starts at the window's origin.
    v.mouse(QEvent::MouseMove, inside, Qt::NoButton, Qt::NoButton);
    auto drags = v.sent_of<ViewportMessage::MouseDrag>();
    ASSERT_EQ(drags.size(), 1u);
    EXPECT_FALSE(drags[0].button);
    EXPECT_EQ(drags[0].delta_x, -static_cast<float>(inside.x()));
    // Outside, nothing.
    v.mouse(QEvent::MouseMove, outside, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(v.sent_of<ViewportMessage::MouseDrag>().size(), 1u);

    // Pressed inside and dragged out: every move counts, with the button and modifiers.
    v.mouse(QEvent::MouseButtonPress, inside, Qt::LeftButton, Qt::LeftButton, Qt::AltModifier);
    v.mouse(QEvent::MouseMove, inside + QPointF(10, 5), Qt::NoButton, Qt::LeftButton, Qt::AltModifier);
    v.mouse(QEvent::MouseMove, outside, Qt::NoButton, Qt::LeftButton, Qt::AltModifier);
    drags = v.sent_of<ViewportMessage::MouseDrag>();
    ASSERT_EQ(drags.size(), 3u);
    EXPECT_EQ(drags[1].button->kind, MouseButtonKind::Left);
    EXPECT_EQ(drags[1].delta_x, -10.0f);
    EXPECT_EQ(drags[1].delta_y, -5.0f);
    EXPECT_EQ(drags[1].modifiers, Modifiers::Alt);
    EXPECT_EQ(drags[2].button->kind, MouseButtonKind::Left);
    EXPECT_FLOAT_EQ(drags[2].delta_x, static_cast<float>(inside.x() + 10 - outside.x()));
    // The release clears the button: the next move outside is nobody's.
    v.mouse(QEvent::MouseButtonRelease, outside, Qt::LeftButton, Qt::NoButton);
    v.mouse(QEvent::MouseMove, outside + QPointF(1, 1), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(v.sent_of<ViewportMessage::MouseDrag>().size(), 3u);

    // The wheel: whole notches inside, a zero amount too; nothing outside.
    const auto wheel = [&](QPointF at, QPoint pixels, QPoint angle) {
        QWheelEvent event(v.widget->mapFrom(&v.window, at.toPoint()), v.widget->mapToGlobal(at.toPoint()), pixels,
                          angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(v.widget, &event);
    };
    wheel(inside, {}, {0, 240});
    wheel(inside, {0, 7}, {});
    wheel(inside, {}, {});
    wheel(QPointF(origin) - QPointF(3, 3), {}, {0, 120});
    const auto wheels = v.sent_of<ViewportMessage::Wheel>();
    ASSERT_EQ(wheels.size(), 3u);
    EXPECT_EQ(wheels[0].amount, 2.0f);
    EXPECT_EQ(wheels[1].amount, 7.0f);
    EXPECT_EQ(wheels[2].amount, 0.0f);
}

TEST(ViewportWidget, AFailedFrameIsNeverShownAndAsksForNoMorePaints) {
    Viewport v(viewport::make_null_backend("no device in this test"));
    v.show();
    ASSERT_FALSE(v.sent_of<ViewportMessage::Resize>().empty());
    EXPECT_TRUE(v.sent_of<ViewportMessage::FrameRendered>().empty());
    EXPECT_TRUE(v.state.pending_since) << "so a later paint tries again";
    EXPECT_FALSE(v.state.frame);
    const int tried = v.widget->frames_requested();
    EXPECT_GE(tried, 1);
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(v.widget->frames_requested(), tried) << "no paint loop without a GPU";
}

// ---- hex viewer ----

TEST(HexViewer, PaintsOnlyTheRowsInViewUnderAPinnedHeader) {
    std::vector<std::uint8_t> bytes(64 * 1024);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    HexViewer hex;
    hex.resize(700, 400);
    hex.set_data(bytes);
    hex.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(hex.row_pitch(), 21);
    EXPECT_NEAR(hex.row_height(), 20.8, 1e-9);

    hex.verticalScrollBar()->setValue(hex.verticalScrollBar()->maximum() / 2);
    const QImage image = hex.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int visible = hex.viewport()->height();
    EXPECT_EQ(hex.painted_rows(), static_cast<int>(std::ceil(visible / 21.0)) + 1);
    EXPECT_NEAR(static_cast<double>(hex.first_painted_row()), 4097 / 2.0 - visible / 42.0, 2.0);
    // The header covers the rows beneath it: its background and its blue text at the very top.
    bool header_blue = false;
    for (int x = 0; x < 400 && !header_blue; ++x)
        for (int y = 0; y < 20 && !header_blue; ++y) header_blue = image.pixelColor(x, y) == QColor(39, 155, 212);
    EXPECT_TRUE(header_blue);
    EXPECT_EQ(image.pixelColor(1, 1), QColor(29, 29, 29));

    // Empty data: the header alone.
    hex.set_data({});
    hex.viewport()->grab();
    EXPECT_EQ(hex.painted_rows(), 0);
    EXPECT_EQ(hex.verticalScrollBar()->maximum(), 0);
}

TEST(HexViewer, MeasuresAgainOnlyWhenTheFontChanges) {
    HexViewer hex;
    const int first = hex.measurements();
    const double width = hex.row_width();
    QFont font(QStringLiteral("Courier New"));
    font.setPixelSize(16);
    hex.set_text_font(font);
    EXPECT_EQ(hex.measurements(), first);
    font.setPixelSize(20);
    hex.set_text_font(font);
    EXPECT_EQ(hex.measurements(), first + 1);
    EXPECT_GT(hex.row_width(), width);
    EXPECT_EQ(hex.row_pitch(), 26);  // ceil(1.3 x 20)
}

// ---- the panel in the windows ----

// The preview panel docked in the main window, once it is open.
PreviewPanel* open_docked_panel(Windows& w) {
    w.finish_splash();
    w.send(Message::MainWindow{MainWindowMessage::Body{AssetListMessage::ShowPreviewPanel{}}});
    return w.main().findChild<PreviewPanel*>(QStringLiteral("dockedPreview"));
}

// Shows `text` as the bytes of "notes.txt" in the panel's Text tab; false when it is not filled
// in time.
bool show_text(Windows& w, const PreviewPanel& panel, const std::string& text) {
    w.send(Message::Preview{PreviewMessage::PreviewLoaded{
        MovedPreviewData{PreviewData{PreviewData::RawBytes{"notes.txt", {text.begin(), text.end()}}}}}});
    if (!wait_until([&] { return panel.text_filled(); })) return false;
    w.send(Message::Noop{});
    return true;
}

TEST(PreviewPanel, TextLinesAreTheEditorsBlocks) {
    Windows w(3);
    auto* panel = open_docked_panel(w);
    ASSERT_TRUE(panel && panel->isVisible());
    const struct {
        std::string text;
        const char* lines;
    } cases[] = {{"abc", "Lines: 1"}, {"a\nb\n", "Lines: 3"}, {"", "Lines: 1"}, {"a\r\nb", "Lines: 2"}};
    for (const auto& c : cases) {
        ASSERT_TRUE(show_text(w, *panel, c.text));
        EXPECT_EQ(panel->status_info(), QString::fromLatin1(c.lines)) << c.text;
        EXPECT_EQ(panel->status_name(), QStringLiteral("Name: notes.txt"));
    }
    // The editor is read-only and does not wrap.
    EXPECT_TRUE(panel->text_editor()->isReadOnly());
    EXPECT_EQ(panel->text_editor()->lineWrapMode(), QPlainTextEdit::NoWrap);
}

// The editor's lines stand 1.3 times the font size apart, as every other text does, whatever the
// font's own spacing.
TEST(PreviewPanel, TextLinesStandAtTheProgramsLineHeight) {
    Windows w(3);
    auto* panel = open_docked_panel(w);
    ASSERT_TRUE(panel && panel->isVisible());
    ASSERT_TRUE(show_text(w, *panel, "l0\nl1\nl2\nl3\nl4\nl5\nl6\nl7\nl8\nl9"));
    QPlainTextEdit* editor = panel->text_editor();
    ASSERT_EQ(QFontInfo(editor->font()).pixelSize(), 14);
    const auto top_of_line = [&](int line) {
        QTextCursor cursor(editor->document()->findBlockByNumber(line));
        return editor->cursorRect(cursor).top();
    };
    EXPECT_EQ(top_of_line(5) - top_of_line(0), 91);  // 5 x 18.2
    EXPECT_EQ(top_of_line(9) - top_of_line(4), 91);
    const QTextBlock middle = editor->document()->findBlockByNumber(3);
    EXPECT_DOUBLE_EQ(editor->document()->documentLayout()->blockBoundingRect(middle).height(), 14 * 1.3);
    // A click lands on the line drawn under it.
    const QPoint inside_line_7(editor->cursorRect(QTextCursor(editor->document()->findBlockByNumber(7))).center());
    EXPECT_EQ(editor->cursorForPosition(inside_line_7).blockNumber(), 7);
}

// The Text tab showing `lines` lines of "ab", 20 spaces and "yz".
struct TextTab {
    static constexpr int kLines = 8;
    static constexpr qreal kBox = 14 * 1.3;  // a line box: 1.3 times the font's 14 px

    Windows w{3};
    QPlainTextEdit* editor = nullptr;
    qreal advance = 0;

    explicit TextTab(int lines = kLines) {
        auto* panel = open_docked_panel(w);
        EXPECT_TRUE(panel && panel->isVisible());
        std::string text;
        for (int i = 0; i < lines; ++i) text += std::string(i ? "\n" : "") + "ab" + std::string(20, ' ') + "yz";
        EXPECT_TRUE(show_text(w, *panel, text));
        editor = panel->text_editor();
        advance = QFontMetricsF(editor->font()).horizontalAdvance(QLatin1Char('a'));
    }

    // Puts the caret where a press and release of the left button at `point` of the view put it.
    QTextCursor click(QPoint point) const {
        QTest::mousePress(editor->viewport(), Qt::LeftButton, {}, point);
        QTest::mouseRelease(editor->viewport(), Qt::LeftButton, {}, point);
        return editor->textCursor();
    }

    // Unscrolled, the first box starts below the document's margin; pixel rows belong to the box
    // that holds their middle, as they are painted.
    qreal box_top(int line) const { return editor->document()->documentMargin() + kBox * line; }
    int box_top_row(int line) const { return static_cast<int>(std::ceil(box_top(line) - 0.5)); }
    int box_bottom_row(int line) const { return box_top_row(line + 1) - 1; }
    // Just right of the gap before `column`.
    int column_x(int column) const {
        return static_cast<int>(std::lround(editor->document()->documentMargin() + advance * column + 2));
    }
};

// A press anywhere in a line's box, including the rows above and below its glyphs, puts the caret
// on that line at the pointer's column; so a sideways drag on such a row selects what it passes.
TEST(PreviewPanel, EveryRowOfALineBoxHitsThatLineAtThePointersColumn) {
    TextTab tab;
    QWidget* viewport = tab.editor->viewport();
    ASSERT_GT(viewport->height(), tab.box_bottom_row(TextTab::kLines - 1)) << "every line in view";
    std::vector<std::string> misses;
    for (int line = 0; line < TextTab::kLines; ++line) {
        for (int row = tab.box_top_row(line); row <= tab.box_bottom_row(line); ++row) {
            for (const int column : {4, 13}) {
                const QTextCursor cursor = tab.click(QPoint(tab.column_x(column), row));
                if (cursor.blockNumber() != line || cursor.positionInBlock() != column)
                    misses.push_back(fmt::format("line {} row {} column {}: line {} column {}", line, row, column,
                                                 cursor.blockNumber(), cursor.positionInBlock()));
            }
        }
    }
    EXPECT_TRUE(misses.empty()) << fmt::format("{}", fmt::join(misses, "\n"));

    // Along the top row of one line's box and the bottom row of the last line's.
    constexpr int kLast = TextTab::kLines - 1;
    for (const auto& [line, row] : {std::pair{3, tab.box_top_row(3)}, std::pair{kLast, tab.box_bottom_row(kLast)}}) {
        const QPointF from(tab.column_x(2), row);
        const QPointF to(tab.column_x(9), row);
        QTest::mousePress(viewport, Qt::LeftButton, {}, from.toPoint());
        QMouseEvent move(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, to.toPoint());
        const QTextCursor cursor = tab.editor->textCursor();
        const int line_start = cursor.document()->findBlockByNumber(line).position();
        EXPECT_EQ(cursor.selectionStart(), line_start + 2) << "row " << row;
        EXPECT_EQ(cursor.selectionEnd(), line_start + 9) << "row " << row;
    }
}

// Scrolled by whole lines, the boxes stand at fractions of a pixel (their height is 18.2): every
// row a line is painted on, as its selection shows, still takes the pointer for that line.
TEST(PreviewPanel, ScrolledLinesTakeThePointerOnEveryRowTheyArePaintedOn) {
    TextTab tab(60);
    QWidget* viewport = tab.editor->viewport();
    const int column = 10;
    std::vector<std::string> misses;
    for (const int scrolled : {1, 2, 3, 4, 5}) {
        tab.editor->verticalScrollBar()->setValue(scrolled);
        for (int line = scrolled; line < scrolled + 8; ++line) {
            QTextCursor selected(tab.editor->document()->findBlockByNumber(line));
            selected.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
            tab.editor->setTextCursor(selected);
            const QImage image = viewport->grab().toImage();
            const QRgb highlight = image.pixel(tab.column_x(column), static_cast<int>(TextTab::kBox * (line - scrolled + 0.5)));
            std::vector<int> rows;
            for (int row = 0; row < image.height(); ++row)
                if (image.pixel(tab.column_x(column), row) == highlight) rows.push_back(row);
            ASSERT_TRUE(rows.size() == 18 || rows.size() == 19) << "scrolled " << scrolled << " line " << line;
            ASSERT_EQ(rows.back() - rows.front() + 1, static_cast<int>(rows.size()));
            for (const int row : rows) {
                for (const int at : {4, 13}) {
                    const QTextCursor cursor = tab.click(QPoint(tab.column_x(at), row));
                    if (cursor.blockNumber() != line || cursor.positionInBlock() != at)
                        misses.push_back(fmt::format("scrolled {} line {} row {} column {}: line {} column {}", scrolled,
                                                     line, row, at, cursor.blockNumber(), cursor.positionInBlock()));
                }
            }
        }
    }
    EXPECT_TRUE(misses.empty()) << fmt::format("{}", fmt::join(misses, "\n"));
}

// A selection over several lines is painted over the whole of each line's box, with no stripe
// between its lines, and no further.
TEST(PreviewPanel, ASelectionCoversWholeLineBoxes) {
    TextTab tab;
    QTextCursor cursor(tab.editor->document()->findBlockByNumber(2));
    cursor.setPosition(cursor.position() + 4);
    cursor.setPosition(tab.editor->document()->findBlockByNumber(5).position() + 18, QTextCursor::KeepAnchor);
    tab.editor->setTextCursor(cursor);
    const QImage image = tab.editor->viewport()->grab().toImage();
    // Where a selected space meets the middle of its line's glyphs.
    const QRgb selected = image.pixel(tab.column_x(10), static_cast<int>(tab.box_top(3) + TextTab::kBox / 2));
    const QRgb background = image.pixel(tab.column_x(10), static_cast<int>(tab.box_top(0) + TextTab::kBox / 2));
    ASSERT_NE(selected, background);

    std::vector<std::string> wrong;
    const auto expect_at = [&](int column, int row, bool highlighted) {
        if ((image.pixel(tab.column_x(column), row) == selected) != highlighted)
            wrong.push_back(fmt::format("column {} row {}: {}", column, row, highlighted ? "unselected" : "selected"));
    };
    // Spaces selected on every line: the first line from column 4, the last up to column 18.
    for (int row = tab.box_top_row(2); row <= tab.box_bottom_row(5); ++row)
        for (const int column : {6, 10, 16}) expect_at(column, row, true);
    // Before the selection on its first line and after it on its last.
    for (int row = tab.box_top_row(2); row <= tab.box_bottom_row(2); ++row) expect_at(3, row, false);
    for (int row = tab.box_top_row(5); row <= tab.box_bottom_row(5); ++row) expect_at(19, row, false);
    // The rows just outside the selected boxes.
    for (const int column : {6, 10, 16}) {
        expect_at(column, tab.box_top_row(2) - 1, false);
        expect_at(column, tab.box_bottom_row(5) + 1, false);
    }
    EXPECT_TRUE(wrong.empty()) << fmt::format("{}", fmt::join(wrong, "\n"));
}

TEST(PreviewPanel, ClosingOrPoppingOutTheDockedPanelLetsGoOfItsState) {
    Windows w(3);
    w.finish_splash();
    w.send(Message::MainWindow{MainWindowMessage::Body{AssetListMessage::ShowPreviewPanel{}}});
    w.send(Message::Preview{PreviewMessage::PreviewLoaded{
        MovedPreviewData{PreviewData{PreviewData::RawBytes{"blob", std::vector<std::uint8_t>(300, 0)}}}}});
    auto* panel = w.main().findChild<PreviewPanel*>(QStringLiteral("dockedPreview"));
    ASSERT_EQ(panel->hex_viewer()->data().size(), 300u);

    QTest::mouseClick(panel->findChild<QPushButton*>(QStringLiteral("previewClose")), Qt::LeftButton);
    EXPECT_FALSE(w.state().preview_panel.preview);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(panel->hex_viewer()->data().empty()) << "nothing borrowed from the state that is gone";

    w.send(Message::MainWindow{MainWindowMessage::Body{AssetListMessage::TogglePreview{}}});
    EXPECT_TRUE(panel->isVisible());
    QTest::mouseClick(panel->findChild<QPushButton*>(QStringLiteral("previewPopOut")), Qt::LeftButton);
    EXPECT_FALSE(w.state().preview_panel.preview);
    ASSERT_TRUE(w.runtime->preview_window());
    EXPECT_TRUE(w.runtime->preview_window()->isVisible());

    // A closed window waiting for its deferred delete goes with the runtime it refers to.
    const QPointer<QWidget> window = w.runtime->preview_window();
    w.send(Message::Event{w.state().detached_preview->window_id, WindowEvent::Closed{}});
    ASSERT_FALSE(w.runtime->preview_window());
    ASSERT_FALSE(window.isNull());
    w.runtime.reset();
    EXPECT_TRUE(window.isNull());
}

TEST(PreviewPanel, IconFontHoldsThePanelGlyphs) {
    const QRawFont raw = QRawFont::fromFont(QFont(QStringLiteral("mirrel")));
    for (char16_t glyph : {u'\uE801', u'\uE802', u'\uF1B2', u'\uF0F6', u'\uF1C9'})
        EXPECT_TRUE(raw.supportsCharacter(QChar(glyph))) << std::hex << int(glyph);
}

}  // namespace
}  // namespace mirrel::app::qt
