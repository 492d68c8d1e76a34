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

}  // namespace

void print_closing_lines(Command command, const ArchiveOutcome& outcome, const char* input_name,
                         const char* output_name) {
    if (outcome.result == VRAX_OK)
        print_success(command, input_name, output_name);
    else if (outcome.result == VRAX_RECOVERED)
        print_recovered(command, input_name, output_name, outcome.recovery);
    else
        report_result(outcome.result, input_name, outcome.in_temporary_image ? TEMPORARY_FILE : output_name);
    std::fputs("\n", stderr);
}

}  // namespace vrax
