// The settings page on screen: every tab drawn, and each kind of control changing the settings
// file and the page at once.

#include "main_window.hpp"
#include "mirrel/app/settings_file.hpp"
#include "mirrel/app/settings_page.hpp"
#include "settings_page.hpp"
#include "window_support.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

namespace mirrel::app::qt {
namespace {

// Wraps a whole settings record in the nested save message the settings page dispatches, so a test
// can push a changed record through the same path a control uses and the open page redraws from
// it.
Message save(Settings settings) {
    return Message::MainWindow{MainWindowMessage::Settings{SettingsMessage::Save{std::move(settings)}}};
}

// The header tab toggles the page: clicking it while the page is open closes it, so the click is
// made only when settings_open is false. Then the wanted tab's button is clicked, and page index 1
// must be the settings page.
SettingsPageWidget& open_settings(Windows& w, SettingsTab tab) {
    if (!w.state().main_window.settings_open) {
        QTest::mouseClick(w.main().button(QStringLiteral("settingsTab")), Qt::LeftButton);
    }
    SettingsPageWidget& page = *w.main().settings_page();
    QTest::mouseClick(page.tab_button(tab), Qt::LeftButton);
    EXPECT_EQ(w.main().page(), 1);
    EXPECT_EQ(w.state().main_window.selected_settings_tab, tab);
    return page;
}

// Pending events are flushed first so the grab shows the latest state. Converting to RGB32 gives
// count_color plain 8-bit channels to compare. The picture is saved to the output folder and also
// returned for counting.
QImage shot(Windows& w, const char* name) {
    QCoreApplication::processEvents();
    const QImage image = w.main().grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(image.save(QString::fromStdString((output_dir() / name).string())));
    return image;
}

// Pixels of exactly this colour (one step either way per channel) inside the image.
int count_color(const QImage& image, QColor color) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Each channel may differ by at most 1: (213, 174, 56) counts as kGold, but (214, 175,
            // 55) does not, because its red channel is off by 2.
            if (std::abs(c.red() - color.red()) <= 1 && std::abs(c.green() - color.green()) <= 1 &&
                std::abs(c.blue() - color.blue()) <= 1)
                ++count;
        }
    }
    // Every pixel is visited, so on a 980×625 window this is 612,500 comparisons per call.
    return count;
}

// Colours counted in the screenshots: the gold warning note, the dark accent of disabled boxes,
// the dark grey of disabled labels, and the green note that only the Images tab shows.
const QColor kGold(212, 175, 55);
const QColor kAccentDark(29, 116, 159);
const QColor kDisabled(44, 44, 44);
const QColor kGreen(35, 206, 107);

