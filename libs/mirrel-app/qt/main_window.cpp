/*
 * Builds the main window's widget tree once and refreshes it from the state on each render call: a
 * header with the donate button, the title and the About and Settings tabs, above a stack of three
 * pages, the last being the working area with the search bar, the asset list, the docked preview
 * and the action bar. Widgets only send messages through send_, and render reads AppState and sets
 * texts, visibility and enablement, skipping several setters whose values have not changed. An
 * application-wide event filter reports modifier changes for any widget of this window,
 * keyPressEvent turns keys no widget took into KeyPressed events, and drops become FileDropped
 * events.
 */
#include "main_window.hpp"

#include "asset_list_view.hpp"
#include "input_modifiers.hpp"
#include "mirrel/app/file_names.hpp"
#include "mirrel/app/qt/app_runtime.hpp"
#include "mirrel/app/update.hpp"
#include "preview_panel.hpp"
#include "rotating_gradient.hpp"
#include "settings_page.hpp"
#include "style_sheets.hpp"
#include "text_widgets.hpp"
#include "texts.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace mirrel::app::qt {

namespace {

// render shows the Search button only when loaded_len is at least this value.
constexpr std::uint64_t kSearchButtonThreshold = 500001;

const QString kActionPadding = QStringLiteral("6px 10px");
const QString kSmallPadding = QStringLiteral("5px 10px");

Message main_window_message(MainWindowMessage message) { return Message::MainWindow{std::move(message)}; }

QLabel* make_label(const QString& text, const Color& color, int pixel_size, QWidget* parent) {
    auto* label = new TextLabel(text, parent);
    label->setStyleSheet(label_sheet(color, pixel_size));
    return label;
}

// Keys the core knows by name; any other key becomes text or NamedKey::Other in keyPressEvent.
std::optional<NamedKey> named_key(int key) {
    switch (key) {
    case Qt::Key_Up: return NamedKey::ArrowUp;
    case Qt::Key_Down: return NamedKey::ArrowDown;
    case Qt::Key_Left: return NamedKey::ArrowLeft;
    case Qt::Key_Right: return NamedKey::ArrowRight;
    case Qt::Key_PageUp: return NamedKey::PageUp;
    case Qt::Key_PageDown: return NamedKey::PageDown;
    case Qt::Key_Home: return NamedKey::Home;
    case Qt::Key_End: return NamedKey::End;
    default: return std::nullopt;
    }
}

// These keys reach the core only as modifier changes from eventFilter, never as KeyPressed events.
bool is_modifier_key(int key) {
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta ||
           key == Qt::Key_AltGr;
}

}  // namespace

