/*
 * Checks the description make_doom_app returns. It must have one file filter for .index files and
 * four unsortable columns with set titles and widths, where only Info has a colour. It must also
 * carry the default settings and fixed name, maker, version and description strings. It starts
 * empty, with no load, export, cancel or reload under way.
 */
#include "doom_app.hpp"

#include "mirrel/app/message.hpp"

#include <gtest/gtest.h>

namespace {

TEST(DoomApp, DescriptionOfTheGame) {
    const mirrel::app::App app = doom::make_doom_app();
    ASSERT_EQ(app.file_filters.size(), 1u);
    EXPECT_EQ(app.file_filters[0].name, "DOOM 2016 Resource Files (*.index)");
    EXPECT_EQ(app.file_filters[0].extensions, std::vector<std::string>{"index"});

    ASSERT_EQ(app.columns.size(), 4u);
    const char* titles[] = {"Name", "Type", "Status", "Info"};
    const float widths[] = {350, 115, 150, 250};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(app.columns[i].title, titles[i]);
        EXPECT_EQ(app.columns[i].width, widths[i]);
        EXPECT_EQ(app.columns[i].sort, mirrel::app::ColumnSort::Unsortable);
        EXPECT_EQ(app.columns[i].color.has_value(), i == 3) << titles[i];
    }
    EXPECT_EQ(app.columns[3].color, (mirrel::app::Color{0.75f, 0.75f, 0.75f, 1.0f}));

    EXPECT_EQ(app.settings, mirrel::app::default_settings());
    EXPECT_EQ(app.name, "kestrune");
    EXPECT_EQ(app.maker, "Halvenstok");
    EXPECT_EQ(app.version, "2.3.9");
    EXPECT_EQ(app.description, "DOOM 2016 Asset Extractor");
    // The legal line, website and donation link are checked by length only; the legal line is also
    // checked for the maker's name.
    EXPECT_EQ(app.legal_line.size(), 28u);
    EXPECT_NE(app.legal_line.find("Halvenstok"), std::string::npos);
    EXPECT_EQ(app.website.size(), 22u);
    EXPECT_EQ(app.donate_link.size(), 29u);

    ASSERT_TRUE(app.asset_manager);
    // The asset manager exists but holds no assets yet.
    EXPECT_TRUE(app.asset_manager->is_empty());
    EXPECT_FALSE(app.last_load);
    EXPECT_FALSE(app.loading || app.exporting || app.cancelling || app.reload_pending);
    // The placeholder's receiver is gone: nothing sent through it is kept.
    EXPECT_FALSE(app.controller.send(mirrel::app::Message{}));
}

}  // namespace
