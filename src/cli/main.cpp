#include <csignal>
#include <cstdio>
#include <string>

#include "archive_run.h"
#include "closing_lines.h"
#include "command_line.h"
#include "messages.h"
#include "names.h"
#include "signal_cleanup.h"
#include "standard_descriptors.h"
#include "tool_route.h"

using namespace vrax;

namespace {

void announce(Command command, const char* input_name, const char* output_name) {
    const bool named = input_name != nullptr;
    switch (command) {
        case CMD_UNPACK:
            if (named)
                std::fprintf(stderr, "Unpacking file %s to ", input_name);
            else
                std::fputs("Unpacking data from stdin to ", stderr);
            std::fprintf(stderr, "%s\n", output_name != nullptr ? output_name : "stdout");
            break;
        case CMD_UNPACK_GZIP:
        case CMD_EXTRACT:
            if (named)
                std::fprintf(stderr, "Unpacking file %s\n", input_name);
            else
                std::fputs("Unpacking data from stdin\n", stderr);
            break;
        case CMD_TEST:
            if (named)
                std::fprintf(stderr, "Testing file %s\n", input_name);
            else
                std::fputs("Testing data from stdin\n", stderr);
            break;
        case CMD_SHOW_DIZ:
            std::printf("Showing FILEID.DIZ in %s :\n", named ? input_name : "stdin");
            break;
        case CMD_SHOW_BANNER:
            std::printf("Showing Banner in %s :\n", named ? input_name : "stdin");
            break;
        default:
            break;
    }
}

}  // namespace

int main(int argc, char** argv) {
    hold_standard_descriptors();
    RunSettings settings;
    if (!parse_command_line(argc, argv, settings)) return 1;
    // A reader that closes the standard output early makes writes fail with
    // EPIPE, and a file-size limit makes them fail with EFBIG; both are
    // reported like any write error instead of ending the run.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    // An interrupted u, z or x removes its temporary image and the output
    // file it made.
    if (settings.command == CMD_UNPACK || settings.command == CMD_UNPACK_GZIP || settings.command == CMD_EXTRACT)
        install_cleanup_handlers();

    // What the decoders carry from archive to archive lives for the run.
    vrax_session* session = vrax_session_new();
    const ArchiveRequest request{settings.command, settings.verbosity, settings.password, settings.recover,
                                 settings.find_key};
    const bool quiet = settings.verbosity == VERBOSITY_QUIET;
    int exit_status = 0;
    bool recovered = false;  // some archive needed -r's work-arounds
    std::string input_area;
    std::string output_area;

    for (int i = settings.first_archive; i < argc;) {
        const char* input_name = build_input_name(argv[i], input_area) ? input_area.c_str() : nullptr;
        ++i;
        const char* output_text = nullptr;
        if (i < argc && argv[i][0] == '+') output_text = argv[i++] + 1;
        const char* output_name =
            build_output_name(settings.command, settings.destination_dir, output_text, input_name, output_area)
                ? output_area.c_str()
                : nullptr;

        if (settings.verbosity == VERBOSITY_VERBOSE) announce(settings.command, input_name, output_name);
        // Binary mode has no meaning on this system; stdin and stdout carry
        // archive and image bytes unchanged.

        const bool through_tool = settings.command == CMD_UNPACK_GZIP || settings.command == CMD_EXTRACT;
        const ArchiveOutcome outcome =
            through_tool ? process_with_tool(session, input_name, output_name, settings.command, request)
                         : process_archive(session, input_name, output_name, request);
        if (outcome.result == VRAX_RECOVERED)
            recovered = true;  // -r worked around damage
        else if (outcome.result != VRAX_OK)
            exit_status = 1;
        if (!quiet) print_closing_lines(settings.command, outcome, input_name, output_name);
    }
    // v, f, d and b print to the standard output: a run whose output was lost
    // does not end as a success. (u reports its own write errors.)
    const Command command = settings.command;
    const bool prints = command == CMD_VIEW || command == CMD_VIEW_FULL || command == CMD_SHOW_DIZ ||
                        command == CMD_SHOW_BANNER;
    if (prints && (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)) {
        if (!quiet) report_result(VRAX_WRITE_ERROR, nullptr, nullptr);
        exit_status = 1;
    }
    vrax_session_free(session);
    return exit_status == 0 && recovered ? 2 : exit_status;
}