// Tabs are opened in turn on one window, then two settings records are saved on the General tab
// and its drawing is checked against each.
TEST(SettingsPageWindow, EveryTabIsDrawnWithItsLook) {
    Windows w;
    w.finish_splash();
    struct Tab {
        SettingsTab tab;
        const char* file;
        const char* first_text;
    };
    const Tab tabs[] = {
        {SettingsTab::General, "settings_general.png", "General Settings"},
        {SettingsTab::Models, "settings_models.png", "Model Settings"},
        {SettingsTab::Images, "settings_images.png", "Image Settings"},
        {SettingsTab::Animations, "settings_animations.png", "Animation Settings"},
        {SettingsTab::Preview, "settings_preview.png", "Preview Settings"},
        {SettingsTab::Advanced, "settings_advanced.png", "Advanced Settings"},
    };
    for (const Tab& t : tabs) {
        // After the first pass the page stays open, so open_settings only switches tabs.
        SettingsPageWidget& page = open_settings(w, t.tab);
        // Path {0} is the first element of the tab's model. qobject_cast yields null for any other
        // widget type, and the ASSERT stops before that null is used.
        auto* heading = qobject_cast<QLabel*>(page.control({0}));
        ASSERT_TRUE(heading) << t.file;
        EXPECT_EQ(heading->text(), QString::fromUtf8(t.first_text));
        const QImage image = shot(w, t.file);
        EXPECT_EQ(count_color(image, kGold), 0) << t.file << ": no warning note by default";
        EXPECT_EQ(count_color(image, kAccentDark), 0) << t.file << ": no disabled box";
        // More than 20 green pixels are needed, so the note must really be drawn, not just one
        // stray pixel.
        if (t.tab == SettingsTab::Images) {
            EXPECT_GT(count_color(image, kGreen), 20) << "the green note";
        }
    }

    // Raw forced: the load boxes are disabled (dark accent boxes, dark grey labels) and the gold
    // note shows.
    Settings forced = w.state().app.settings;
    // OR-ing keeps every other load flag as it was and sets only the forcing flag.
    forced.load_settings |= LoadSettings::ForceRawFiles;
    w.send(save(forced));
    // The loop ended on Advanced, so this switches back to General before the shot.
    open_settings(w, SettingsTab::General);
    const QImage raw = shot(w, "settings_general_raw_forced.png");
    EXPECT_GT(count_color(raw, kGold), 20);
    // The threshold is 5 × 20 × 10 = 1000 dark accent pixels, far more than the 200 asked for when
    // only the scale box is disabled.
    EXPECT_GT(count_color(raw, kAccentDark), 5 * 20 * 10);
    EXPECT_GT(count_color(raw, kDisabled), 20);

    // Automatic scaling off: the scale line is dimmed and its box disabled, still checked.
    Settings manual = default_settings();
    manual.auto_scale = false;
    manual.custom_scale = 2.0f;
    w.send(save(manual));
    // No open_settings call: the page is still on General and redraws from the saved record alone.
    const QImage dim = shot(w, "settings_general_auto_scale_off.png");
    EXPECT_EQ(count_color(dim, kGold), 0);
    EXPECT_GT(count_color(dim, kAccentDark), 20 * 10);
    EXPECT_GT(count_color(dim, kDisabled), 20);
    const SettingsPageWidget& page = *w.main().settings_page();
    // Path {20, 0} is the first child of element 20, and {20, 1, 0} is the first child of that
    // element's second child. The box stays checked while disabled, and 2.0f is shown with one
    // decimal as "2.0".
    auto* custom = qobject_cast<SettingsCheckbox*>(page.control({20, 0}));
    ASSERT_TRUE(custom);
    EXPECT_TRUE(custom->isChecked());
    EXPECT_FALSE(custom->isEnabled());
    auto* field = qobject_cast<QLineEdit*>(page.control({20, 1, 0}));
    ASSERT_TRUE(field);
    EXPECT_FALSE(field->isEnabled());
    EXPECT_EQ(field->text(), QStringLiteral("2.0"));
}

// One load runs first, so the manager records exactly one load before any setting changes.
TEST(SettingsPageWindow, ControlsSaveAtOnceAndClosingThePageReloadsChangedKinds) {
    Windows w;
    w.finish_splash();
    w.load(10);
    ASSERT_EQ(w.manager->loads.size(), 1u);

    SettingsPageWidget& page = open_settings(w, SettingsTab::General);
    auto* images = qobject_cast<SettingsCheckbox*>(page.control({6}));
    ASSERT_TRUE(images);
    EXPECT_EQ(images->text(), QStringLiteral("Load Images"));
    ASSERT_TRUE(images->isChecked());
    // The click saves at once, and the box then shows the record as saved.
    QTest::mouseClick(images, Qt::LeftButton);
    EXPECT_FALSE(images->isChecked()) << "the page shows the saved record";
    EXPECT_EQ(w.state().app.settings.load_settings, 0x1du);
    // The file on disk already matches the in-memory record when the click returns.
    EXPECT_EQ(read_settings_file(config_directory(), w.state().app.name), w.state().app.settings);
    // The change marks a reload as pending but starts none yet.
    EXPECT_TRUE(w.state().app.reload_pending);
    EXPECT_FALSE(w.state().app.loading) << "nothing reloads while the page is open";

    // The export folder field can be selected but not edited, and keeps the active look.
    auto* folder = qobject_cast<QLineEdit*>(page.control({12, 0}));
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->isReadOnly());
    EXPECT_TRUE(folder->isEnabled());
    const QString before = folder->text();
    folder->setFocus();
    // Typed keys reach a read-only field without changing its text.
    QTest::keyClicks(folder, QStringLiteral("xyz"));
    EXPECT_EQ(folder->text(), before);

    // A second click on the header tab closes the page (page 2 is the list), and closing starts
    // the pending reload at once. The test waits for it and then expects a second recorded load.
    QTest::mouseClick(w.main().button(QStringLiteral("settingsTab")), Qt::LeftButton);
    EXPECT_EQ(w.main().page(), 2);
    EXPECT_TRUE(w.state().app.loading) << "closing the page runs the pending reload";
    ASSERT_TRUE(wait_until([&] { return !w.state().app.loading; }));
    EXPECT_EQ(w.manager->loads.size(), 2u);
}

