/*
 * Builds the settings page from the settings_view model. A fixed column of tab buttons sits on the
 * left, and a scrolled column of controls generated from the selected tab's element tree sits on
 * the right. Each render recomputes the model, restyles tabs whose selection changed, and compares
 * a shape string with the last one. Only a change of shape rebuilds the widgets; otherwise
 * update_controls pushes the new values into the existing ones. Each control is bound to its
 * element by an index path, and its signal handlers look the element up again by that path in the
 * current model. A floating label shows a hovered checkbox's hint.
 */
#include "settings_page.hpp"

#include "style_sheets.hpp"
#include "text_widgets.hpp"

#include <QAbstractItemView>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>

namespace mirrel::app::qt {

namespace {

// The checkbox square is 20 px on a side, with an 8 px gap before its label.
constexpr int kBox = 20;
constexpr int kBoxSpacing = 8;
const QString kButtonPadding = QStringLiteral("5px 10px");

// Each corner is a quadratic curve with the rect's corner as control point. A radius of 0 makes
// that corner sharp.
QPainterPath rounded(const QRectF& rect, const std::array<float, 4>& r) {
    // Corners in the order top left, top right, bottom right, bottom left.
    QPainterPath path;
    path.moveTo(rect.left() + r[0], rect.top());
    path.lineTo(rect.right() - r[1], rect.top());
    path.quadTo(rect.topRight(), QPointF(rect.right(), rect.top() + r[1]));
    path.lineTo(rect.right(), rect.bottom() - r[2]);
    path.quadTo(rect.bottomRight(), QPointF(rect.right() - r[2], rect.bottom()));
    path.lineTo(rect.left() + r[3], rect.bottom());
    path.quadTo(rect.bottomLeft(), QPointF(rect.left(), rect.bottom() - r[3]));
    path.lineTo(rect.left(), rect.top() + r[0]);
    path.quadTo(rect.topLeft(), QPointF(rect.left() + r[0], rect.top()));
    path.closeSubpath();
    return path;
}

// Kinds, hints and nesting: what decides which widgets the tab needs.
void append_shape(std::string& out, const std::vector<SettingsElement>& elements) {
    for (const SettingsElement& e : elements) {
        // Each kind is encoded as one letter, counted from 'a' by its enum value. A '?' follows
        // when the element has a hint, so a hint appearing or vanishing also counts as a new
        // shape.
        out += static_cast<char>('a' + static_cast<int>(e.kind));
        if (!e.hint.empty()) out += '?';
        if (e.kind == SettingsElementKind::Row) {
            // A row wraps its children's letters in brackets. Moving an element into or out of a
            // row therefore changes the string even when the letters stay the same.
            out += '[';
            append_shape(out, e.children);
            out += ']';
        }
    }
}

}  // namespace

// ---- checkbox ----

SettingsCheckbox::SettingsCheckbox(QWidget* parent) : QAbstractButton(parent) {
    // Being checkable, a click toggles the box before clicked fires. update_control then resets
    // the check from the model on the next render.
    setCheckable(true);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SettingsCheckbox::sizeHint() const {
    const QFontMetrics metrics(font());
    // The width is the box, the gap and the label's advance. The height is at least the box. For
    // example, a 100 px label gives 128 px wide and at least 20 px high.
    return {kBox + kBoxSpacing + metrics.horizontalAdvance(text()), std::max(kBox, metrics.height())};
}

void SettingsCheckbox::paintEvent(QPaintEvent*) {
    // A disabled state takes precedence over hover.
    const CheckboxStatus status = !isEnabled() ? CheckboxStatus::Disabled
                                  : hovered_   ? CheckboxStatus::Hovered
                                               : CheckboxStatus::Active;
    const CheckboxLook look = settings_checkbox_style(status);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The box is centred vertically in whatever height the layout gives the widget.
    const QRectF box(0, (height() - kBox) / 2.0, kBox, kBox);
    // A zero-width border draws no outline at all rather than a hairline.
    painter.setPen(look.border.width > 0 ? QPen(to_qcolor(look.border.color), look.border.width) : QPen(Qt::NoPen));
    painter.setBrush(to_qcolor(look.background));
    painter.drawPath(rounded(box, look.border.radius));
    if (isChecked()) {
        QPen pen(to_qcolor(look.check), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        QPainterPath mark;
        // The tick's points are offsets inside the 20 px box.
        mark.moveTo(box.left() + 5, box.top() + 10.5);
        mark.lineTo(box.left() + 8.5, box.top() + 14);
        mark.lineTo(box.left() + 15, box.top() + 6.5);
        painter.drawPath(mark);
    }
    // A look without a label colour falls back to white text.
    painter.setPen(to_qcolor(look.label.value_or(palette::text_white)));
    painter.setFont(font());
    painter.drawText(QRectF(kBox + kBoxSpacing, 0, width() - kBox - kBoxSpacing, height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text());
}

void SettingsCheckbox::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    hovered_ = true;
    update();
    // The page listens for this signal to show or hide the checkbox's hint.
    emit hovered(true);
}

void SettingsCheckbox::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    hovered_ = false;
    update();
    emit hovered(false);
}

void SettingsCheckbox::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    // The disabled look is chosen in paintEvent, so enabling or disabling needs a repaint.
    if (event->type() == QEvent::EnabledChange) update();
}

// ---- pick list ----

SettingsPickList::SettingsPickList(QWidget* parent) : QComboBox(parent) {
    setFocusPolicy(Qt::NoFocus);
    // The sheet takes a single border radius, so only the first entry of the menu look's radius
    // array is used.
    const MenuLook menu = settings_pick_list_menu_style();
    // Only the open menu is drawn by the sheet (as a list dropping below); the closed list paints
    // itself.
    setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"
                                 "QComboBox QAbstractItemView { background: %1; color: %2; %3 outline: 0px;"
                                 " selection-background-color: %4; selection-color: %5; }"
                                 "QComboBox QAbstractItemView::item { padding: 5px 10px; }")
                              .arg(css_color(menu.background), css_color(menu.text),
                                   QStringLiteral("border: %1px solid %2; border-radius: %3px;")
                                       .arg(static_cast<int>(menu.border.width))
                                       .arg(css_color(menu.border.color))
                                       .arg(static_cast<int>(menu.border.radius[0])),
                                   css_color(menu.selected_background), css_color(menu.selected_text)));
}

