// The command line and the name rules: the input is cut at each zero byte
// into words (argv[1] onwards), read as options and command, and every
// archive word with its "+output" word is turned into the input and output
// names, as the program does. A name holds its whole word: nothing of the
// archive word, the output word or the folder is ever cut.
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

void check_contains(const std::string& name, const char* part) {
    if (part != nullptr && name.find(part) == std::string::npos) std::abort();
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

    std::string input_name;
    std::string output_name;
    for (int i = settings.first_archive; i < argc;) {
        const char* archive_word = argv[i];
        const bool named = build_input_name(archive_word, input_name);
        if (named && input_name.compare(0, std::strlen(archive_word), archive_word) != 0) std::abort();
        ++i;
        const char* output_text = nullptr;
        if (i < argc && argv[i][0] == '+') output_text = argv[i++] + 1;
        if (build_output_name(settings.command, settings.destination_dir, output_text,
                              named ? input_name.c_str() : nullptr, output_name)) {
            check_contains(output_name, output_text);
            check_contains(output_name, settings.destination_dir);
        }
    }
    return 0;
}
