/*
 * Runs the program on Qt: AppRuntime owns the AppState, feeds each Message to update_app and
 * carries out the returned Commands on real windows, dialogs, the clipboard and the desktop.
 * Messages from worker threads and dialogs arrive through a channel; a forwarder thread drains it
 * in batches and posts each batch to the GUI thread, where run_queue handles everything queued and
 * then renders, repeating until rendering queues nothing more. The busy_ flag keeps passes from
 * nesting: a message sent while a pass runs is only queued and is handled by that same pass.
 * Windows are kept by WindowId, and closed ones wait in closing_ for their deferred delete.
 * run_app builds the QApplication, font and theme around one runtime and runs the event loop.
 */
#include "mirrel/app/qt/app_runtime.hpp"

#include "main_window.hpp"
#include "mirrel/app/run_app.hpp"
#include "mirrel/app/update.hpp"
#include "preview_panel.hpp"
#include "splash_window.hpp"
#include "style_sheets.hpp"
#include "text_widgets.hpp"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPalette>
#include <QScreen>
#include <QStyleFactory>

#include <cstdlib>
#include <exception>

namespace mirrel::app::qt {

// Declared extern, so the bytes come from another translation unit; register_icon_font wraps them
// with QByteArray::fromRawData, which does not copy them.
extern const unsigned char kIconFontData[];
extern const std::size_t kIconFontSize;

namespace {

// QFile::encodeName gives the name in the local file system encoding, and those bytes become the
// path unchanged, so a name that is not valid UTF-8 still refers to the same file.
std::filesystem::path local_path(const QString& file) {
    const QByteArray bytes = QFile::encodeName(file);
    return std::filesystem::path(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

// "Name (*.a *.b)" as Qt's dialogs expect; a name that already lists its patterns is kept.
QStringList name_filters(const std::vector<FileFilter>& filters) {
    // Example: a filter named "Models" with extensions {"obj", "smd"} becomes "Models (*.obj
    // *.smd)"; "All files (*)" is kept because its trimmed name ends with ')'. A filter with no
    // extensions becomes "Name ()".
    QStringList out;
    for (const auto& filter : filters) {
        QString name = qt_text(filter.name);
        if (!name.trimmed().endsWith(QLatin1Char(')'))) {
            QStringList patterns;
            for (const auto& extension : filter.extensions) patterns << QStringLiteral("*.") + qt_text(extension);
            name += QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QStringLiteral(")");
        }
        out << name;
    }
    return out;
}

// Puts the window's centre on the centre of the primary screen's available area; without a primary
// screen the window stays where it is. open_window calls this before showing, using the widget's
// size at that point.
void center_on_screen(QWidget* window) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
    }
}

}  // namespace

AppRuntime::AppRuntime(App app) : state_(new_app_state(std::move(app))) {
    // Dialogs and OpenFolder and OpenLink commands go through this replaceable member, not through
    // QDesktopServices directly.
    open_url = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    // The channel exists before any window, so no drop or job result can be lost.
    auto [sender, receiver] = make_channel<Message>();
    receiver_ = std::move(receiver);
    update_app(state_, Message::ControllerReady{std::move(sender)});
    // The loop ends once receive() yields nothing; the destructor closes the receiver to bring
    // that about before joining.
    forwarder_ = std::thread([this] {
        while (auto message = receiver_.receive()) {
            // What is queued by now goes over in one call: a burst of job reports (an export
            // posts two per asset) then costs one pass and one render, not one each.
            auto batch = std::make_shared<std::vector<Message>>();
            batch->push_back(std::move(*message));
            while (auto more = receiver_.try_receive()) batch->push_back(std::move(*more));
            // A queued invokeMethod runs the lambda in this object's thread, the GUI thread, so
            // queue_ and the state are touched only there; the batch is shared so the lambda can
            // be copied.
            QMetaObject::invokeMethod(
                this,
                [this, batch] {
                    for (auto& queued : *batch) queue_.push_back(std::move(queued));
                    run_queue();
                },
                Qt::QueuedConnection);
        }
    });
}

AppRuntime::~AppRuntime() {
    // Closing first makes the forwarder's blocking receive return, so the join below cannot hang.
    receiver_.close();
    if (forwarder_.joinable()) forwarder_.join();
    for (auto& [id, window] : windows_) delete window;
    windows_.clear();
    // Closed windows still waiting for their deferred delete hold a reference to this runtime.
    for (const QPointer<QWidget>& window : closing_) delete window.data();
    closing_.clear();
}

// QPointer becomes null once Qt deletes its widget, so the erase drops entries already gone;
// deleteLater defers the delete to the event loop, so a widget whose own handler led here is not
// destroyed while that handler is still running.
void AppRuntime::retire_window(QWidget* widget) {
    std::erase_if(closing_, [](const QPointer<QWidget>& window) { return window.isNull(); });
    closing_.emplace_back(widget);
    widget->deleteLater();
}

void AppRuntime::start() {
    // While busy_ is set, the Opened events that open_window queues wait; the Noop dispatch below
    // then handles them and renders in one pass.
    busy_ = true;
    for (auto& command : boot_task(state_)) run(std::move(command));
    busy_ = false;
    // Handles the windows' opened events and renders.
    dispatch(Message::Noop{});
}

void AppRuntime::dispatch(Message message) {
    queue_.push_back(std::move(message));
    run_queue();
}

void AppRuntime::run_queue() {
    // A dispatch made while a pass is under way (from process, a command or render) only queues
    // its message; the outer loop picks it up.
    if (busy_) return;
    busy_ = true;
    // Rendering can report new viewports; those are handled before the pass ends.
    while (!queue_.empty()) {
        while (!queue_.empty()) {
            Message next = std::move(queue_.front());
            queue_.pop_front();
            process(std::move(next));
        }
        // Runs once the inner queue is empty; if rendering queued messages, the outer loop goes
        // round again and renders once more.
        render();
    }
    busy_ = false;
}

void AppRuntime::process(Message message) {
    // Commands run at once and in order; a Yield calls process again, so its message and that
    // message's commands all finish before the next command of this task.
    for (auto& command : update_app(state_, std::move(message))) run(std::move(command));
}

void AppRuntime::run(Command command) {
    std::visit(
        [&](auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, Command::Yield>) {
                process(std::move(c.message));
            } else if constexpr (std::is_same_v<T, Command::OpenWindow>) {
                open_window(c.window, c.kind);
            } else if constexpr (std::is_same_v<T, Command::CloseWindow>) {
                close_window(c.window);
            } else if constexpr (std::is_same_v<T, Command::ShowWindow>) {
                if (QWidget* w = window(c.window)) {
                    w->showNormal();
                    w->raise();
                    w->activateWindow();
                }
            } else if constexpr (std::is_same_v<T, Command::Exit>) {
                // run_app connects this to QApplication::quit with a queued connection, so the
                // loop quits only after the current pass has returned to it.
                emit exitRequested();
            } else if constexpr (std::is_same_v<T, Command::SetWindowIcon>) {
                // The program has no icon of its own; a desktop file may give one.
                if (QWidget* w = window(c.window); w && !QApplication::windowIcon().isNull()) {
                    w->setWindowIcon(QApplication::windowIcon());
                }
            } else if constexpr (std::is_same_v<T, Command::Focus>) {
                // An id that no widget has registered is ignored, as are the scroll commands below
                // with unknown ids.
                if (auto it = inputs_.find(c.widget); it != inputs_.end()) it->second->setFocus(Qt::ShortcutFocusReason);
            } else if constexpr (std::is_same_v<T, Command::SelectAll>) {
                if (auto it = inputs_.find(c.widget); it != inputs_.end()) {
                    // Only a QLineEdit is selected; any other registered input ignores SelectAll.
                    if (auto* edit = qobject_cast<QLineEdit*>(it->second)) edit->selectAll();
                }
            } else if constexpr (std::is_same_v<T, Command::ScrollTo>) {
                if (auto it = scroll_targets_.find(c.widget); it != scroll_targets_.end()) it->second->scroll_to(c.x, c.y);
            } else if constexpr (std::is_same_v<T, Command::ScrollBy>) {
                if (auto it = scroll_targets_.find(c.widget); it != scroll_targets_.end()) {
                    it->second->scroll_by(c.dx, c.dy);
                }
            } else if constexpr (std::is_same_v<T, Command::WriteClipboard>) {
                QGuiApplication::clipboard()->setText(qt_text(c.text));
            } else if constexpr (std::is_same_v<T, Command::OpenFileDialog>) {
                // Deleted on close and opened with open(), which does not block: run returns at
                // once, and the chosen file comes back later as LoadFiles through the controller
                // channel and the forwarder, like any job result.
                auto* dialog = new QFileDialog(main_window(), qt_text(c.title));
                dialog->setAttribute(Qt::WA_DeleteOnClose);
                dialog->setFileMode(QFileDialog::ExistingFile);
                dialog->setNameFilters(name_filters(c.filters));
                // The dialog is the connection's context, so the connection goes away when the
                // dialog is deleted.
                connect(dialog, &QFileDialog::fileSelected, dialog, [controller = c.controller](const QString& file) {
                    controller.send(Message::LoadFiles{{local_path(file)}});
                });
                dialog->open();
            } else if constexpr (std::is_same_v<T, Command::OpenFolderDialog>) {
                auto* dialog = new QFileDialog(main_window(), qt_text(c.title));
                dialog->setAttribute(Qt::WA_DeleteOnClose);
                dialog->setFileMode(QFileDialog::Directory);
                dialog->setOption(QFileDialog::ShowDirsOnly);
                std::error_code error;
                // The starting folder is set only when it is an existing directory; otherwise the
                // dialog keeps Qt's default, and an error from is_directory counts as not a
                // directory.
                if (std::filesystem::is_directory(c.start, error)) {
                    dialog->setDirectory(QFile::decodeName(QByteArray::fromStdString(c.start.string())));
                }
                connect(dialog, &QFileDialog::fileSelected, dialog, [controller = c.controller](const QString& folder) {
                    controller.send(Message::ExportDirectorySelected{local_path(folder)});
                });
                dialog->open();
            } else if constexpr (std::is_same_v<T, Command::ShowMessageBox>) {
                auto* box = new QMessageBox(QMessageBox::Warning, qt_text(c.title), qt_text(c.text), QMessageBox::Ok,
                                            main_window());
                box->setAttribute(Qt::WA_DeleteOnClose);
                box->open();
            } else if constexpr (std::is_same_v<T, Command::OpenFolder>) {
                // Only an existing folder is ever handed to the desktop.
                std::error_code error;
                if (!c.folder.empty() && std::filesystem::is_directory(c.folder, error)) {
                    open_url(QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(c.folder.string()))));
                }
            } else if constexpr (std::is_same_v<T, Command::OpenLink>) {
                // Only the program's own two web addresses are opened.
                const App& app = state_.app;
                // All three conditions must hold: an exact match with website or donate_link, an
                // http or https scheme, and a URL that parses in strict mode.
                const QUrl url(qt_text(c.url), QUrl::StrictMode);
                const bool known = c.url == app.website || c.url == app.donate_link;
                const bool web = url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http");
                if (known && web && url.isValid()) open_url(url);
            }
        },
        command.value);
}

