#include "cli/recovery_run.h"

#include <sys/stat.h>

#include "archive/recovery_messages.h"
#include "cli/messages.h"

namespace vrax {

namespace {

std::size_t read_stream(void* context, std::uint8_t* buffer, std::size_t size) {
    return std::fread(buffer, 1, size, static_cast<std::FILE*>(context));
}

// What the walk's callbacks print: a line per problem, where a run of
// missing tracks makes one line, and "#" per decoded track with -v for the
// commands that unpack.
struct Printer {
    bool quiet;
    bool marks;
    bool marks_open = false;
    int missing_first = -1;  // the run of missing tracks not yet printed
    int missing_last = -1;

    void line(const char* text) {
        if (marks_open) std::fputs("\n", stderr);
        marks_open = false;
        std::fprintf(stderr, "%s\n", text);
    }
    void flush_missing() {
        if (missing_first < 0) return;
        char text[PROBLEM_TEXT_SIZE];
        if (missing_first == missing_last)
            format_problem(Problem{PROBLEM_MISSING, static_cast<std::int16_t>(missing_first), 0, 0}, text, sizeof text);
        else
            format_missing_tracks(missing_first, missing_last, text, sizeof text);
        line(text);
        missing_first = missing_last = -1;
    }
    static void problem(void* context, const Problem& p) {
        auto* self = static_cast<Printer*>(context);
        if (self->quiet) return;
        if (p.kind == PROBLEM_MISSING) {
            if (self->missing_first >= 0 && p.track == self->missing_last + 1) {
                self->missing_last = p.track;
                return;
            }
            self->flush_missing();
            self->missing_first = self->missing_last = p.track;
            return;
        }
        self->flush_missing();
        char text[PROBLEM_TEXT_SIZE];
        format_problem(p, text, sizeof text);
        self->line(text);
    }
    static void track(void* context, std::int16_t) {
        auto* self = static_cast<Printer*>(context);
        if (!self->marks) return;
        std::fputs("#", stderr);
        std::fflush(stderr);
        self->marks_open = true;
    }
    void end() {
        flush_missing();
        if (marks_open) std::fputs("\n", stderr);
        marks_open = false;
    }
};

// Opens the archive as the ordinary walk does; null with `rc` set when it
// cannot be read.
std::FILE* open_input(const char* input_name, ResultCode& rc) {
    if (input_name == nullptr) return stdin;
    std::FILE* input = std::fopen(input_name, "rb");
    struct stat st {};
    if (input != nullptr && ::fstat(fileno(input), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(input);
        input = nullptr;
    }
    if (input == nullptr) rc = RC_OPEN_INPUT;
    return input;
}

bool same_file(int fd, std::FILE* input) {
    struct stat out_st {};
    struct stat in_st {};
    return ::fstat(fd, &out_st) == 0 && ::fstat(fileno(input), &in_st) == 0 && out_st.st_dev == in_st.st_dev &&
           out_st.st_ino == in_st.st_ino;
}

// The walk over `input`; the image is kept only when `unpack`.
ResultCode walk(RunState& run, std::FILE* input, const ArchiveRequest& request, bool unpack,
                RecoveredImage& image) {
    Printer printer{request.verbosity == VERBOSITY_QUIET, unpack && request.verbosity == VERBOSITY_VERBOSE};
    RecoveryRequest walk_request;
    walk_request.build_image = unpack;
    walk_request.password_given = request.password_given;
    walk_request.password_key = request.password_key;
    walk_request.on_problem = &Printer::problem;
    walk_request.on_track = &Printer::track;
    walk_request.context = &printer;
    const ResultCode rc = recover_archive(run.decoders, ByteSource{&read_stream, input}, walk_request, image);
    printer.end();
    return rc;
}

ResultCode write_image(const RecoveredImage& image, std::FILE* output) {
    if (std::fwrite(image.bytes, 1, image.size, output) != image.size) return RC_WRITE_ERROR;
    return RC_OK;
}

// The image of u: to the named file, created only now that there is an
// image, or to the standard output.
ResultCode write_output(const RecoveredImage& image, const char* output_name, std::FILE* input) {
    if (output_name == nullptr) {
        const ResultCode rc = write_image(image, stdout);
        if (std::fflush(stdout) != 0) return RC_WRITE_ERROR;
        return rc;
    }
    struct stat out_st {};
    if (::stat(output_name, &out_st) == 0 && input != nullptr) {
        struct stat in_st {};
        if (::fstat(fileno(input), &in_st) == 0 && out_st.st_dev == in_st.st_dev && out_st.st_ino == in_st.st_ino)
            return RC_OPEN_OUTPUT;
    }
    std::FILE* output = std::fopen(output_name, "wb");
    if (output == nullptr) return RC_OPEN_OUTPUT;
    const ResultCode rc = write_image(image, output);
    if (std::fclose(output) != 0) return RC_WRITE_ERROR;
    return rc;
}

void keep_outcome(const RecoveredImage& image, RecoveryOutcome& outcome) {
    outcome.damaged_count = image.damaged_count;
    for (unsigned i = 0; i < image.damaged_count; ++i) outcome.damaged[i] = image.damaged[i];
}

}  // namespace

ResultCode recover_archive_file(RunState& run, const char* input_name, const char* output_name,
                                const ArchiveRequest& request) {
    const bool quiet = request.verbosity == VERBOSITY_QUIET;
    ResultCode rc = RC_OK;
    std::FILE* input = open_input(input_name, rc);
    if (input != nullptr) {
        const bool unpack = request.command == CMD_UNPACK;
        RecoveredImage image;
        rc = walk(run, input, request, unpack, image);
        if (unpack && (rc == RC_OK || rc == RC_RECOVERED)) {
            const ResultCode written = write_output(image, output_name, input);
            if (written != RC_OK) rc = written;
        }
        if (rc == RC_RECOVERED && !quiet) {
            RecoveryOutcome outcome;
            keep_outcome(image, outcome);
            print_recovered(request.command, input_name, output_name, outcome);
        }
        if (input != stdin) std::fclose(input);
    }
    if (rc != RC_OK && rc != RC_RECOVERED && !quiet) report_result(rc, input_name, output_name);
    return rc;
}

ResultCode recover_into(RunState& run, const char* input_name, std::FILE* output, int output_fd,
                        const ArchiveRequest& request, RecoveryOutcome& outcome) {
    ResultCode rc = RC_OK;
    std::FILE* input = open_input(input_name, rc);
    if (input == nullptr) return rc;
    RecoveredImage image;
    rc = walk(run, input, request, true, image);
    if (rc == RC_OK || rc == RC_RECOVERED) {
        if (same_file(output_fd, input)) {
            rc = RC_OPEN_OUTPUT;
        } else {
            const ResultCode written = write_image(image, output);
            if (written != RC_OK) rc = written;
            if (std::fflush(output) != 0 && (rc == RC_OK || rc == RC_RECOVERED)) rc = RC_WRITE_ERROR;
        }
    }
    keep_outcome(image, outcome);
    if (input != stdin) std::fclose(input);
    return rc;
}

void print_recovered(Command command, const char* input_name, const char* output_name,
                     const RecoveryOutcome& outcome) {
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
        default:
            std::fprintf(e, "The files were extracted from %s with ", in);
            break;
    }
    if (outcome.damaged_count == 0) {
        std::fputs("no damaged track\n", e);
        return;
    }
    std::fprintf(e, "%u damaged track%s:", outcome.damaged_count, outcome.damaged_count == 1 ? "" : "s");
    for (unsigned i = 0; i < outcome.damaged_count; ++i) std::fprintf(e, " %d", outcome.damaged[i]);
    std::fputs("\n", e);
}

}  // namespace vrax