// With automatic scaling on by default, the field starts disabled and shows "1.0".
TEST(SettingsPageWindow, ApplyTakesAValidScaleAndWarnsOnABadOne) {
    Windows w;
    w.finish_splash();
    SettingsPageWidget& page = open_settings(w, SettingsTab::General);
    auto* custom = qobject_cast<SettingsCheckbox*>(page.control({20, 0}));
    auto* field = qobject_cast<QLineEdit*>(page.control({20, 1, 0}));
    auto* apply = qobject_cast<QPushButton*>(page.control({20, 1, 1}));
    ASSERT_TRUE(custom && field && apply);
    EXPECT_FALSE(field->isEnabled());
    EXPECT_EQ(field->text(), QStringLiteral("1.0"));
    // Checking the custom box enables the field and the button but keeps custom_scale at its
    // default 1.0.
    QTest::mouseClick(custom, Qt::LeftButton);
    EXPECT_EQ(w.state().app.settings.custom_scale, 1.0f);
    ASSERT_TRUE(field->isEnabled() && apply->isEnabled());

    field->setFocus();
    field->selectAll();
    // Typing is held as a draft in main_window.custom_scale_text, while the saved scale stays
    // unchanged until Apply.
    QTest::keyClicks(field, QStringLiteral("2.5"));
    EXPECT_EQ(w.state().main_window.custom_scale_text, "2.5");
    // Another box mid-typing keeps the text and the field's focus.
    QTest::mouseClick(qobject_cast<SettingsCheckbox*>(page.control({4})), Qt::LeftButton);
    EXPECT_EQ(field->text(), QStringLiteral("2.5"));
    EXPECT_EQ(page.control({20, 1, 0}), field) << "the field is kept, not built again";
    // Apply parses the draft, saves 2.5 and clears the draft.
    QTest::mouseClick(apply, Qt::LeftButton);
    EXPECT_EQ(w.state().app.settings.custom_scale, 2.5f);
    EXPECT_EQ(field->text(), QStringLiteral("2.5"));
    EXPECT_FALSE(w.state().main_window.custom_scale_text);

    // Nine characters: eight are kept.
    field->selectAll();
    // The field accepts at most eight characters.
    QTest::keyClicks(field, QStringLiteral("123456789"));
    EXPECT_EQ(field->text(), QStringLiteral("12345678"));

    field->selectAll();
    // "abc" is not a number. Apply saves 1.0 instead of the previous 2.5, resets the field's text
    // and opens a warning box as a child of the main window. The box is closed so it does not
    // outlive the test.
    QTest::keyClicks(field, QStringLiteral("abc"));
    QTest::mouseClick(apply, Qt::LeftButton);
    EXPECT_EQ(w.state().app.settings.custom_scale, 1.0f);
    EXPECT_EQ(field->text(), QStringLiteral("1.0"));
    auto* box = w.main().findChild<QMessageBox*>();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QStringLiteral("Custom scale value must be a valid floating point number!"));
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    box->close();
}

