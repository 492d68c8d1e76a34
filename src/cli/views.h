#pragma once
#include <cstddef>
#include <cstdint>

#include "vrax/vrax.h"

namespace vrax {

// All of these print on the standard output.
void print_header_view(const vrax_archive_header& header, const char* input_name);
void print_table_head();
void print_track_row(const vrax_track_header& track);
// Prints each line that ends in a line feed, up to a zero byte in it.
void print_text_track(const unsigned char* text, std::size_t length);

// The 24-character local-time text with its newline ("Thu Jan  1 00:00:00 1970\n").
// Writes into `out` (at least 32 bytes).
void format_creation_date(std::uint32_t seconds, char* out, std::size_t out_size);

}  // namespace vrax
