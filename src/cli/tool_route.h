#pragma once
#include "archive_run.h"

namespace vrax {

// z and x: unpacks the archive into a fresh temporary image as u would,
// then runs gzip (z) or readdisk (x) on it, and removes the image. With -r
// (request.recover) the walk is the recovery walk, whose problems are
// printed as they are met. The closing lines are the caller's.
ArchiveOutcome process_with_tool(vrax_session* session, const char* input_name, const char* output_name,
                                 Command command, const ArchiveRequest& request);

}  // namespace vrax