TEST(SettingsPageWindow, SliderPickListsAndHints) {
    Windows w;
    w.finish_splash();
    // A hint shows at once, 8 px right of its box, centred on it.
    SettingsPageWidget& page = open_settings(w, SettingsTab::Animations);
    auto* bake = qobject_cast<SettingsCheckbox*>(page.control({8}));
    ASSERT_TRUE(bake);
    EXPECT_EQ(bake->text(), QStringLiteral("Bake animations"));
    QWidget& main = w.main();
    QCoreApplication::processEvents();
    // The offscreen platform reports no pointer entering a widget; the box is told directly.
    QEnterEvent enter(QPointF(5, 10), bake->mapTo(&main, QPointF(5, 10)), bake->mapToGlobal(QPointF(5, 10)));
    QApplication::sendEvent(bake, &enter);
    ASSERT_TRUE(page.hint_box()->isVisible());
    const QLabel* hint = page.hint_box();
    EXPECT_EQ(hint->text(), QStringLiteral("When enabled this will disable model constraint export"));
    // The hint is parented to the main window, not the page, and its geometry is checked in that
    // window's coordinates.
    EXPECT_EQ(hint->parentWidget(), &main);
    // The hint's left edge is the box's right edge plus 8 px. Its vertical centre may differ from
    // the box's by 1 px, and the whole hint must lie inside the window.
    EXPECT_EQ(hint->x(), bake->mapTo(&main, QPoint(bake->width() + 8, 0)).x());
    EXPECT_NEAR(hint->geometry().center().y(), bake->mapTo(&main, bake->rect().center()).y(), 1);
    EXPECT_TRUE(main.rect().contains(hint->geometry()));
    shot(w, "settings_animations_hint.png");
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(bake, &leave);
    EXPECT_FALSE(page.hint_box()->isVisible());
    // Closing the page takes a shown hint with it.
    QApplication::sendEvent(bake, &enter);
    ASSERT_TRUE(page.hint_box()->isVisible());
    // The header click closes the page, which hides the visible hint. Reopening Animations reuses
    // the same page widget.
    QTest::mouseClick(w.main().button(QStringLiteral("settingsTab")), Qt::LeftButton);
    EXPECT_FALSE(page.hint_box()->isVisible());
    open_settings(w, SettingsTab::Animations);
    // A box without a hint shows none.
    auto* zent = qobject_cast<SettingsCheckbox*>(page.control({4}));
    ASSERT_TRUE(zent);
    // The same enter event is sent to box 4, which has no hint text, so nothing shows.
    QApplication::sendEvent(zent, &enter);
    EXPECT_FALSE(page.hint_box()->isVisible());

    open_settings(w, SettingsTab::Preview);
    // The far-clip slider is the Preview tab's last element, with the slider as child 0 and its
    // value label as child 1.
    const std::size_t row = page.model().elements.size() - 1;
    auto* slider = qobject_cast<QSlider*>(page.control({row, 0}));
    auto* label = qobject_cast<QLabel*>(page.control({row, 1}));
    ASSERT_TRUE(slider && label);
    EXPECT_EQ(slider->size(), QSize(400, 22));
    EXPECT_EQ(label->text(), QStringLiteral("10000"));
    // Every step of the slider saves.
    for (const std::uint32_t expected : {20000u, 30000u, 40000u}) {
        slider->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        EXPECT_EQ(w.state().app.settings.far_clip, expected);
        EXPECT_EQ(read_settings_file(config_directory(), w.state().app.name).far_clip, expected);
    }
    EXPECT_EQ(label->text(), QStringLiteral("40000"));
    // The slider's maximum reads 1000000.
    slider->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(label->text(), QStringLiteral("1000000"));

    auto* controls = qobject_cast<QComboBox*>(page.control({4}));
    ASSERT_TRUE(controls);
    EXPECT_EQ(controls->currentText(), QStringLiteral("Autodesk Maya"));
    // The popup opens through the event loop, so its view is awaited. The click lands on the
    // centre of item 1, and the saved choice arrives later, so it is awaited too.
    controls->showPopup();
    QAbstractItemView* view = controls->view();
    ASSERT_TRUE(wait_until([&] { return view->isVisible(); }));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(controls->model()->index(1, 0)).center());
    ASSERT_TRUE(wait_until([&] { return w.state().app.settings.preview_controls == PreviewControls::Blender; }));
    EXPECT_EQ(controls->currentText(), QStringLiteral("Blender"));

    // Reset forgets every change.
    open_settings(w, SettingsTab::Advanced);
    // The reset button at {8, 0} on Advanced brings back default_settings, undoing the far-clip
    // and controls changes above.
    QTest::mouseClick(qobject_cast<QPushButton*>(page.control({8, 0})), Qt::LeftButton);
    EXPECT_EQ(w.state().app.settings, default_settings());
}

}  // namespace
}  // namespace mirrel::app::qt
