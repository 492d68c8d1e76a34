#include "cli/spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

extern char** environ;

namespace vrax {

namespace {

// Starts the program; the pid, or -1.
pid_t start_program(const char* const argv[], int out_fd) {
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return -1;
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    // This program ignores SIGPIPE; the tool gets the usual behaviour back.
    sigset_t default_signals;
    sigemptyset(&default_signals);
    sigaddset(&default_signals, SIGPIPE);
    pid_t pid = -1;
    if (posix_spawnattr_setsigdefault(&attributes, &default_signals) == 0 &&
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF) == 0 &&
        (out_fd < 0 || posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO) == 0)) {
        if (posix_spawnp(&pid, argv[0], &actions, &attributes, const_cast<char* const*>(argv), environ) != 0)
            pid = -1;
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

}  // namespace

int run_program(const char* const argv[], const char* stdout_file) {
    int out_fd = -1;
    if (stdout_file != nullptr) {
        out_fd = ::open(stdout_file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (out_fd < 0) return -1;
    }
    // Whatever this process has buffered must come out before the tool writes.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = start_program(argv, out_fd);
    if (out_fd >= 0) ::close(out_fd);
    if (pid < 0) return -1;

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace vrax
