#include "names.h"

#include <cstring>

namespace vrax {

namespace {

// Paths here use only '/', both to end a directory part and as the
// separator added after a directory.
constexpr char SEPARATOR = '/';

bool is_separator(char c) { return c == SEPARATOR; }

int fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

bool ends_with_nocase(const std::string& text, const char* suffix) {
    const std::size_t m = std::strlen(suffix);
    return text.size() >= m && compare_nocase(text.c_str() + text.size() - m, suffix) == 0;
}

void add_separator_after_directory(std::string& name) {
    if (!name.empty() && !is_separator(name.back())) name.push_back(SEPARATOR);
}

bool is_stdout(const char* text) { return text != nullptr && compare_nocase(text, "stdout") == 0; }

}  // namespace

int compare_nocase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const int d = fold(static_cast<unsigned char>(*a)) - fold(static_cast<unsigned char>(*b));
        if (d != 0 || *a == '\0') return d;
    }
}

bool build_input_name(const char* archive_word, std::string& name) {
    if (compare_nocase(archive_word, "stdin") == 0) return false;
    name = archive_word;
    if (name.size() <= 3 || !ends_with_nocase(name, ".dms")) name += ".dms";
    return true;
}

void append_image_name(std::string& name, const char* input_name, Command command) {
    const char* extension = command == CMD_UNPACK_GZIP ? ".adz" : ".adf";
    if (input_name == nullptr) {
        name += command == CMD_UNPACK_GZIP ? "stdin.adz" : "stdin.adf";
        return;
    }
    const char* base = std::strrchr(input_name, SEPARATOR);
    name += base != nullptr ? base + 1 : input_name;
    if (name.size() > 4 && ends_with_nocase(name, ".dms"))
        name.replace(name.size() - 4, 4, extension);
    else
        name += extension;
}

bool build_output_name(Command command, const char* destination_dir, const char* output_text,
                       const char* input_name, std::string& name) {
    const bool image_command = command == CMD_UNPACK || command == CMD_UNPACK_GZIP;
    if (output_text != nullptr) {
        if (is_stdout(output_text) || is_stdout(destination_dir)) return false;
        name = destination_dir != nullptr ? destination_dir : "";
        add_separator_after_directory(name);
        name += output_text;
        if (image_command && !name.empty() && is_separator(name.back())) append_image_name(name, input_name, command);
        return true;
    }
    if (is_stdout(destination_dir)) return false;
    name = destination_dir != nullptr ? destination_dir : "";
    if (image_command) {
        add_separator_after_directory(name);
        append_image_name(name, input_name, command);
    }
    return true;
}

}  // namespace vrax