MainWindow::MainWindow(const AppState& state, WindowId id, AppRuntime& runtime, std::function<void(Message)> send)
    : QWidget(nullptr, Qt::Window), state_(state), id_(id), runtime_(runtime), send_(std::move(send)) {
    setObjectName(QStringLiteral("mainWindow"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(container_sheet(QStringLiteral("#mainWindow"), main_window_root_style()));
    // The minimum and the initial size are the same, so the window opens at its smallest allowed
    // size.
    setMinimumSize(980, 625);
    resize(980, 625);
    setAcceptDrops(true);
    setFocusPolicy(Qt::ClickFocus);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(build_header());

    // The page order matters: render selects 0 for About, 1 for Settings and 2 for the working
    // area.
    pages_ = new QStackedWidget(this);
    pages_->addWidget(build_about());
    settings_page_ = new SettingsPageWidget(send_, pages_);
    pages_->addWidget(settings_page_);
    pages_->addWidget(build_working_area());
    column->addWidget(pages_, 1);

    // Lets updates reach the search field by its id; the destructor unregisters it so the runtime
    // keeps no pointer to the deleted input.
    runtime_.register_input(state.main_window.search_input_id, search_);
    // Installed on the whole application so key events are seen before the focused child handles
    // them; removed again in the destructor.
    qApp->installEventFilter(this);
}

MainWindow::~MainWindow() {
    qApp->removeEventFilter(this);
    runtime_.unregister_widget(state_.main_window.search_input_id);
}

QPushButton* MainWindow::make_button(const QString& text, const QString& name, const Message& message,
                                     const QString& padding) {
    auto* button = new TextButton(text, this);
    button->setObjectName(name);
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(button_sheet(QStringLiteral("#") + name, action_button_style, padding));
    // The message is captured by value, so every click sends its own copy of the one fixed at
    // construction.
    connect(button, &QPushButton::clicked, this, [this, message] { send_(message); });
    return button;
}

QWidget* MainWindow::build_header() {
    const App& app = state_.app;
    auto* outer = new QWidget(this);
    auto* outer_layout = new QHBoxLayout(outer);
    outer_layout->setContentsMargins(8, 0, 8, 0);

    auto* bar = new QFrame(outer);
    bar->setObjectName(QStringLiteral("headerBar"));
    bar->setStyleSheet(container_sheet(QStringLiteral("#headerBar"), header_bar_style()));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(0);
    outer_layout->addWidget(bar);

    row->addWidget(make_button(QStringLiteral("Donate"), QStringLiteral("donateButton"),
                               main_window_message(MainWindowMessage::Header{HeaderMessage::OpenDonateLink{}}),
                               kSmallPadding),
                   0, Qt::AlignVCenter);

    auto* title = new QWidget(bar);
    auto* title_row = new QHBoxLayout(title);
    title_row->setContentsMargins(0, 0, 0, 0);
    title_row->setSpacing(4);
    title_row->addStretch(1);
    auto* name = new TextLabel(QString::fromStdString(capitalize_first(app.name)), title);
    name->setFont(app_font(32, true));
    name->setStyleSheet(label_sheet(palette::text_white));
    title_row->addWidget(name, 0, Qt::AlignVCenter);
    title_row->addWidget(make_label(QStringLiteral("by"), palette::text_white, 12, title), 0, Qt::AlignVCenter);
    title_row->addWidget(make_label(QString::fromStdString(app.maker), palette::maker_pink, 14, title), 0,
                         Qt::AlignVCenter);
    title_row->addStretch(1);
    row->addWidget(title, 1);

    auto* tabs = new QFrame(bar);
    tabs->setObjectName(QStringLiteral("headerTabs"));
    tabs->setStyleSheet(container_sheet(QStringLiteral("#headerTabs"), accent_outline_container_style()));
    auto* tab_row = new QHBoxLayout(tabs);
    tab_row->setContentsMargins(2, 2, 2, 2);
    tab_row->setSpacing(0);
    about_tab_ = new TextButton(QStringLiteral("About"), tabs);
    about_tab_->setObjectName(QStringLiteral("aboutTab"));
    about_tab_->setFocusPolicy(Qt::NoFocus);
    connect(about_tab_, &QPushButton::clicked, this,
            [this] { send_(main_window_message(MainWindowMessage::Header{HeaderMessage::ToggleAbout{}})); });
    settings_tab_ = new TextButton(QStringLiteral("Settings"), tabs);
    settings_tab_->setObjectName(QStringLiteral("settingsTab"));
    settings_tab_->setFocusPolicy(Qt::NoFocus);
    connect(settings_tab_, &QPushButton::clicked, this,
            [this] { send_(main_window_message(MainWindowMessage::Header{HeaderMessage::ToggleSettings{}})); });
    auto* divider = new QFrame(tabs);
    divider->setObjectName(QStringLiteral("tabDivider"));
    divider->setFixedSize(1, 20);
    divider->setStyleSheet(container_sheet(QStringLiteral("#tabDivider"), highlight_container_style()));
    tab_row->addWidget(about_tab_);
    tab_row->addWidget(divider, 0, Qt::AlignVCenter);
    tab_row->addWidget(settings_tab_);
    row->addWidget(tabs, 0, Qt::AlignVCenter);

    // The gap and the icon stay hidden until render finds a game icon in the state.
    icon_gap_ = new QWidget(bar);
    icon_gap_->setFixedWidth(4);
    icon_gap_->hide();
    row->addWidget(icon_gap_);
    icon_ = new RotatingGradientWidget(bar);
    icon_->hide();
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    return outer;
}

QWidget* MainWindow::build_about() {
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setSpacing(8);
    column->addStretch(1);
    const auto add = [&](const char* text, const Color& color, int size) {
        auto* label = make_label(QString::fromUtf8(text), color, size, page);
        label->setAlignment(Qt::AlignCenter);
        column->addWidget(label, 0, Qt::AlignHCenter);
    };
    add(kThanksLine, palette::note_gold, 20);
    column->addSpacing(20);
    add(kProblemReportLine, palette::text_grey, 18);
    column->addSpacing(20);
    add(kNoWarrantyLine, palette::text_dim, 0);
    column->addStretch(1);
    return page;
}

QWidget* MainWindow::build_working_area() {
    auto* area = new QWidget(this);
    auto* column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* search_bar = new QWidget(area);
    auto* search_row = new QHBoxLayout(search_bar);
    search_row->setContentsMargins(8, 8, 8, 8);
    search_row->setSpacing(4);
    search_ = new TextInput(search_bar);
    search_->setObjectName(QStringLiteral("searchInput"));
    // Only Ctrl+F and a click give it the focus: at start it takes none, so that P, E, Ctrl+C
    // and the arrows reach the window and the list.
    search_->setFocusPolicy(Qt::ClickFocus);
    search_->setPlaceholderText(QStringLiteral("Search for assets..."));
    search_->setFixedWidth(350);
    search_->setStyleSheet(text_input_sheet(QStringLiteral("#searchInput")));
    apply_text_input_colors(search_, false);
    connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) {
        send_(main_window_message(MainWindowMessage::Search{SearchMessage::Input{text.toStdString()}}));
    });
    connect(search_, &QLineEdit::returnPressed, this, [this] {
        const App& app = state_.app;
        // Enter submits only under the same conditions that render uses to enable the Search
        // button: nothing loading or exporting and a non-empty search text in the state.
        if (!app.loading && !app.exporting && !state_.main_window.search_text.empty()) {
            send_(main_window_message(MainWindowMessage::Search{SearchMessage::Submit{}}));
        }
    });
    search_row->addWidget(search_);
    search_button_ = make_button(QStringLiteral("Search"), QStringLiteral("searchButton"),
                                 main_window_message(MainWindowMessage::Search{SearchMessage::Submit{}}), kSmallPadding);
    // Hidden until render sees enough loaded assets.
    search_button_->hide();
    search_row->addWidget(search_button_);
    clear_button_ = make_button(QStringLiteral("Clear"), QStringLiteral("clearButton"),
                                main_window_message(MainWindowMessage::Search{SearchMessage::Clear{}}), kSmallPadding);
    search_row->addWidget(clear_button_);
    count_ = make_label(QString(), palette::text_grey, 0, search_bar);
    count_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    search_row->addWidget(count_, 1);
    column->addWidget(search_bar);

    body_ = new QWidget(area);
    auto* body_row = new QHBoxLayout(body_);
    body_row->setContentsMargins(8, 0, 8, 0);
    body_row->setSpacing(4);
    list_ = new AssetListView(state_, state_.preview_panel, send_, runtime_, body_);
    body_row->addWidget(list_, 1);
    // Starts hidden; with stretch 1 like the list, the two share the width equally once it is
    // shown.
    docked_preview_ = new PreviewPanel(true, id_, runtime_, send_, body_);
    docked_preview_->hide();
    body_row->addWidget(docked_preview_, 1);
    column->addWidget(body_, 1);

    auto* action_bar = new QWidget(area);
    auto* action_row = new QHBoxLayout(action_bar);
    action_row->setContentsMargins(8, 10, 8, 10);
    action_row->setSpacing(8);
    const auto action = [&](const QString& text, const QString& name, ActionButton which) {
        auto* button =
            make_button(text, name, main_window_message(MainWindowMessage::Action{which}), kActionPadding);
        action_row->addWidget(button);
        return button;
    };
    load_game_ = action(QStringLiteral("Load Game"), QStringLiteral("loadGameButton"), ActionButton::LoadGame);
    load_file_ = action(QStringLiteral("Load File"), QStringLiteral("loadFileButton"), ActionButton::LoadFile);
    export_selected_ =
        action(QStringLiteral("Export Selected"), QStringLiteral("exportSelectedButton"), ActionButton::ExportSelected);
    export_all_ = action(QStringLiteral("Export All"), QStringLiteral("exportAllButton"), ActionButton::ExportAll);
    cancel_ = action(QStringLiteral("Cancel"), QStringLiteral("cancelButton"), ActionButton::Cancel);
    // Cancel and the progress bar appear only while an export runs, as set in render.
    cancel_->hide();
    action_row->addStretch(1);
    progress_ = new ProgressWidget(action_bar);
    progress_->hide();
    action_row->addWidget(progress_, 0, Qt::AlignVCenter);
    column->addWidget(action_bar);
    return area;
}

