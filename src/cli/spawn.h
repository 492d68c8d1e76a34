#pragma once

namespace vrax {

struct ToolStreams {
    // The program's standard output; -1: this process's own.
    int stdout_fd = -1;
    // The program's standard error goes to /dev/null.
    bool quiet = false;
};

// True when running `name` would find a program to start: a name with a
// slash as it is, else an executable file of that name in a PATH directory
// (an empty entry is the current directory; without PATH, /bin and
// /usr/bin).
bool program_exists(const char* name);

// Starts `argv[0]`, found through PATH as the shell finds it, with the
// arguments as given (no shell), and waits for it. Returns the exit status,
// or -1 when the program could not be found or started, or did not exit
// normally.
int run_program(const char* const argv[], const ToolStreams& streams);

}  // namespace vrax
