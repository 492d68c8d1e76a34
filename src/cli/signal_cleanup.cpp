/*
 * Deletes unfinished files when SIGINT, SIGTERM or SIGHUP arrives, then lets the same signal end
 * the process. The paths and flags are static, because the handler can reach nothing else. A path
 * has to be complete before its flag is armed, and code that changes both holds the signals with
 * CleanupSignalsHeld meanwhile.
 */
#include "signal_cleanup.h"

#include <unistd.h>

#include <csignal>

namespace vrax {

namespace {

CleanupPaths paths;
volatile std::sig_atomic_t armed = 0;
volatile std::sig_atomic_t output_armed = 0;
volatile std::sig_atomic_t running_tool = 0;
static_assert(sizeof(std::sig_atomic_t) >= sizeof(pid_t));

constexpr int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// Only async-signal-safe calls here.
extern "C" void remove_and_reraise(int signal_number) {
    // The test matters: kill with pid 0 would signal the whole process group.
    if (running_tool > 0) ::kill(static_cast<pid_t>(running_tool), signal_number);
    if (armed != 0) {
        ::unlink(paths.image);
        ::rmdir(paths.directory);
    }
    if (output_armed != 0) ::unlink(paths.output);
    // The signal is held until the handler returns, then ends the process.
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

sigset_t cleanup_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : CLEANUP_SIGNALS) sigaddset(&set, s);
    return set;
}

}  // namespace

CleanupPaths& cleanup_paths() { return paths; }

void arm_cleanup() { armed = 1; }

void disarm_cleanup() { armed = 0; }

void arm_output_removal() { output_armed = 1; }

void disarm_output_removal() { output_armed = 0; }

void set_running_tool(pid_t pid) { running_tool = pid; }

void install_cleanup_handlers() {
    for (const int s : CLEANUP_SIGNALS) {
        struct sigaction previous {};
        if (::sigaction(s, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = remove_and_reraise;
        // All three signals stay blocked while the handler runs, so a second one cannot interrupt
        // the removal.
        action.sa_mask = cleanup_signal_set();
        ::sigaction(s, &action, nullptr);
    }
}

CleanupSignalsHeld::CleanupSignalsHeld() {
    const sigset_t set = cleanup_signal_set();
    ::sigprocmask(SIG_BLOCK, &set, &previous_);
}

// Restoring the saved mask, instead of unblocking, lets holds nest: the signals stay blocked until
// the outermost hold ends.
CleanupSignalsHeld::~CleanupSignalsHeld() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace vrax
