/*
 * Runs an external program with posix_spawn, collects its standard output and standard error
 * through one pipe, and waits for it to exit. run_python passes a script to python3 through -c.
 * make_temp_folder gives each call a fresh, empty folder with a unique name.
 */
#include "external_reader.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>

extern char** environ;

namespace mirrel::texture::testing_support {

ProgramResult run_program(const std::string& program, const std::vector<std::string>& args) {
    ProgramResult result;
    int pipe_fds[2];
    // O_CLOEXEC keeps the pipe ends out of the child, except where dup2 copies the write end onto
    // descriptors 1 and 2, which do not inherit the flag.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    if (spawned != 0) {
        ::close(pipe_fds[0]);
        result.output = "cannot start " + program;
        return result;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        result.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe_fds[0]);
    int status = 0;
    // Retries waits that a signal interrupted.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal reports -1.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

ProgramResult run_python(const std::string& script, const std::vector<std::string>& args) {
    std::vector<std::string> all = {"-c", script};
    all.insert(all.end(), args.begin(), args.end());
    // posix_spawn does not search PATH, so the interpreter is given by its full path.
    return run_program("/usr/bin/python3", all);
}

std::string make_temp_folder() {
    // The pid and counter keep names distinct across processes and calls; the test name only helps
    // tell folders apart.
    static std::atomic<int> counter{0};
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    auto folder = std::filesystem::temp_directory_path() /
                  ("mirrel-texture-" + std::to_string(::getpid()) + "-" +
                   std::to_string(counter++) + "-" + (info ? info->name() : "test"));
    // Removing first clears anything left over from an earlier run with the same name.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder.string();
}

}  // namespace mirrel::texture::testing_support
