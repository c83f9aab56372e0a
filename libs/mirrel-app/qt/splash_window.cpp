/*
 * Builds the splash window and its animated panel. The panel starts its animation clock on its
 * first show only, then steps on a single-shot timer: each step advances the state and repaints,
 * then either sends Splash Finished and stops or rearms for the redraw time the step asked for.
 * Painting draws the grid lines first and the cube faces over them. The window puts the app's
 * texts in a left panel beside the animation, which gets twice its share of the width. A close
 * becomes a Closed event for the window's id.
 */
#include "splash_window.hpp"

#include "mirrel/app/file_names.hpp"
#include "mirrel/app/update.hpp"
#include "style_sheets.hpp"
#include "text_widgets.hpp"
#include "texts.hpp"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace mirrel::app::qt {

// The state set here is replaced on the first show, so the animation's time zero does not include
// the time spent building the window.
SplashAnimationWidget::SplashAnimationWidget(std::function<void(Message)> send, QWidget* parent)
    : QWidget(parent), send_(std::move(send)), state_(new_splash_animation_state(std::chrono::steady_clock::now())) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &SplashAnimationWidget::step);
}

void SplashAnimationWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Time zero is when the panel first appears.
    if (!started_) {
        // started_ is never cleared, so hiding and showing the panel again neither restarts the
        // animation nor starts a second chain of timer steps.
        started_ = true;
        state_ = new_splash_animation_state(std::chrono::steady_clock::now());
        timer_.start(16);
    }
}

void SplashAnimationWidget::step() {
    const auto now = std::chrono::steady_clock::now();
    const SplashStep result = splash_animation_step(state_, now);
    update();
    // No timer is rearmed after Finished, so the message goes out once for the panel's life.
    if (result.finished) {
        send_(Message::Splash{SplashMessage::Finished{}});
        return;
    }
    // next_redraw is read only when the step is not finished, so splash_animation_step must supply
    // it in that case.
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*result.next_redraw - now);
    timer_.start(static_cast<int>(wait.count()));
}

void SplashAnimationWidget::paintEvent(QPaintEvent*) {
    const auto w = static_cast<float>(width());
    const auto h = static_cast<float>(height());
    // Before layout gives the panel a size, it paints nothing, because the grid and cube are
    // computed from that size.
    if (w < 1.0f || h < 1.0f) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const GridLine& line : splash_grid(w, h)) {
        // Every grid line has the same grey; only its alpha comes from the line.
        QPen pen(to_qcolor(Color{0.2f, 0.2f, 0.2f, line.alpha}), 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        painter.setPen(pen);
        painter.drawLine(QPointF(line.x0, line.y0), QPointF(line.x1, line.y1));
    }
    // The panel's top-left corner in window coordinates goes to splash_cube_faces along with the
    // panel's size.
    const QPoint origin = mapTo(window(), QPoint(0, 0));
    painter.setPen(Qt::NoPen);
    for (const CubeFace& face : splash_cube_faces(splash_cube_angle(state_), w, h, static_cast<float>(origin.x()),
                                                  static_cast<float>(origin.y()))) {
        QPainterPath path;
        path.moveTo(face.corners[0][0], face.corners[0][1]);
        // Each face has exactly four corners; closeSubpath joins the last corner back to the first
        // before the fill.
        for (std::size_t i = 1; i < 4; ++i) path.lineTo(face.corners[i][0], face.corners[i][1]);
        path.closeSubpath();
        painter.fillPath(path, to_qcolor(face.color));
    }
}

SplashWindow::SplashWindow(const AppState& state, WindowId id, std::function<void(Message)> send)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint), id_(id), send_(std::move(send)) {
    const App& app = state.app;
    setObjectName(QStringLiteral("splashFrame"));
    setAttribute(Qt::WA_StyledBackground);
    setFixedSize(865, 570);
    setStyleSheet(container_sheet(QStringLiteral("#splashFrame"), splash_frame_style()));

    auto* row = new QHBoxLayout(this);
    // The 1 px margins leave a ring of the frame's own sheet, with its border, around both
    // children.
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(0);

    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("splashText"));
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setStyleSheet(container_sheet(QStringLiteral("#splashText"), window_background_style()));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(16, 0, 16, 0);
    column->setSpacing(0);
    // The spacings and the stretch at 325 push the warranty notice and the legal line to the
    // bottom of the panel, while the title block stays at the top.
    column->addSpacing(20);

    auto* title = new TextLabel(QString::fromStdString(capitalize_first(app.name)), panel);
    title->setFont(app_font(32, true));
    column->addWidget(title);
    column->addWidget(new TextLabel(QString::fromStdString(app.description), panel));
    column->addSpacing(42);
    column->addWidget(new TextLabel(QStringLiteral("Version %1").arg(QString::fromStdString(app.version)), panel));

    auto* maker_row = new QHBoxLayout();
    maker_row->setSpacing(4);
    maker_row->addWidget(new TextLabel(QStringLiteral("Developed by:"), panel));
    auto* maker = new TextLabel(QString::fromStdString(app.maker), panel);
    maker->setStyleSheet(label_sheet(palette::maker_pink));
    maker_row->addWidget(maker);
    maker_row->addStretch(1);
    column->addLayout(maker_row);

    auto* link = new TextButton(QString::fromStdString(app.website), panel);
    link->setObjectName(QStringLiteral("splashLink"));
    // The link takes no keyboard focus, so it never shows a focus frame.
    link->setFocusPolicy(Qt::NoFocus);
    link->setCursor(Qt::PointingHandCursor);
    link->setStyleSheet(button_sheet(QStringLiteral("#splashLink"), link_button_style, QStringLiteral("0px")));
    // The window does not open the website itself; it only sends OpenWebsite to the core.
    connect(link, &QPushButton::clicked, this, [this] { send_(Message::Splash{SplashMessage::OpenWebsite{}}); });
    auto* link_row = new QHBoxLayout();
    link_row->addWidget(link);
    link_row->addStretch(1);
    column->addLayout(link_row);

    column->addStretch(1);
    auto* notice = new TextLabel(QString::fromUtf8(kNoWarrantyLine), panel);
    notice->setStyleSheet(label_sheet(palette::text_dim, 14));
    notice->setWordWrap(true);
    column->addWidget(notice);
    column->addSpacing(10);
    column->addWidget(new TextLabel(QString::fromStdString(app.legal_line), panel));
    column->addSpacing(20);

    // The panel gets its own copy of the window's send function, so its Finished message goes to
    // the same sink.
    animation_ = new SplashAnimationWidget(send_, this);
    row->addWidget(panel, 1);
    // With stretch 1 and 2, the panel takes about one third of the 863 px between the margins and
    // the animation about two thirds.
    row->addWidget(animation_, 2);

    setWindowTitle(QString::fromStdString(window_title(state, id)));
}

void SplashWindow::closeEvent(QCloseEvent* event) {
    // The close always goes ahead; the core learns of it only through the Closed event for this
    // id.
    event->accept();
    send_(Message::Event{id_, WindowEvent::Closed{}});
}

}  // namespace mirrel::app::qt
