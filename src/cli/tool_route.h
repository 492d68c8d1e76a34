#pragma once
#include "archive_run.h"

namespace vrax {

// z and x: unpacks the archive into a fresh temporary image as u would,
// then runs gzip (z) or readdisk (x) on it, and removes the image. Prints its
// own result messages unless quiet. With -r (request.recover) the walk is the
// recovery walk: its problems and closing line are printed too, and an
// archive that needed it gives VRAX_RECOVERED.
vrax_result process_with_tool(vrax_session* session, const char* input_name, const char* output_name, Command command,
                             const ArchiveRequest& request);

}  // namespace vrax
