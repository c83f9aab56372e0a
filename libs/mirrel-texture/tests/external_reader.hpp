#pragma once
// Runs the third-party readers users have (Pillow, tiffinfo) on written files, without a shell.

#include <string>
#include <vector>

namespace mirrel::texture::testing_support {

struct ProgramResult {
    int exit_code = -1;
    std::string output;  // stdout and stderr together
};

// Spawns `program` with `args` (argv[1..]) and waits for it.
ProgramResult run_program(const std::string& program, const std::vector<std::string>& args);

// Runs a Python script with the system interpreter (the one that has Pillow); the script sees
// `args` as sys.argv[1:].
ProgramResult run_python(const std::string& script, const std::vector<std::string>& args);

// A fresh empty folder for one test.
std::string make_temp_folder();

}  // namespace mirrel::texture::testing_support