// Widgets get `send`, which goes through dispatch, so their messages join the running pass or
// start a new one.
void AppRuntime::open_window(WindowId id, WindowKind kind) {
    const auto send = [this](Message message) { dispatch(std::move(message)); };
    QWidget* widget = nullptr;
    switch (kind) {
    case WindowKind::Main:
        widget = new MainWindow(state_, id, *this, send);
        break;
    case WindowKind::Splash:
        widget = new SplashWindow(state_, id, send);
        break;
    case WindowKind::Preview:
        widget = new PreviewWindow(*this, id, send);
        break;
    }
    widget->setWindowTitle(qt_text(window_title(state_, id)));
    windows_[id] = widget;
    center_on_screen(widget);
    // The main window opens hidden; the splash shows it when it finishes.
    if (kind != WindowKind::Main) widget->show();
    // Queued without running the queue: the pass under way, or start's Noop, delivers Opened after
    // the window exists in windows_.
    queue_.push_back(Message::Event{id, WindowEvent::Opened{}});
}

// Removed from windows_ before closing, so render and the accessors no longer find it; an unknown
// id does nothing.
void AppRuntime::close_window(WindowId id) {
    auto it = windows_.find(id);
    if (it == windows_.end()) return;
    QWidget* widget = it->second;
    windows_.erase(it);
    widget->close();
    retire_window(widget);
}

