#pragma once
// A fresh, empty folder per call for the files the writers save.

#include "kestrune/fixture/game_folder.hpp"

#include <string>
#include <vector>

namespace mirrel::texture::testing_support {

// The folders are removed when the test program ends.
inline std::string make_temp_folder() {
    static std::vector<kestrune::fixture::TempDir> folders;
    return folders.emplace_back().path().string();
}

}  // namespace mirrel::texture::testing_support
