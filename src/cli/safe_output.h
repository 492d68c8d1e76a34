#pragma once
#include <string>

namespace vrax {

// The file that u writes the image to, and z the compressed image, written
// so that a failure never destroys data:
// - a regular file that exists stays as it is until the new one is whole:
//   the new one is written to a fresh file beside it (same folder, created
//   exclusively) that takes its name only on success; a failure removes it;
// - where no file existed, the new one is created exclusively under the
//   name itself, and a failure keeps what was written (the tracks before
//   the failure, as a u that fails part-way leaves them);
// - anything else (the standard output, a pipe, a device, /dev/null), or a
//   file in a folder that takes no new file, is written directly.
// A SIGINT, SIGTERM or SIGHUP while the file is open removes a file that
// this object created (signal_cleanup.h) and leaves an earlier one alone.
class SafeOutput {
public:
    SafeOutput() = default;
    ~SafeOutput() { finish(false); }
    SafeOutput(const SafeOutput&) = delete;
    SafeOutput& operator=(const SafeOutput&) = delete;

    // False (errno set) when `name` cannot be written.
    bool open(const char* name);
    int descriptor() const { return fd_; }
    // Closes the descriptor and, when `succeeded`, gives the new file its
    // name; otherwise removes or keeps it as above. False when closing or
    // renaming failed: the earlier file is then left as it was.
    bool finish(bool succeeded);

private:
    enum class Kind { NONE, DIRECT, CREATED, REPLACEMENT };
    Kind kind_ = Kind::NONE;
    int fd_ = -1;
    std::string target_;   // the name the file ends up under
    std::string written_;  // the file written: target_, or the replacement beside it
};

}  // namespace vrax
