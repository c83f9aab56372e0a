// The window tests run on Qt's offscreen platform unless another is asked for.

#include "mirrel/app/qt/app_runtime.hpp"
#include "update_support.hpp"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    mirrel::app::gui_test::use_private_config_folder();
    QApplication application(argc, argv);
    mirrel::app::qt::register_icon_font();
    mirrel::app::qt::apply_app_theme();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