void MainWindow::render_tab(QPushButton* tab, bool selected, bool& shown_selected) {
    // The empty-sheet test makes the first call set a sheet whatever shown_selected started as;
    // later calls rebuild it only when the selection flips.
    if (shown_selected == selected && !tab->styleSheet().isEmpty()) return;
    shown_selected = selected;
    tab->setStyleSheet(button_sheet(QStringLiteral("#") + tab->objectName(),
                                    [selected](ButtonStatus status) { return header_tab_button_style(status, selected); },
                                    kSmallPadding));
}

void MainWindow::render() {
    const App& app = state_.app;
    const MainWindowState& window = state_.main_window;
    render_tab(about_tab_, window.about_open, about_selected_);
    render_tab(settings_tab_, window.settings_open, settings_selected_);

    // The icon is rebuilt when the address of the state's image changes, or when none is shown
    // although the state has one.
    const RgbaImage* icon = window.game_icon_image ? &*window.game_icon_image : nullptr;
    if (icon != shown_icon_ || (icon && icon_->icon().isNull())) {
        shown_icon_ = icon;
        // The buffer must hold width times height times 4 bytes, e.g. 16384 for 64 by 64; a
        // shorter one or a zero size shows an empty icon instead of reading it.
        if (icon && icon->width > 0 && icon->height > 0 &&
            icon->pixels.size() >= std::size_t{icon->width} * icon->height * 4) {
            // Straight alpha, as the rounded corners leave it; copied, since the state owns the pixels.
            const QImage image(icon->pixels.data(), static_cast<int>(icon->width), static_cast<int>(icon->height),
                               static_cast<int>(icon->width * 4), QImage::Format_RGBA8888);
            icon_->set_icon(image.copy().scaled(32, 32, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        } else {
            icon_->set_icon(QImage());
        }
    }
    icon_gap_->setVisible(icon != nullptr);
    icon_->setVisible(icon != nullptr);

    // About wins over Settings when both flags are set; with neither the working area shows.
    pages_->setCurrentIndex(window.about_open ? 0 : window.settings_open ? 1 : 2);
    // The settings page is refreshed only while it is visible.
    if (window.settings_open) settings_page_->render(state_);

    const bool busy = app.loading || app.exporting;
    const QString text = QString::fromStdString(window.search_text);
    // Setting only a different text keeps the cursor and undo history of the field the user is
    // typing in, since setText resets them.
    if (search_->text() != text) search_->setText(text);
    if (search_->isReadOnly() != busy) {
        search_->setReadOnly(busy);
        // The sheet's read-only look follows the property only when polished again; polishing
        // puts back the palette it found, so the colours are set after it.
        search_->style()->unpolish(search_);
        search_->style()->polish(search_);
        apply_text_input_colors(search_, busy);
    }
    // asset_manager is dereferenced without a check, so the state must always hold one.
    const AssetManager& manager = *app.asset_manager;
    // While a load runs the game's lists are locked: nothing below asks the game then.
    if (app.loading) {
        count_->setText(QStringLiteral("Loading..."));
    } else {
        const std::uint64_t loaded = manager.loaded_len();
        // During a load this visibility is left as it was, since the game's lists are not read
        // then.
        search_button_->setVisible(loaded >= kSearchButtonThreshold);
        if (window.search_text.empty()) {
            // len is the number shown after filtering and loaded_len the total, e.g. "Showing 12
            // assets out of 3400 loaded".
            count_->setText(QStringLiteral("%1 assets loaded").arg(static_cast<qulonglong>(manager.len())));
        } else {
            count_->setText(QStringLiteral("Showing %1 assets out of %2 loaded")
                                .arg(static_cast<qulonglong>(manager.len()))
                                .arg(static_cast<qulonglong>(loaded)));
        }
    }
    // Search and Clear share one rule: both are usable only when idle and the search text is not
    // empty.
    const bool can_search = !busy && !window.search_text.empty();
    search_button_->setEnabled(can_search);
    clear_button_->setEnabled(can_search);

    list_->render();
    docked_preview_->render(state_.preview_panel, app.preview_request.has_value(), app.settings.preview_overlay);

    // Each load button is shown only when the asset manager supports that kind of loading, and
    // disabled while busy.
    load_game_->setVisible(manager.supports_load_game());
    load_game_->setEnabled(!busy);
    load_file_->setVisible(manager.supports_load_files());
    load_file_->setEnabled(!busy);
    export_selected_->setEnabled(!busy && !app.selection.empty());
    export_all_->setEnabled(!busy && !manager.is_empty());
    cancel_->setVisible(app.exporting);
    // Once a cancel is requested the button reads Canceling and stays disabled, so it cannot be
    // pressed again.
    cancel_->setText(app.cancelling ? QStringLiteral("Canceling...") : QStringLiteral("Cancel"));
    cancel_->setEnabled(!app.cancelling);
    progress_->setVisible(app.exporting);
    progress_->set_progress(app.progress);
}

QString MainWindow::count_text() const { return count_->text(); }

int MainWindow::page() const { return pages_->currentIndex(); }

QPushButton* MainWindow::button(const QString& object_name) const { return findChild<QPushButton*>(object_name); }

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // The filter sees every event of the application; only key presses and releases are looked at.
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // Keys in other windows, such as the splash or the preview window, are left to them.
    if (!widget || widget->window() != this) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Modifier changes reach the state whichever widget has the focus.
    std::uint32_t bits = modifier_bits(key->modifiers());
    const bool pressed = event->type() == QEvent::KeyPress;
    // The modifier key's own press or release decides its bit, whatever the event's modifier flags
    // say about that key.
    const auto toggle = [&](std::uint32_t bit) { bits = pressed ? (bits | bit) : (bits & ~bit); };
    switch (key->key()) {
    case Qt::Key_Shift: toggle(Modifiers::Shift); break;
    case Qt::Key_Control: toggle(Modifiers::Ctrl); break;
    case Qt::Key_Alt: toggle(Modifiers::Alt); break;
    default: break;
    }
    // Sent only when the bits differ from the state, so auto-repeat of a held modifier sends
    // nothing more.
    if (bits != state_.app.modifiers) send_(Message::Event{id_, WindowEvent::ModifiersChanged{bits}});
    // Always false, so the event still reaches the widget it was meant for.
    return false;
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    // Only keys that no widget took arrive here.
    const int key = event->key();
    // Modifier keys were already reported by the event filter.
    if (is_modifier_key(key)) return;
    WindowEvent::KeyPressed pressed;
    pressed.modifiers = modifier_bits(event->modifiers());
    if (auto named = named_key(key)) {
        pressed.named = named;
    } else if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        // The letter itself, also while Ctrl is held (Qt gives a control character then).
        const char base = (event->modifiers() & Qt::ShiftModifier) ? 'A' : 'a';
        // Ctrl+C gives "c" and Ctrl+Shift+C gives "C", from the key code rather than the event's
        // text.
        pressed.text = std::string(1, static_cast<char>(base + (key - Qt::Key_A)));
    } else if (!event->text().isEmpty() && event->text()[0].isPrint()) {
        pressed.text = event->text().toStdString();
    } else {
        pressed.named = NamedKey::Other;
    }
    send_(Message::Event{id_, std::move(pressed)});
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Accepting lets Qt close the window at once; the core learns of it only through the Closed
    // event.
    event->accept();
    send_(Message::Event{id_, WindowEvent::Closed{}});
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    // Only drags that carry URLs are accepted, so other drags show no drop cursor.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    for (const QUrl& url : event->mimeData()->urls()) {
        // Remote URLs are skipped; each local file sends its own message, so dropping three files
        // sends three.
        if (!url.isLocalFile()) continue;
        // The path goes through the system's 8-bit encoding before becoming a filesystem path.
        const QByteArray local = url.toLocalFile().toLocal8Bit();
        send_(Message::Event{id_, WindowEvent::FileDropped{std::filesystem::path(local.toStdString())}});
    }
    event->acceptProposedAction();
}