void SettingsPickList::showPopup() {
    // open_ is set before the popup opens so the next paint uses the opened look. hidePopup clears
    // it only after the popup is gone.
    open_ = true;
    update();
    QComboBox::showPopup();
}

void SettingsPickList::hidePopup() {
    QComboBox::hidePopup();
    open_ = false;
    update();
}

void SettingsPickList::enterEvent(QEnterEvent* event) {
    QComboBox::enterEvent(event);
    hovered_ = true;
    update();
}

void SettingsPickList::leaveEvent(QEvent* event) {
    QComboBox::leaveEvent(event);
    hovered_ = false;
    update();
}

void SettingsPickList::paintEvent(QPaintEvent*) {
    // The open state takes precedence over hover.
    const PickListStatus status = open_ ? PickListStatus::Opened : hovered_ ? PickListStatus::Hovered : PickListStatus::Active;
    const PickListLook look = settings_pick_list_style(status);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double half = look.border.width / 2.0;
    // The frame is inset by half the border width so the stroke stays inside the widget. A 2 px
    // border insets by 1 px.
    const QRectF frame = QRectF(rect()).adjusted(half, half, -half, -half);
    painter.setPen(QPen(to_qcolor(look.border.color), look.border.width));
    painter.setBrush(to_qcolor(look.background));
    painter.drawPath(rounded(frame, look.border.radius));

    const QFontMetricsF metrics(font());
    // The chevron scales with the font. A font 16 px high gives an 8 px handle.
    const double handle = metrics.height() * 0.5;
    painter.setFont(font());
    // An index of -1, which update_control sets when the element has no selection, draws in the
    // placeholder colour.
    painter.setPen(to_qcolor(currentIndex() >= 0 ? look.text : look.placeholder));
    // The text keeps 10 px on the left. On the right it leaves 10 px, the handle, and an 8 px gap,
    // then elides whatever does not fit.
    const QRectF text_area = QRectF(rect()).adjusted(10, 0, -10 - handle - 8, 0);
    painter.drawText(text_area, Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(currentText(), Qt::ElideRight, text_area.width()));
    // The handle: a small downward chevron at the right.
    const double cx = width() - 10 - handle / 2.0;
    const double cy = height() / 2.0;
    QPen pen(to_qcolor(look.handle), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    QPainterPath chevron;
    // The chevron is handle wide and half a handle tall, centred 10 px plus half a handle from the
    // right edge.
    chevron.moveTo(cx - handle / 2.0, cy - handle / 4.0);
    chevron.lineTo(cx, cy + handle / 4.0);
    chevron.lineTo(cx + handle / 2.0, cy - handle / 4.0);
    painter.drawPath(chevron);
}

// ---- page ----

SettingsPageWidget::SettingsPageWidget(std::function<void(Message)> send, QWidget* parent)
    : QWidget(parent), send_(std::move(send)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(8);

    const QString panel_sheet = container_sheet(QStringLiteral("QFrame#settingsPanel"), settings_panel_style());
    auto* left = new QFrame(this);
    left->setObjectName(QStringLiteral("settingsPanel"));
    left->setStyleSheet(panel_sheet);
    left->setFixedWidth(250);
    auto* tab_column = new QVBoxLayout(left);
    tab_column->setContentsMargins(16, 16, 16, 16);
    tab_column->setSpacing(4);
    // The tab buttons are built once from a view of default settings, so their count is fixed
    // here. Later code indexes model_.tabs by these positions, so each later model needs at least
    // this many tabs.
    const mirrel::app::SettingsPage shape = settings_view(SettingsTab::General, std::nullopt, Settings{}, {});
    for (std::size_t i = 0; i < shape.tabs.size(); ++i) {
        auto* tab = new TextButton(qt_text(shape.tabs[i].label), left);
        tab->setObjectName(QStringLiteral("settingsTab%1").arg(i));
        tab->setFocusPolicy(Qt::NoFocus);
        tab->setFixedHeight(48);
        // A press sends the on_press of the model from the latest render, not the one seen at
        // construction.
        connect(tab, &QPushButton::clicked, this, [this, i] { send_(model_.tabs[i].on_press); });
        tab_column->addWidget(tab);
        tabs_.push_back(tab);
        // Every tab starts unselected with an empty sheet. The first render therefore styles every
        // tab.
        tab_selected_.push_back(false);
    }
    tab_column->addStretch(1);
    row->addWidget(left);

    auto* right = new QFrame(this);
    right->setObjectName(QStringLiteral("settingsPanel"));
    right->setStyleSheet(panel_sheet);
    auto* right_layout = new QVBoxLayout(right);
    right_layout->setContentsMargins(16, 16, 16, 16);
    scroll_ = new QScrollArea(right);
    scroll_->setObjectName(QStringLiteral("settingsScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The overflow flag switches the bar's look between content that fits and content that
    // scrolls.
    const auto bar_sheet = [](bool overflow) {
        return QStringLiteral("QScrollArea#settingsScroll { background: transparent; border: none; }"
                              "QScrollArea#settingsScroll > QWidget > QWidget { background: transparent; }") +
               scroll_bar_sheet(QStringLiteral("QScrollArea#settingsScroll"), overflow, false, 10, 4);
    };
    scroll_->setStyleSheet(bar_sheet(false));
    // A maximum above 0 means the content is taller than the viewport.
    connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this, bar_sheet](int, int max) {
        scroll_->setStyleSheet(bar_sheet(max > 0));
    });
    right_layout->addWidget(scroll_);
    row->addWidget(right, 1);

    hint_ = new TextLabel(this);
    hint_->setObjectName(QStringLiteral("settingsHint"));
    hint_->setStyleSheet(container_sheet(QStringLiteral("QLabel#settingsHint"), settings_note_style()) +
                         QStringLiteral("QLabel#settingsHint { padding: 5px; }"));
    // Being transparent to the mouse, the floating hint lets hover and clicks reach the widgets
    // below it.
    hint_->setAttribute(Qt::WA_TransparentForMouseEvents);
    hint_->hide();
}

void SettingsPageWidget::render(const AppState& state) {
    model_ = settings_view(state);
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        const bool selected = model_.tabs[i].selected;
        // A tab is restyled only when its selection changed or it has never been styled.
        if (tab_selected_[i] == selected && !tabs_[i]->styleSheet().isEmpty()) continue;
        tab_selected_[i] = selected;
        tabs_[i]->setStyleSheet(button_sheet(QStringLiteral("QPushButton#") + tabs_[i]->objectName(),
                                             [selected](ButtonStatus s) { return settings_tab_button_style(s, selected); },
                                             QStringLiteral("0px")));
    }
    // The shape starts with the tab number, so switching to a tab with an identical layout still
    // rebuilds.
    std::string shape = std::to_string(static_cast<int>(model_.selected_tab));
    append_shape(shape, model_.elements);
    const bool rebuilt = shape != shape_;
    if (rebuilt) {
        shape_ = std::move(shape);
        rebuild();
    }
    // This runs after any rebuild, so freshly built widgets receive their texts, values and states
    // in the same render.
    update_controls();
    // New controls take their sizes from the texts just set.
    if (rebuilt) content_->layout()->activate();
}

