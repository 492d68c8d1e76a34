#include "recovery_run.h"

#include <cstdio>


namespace vrax {

void ProblemPrinter::line(const char* text) { std::fprintf(stderr, "%s\n", text); }

void ProblemPrinter::print(const vrax_problem& p) {
    if (p.kind == VRAX_PROBLEM_MISSING) {
        if (missing_first_ >= 0 && p.track_number == missing_last_ + 1) {
            missing_last_ = p.track_number;
            return;
        }
        flush();
        missing_first_ = missing_last_ = p.track_number;
        return;
    }
    flush();
    char text[VRAX_PROBLEM_TEXT_SIZE];
    vrax_problem_text(&p, text, sizeof text);
    line(text);
}

void ProblemPrinter::flush() {
    if (missing_first_ < 0) return;
    char text[VRAX_PROBLEM_TEXT_SIZE];
    if (missing_first_ == missing_last_) {
        const vrax_problem one{VRAX_PROBLEM_MISSING, missing_first_, 0, 0};
        vrax_problem_text(&one, text, sizeof text);
    } else {
        std::snprintf(text, sizeof text, "Tracks %d to %d : missing, filled with zeros", missing_first_,
                      missing_last_);
    }
    line(text);
    missing_first_ = missing_last_ = -1;
}

void print_recovered(Command command, const char* input_name, const char* output_name,
                     const vrax_recovery& recovery) {
    const char* in = input_name != nullptr ? input_name : "stdin";
    const char* out = output_name != nullptr ? output_name : "stdout";
    std::FILE* e = stderr;
    switch (command) {
        case CMD_TEST:
            if (input_name != nullptr)
                std::fprintf(e, "File %s can be recovered with ", in);
            else
                std::fputs("Data from stdin can be recovered with ", e);
            break;
        case CMD_UNPACK:
        case CMD_UNPACK_GZIP: {
            const char* verb = command == CMD_UNPACK ? "unpacked" : "converted";
            if (input_name != nullptr)
                std::fprintf(e, "File %s was %s to %s with ", in, verb, out);
            else
                std::fprintf(e, "Data from stdin was %s to %s with ", verb, out);
            break;
        }
        case CMD_SHOW_BANNER:
            // -k's guess of the key: there was no recovery walk.
            std::fprintf(e, "The banner of %s was shown with a key that is a guess\n", in);
            return;
        default:
            std::fprintf(e, "The files were extracted from %s with ", in);
            break;
    }
    if (recovery.damaged_count == 0) {
        std::fputs("no damaged track\n", e);
        return;
    }
    std::fprintf(e, "%u damaged track%s:", recovery.damaged_count, recovery.damaged_count == 1 ? "" : "s");
    for (unsigned i = 0; i < recovery.damaged_count; ++i) std::fprintf(e, " %d", recovery.damaged[i]);
    std::fputs("\n", e);
}

}  // namespace vrax