void AppRuntime::render() {
    // A preview window whose state is gone goes with it.
    for (auto it = windows_.begin(); it != windows_.end();) {
        auto* preview = qobject_cast<PreviewWindow*>(it->second);
        if (preview && !(state_.detached_preview && state_.detached_preview->window_id == it->first)) {
            QWidget* widget = it->second;
            it = windows_.erase(it);
            widget->hide();
            retire_window(widget);
        } else {
            ++it;
        }
    }
    for (auto& [id, widget] : windows_) {
        const QString title = qt_text(window_title(state_, id));
        // The title is set only when it changed, which avoids needless window title updates on
        // each pass.
        if (widget->windowTitle() != title) widget->setWindowTitle(title);
        if (auto* main = qobject_cast<MainWindow*>(widget)) main->render();
        if (auto* preview = qobject_cast<PreviewWindow*>(widget)) preview->render(state_);
    }
}

// These return null when the id has no window or the window is of another type, since qobject_cast
// gives null on a mismatch.
MainWindow* AppRuntime::main_window() const { return qobject_cast<MainWindow*>(window(state_.main_window_id)); }

SplashWindow* AppRuntime::splash_window() const { return qobject_cast<SplashWindow*>(window(state_.splash.window_id)); }

PreviewWindow* AppRuntime::preview_window() const {
    return state_.detached_preview ? qobject_cast<PreviewWindow*>(window(state_.detached_preview->window_id)) : nullptr;
}

