// readdisk [-l] [-k] [-m] [-D LIST] IMAGE [DIR]: writes the files of an
// Amiga floppy image into DIR, or lists them.
#include <cstdio>
#include <cstring>
#include <string>

#include "readdisk/extract.h"

namespace {

int usage() {
    std::fputs("usage: readdisk [-l] [-k] [-m] [-D LIST] IMAGE [DIR]\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    readdisk::Options options;
    // Options come before IMAGE only, so DIR may begin with '-'.
    int i = 1;
    for (; i < argc && argv[i][0] == '-' && argv[i][1] != '\0'; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            ++i;
            break;
        }
        for (const char* o = argv[i] + 1; *o != '\0'; ++o) {
            if (*o == 'l') {
                options.list = true;
            } else if (*o == 'k') {
                options.keep = true;
            } else if (*o == 'm') {
                options.sidecars = true;
            } else if (*o == 'D') {
                // The list is the rest of this word or the next word; -D may repeat.
                const char* list = o[1] != '\0' ? o + 1 : (i + 1 < argc ? argv[++i] : nullptr);
                const auto ranges = list != nullptr ? readdisk::parse_block_list(list) : std::nullopt;
                if (!ranges) return usage();
                options.damaged.insert(options.damaged.end(), ranges->begin(), ranges->end());
                break;
            } else {
                return usage();
            }
        }
    }
    const int operands = argc - i;
    if (operands < 1 || operands > 2 || (options.list && operands != 1)) return usage();
    // The listing and the notices are printed as they come, so that memory
    // does not grow with them.
    bool listing_failed = false;
    readdisk::Printer printer;
    printer.line = [&](const std::string& line) {
        if (!listing_failed && std::printf("%s\n", line.c_str()) < 0) listing_failed = true;
    };
    printer.notice = [](const std::string& line) {
        std::fprintf(stderr, "readdisk: %s\n", line.c_str());
    };
    const auto outcome = readdisk::extract_image_file(
        argv[i], operands == 2 ? argv[i + 1] : ".", options, printer);
    if (std::fflush(stdout) != 0 || std::ferror(stdout) || listing_failed) {
        std::fputs("readdisk: cannot write the listing\n", stderr);
        return 1;
    }
    if (!outcome.ok()) std::fprintf(stderr, "readdisk: %s\n", outcome.error.c_str());
    return outcome.status();
}
