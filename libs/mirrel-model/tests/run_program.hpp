/*
 * Starts argv[0] through posix_spawnp, which searches PATH, with the child's standard output and
 * error both sent to the write end of one pipe. The parent closes its own copy of that end, reads
 * the pipe until end of file, then waits for the child and keeps its exit status.
 */
#pragma once
// Runs a third-party reader without a shell and collects what it prints.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

// Passed to posix_spawnp so the child gets this process's environment.
extern char** environ;

namespace model_test {

struct ProgramOutput {
    // Stays -1 when the pipe or spawn fails, or when the child did not exit normally, for example
    // when a signal ended it.
    int exit_code = -1;
    std::string text;  // standard output and standard error together
};

// argv must hold at least one element, since args[0] names the program; the strings must outlive
// the spawn call, because args points into them.
inline ProgramOutput run_program(const std::vector<std::string>& argv) {
    ProgramOutput result;
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
    // The child closes the read end it inherits, so only the parent holds it.
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    // The pipe is read only after the parent has closed its write end; otherwise read would never
    // see end of file.
    if (spawned == 0) {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) result.text.append(buffer, static_cast<std::size_t>(n));
        int status = 0;
        ::waitpid(pid, &status, 0);
        result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ::close(pipe_fds[0]);
    return result;
}

}  // namespace model_test
