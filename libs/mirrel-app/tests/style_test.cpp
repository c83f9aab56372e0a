/*
 * Checks that the style functions turn a widget's status, and for tabs and rows its selection,
 * into colours and borders from the palette, covering buttons, tabs, asset rows, text fields,
 * checkboxes and scroll areas.
 */
#include "mirrel/app/style.hpp"

#include <gtest/gtest.h>

namespace mirrel::app {
namespace {

using namespace palette;

// A disabled action button leaves its optional background empty. The table below pins the header
// tab background for each status, and being selected overrides Active and Hovered with the accent.
TEST(Style, ButtonLooksFollowTheirStatusAndSelection) {
    const ButtonLook disabled = action_button_style(ButtonStatus::Disabled);
    EXPECT_FALSE(disabled.background) << "the panel behind shows through";
    EXPECT_EQ(disabled.text, text_disabled);
    EXPECT_EQ(disabled.border.color, accent_faint);
    EXPECT_EQ(action_button_style(ButtonStatus::Pressed).border.color, accent_dark);

    struct Case {
        ButtonStatus status;
        bool selected;
        Color background;
    };
    // Hovered and Pressed unselected tabs share the wash, while Disabled falls back to the same
    // shade as Active.
    const Case tabs[] = {
        {ButtonStatus::Active, false, shade},       {ButtonStatus::Hovered, false, accent_wash},
        {ButtonStatus::Pressed, false, accent_wash}, {ButtonStatus::Disabled, false, shade},
        {ButtonStatus::Active, true, accent},       {ButtonStatus::Hovered, true, accent},
    };
    for (const auto& c : tabs) {
        EXPECT_EQ(header_tab_button_style(c.status, c.selected).background, c.background)
            << int(c.status) << " " << c.selected;
    }
    // An unselected settings tab has no visible outline until hovered or pressed.
    EXPECT_EQ(settings_tab_button_style(ButtonStatus::Active, false).border.color, panel);
    EXPECT_EQ(settings_tab_button_style(ButtonStatus::Hovered, false).border.color, accent_light);
    EXPECT_EQ(settings_tab_button_style(ButtonStatus::Active, true).border.color, accent);

    // A selected row keeps its colour when hovered; another row shows the hover wash.
    EXPECT_EQ(asset_row_button_style(ButtonStatus::Hovered, accent, true).background, accent);
    // An unselected hovered row is compared with a fixed literal colour, so a change to the hover
    // wash must also update this value.
    EXPECT_EQ(asset_row_button_style(ButtonStatus::Hovered, row_odd, false).background,
              (Color{0.115f, 0.456f, 0.624f, 0.5f}));
    // A disabled row keeps the background it was handed, with no hover or press effect on top.
    EXPECT_EQ(asset_row_button_style(ButtonStatus::Disabled, row_even, false).background, row_even);
}

TEST(Style, FieldsCheckboxesAndScrollBars) {
    EXPECT_EQ(text_input_style(TextFieldStatus::Focused).border.color, accent_light);
    EXPECT_EQ(text_input_style(TextFieldStatus::Disabled).value, text_disabled);
    const CheckboxLook disabled = settings_checkbox_style(CheckboxStatus::Disabled);
    EXPECT_EQ(disabled.background, accent_dark) << "the box stays filled";
    EXPECT_EQ(disabled.label, text_disabled);

    // With the flags (false, true), the vertical scroller border is panel_raised with radius 2,
    // while the horizontal one takes the panel colour with square corners.
    const ScrollAreaLook fits = scrollable_style(false, true);
    EXPECT_EQ(fits.vertical.scroller_border.color, panel_raised);
    EXPECT_FLOAT_EQ(fits.vertical.scroller_border.radius[0], 2.0f);
    EXPECT_EQ(fits.horizontal.scroller_border.color, panel);
    EXPECT_FLOAT_EQ(fits.horizontal.scroller_border.radius[0], 0.0f);
}

}  // namespace
}  // namespace mirrel::app
