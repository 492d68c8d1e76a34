#include "closing_lines.h"

#include <cstdio>

#include "messages.h"
#include "recovery_run.h"

namespace vrax {

namespace {

constexpr const char* TEMPORARY_FILE = "Temporary file";

void print_success(Command command, const char* input_name, const char* output_name) {
    const bool named = input_name != nullptr;
    const char* out = output_name != nullptr ? output_name : "stdout";
    switch (command) {
        case CMD_TEST:
            if (named)
                std::fprintf(stderr, "File %s is ok\n", input_name);
            else
                std::fputs("Data from stdin is ok\n", stderr);
            break;
        case CMD_UNPACK:
        case CMD_UNPACK_GZIP: {
            const char* verb = command == CMD_UNPACK ? "unpacked" : "converted";
            if (named)
                std::fprintf(stderr, "File %s was correctly %s to %s\n", input_name, verb, out);
            else
                std::fprintf(stderr, "Data from stdin was correctly %s to %s\n", verb, out);
            break;
        }
        case CMD_EXTRACT:
            std::fprintf(stderr, "The files were correctly extracted from %s\n", named ? input_name : "stdin");
            break;
        default:
            break;
    }
}

// The tool that z or x runs is not on PATH (a tool that ran and failed
// gets the result's own message).
void print_tool_missing(Command command, const char* input_name) {
    const char* in = input_name != nullptr ? input_name : "stdin";
    if (command == CMD_UNPACK_GZIP)
        std::fprintf(stderr, "Can't convert file %s : gzip was not found on PATH !\n", in);
    else
        std::fprintf(stderr, "Can't extract files from %s : readdisk was not found on PATH !\n", in);
}

}  // namespace

void print_closing_lines(Command command, const ArchiveOutcome& outcome, const char* input_name,
                         const char* output_name) {
    if (outcome.result == VRAX_OK)
        print_success(command, input_name, output_name);
    else if (outcome.tool_missing)
        print_tool_missing(command, input_name);
    else if (outcome.result == VRAX_RECOVERED)
        print_recovered(command, input_name, output_name, outcome.recovery);
    else
        report_result(outcome.result, input_name, outcome.in_temporary_image ? TEMPORARY_FILE : output_name);
    std::fputs("\n", stderr);
}

}  // namespace vrax
