#pragma once

namespace vrax {

// Starts `argv[0]`, found through PATH, with the arguments as given (no
// shell), and waits for it. With `stdout_file`, that file is created or
// emptied and becomes the program's standard output. Returns the exit
// status, or -1 when the program could not be started, did not exit
// normally, or the file could not be opened.
int run_program(const char* const argv[], const char* stdout_file);

}  // namespace vrax
