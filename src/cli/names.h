#pragma once
#include <string>

#include "command.h"

namespace vrax {

// Names are built whole, however long: one that the system cannot take is
// refused by it when it is opened, and the message names it in full. No
// file is ever opened under a shortened name.

// 0 when equal after folding A-Z to a-z; else the difference of the folded
// characters where they first differ (the terminator counts).
int compare_nocase(const char* a, const char* b);

// Each returns false for the standard stream (stdin / stdout), else sets `name`.
bool build_input_name(const char* archive_word, std::string& name);
// output_text: the output word after its '+', or null when there is none.
// input_name: null when the archive comes from the standard input.
bool build_output_name(Command command, const char* destination_dir, const char* output_text,
                       const char* input_name, std::string& name);
void append_image_name(std::string& name, const char* input_name, Command command);

}  // namespace vrax
