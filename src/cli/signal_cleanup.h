#pragma once
#include <signal.h>
#include <sys/types.h>

#include <cstddef>

namespace vrax {

// What an interrupting signal (SIGINT, SIGTERM, SIGHUP) removes before the
// run ends with that signal: the temporary image and its directory, and an
// output file that the run created. The
// handler may only read static storage, so the owner of the two files
// writes their paths here while no removal is armed.
inline constexpr std::size_t CLEANUP_PATH_SIZE = 4096;
struct CleanupPaths {
    char image[CLEANUP_PATH_SIZE];
    char directory[CLEANUP_PATH_SIZE];
    char output[CLEANUP_PATH_SIZE];  // a new output file (safe_output.h)
};
CleanupPaths& cleanup_paths();

// From arm_cleanup on, one of the signals removes the image (when it
// exists) and the directory; disarm_cleanup ends that.
void arm_cleanup();
void disarm_cleanup();
// The same for the output file.
void arm_output_removal();
void disarm_output_removal();

// While a tool runs, the signal is passed on to it before the run ends, so
// that it does not go on alone when the signal was sent to this process only.
// 0: no tool.
void set_running_tool(pid_t pid);

// Installs the handler for the three signals, each unless it is ignored
// (a run started in the background with them ignored keeps them so). The
// handler removes what is armed, then ends the process by the signal's
// default action, so the exit status still tells which signal it was.
void install_cleanup_handlers();

// Holds the three signals back for its lifetime, so that the files and the
// armed state change together.
class CleanupSignalsHeld {
public:
    CleanupSignalsHeld();
    ~CleanupSignalsHeld();
    CleanupSignalsHeld(const CleanupSignalsHeld&) = delete;
    CleanupSignalsHeld& operator=(const CleanupSignalsHeld&) = delete;
    // The mask before the signals were held.
    const sigset_t& previous() const { return previous_; }

private:
    sigset_t previous_;
};

}  // namespace vrax
