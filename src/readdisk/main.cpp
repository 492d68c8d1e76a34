// readdisk IMAGE [DIR]: writes the files of an Amiga floppy image into DIR.
#include <cstdio>

#include "readdisk/extract.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fputs("usage: readdisk IMAGE [DIR]\n", stderr);
        return 2;
    }
    const auto outcome = readdisk::extract_image_file(argv[1], argc == 3 ? argv[2] : ".");
    for (const auto& line : outcome.notices) std::fprintf(stderr, "readdisk: %s\n", line.c_str());
    if (!outcome.ok()) {
        std::fprintf(stderr, "readdisk: %s\n", outcome.error.c_str());
        return 1;
    }
    return 0;
}