// The path walks the element tree. For example, {2, 1} finds elements[2].children[1]. An index
// past the end, as after the model shrank, gives nullptr, and so does an empty path.
const SettingsElement* SettingsPageWidget::element(const std::vector<std::size_t>& path) const {
    const std::vector<SettingsElement>* level = &model_.elements;
    const SettingsElement* found = nullptr;
    for (const std::size_t index : path) {
        if (index >= level->size()) return nullptr;
        found = &(*level)[index];
        level = &found->children;
    }
    return found;
}

QWidget* SettingsPageWidget::control(const std::vector<std::size_t>& path) const {
    // The search is linear, and the first widget bound to an equal path wins.
    for (const Bound& b : bound_)
        if (b.path == path) return b.widget;
    return nullptr;
}

// An out-of-range tab throws through at().
QPushButton* SettingsPageWidget::tab_button(SettingsTab tab) const { return tabs_.at(static_cast<std::size_t>(tab)); }

void SettingsPageWidget::send_if(const std::optional<Message>& message) {
    if (message) send_(*message);
}

void SettingsPageWidget::rebuild() {
    // The hovered checkbox is about to be deleted, so its hint goes first. The old bindings are
    // dropped before new ones are added.
    hint_->hide();
    bound_.clear();
    content_ = new QWidget();
    content_->setObjectName(QStringLiteral("settingsContent"));
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    for (std::size_t i = 0; i < model_.elements.size(); ++i) {
        const SettingsElement& e = model_.elements[i];
        QWidget* widget = build(e, {i}, content_);
        // Text blocks, rows, rules and gaps span the column width. Controls keep their own width,
        // aligned left.
        const bool stretches = e.kind == SettingsElementKind::Row || e.kind == SettingsElementKind::Separator ||
                               e.kind == SettingsElementKind::Heading || e.kind == SettingsElementKind::Description ||
                               e.kind == SettingsElementKind::Note || e.kind == SettingsElementKind::Gap;
        column->addWidget(widget, 0, stretches ? Qt::Alignment() : Qt::AlignLeft);
    }
    column->addStretch(1);
    scroll_->setWidget(content_);  // deletes the previous tab's widgets
}

