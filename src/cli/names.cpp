#include "names.h"

#include <cstring>

namespace vrax {

namespace {

// Paths here use only '/', both to end a directory part and as the
// separator added after a directory.
constexpr char SEPARATOR = '/';

bool is_separator(char c) { return c == SEPARATOR; }

int fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

bool ends_with_nocase(const char* text, const char* suffix) {
    const std::size_t n = std::strlen(text);
    const std::size_t m = std::strlen(suffix);
    return n >= m && compare_nocase(text + n - m, suffix) == 0;
}

// Starts the area with the destination directory (cut to 511 characters).
void start_with_directory(NameArea& area, const char* destination_dir) {
    area[0] = '\0';
    if (destination_dir != nullptr) copy_bounded(area, destination_dir, NAME_LIMIT - 1);
}

void add_separator_after_directory(NameArea& area) {
    const std::size_t n = std::strlen(area);
    if (n > 0 && !is_separator(area[n - 1])) {
        area[n] = SEPARATOR;
        area[n + 1] = '\0';
    }
}

bool is_stdout(const char* text) { return text != nullptr && compare_nocase(text, "stdout") == 0; }

}  // namespace

int compare_nocase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const int d = fold(static_cast<unsigned char>(*a)) - fold(static_cast<unsigned char>(*b));
        if (d != 0 || *a == '\0') return d;
    }
}

void copy_bounded(char* destination, const char* source, std::size_t limit) {
    const std::size_t n = strnlen(source, limit);
    std::memcpy(destination, source, n);
    destination[n] = '\0';
}

void append_bounded(char* destination, const char* source, std::size_t limit) {
    const std::size_t have = std::strlen(destination);
    if (have >= limit) return;
    copy_bounded(destination + have, source, limit - have);
}

bool build_input_name(const char* archive_word, NameArea& area) {
    if (compare_nocase(archive_word, "stdin") == 0) return false;
    copy_bounded(area, archive_word, NAME_LIMIT);
    if (std::strlen(area) <= 3 || !ends_with_nocase(area, ".dms")) append_bounded(area, ".dms", NAME_LIMIT);
    return true;
}

void append_image_name(NameArea& area, const char* input_name, Command command) {
    const char* extension = command == CMD_UNPACK_GZIP ? ".adz" : ".adf";
    if (input_name == nullptr) {
        append_bounded(area, command == CMD_UNPACK_GZIP ? "stdin.adz" : "stdin.adf", NAME_LIMIT);
        return;
    }
    const char* base = std::strrchr(input_name, SEPARATOR);
    base = base != nullptr ? base + 1 : input_name;
    append_bounded(area, base, NAME_LIMIT);
    const std::size_t n = std::strlen(area);
    if (n > 4 && compare_nocase(area + n - 4, ".dms") == 0)
        std::memcpy(area + n - 4, extension, 4);
    else
        append_bounded(area, extension, NAME_LIMIT);
}

bool build_output_name(Command command, const char* destination_dir, const char* output_text,
                       const char* input_name, NameArea& area) {
    const bool image_command = command == CMD_UNPACK || command == CMD_UNPACK_GZIP;
    if (output_text != nullptr) {
        if (is_stdout(output_text) || is_stdout(destination_dir)) return false;
        start_with_directory(area, destination_dir);
        add_separator_after_directory(area);
        append_bounded(area, output_text, NAME_LIMIT);
        const std::size_t n = std::strlen(area);
        if (image_command && n > 0 && is_separator(area[n - 1])) append_image_name(area, input_name, command);
        return true;
    }
    if (is_stdout(destination_dir)) return false;
    start_with_directory(area, destination_dir);
    if (image_command) {
        add_separator_after_directory(area);
        append_image_name(area, input_name, command);
    }
    return true;
}

}  // namespace vrax