ProgressWidget::ProgressWidget(QWidget* parent) : QWidget(parent) { setFixedSize(200, 32); }

void ProgressWidget::set_progress(std::uint32_t percent) {
    // The same percent again causes no repaint.
    if (percent == percent_) return;
    percent_ = percent;
    update();
}

QString ProgressWidget::text() const { return QStringLiteral("%1%").arg(percent_); }

void ProgressWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ProgressBarLook look = progress_bar_style();
    const QRectF bounds = rect();
    const float radius = look.border.radius[0];
    painter.setPen(Qt::NoPen);
    painter.setBrush(to_qcolor(look.background));
    painter.drawRoundedRect(bounds, radius, radius);
    // Values above 100 fill the whole bar, while the text still shows the number given, such as
    // 150%.
    const double fraction = std::min<std::uint32_t>(percent_, 100) / 100.0;
    // At 0 only the background is drawn, with no bar shape at all.
    if (fraction > 0.0) {
        painter.setBrush(to_qcolor(look.bar));
        // The bar grows from the left with the same corner radius as the background, e.g. 100 px
        // wide at 50%.
        painter.drawRoundedRect(QRectF(bounds.x(), bounds.y(), bounds.width() * fraction, bounds.height()), radius, radius);
    }
    painter.setPen(to_qcolor(palette::text_white));
    painter.setFont(font());
    painter.drawText(bounds, Qt::AlignCenter, text());
}

}  // namespace mirrel::app::qt
