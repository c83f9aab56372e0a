#pragma once
// Folders and files of the core's file tests.

#include <fmt/format.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace mirrel::test {

// An empty folder of this name in the temporary folder, for this process.
inline std::filesystem::path fresh_dir(const char* name) {
    auto dir = std::filesystem::temp_directory_path() / fmt::format("mirrel-core-{}-{}", name, ::getpid());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace mirrel::test
