// The preview panel's text and bytes on the offscreen platform: how long a 16 MB text takes to
// show in the Text tab (its first screen and the whole document, beside a single setPlainText of
// the same text), and the paint time of the Binary tab's hex viewer over 256 MB and over 4 KB.

#include "bench_support.hpp"

#include "hex_viewer.hpp"
#include "main_window.hpp"
#include "mirrel/app/qt/app_runtime.hpp"
#include "preview_panel.hpp"

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>

#include <fmt/format.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace mirrel::app;
using Clock = std::chrono::steady_clock;

// Converts a steady_clock duration to fractional milliseconds, so 1500 µs prints as 1.5 rather
// than being truncated to 1.
double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A list of one row, previewed by the benchmark itself.
class OneRow final : public AssetManager {
public:
    // Ignores the row index and gives the same four cells for any row, none of them with a second
    // value.
    std::vector<AssetCell> asset_info(std::uint64_t) const override {
        return {{"notes.txt", std::nullopt}, {"Raw File", std::nullopt}, {"Loaded", std::nullopt}, {"", std::nullopt}};
    }
    // len and loaded_len both report 1, so the list holds exactly one row, listed and loaded.
    std::uint64_t len() const override { return 1; }
    std::uint64_t loaded_len() const override { return 1; }
    // Searching, loading, exporting and cancelling do nothing; load_files reports no error.
    void search_assets(std::optional<SearchTerm>) override {}
    std::optional<std::string> load_files(Settings, std::vector<std::filesystem::path>) override { return std::nullopt; }
    ExportRequest prepare_export(const std::vector<std::uint64_t>&) override { return {}; }
    void export_assets(Settings, ControllerSender, ExportRequest) override {}
    void request_export_cancel() override {}
    // Any row maps to id 1 and preview_asset does nothing, so the manager never supplies preview
    // data; text_tab dispatches PreviewLoaded itself.
    std::optional<AssetId> prepare_preview(std::uint64_t) const override { return 1; }
    void preview_asset(Settings, ControllerSender, std::optional<AssetId>, bool, std::uint64_t) override {}
};

// Appends whole numbered lines until the text reaches or passes `size`, then cuts it back to
// exactly `size` bytes, so the last line may end mid-line without a newline. Each line is under
// 128 bytes, so the reserve holds the one line that overshoots.
std::string text_of_size(std::size_t size) {
    std::string text;
    text.reserve(size + 128);
    for (std::size_t line = 0; text.size() < size; ++line)
        text += fmt::format("line {:07}: the quick brown fox jumps over the lazy dog, {} times over\n", line, line % 97);
    text.resize(size);
    return text;
}

// Runs the real runtime and main window with the one-row manager, then times how the docked
// preview panel shows a loaded text.
void text_tab() {
    App app;
    app.name = "kestrune";
    app.version = "2.3.9";
    app.settings = default_settings();
    app.asset_manager = std::make_shared<OneRow>();
    // The viewport renders on the null backend, so this needs no GPU.
    app.make_viewport_renderer = [] { return mirrel::viewport::create_viewport_renderer(mirrel::viewport::make_null_backend("benchmark")); };
    mirrel::app::qt::AppRuntime runtime(std::move(app));
    runtime.start();
    runtime.dispatch(Message::Splash{SplashMessage::Finished{}});
    runtime.dispatch(Message::MainWindow{MainWindowMessage::Body{AssetListMessage::ShowPreviewPanel{}}});
    // Lets the events posted by the two messages run before the panel is looked up by its object
    // name.
    QCoreApplication::processEvents();
    auto* panel = runtime.main_window()->findChild<mirrel::app::qt::PreviewPanel*>(QStringLiteral("dockedPreview"));

    // 16u << 20 is 16 777 216 bytes. The bytes are a copy because `text` is used again for the
    // setPlainText comparison.
    const std::string text = text_of_size(16u << 20);
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    const auto start = Clock::now();
    runtime.dispatch(Message::Preview{PreviewMessage::PreviewLoaded{
        MovedPreviewData{PreviewData{PreviewData::RawBytes{"notes.txt", std::move(bytes)}}}}});
    // repaint paints synchronously, so first_screen includes drawing the first visible page and
    // not only handling the message.
    panel->text_editor()->viewport()->repaint();
    const auto first_screen = Clock::now();
    while (!panel->text_filled()) QCoreApplication::processEvents();
    // One more runtime pass and a synchronous repaint after the fill completes, both counted in
    // `whole`.
    runtime.dispatch(Message::Noop{});
    panel->text_editor()->viewport()->repaint();
    const auto whole = Clock::now();
    fmt::print("16 MB text, Text tab: first screen {:.0f} ms, whole document {:.0f} ms ({})\n", ms(first_screen - start),
               ms(whole - start), panel->status_info().toStdString());

    // The same text in one call, for comparison: the window answers nothing until it returns.
    QPlainTextEdit editor;
    // Sized like the docked panel (470 x 480) and shown, so its first paint is real.
    editor.setLineWrapMode(QPlainTextEdit::NoWrap);
    editor.resize(470, 480);
    editor.show();
    // The QString conversion happens before one_start, so only setPlainText and its first paint
    // are timed.
    const QString all = QString::fromStdString(text);
    const auto one_start = Clock::now();
    editor.setPlainText(all);
    editor.viewport()->repaint();
    fmt::print("16 MB text in one setPlainText: {:.0f} ms until its first screen\n", ms(Clock::now() - one_start));
    // The splash window the runtime closed goes before the runtime does.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Two sizes: 4 << 10 = 4096 bytes and 256 << 20 = 268 435 456 bytes.
void binary_tab() {
    for (const std::size_t size : {std::size_t{4} << 10, std::size_t{256} << 20}) {
        std::vector<std::uint8_t> bytes(size);
        // Only the low 8 bits of i * 31 are kept; for example, i = 9 gives 279, stored as 23.
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 31);
        mirrel::app::qt::HexViewer hex;
        hex.resize(470, 480);
        hex.set_data(bytes);
        hex.show();
        // Runs the first show and paint before timing starts.
        QCoreApplication::processEvents();
        std::vector<double> top;
        std::vector<double> middle;
        // 50 rounds, each timing one synchronous repaint at the top and one at half the scroll
        // range, so each position gets 50 samples.
        for (int i = 0; i < 50; ++i) {
            hex.verticalScrollBar()->setValue(0);
            top.push_back(bench::time_ms([&] { hex.viewport()->repaint(); }));
            hex.verticalScrollBar()->setValue(hex.verticalScrollBar()->maximum() / 2);
            middle.push_back(bench::time_ms([&] { hex.viewport()->repaint(); }));
        }
        // Medians of the 50 samples; painted_rows is read after the last, middle-position paint.
        fmt::print("Binary tab over {:>9} bytes: paint {:.2f} ms at the top, {:.2f} ms in the middle ({} rows drawn)\n",
                   size, bench::median(top), bench::median(middle), hex.painted_rows());
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Defaults to the offscreen platform unless one is already set; this must happen before
    // QApplication is constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // Font and theme are applied before any window is created.
    mirrel::app::qt::register_icon_font();
    mirrel::app::qt::apply_app_theme();
    text_tab();
    binary_tab();
    return 0;
}
