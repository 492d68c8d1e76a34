#include "spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "signal_cleanup.h"

extern char** environ;

namespace vrax {

namespace {

bool is_executable_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The file that running `name` starts: a name with a slash as it is, else
// the first executable file of that name in the PATH directories (an empty
// entry is the current directory; without PATH, /bin and /usr/bin). Empty
// when there is none.
std::string find_program(const char* name) {
    if (std::strchr(name, '/') != nullptr) return name;
    const char* path = std::getenv("PATH");
    if (path == nullptr) path = "/bin:/usr/bin";
    for (const char* entry = path;; ++entry) {
        const char* end = std::strchr(entry, ':');
        const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - entry) : std::strlen(entry);
        const std::string dir(entry, length);
        const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (is_executable_file(candidate)) return candidate;
        if (end == nullptr) return {};
        entry = end;
    }
}

// Starts the program with the signal mask `mask`; the pid, or -1.
pid_t start_program(const std::string& file, const char* const argv[], int out_fd, bool quiet,
                    const sigset_t& mask) {
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return -1;
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    // This program ignores SIGPIPE and SIGXFSZ; the tool gets the usual
    // behaviour back.
    sigset_t default_signals;
    sigemptyset(&default_signals);
    sigaddset(&default_signals, SIGPIPE);
    sigaddset(&default_signals, SIGXFSZ);
    pid_t pid = -1;
    if (posix_spawnattr_setsigdefault(&attributes, &default_signals) == 0 &&
        posix_spawnattr_setsigmask(&attributes, &mask) == 0 &&
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) == 0 &&
        (out_fd < 0 || posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO) == 0) &&
        (!quiet || posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0) == 0)) {
        if (posix_spawn(&pid, file.c_str(), &actions, &attributes, const_cast<char* const*>(argv), environ) != 0)
            pid = -1;
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

}  // namespace

bool program_exists(const char* name) { return !find_program(name).empty(); }

int run_program(const char* const argv[], const ToolStreams& streams) {
    const std::string file = find_program(argv[0]);
    if (file.empty()) return -1;
    const int out_fd = streams.stdout_fd;
    // Whatever this process has buffered must come out before the tool writes.
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = -1;
    {
        // A signal between the start and the record would miss the tool.
        const CleanupSignalsHeld held;
        pid = start_program(file, argv, out_fd, streams.quiet, held.previous());
        if (pid > 0) set_running_tool(pid);
    }
    if (pid < 0) return -1;

    // The tool is waited for without reaping it first, so that its pid is
    // no longer passed signals before it can be another process's.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    set_running_tool(0);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace vrax