QWidget* AppRuntime::window(WindowId id) const {
    auto it = windows_.find(id);
    return it == windows_.end() ? nullptr : it->second;
}

// The main window maps to preview_panel and the detached preview's id to its component; the result
// is null for other ids or while the component holds no preview.
ViewportState* AppRuntime::viewport_state(WindowId window) {
    PreviewComponent* component = nullptr;
    if (window == state_.main_window_id) component = &state_.preview_panel;
    if (state_.detached_preview && state_.detached_preview->window_id == window)
        component = &state_.detached_preview->component;
    return component && component->preview ? &component->preview->viewport : nullptr;
}

// The maps hold raw pointers that Focus, SelectAll and the scroll commands dereference, so a
// widget must unregister its id before it is destroyed; registering an id again replaces its
// entry.
void AppRuntime::register_scroll_target(WidgetId id, ScrollTarget* target) { scroll_targets_[id] = target; }
void AppRuntime::register_input(WidgetId id, QWidget* input) { inputs_[id] = input; }
void AppRuntime::unregister_widget(WidgetId id) {
    scroll_targets_.erase(id);
    inputs_.erase(id);
}

// Returns the first family name of the embedded font, or an empty string when Qt rejects the data
// or reports no family; run_app ignores the result.
QString register_icon_font() {
    const QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(kIconFontData),
                                                    static_cast<qsizetype>(kIconFontSize));
    const int id = QFontDatabase::addApplicationFontFromData(data);
    if (id < 0) return {};
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    return families.isEmpty() ? QString() : families.front();
}

void apply_app_theme() {
    const Theme theme = app_theme();
    // Fusion draws with the QPalette set below on every platform, so the theme colours apply
    // wherever the program runs.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette palette;
    palette.setColor(QPalette::Window, to_qcolor(theme.background));
    palette.setColor(QPalette::Base, to_qcolor(theme.background));
    palette.setColor(QPalette::AlternateBase, to_qcolor(palette::panel));
    palette.setColor(QPalette::WindowText, to_qcolor(theme.text));
    palette.setColor(QPalette::Text, to_qcolor(theme.text));
    palette.setColor(QPalette::ButtonText, to_qcolor(theme.text));
    palette.setColor(QPalette::Button, to_qcolor(palette::panel));
    palette.setColor(QPalette::Highlight, to_qcolor(theme.primary));
    palette.setColor(QPalette::HighlightedText, to_qcolor(theme.text));
    palette.setColor(QPalette::Link, to_qcolor(theme.primary));
    palette.setColor(QPalette::ToolTipBase, to_qcolor(palette::panel_raised));
    palette.setColor(QPalette::ToolTipText, to_qcolor(theme.text));
    palette.setColor(QPalette::PlaceholderText, to_qcolor(palette::text_grey));
    // These three entries change only the Disabled colour group; active and inactive widgets keep
    // the theme's text colour.
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, to_qcolor(palette::text_disabled));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, to_qcolor(palette::text_disabled));
    palette.setColor(QPalette::Disabled, QPalette::Text, to_qcolor(palette::text_disabled));
    QApplication::setPalette(palette);
    QApplication::setFont(app_font(16));
}

}  // namespace mirrel::app::qt

namespace mirrel::app {

void run_app(App app) {
    // A failure that stops the program stops it silently.
    std::set_terminate([] { std::abort(); });
    // A false result aborts before any Qt object exists.
    if (!prepare_process(app)) std::abort();

    // QApplication keeps references to argc and argv for its whole life, so they are static and
    // outlive it.
    static int argc = 1;
    static char name[] = "kestrune";
    static char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    // The main window starts hidden and windows are closed by commands, so closing the last window
    // must not quit; the program leaves only through exitRequested.
    QApplication::setQuitOnLastWindowClosed(false);
    qt::register_icon_font();
    qt::apply_app_theme();

    qt::AppRuntime runtime(std::move(app));
    QObject::connect(&runtime, &qt::AppRuntime::exitRequested, &application, &QApplication::quit,
                     Qt::QueuedConnection);
    runtime.start();
    // A nonzero exit code from the event loop ends the process through abort rather than by
    // returning.
    if (QApplication::exec() != 0) std::abort();
}

}  // namespace mirrel::app