// The path is taken by value because it is finally moved into bound_. Rows extend it for each
// child.
QWidget* SettingsPageWidget::build(const SettingsElement& e, std::vector<std::size_t> path, QWidget* parent) {
    QWidget* widget = nullptr;
    switch (e.kind) {
    case SettingsElementKind::Heading:
    case SettingsElementKind::Description:
    case SettingsElementKind::Note:
    case SettingsElementKind::ValueLabel: {
        auto* label = new TextLabel(parent);
        // Value labels stay on one line, and every other label wraps.
        label->setWordWrap(e.kind != SettingsElementKind::ValueLabel);
        widget = label;
        break;
    }
    case SettingsElementKind::Gap:
        widget = new QWidget(parent);
        widget->setFixedHeight(static_cast<int>(e.height));
        break;
    case SettingsElementKind::Separator: {
        auto* rule = new QFrame(parent);
        rule->setObjectName(QStringLiteral("settingsRule"));
        rule->setFixedHeight(1);
        const SeparatorLook look = separator_rule_style();
        rule->setStyleSheet(QStringLiteral("QFrame#settingsRule { background: %1; border: none; border-radius: %2px; }")
                                .arg(css_color(look.color))
                                .arg(static_cast<int>(look.radius)));
        widget = rule;
        break;
    }
    case SettingsElementKind::Checkbox: {
        auto* box = new SettingsCheckbox(parent);
        // Handlers capture the path, not the element, since model_ is replaced on every render.
        // The element is found again at click time and ignored if gone.
        connect(box, &QAbstractButton::clicked, this, [this, path] {
            if (const auto* current = element(path)) send_if(current->on_press);
        });
        connect(box, &SettingsCheckbox::hovered, this, [this, box](bool inside) { show_hint(box, inside); });
        widget = box;
        break;
    }
    case SettingsElementKind::PickList: {
        auto* list = new SettingsPickList(parent);
        for (const std::string& option : e.options) list->addItem(qt_text(pick_list_option_label(option)));
        // The list's height is the font height plus 12 px of padding. Its width comes from the
        // element.
        list->setFixedSize(static_cast<int>(e.width), QFontMetrics(list->font()).height() + 12);
        connect(list, &QComboBox::activated, this, [this, path](int index) {
            const auto* current = element(path);
            // Stale paths, elements without a selection handler and out-of-range indices are
            // ignored.
            if (!current || !current->on_select || index < 0 || static_cast<std::size_t>(index) >= current->options.size())
                return;
            send_(current->on_select(current->options[static_cast<std::size_t>(index)]));
        });
        widget = list;
        break;
    }
    case SettingsElementKind::Button: {
        auto* button = new TextButton(qt_text(e.text), parent);
        button->setObjectName(QStringLiteral("settingsButton"));
        button->setFocusPolicy(Qt::NoFocus);
        button->setStyleSheet(button_sheet(QStringLiteral("QPushButton#settingsButton"), action_button_style, kButtonPadding));
        connect(button, &QPushButton::clicked, this, [this, path] {
            if (const auto* current = element(path)) send_if(current->on_press);
        });
        widget = button;
        break;
    }
    case SettingsElementKind::TextField: {
        auto* field = new TextInput(parent);
        field->setObjectName(QStringLiteral("settingsField"));
        field->setFixedWidth(static_cast<int>(e.width));
        field->setPlaceholderText(qt_text(e.placeholder));
        // A field that ignores edits is read-only but keeps the active look.
        field->setReadOnly(e.read_only);
        field->setStyleSheet(text_input_sheet(QStringLiteral("QLineEdit#settingsField"), false));
        apply_text_input_state_colors(field);
        connect(field, &QLineEdit::textEdited, this, [this, path](const QString& text) {
            const auto* current = element(path);
            if (current && current->on_input) send_(current->on_input(text.toStdString()));
        });
        widget = field;
        break;
    }
    case SettingsElementKind::Slider: {
        auto* slider = new QSlider(Qt::Horizontal, parent);
        slider->setObjectName(QStringLiteral("settingsSlider"));
        slider->setFocusPolicy(Qt::NoFocus);
        slider->setFixedSize(static_cast<int>(e.width), static_cast<int>(e.height));
        // A step of 0 is treated as 1 to avoid division by zero. Positions count steps: minimum
        // 10, maximum 100 and step 5 give positions 0 to 18.
        const std::uint32_t step = std::max<std::uint32_t>(e.step, 1);
        slider->setRange(0, static_cast<int>((e.maximum - e.minimum) / step));
        slider->setSingleStep(1);
        slider->setPageStep(1);
        slider->setStyleSheet(slider_sheet(QStringLiteral("QSlider#settingsSlider")));
        connect(slider, &QSlider::valueChanged, this, [this, path](int position) {
            const auto* current = element(path);
            if (!current || !current->on_slide) return;
            // A position maps back to a value: position 3 gives 10 + 3 × 5 = 25. Nothing is sent
            // when that equals the model's current value.
            const std::uint32_t value = current->minimum + static_cast<std::uint32_t>(position) * std::max<std::uint32_t>(current->step, 1);
            if (value != current->value) send_(current->on_slide(value));
        });
        widget = slider;
        break;
    }
    case SettingsElementKind::Row: {
        widget = new QWidget(parent);
        auto* row = new QHBoxLayout(widget);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(static_cast<int>(e.spacing));
        const Qt::Alignment align = e.center_vertically ? Qt::AlignVCenter : Qt::AlignTop;
        for (std::size_t i = 0; i < e.children.size(); ++i) {
            std::vector<std::size_t> child_path = path;
            child_path.push_back(i);
            // Each child's path is the row's path plus its index, so handlers can reach nested
            // elements.
            row->addWidget(build(e.children[i], std::move(child_path), widget), 0, align);
        }
        row->addStretch(1);
        break;
    }
    }
    // Only value labels take the element's width as a fixed width.
    if (e.width > 0 && e.kind == SettingsElementKind::ValueLabel) widget->setFixedWidth(static_cast<int>(e.width));
    // Every built widget is bound, rows included. A row's children are bound before the row
    // itself.
    bound_.push_back({std::move(path), widget});
    return widget;
}

