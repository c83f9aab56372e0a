#pragma once
// A fresh, empty folder per test for the files the writers save.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

namespace mirrel::texture::testing_support {

inline std::string make_temp_folder() {
    static std::atomic<int> counter{0};
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    auto folder = std::filesystem::temp_directory_path() /
                  ("mirrel-texture-" + std::to_string(::getpid()) + "-" +
                   std::to_string(counter++) + "-" + (info ? info->name() : "test"));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder.string();
}

}  // namespace mirrel::texture::testing_support
