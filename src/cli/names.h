#pragma once
#include <cstddef>

#include "command.h"

namespace vrax {

inline constexpr std::size_t NAME_LIMIT = 512;

// A name area: NAME_LIMIT characters and the terminator.
using NameArea = char[NAME_LIMIT + 1];

// 0 when equal after folding A-Z to a-z; else the difference of the folded
// characters where they first differ (the terminator counts).
int compare_nocase(const char* a, const char* b);
void copy_bounded(char* destination, const char* source, std::size_t limit);
void append_bounded(char* destination, const char* source, std::size_t limit);

// Each returns false for the standard stream (stdin / stdout), else fills `area`.
bool build_input_name(const char* archive_word, NameArea& area);
// output_text: the output word after its '+', or null when there is none.
// input_name: null when the archive comes from the standard input.
bool build_output_name(Command command, const char* destination_dir, const char* output_text,
                       const char* input_name, NameArea& area);
void append_image_name(NameArea& area, const char* input_name, Command command);

}  // namespace vrax
