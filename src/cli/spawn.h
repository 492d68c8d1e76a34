#pragma once

namespace vrax {

struct ToolStreams {
    // Created or emptied as the program's standard output; null: this
    // process's own.
    const char* stdout_file = nullptr;
    // The program's standard error goes to /dev/null.
    bool quiet = false;
};

// Starts `argv[0]`, found through PATH as the shell finds it, with the
// arguments as given (no shell), and waits for it. The program is looked
// up before `stdout_file` is touched, so a missing program leaves that file
// as it was. Returns the exit status, or -1 when the program could not be
// found or started, did not exit normally, or the file could not be opened.
int run_program(const char* const argv[], const ToolStreams& streams);

}  // namespace vrax
