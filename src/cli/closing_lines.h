#pragma once
#include "archive_run.h"
#include "command.h"

namespace vrax {

// The lines that close one archive on the standard error, unless quiet: the
// failure's message, the success line of the command, or with -r the line
// that names the damaged tracks; then the empty line. The one place that
// decides which an archive gets.
void print_closing_lines(Command command, const ArchiveOutcome& outcome, const char* input_name,
                         const char* output_name);

}  // namespace vrax
