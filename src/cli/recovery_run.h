#pragma once
// The -r route of t, u, z and x: the recovery walk on an archive read by name
// (or from the standard input), its problems on the standard error as they
// are met, the recovered image written, and the closing line.
#include <cstdio>

#include "archive/process.h"
#include "archive/recover.h"

namespace vrax {

// What the closing line names.
struct RecoveryOutcome {
    std::int16_t damaged[DISK_TRACK_COUNT] = {};
    unsigned damaged_count = 0;
};

// t and u with -r. Prints each problem unless quiet, then the message of a
// failure (as report_result words it) or, for RC_RECOVERED, the closing
// line. For u the image goes to `output_name` (null: the standard output).
// Returns RC_OK, RC_RECOVERED or the failure; prints nothing for RC_OK, so
// that the usual success line follows.
ResultCode recover_archive_file(RunState& run, const char* input_name, const char* output_name,
                                const ArchiveRequest& request);

// z and x with -r: the image into `output` (the temporary image, behind
// descriptor `output_fd`), problems printed unless quiet, nothing else.
ResultCode recover_into(RunState& run, const char* input_name, std::FILE* output, int output_fd,
                        const ArchiveRequest& request, RecoveryOutcome& outcome);

// The closing line of an archive that needed recovery, e.g. "File GAME.dms
// was unpacked to GAME.adf with 2 damaged tracks: 37 38", on the standard error.
void print_recovered(Command command, const char* input_name, const char* output_name,
                     const RecoveryOutcome& outcome);

}  // namespace vrax
