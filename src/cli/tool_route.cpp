#include "tool_route.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bounded_stream.h"
#include "readdisk_option_words.h"
#include "safe_output.h"
#include "same_file.h"
#include "spawn.h"
#include "temp_image.h"
#include "image_limits.h"

namespace vrax {

namespace {

// True when `output_name` names the file that the archive is read from
// (the standard input when `input_name` is null).
bool is_the_archive(const char* output_name, const char* input_name) {
    struct stat archive {};
    const int got = input_name != nullptr ? ::stat(input_name, &archive) : ::fstat(STDIN_FILENO, &archive);
    return got == 0 && names_file(output_name, archive);
}

// Unpacks into the image. No tool reads an image larger than
// MAX_DISK_IMAGE_SIZE, so writing stops there, as a write error.
ArchiveOutcome unpack_to_image(vrax_session* session, const char* input_name, TempImage& image,
                               const ArchiveRequest& request) {
    BoundedWriter writer{image.descriptor(), MAX_DISK_IMAGE_SIZE};
    std::FILE* stream = open_bounded_stream(writer);
    if (stream == nullptr) return {VRAX_NO_MEMORY, true};
    ArchiveOutcome outcome = process_archive_into(session, input_name, stream, request);
    const bool finished = outcome.result == VRAX_OK || outcome.result == VRAX_RECOVERED;
    if (std::fclose(stream) != 0 && finished) outcome.result = VRAX_WRITE_ERROR;
    if (!image.close_descriptor() && finished) outcome.result = VRAX_WRITE_ERROR;
    outcome.in_temporary_image = true;
    return outcome;
}

// readdisk's -D list of the 512-byte blocks that the damaged tracks of a
// recovered image cover ("0-21,836-857"); empty when none is damaged.
std::string damaged_blocks(const vrax_recovery& recovery) {
    constexpr std::uint64_t BLOCK_SIZE = 512;
    const std::uint64_t size = recovery.track_size;
    std::string list;
    for (unsigned i = 0; i < recovery.damaged_count && size > 0; ++i) {
        const std::uint64_t place = static_cast<std::uint64_t>(recovery.damaged[i] - recovery.lowest_track) * size;
        const std::uint64_t first = place / BLOCK_SIZE, last = (place + size - 1) / BLOCK_SIZE;
        if (!list.empty()) list += ',';
        list += std::to_string(first) + '-' + std::to_string(last);
    }
    return list;
}

}  // namespace

ArchiveOutcome process_with_tool(vrax_session* session, const char* input_name, const char* output_name,
                                 Command command, const ArchiveRequest& request) {
    const bool quiet = request.verbosity == VERBOSITY_QUIET;
    const bool verbose = request.verbosity == VERBOSITY_VERBOSE;
    // gzip would empty the archive before a byte of it was read.
    if (command == CMD_UNPACK_GZIP && output_name != nullptr && is_the_archive(output_name, input_name))
        return {VRAX_OPEN_OUTPUT};
    TempImage image;
    // No temporary image could be created: reported like a failure to
    // create the image itself.
    if (!image.create()) return {VRAX_OPEN_OUTPUT, true};

    ArchiveOutcome outcome = unpack_to_image(session, input_name, image, request);
    if (outcome.result != VRAX_OK && outcome.result != VRAX_RECOVERED) return outcome;
    outcome.in_temporary_image = false;
    const bool gzip = command == CMD_UNPACK_GZIP;
    const vrax_result failed = gzip ? VRAX_GZIP_FAILED : VRAX_READDISK_FAILED;
    // A tool that is not there is no tool that failed; the output is not touched.
    if (!program_exists(gzip ? "gzip" : "readdisk")) {
        outcome.result = failed;
        outcome.tool_missing = true;
        return outcome;
    }
    if (gzip) {
        if (verbose) std::fputs("Repacking unpacked data with gzip\n", stderr);
        // The .adz is written as u writes an image: an earlier one stays
        // until gzip has succeeded.
        SafeOutput adz;
        if (output_name != nullptr && !adz.open(output_name)) {
            outcome.result = VRAX_OPEN_OUTPUT;
            return outcome;
        }
        const char* const argv[] = {"gzip", "-cfqn", image.path(), nullptr};
        const bool succeeded = run_program(argv, {adz.descriptor(), quiet}) == 0;
        if (!adz.finish(succeeded) || !succeeded) outcome.result = failed;
    } else {
        if (verbose) std::fputs("Extracting files from unpacked data with readdisk\n", stderr);
        const bool has_dir = output_name != nullptr && *output_name != '\0';
        // After recovery readdisk is told which blocks came from damaged
        // tracks, so that no file is written from them unreported.
        const std::string damaged = outcome.result == VRAX_RECOVERED ? damaged_blocks(outcome.recovery) : "";
        // readdisk refuses a folder name that reads as its options unless
        // "--" comes before the image; any other name goes as it is.
        const bool dashes = has_dir && reads_as_readdisk_options(output_name);
        std::vector<const char*> argv{"readdisk"};
        if (!damaged.empty()) argv.insert(argv.end(), {"-D", damaged.c_str()});
        if (dashes) argv.push_back("--");
        argv.push_back(image.path());
        if (has_dir) argv.push_back(output_name);
        argv.push_back(nullptr);
        if (run_program(argv.data(), {-1, quiet}) != 0) outcome.result = failed;
    }
    return outcome;
}

}  // namespace vrax
