// The command line and the name rules: the input is cut at each zero byte
// into words (argv[1] onwards), read as options and command, and every
// archive word with its "+output" word is turned into the input and output
// names, as the program does. Names must stay terminated inside their areas.
// Usage faults print the usage text: run it with -close_fd_mask=3.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/names.h"

using namespace vrax;

namespace {

void check_area(const NameArea& area) {
    if (strnlen(area, NAME_LIMIT + 1) > NAME_LIMIT) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> words{"vrax"};
    std::string word;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word.push_back(static_cast<char>(data[i]));
        }
    }
    words.push_back(word);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());

    RunSettings settings;
    if (!parse_command_line(argc, argv.data(), settings)) return 0;
    if (settings.first_archive <= 0 || settings.first_archive >= argc) std::abort();

    NameArea input_area;
    NameArea output_area;
    for (int i = settings.first_archive; i < argc;) {
        std::memset(input_area, 'x', sizeof input_area);
        std::memset(output_area, 'x', sizeof output_area);
        const bool named = build_input_name(argv[i], input_area);
        if (named) check_area(input_area);
        ++i;
        const char* output_text = nullptr;
        if (i < argc && argv[i][0] == '+') output_text = argv[i++] + 1;
        if (build_output_name(settings.command, settings.destination_dir, output_text,
                              named ? input_area : nullptr, output_area))
            check_area(output_area);
    }
    return 0;
}
