#include "tool_route.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "bounded_stream.h"
#include "messages.h"
#include "recovery_run.h"
#include "same_file.h"
#include "spawn.h"
#include "temp_image.h"
#include "image_limits.h"

namespace vrax {

namespace {

constexpr const char* TEMPORARY_FILE = "Temporary file";

// True when `output_name` names the file that the archive is read from
// (the standard input when `input_name` is null).
bool is_the_archive(const char* output_name, const char* input_name) {
    struct stat archive {};
    const int got = input_name != nullptr ? ::stat(input_name, &archive) : ::fstat(STDIN_FILENO, &archive);
    return got == 0 && names_file(output_name, archive);
}

// Unpacks into the image. No tool reads an image larger than
// MAX_DISK_IMAGE_SIZE, so writing stops there, as a write error.
// With -r, VRAX_RECOVERED stands for success and `recovery` gets what the
// closing line names.
vrax_result unpack_to_image(vrax_session* session, const char* input_name, TempImage& image,
                           const ArchiveRequest& request, vrax_recovery& recovery) {
    BoundedWriter writer{image.descriptor(), MAX_DISK_IMAGE_SIZE};
    std::FILE* stream = open_bounded_stream(writer);
    if (stream == nullptr) return VRAX_NO_MEMORY;
    vrax_result rc = process_archive_into(session, input_name, stream, request, &recovery);
    const bool recovered = rc == VRAX_RECOVERED;
    if (recovered) rc = VRAX_OK;
    if (std::fclose(stream) != 0 && rc == VRAX_OK) rc = VRAX_WRITE_ERROR;
    if (!image.close_descriptor() && rc == VRAX_OK) rc = VRAX_WRITE_ERROR;
    return rc == VRAX_OK && recovered ? vrax_result{VRAX_RECOVERED} : rc;
}

}  // namespace

vrax_result process_with_tool(vrax_session* session, const char* input_name, const char* output_name, Command command,
                             const ArchiveRequest& request) {
    const bool quiet = request.verbosity == VERBOSITY_QUIET;
    const bool verbose = request.verbosity == VERBOSITY_VERBOSE;
    // gzip would empty the archive before a byte of it was read.
    if (command == CMD_UNPACK_GZIP && output_name != nullptr && is_the_archive(output_name, input_name)) {
        if (!quiet) report_result(VRAX_OPEN_OUTPUT, input_name, output_name);
        return VRAX_OPEN_OUTPUT;
    }
    TempImage image;
    if (!image.create()) {
        // No temporary image could be created: reported like a failure to
        // create the image itself.
        if (!quiet) report_result(VRAX_OPEN_OUTPUT, input_name, TEMPORARY_FILE);
        return VRAX_OPEN_OUTPUT;
    }

    vrax_recovery recovery{};
    vrax_result rc = unpack_to_image(session, input_name, image, request, recovery);
    const bool recovered = rc == VRAX_RECOVERED;
    if (recovered) rc = VRAX_OK;
    if (!quiet) report_result(rc, input_name, TEMPORARY_FILE);

    if (rc == VRAX_OK) {
        if (command == CMD_UNPACK_GZIP) {
            if (verbose) std::fputs("Repacking unpacked data with gzip\n", stderr);
            const char* const argv[] = {"gzip", "-cfqn", image.path(), nullptr};
            if (run_program(argv, {output_name, quiet}) != 0) rc = VRAX_GZIP_FAILED;
        } else {
            if (verbose) std::fputs("Extracting files from unpacked data with readdisk\n", stderr);
            const bool has_dir = output_name != nullptr && *output_name != '\0';
            const char* const argv[] = {"readdisk", image.path(), has_dir ? output_name : nullptr, nullptr};
            if (run_program(argv, {nullptr, quiet}) != 0) rc = VRAX_READDISK_FAILED;
        }
        if (!quiet) {
            if (rc == VRAX_OK && recovered)
                print_recovered(command, input_name, output_name, recovery);
            else
                report_result(rc, input_name, output_name);
        }
    }
    image.remove();
    return rc == VRAX_OK && recovered ? vrax_result{VRAX_RECOVERED} : rc;
}

}  // namespace vrax
