#include "cli/tool_route.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "cli/messages.h"
#include "cli/spawn.h"
#include "cli/temp_image.h"

namespace vrax {

namespace {
constexpr const char* TEMPORARY_FILE = "Temporary file";
}

ResultCode process_with_tool(vrax_session* run, const char* input_name, const char* output_name, Command command,
                             const ArchiveRequest& request) {
    const bool quiet = request.verbosity == VERBOSITY_QUIET;
    const bool verbose = request.verbosity == VERBOSITY_VERBOSE;
    const std::string temp = create_temp_image();
    if (temp.empty()) {
        // No temporary image could be created: reported like a failure to
        // create the image itself.
        if (!quiet) report_result(RC_OPEN_OUTPUT, input_name, TEMPORARY_FILE);
        return RC_OPEN_OUTPUT;
    }

    ArchiveRequest unpack = request;
    unpack.command = CMD_UNPACK;
    ResultCode rc = process_archive(run, input_name, temp.c_str(), unpack);
    if (!quiet) report_result(rc, input_name, TEMPORARY_FILE);

    if (rc == RC_OK) {
        if (command == CMD_UNPACK_GZIP) {
            if (verbose) std::fputs("Repacking unpacked data with gzip\n", stderr);
            const char* const argv[] = {"gzip", "-cfqn", temp.c_str(), nullptr};
            if (run_program(argv, output_name) != 0) rc = RC_GZIP_FAILED;
        } else {
            if (verbose) std::fputs("Extracting files from unpacked data with readdisk\n", stderr);
            const bool has_dir = output_name != nullptr && *output_name != '\0';
            const char* const argv[] = {"readdisk", temp.c_str(), has_dir ? output_name : nullptr, nullptr};
            if (run_program(argv, nullptr) != 0) rc = RC_READDISK_FAILED;
        }
        if (!quiet) report_result(rc, input_name, output_name);
    }
    ::unlink(temp.c_str());
    return rc;
}

}  // namespace vrax