void SettingsPageWidget::update_controls() {
    for (const Bound& b : bound_) {
        // Bindings whose path no longer exists in the model are left untouched.
        if (const SettingsElement* e = element(b.path)) update_control(*e, b.widget);
    }
}

void SettingsPageWidget::update_control(const SettingsElement& e, QWidget* widget) {
    switch (e.kind) {
    case SettingsElementKind::Heading:
    case SettingsElementKind::Description:
    case SettingsElementKind::Note:
    case SettingsElementKind::ValueLabel: {
        auto* label = static_cast<QLabel*>(widget);
        const QString text = qt_text(e.text);
        // Text and sheet are set only when they differ, which spares a restyle and relayout on
        // every render.
        if (label->text() != text) label->setText(text);
        const QString sheet = label_sheet(e.color.value_or(palette::text_white), static_cast<int>(e.text_size));
        if (label->styleSheet() != sheet) label->setStyleSheet(sheet);
        break;
    }
    case SettingsElementKind::Checkbox: {
        auto* box = static_cast<SettingsCheckbox*>(widget);
        const QString text = qt_text(e.text);
        if (box->text() != text) {
            box->setText(text);
            // sizeHint depends on the label text, so the layout must ask for it again.
            box->updateGeometry();
        }
        box->set_hint(qt_text(e.hint));
        box->setChecked(e.checked);
        box->setEnabled(e.enabled);
        break;
    }
    case SettingsElementKind::PickList: {
        auto* list = static_cast<QComboBox*>(widget);
        // No selection becomes index -1, which clears the list and shows the placeholder colour.
        const int index = e.selected ? static_cast<int>(*e.selected) : -1;
        if (list->currentIndex() != index) {
            // Blocking signals keeps a change that came from the model from emitting the list's
            // signals.
            const QSignalBlocker block(list);
            list->setCurrentIndex(index);
        }
        break;
    }
    case SettingsElementKind::Button: widget->setEnabled(e.enabled); break;
    case SettingsElementKind::TextField: {
        auto* field = static_cast<QLineEdit*>(widget);
        const QString text = qt_text(e.text);
        // QLineEdit::setText moves the cursor to the end, so it is called only when the model's
        // text differs.
        if (field->text() != text) field->setText(text);
        field->setEnabled(e.enabled);
        break;
    }
    case SettingsElementKind::Slider: {
        auto* slider = static_cast<QSlider*>(widget);
        const std::uint32_t step = std::max<std::uint32_t>(e.step, 1);
        // The value is rounded to the nearest step. Value 27 with minimum 10 and step 5 gives (17
        // + 2) / 5 = 3.
        const int position = static_cast<int>((e.value - e.minimum + step / 2) / step);
        // While the user drags, the model does not move the handle under the pointer.
        if (slider->value() != position && !slider->isSliderDown()) {
            const QSignalBlocker block(slider);
            slider->setValue(position);
        }
        break;
    }
    case SettingsElementKind::Gap:
    case SettingsElementKind::Separator:
    case SettingsElementKind::Row: break;
    }
}

