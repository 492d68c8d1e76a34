// readdisk [-l] [-k] [-m] [-i] [-D LIST] [-c PATH] [--] IMAGE [DIR [PATH...]]:
// writes the files of an Amiga floppy image (raw, gzip-compressed or a DMS
// archive) into DIR, or lists them, or tells about the volume.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "cli/readdisk_option_words.h"
#include "readdisk/extract.h"

namespace {

int usage() {
    std::fputs("usage: readdisk [-l] [-k] [-m] [-i] [-D LIST] [-c PATH] IMAGE [DIR [PATH...]]\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    readdisk::Options options;
    bool info = false;
    bool dashes = false;
    const char* cat = nullptr;
    // Options come before IMAGE only.
    int i = 1;
    for (; i < argc && argv[i][0] == '-' && argv[i][1] != '\0'; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            ++i;
            dashes = true;
            break;
        }
        for (const char* o = argv[i] + 1; *o != '\0'; ++o) {
            if (*o == 'l') {
                options.list = true;
            } else if (*o == 'k') {
                options.keep = true;
            } else if (*o == 'm') {
                options.sidecars = true;
            } else if (*o == 'i') {
                info = true;
            } else if (*o == 'D' || *o == 'c') {
                // The argument is the rest of this word or the next word.
                const char* arg = o[1] != '\0' ? o + 1 : (i + 1 < argc ? argv[++i] : nullptr);
                if (arg == nullptr) return usage();
                if (*o == 'c') {
                    if (*arg == '\0') return usage();
                    cat = arg;
                } else {
                    // -D may repeat.
                    const auto ranges = readdisk::parse_block_list(arg);
                    if (!ranges) return usage();
                    options.damaged.insert(options.damaged.end(), ranges->begin(), ranges->end());
                }
                break;
            } else {
                return usage();
            }
        }
    }
    const int operands = argc - i;
    if (operands < 1) return usage();
    if ((options.list || info || cat != nullptr) && operands != 1) return usage();
    if (cat != nullptr && (options.list || info)) return usage();
    if (!dashes)
        for (int k = i + 1; k < argc; ++k)
            if (vrax::reads_as_readdisk_options(argv[k])) return usage();
    const std::string image = argv[i];
    const std::string dir = operands >= 2 ? argv[i + 1] : ".";
    for (int k = i + 2; k < argc; ++k) options.paths.emplace_back(argv[k]);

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
    readdisk::Outcome outcome;
    if (info)
        outcome = readdisk::image_info_file(image, options.list, printer);
    else if (cat != nullptr)
        outcome = readdisk::copy_out_file(image, cat, STDOUT_FILENO, options, printer);
    else
        outcome = readdisk::extract_image_file(image, dir, options, printer);
    if (std::fflush(stdout) != 0 || std::ferror(stdout) || listing_failed) {
        std::fputs("readdisk: cannot write the listing\n", stderr);
        return 1;
    }
    if (!outcome.ok()) std::fprintf(stderr, "readdisk: %s\n", outcome.error.c_str());
    return outcome.status();
}