void SettingsPageWidget::hideEvent(QHideEvent* event) {
    // The hint floats on the window: it goes with the page even when no pointer leaves its box.
    hint_->hide();
    QWidget::hideEvent(event);
}

void SettingsPageWidget::show_hint(SettingsCheckbox* box, bool inside) {
    if (!inside || box->hint().isEmpty()) {
        hint_->hide();
        return;
    }
    QWidget* top = window();
    if (hint_->parentWidget() != top) {
        // The hint is parented to the top-level window so it can float over any widget, including
        // outside the scroll area.
        hint_->setParent(top);
        hint_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    hint_->setText(box->hint());
    // The label is sized to its new text before its position is worked out.
    hint_->adjustSize();
    // Beside the box, 8 px to its right and centred on it, moved back inside the window if needed.
    const QPoint right = box->mapTo(top, QPoint(box->width() + 8, box->height() / 2));
    int x = right.x();
    int y = right.y() - hint_->height() / 2;
    // The upper bound is kept at 0 or more because std::clamp needs low ≤ high. For example, a
    // window 800 px wide with a 200 px hint moves x = 700 back to 600.
    x = std::clamp(x, 0, std::max(0, top->width() - hint_->width()));
    y = std::clamp(y, 0, std::max(0, top->height() - hint_->height()));
    hint_->move(x, y);
    hint_->show();
    // Raising keeps the hint above sibling widgets added after it.
    hint_->raise();
}

}  // namespace mirrel::app::qt
