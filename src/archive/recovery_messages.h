#pragma once
#include <cstddef>

#include "archive/recover.h"

namespace vrax {

// The line that tells of `problem`, without a newline, e.g.
// "Track 37 : data CRC error, decoded anyway". Writes at most `size` bytes
// with the terminator into `text` and returns the length of the whole line
// (as snprintf does).
int format_problem(const Problem& problem, char* text, std::size_t size);

// One line for the missing tracks `first` to `last` (first < last), e.g.
// "Tracks 38 to 79 : missing, filled with zeros".
int format_missing_tracks(int first, int last, char* text, std::size_t size);

// The longest line format_problem writes, with its terminator.
inline constexpr std::size_t PROBLEM_TEXT_SIZE = 96;

}  // namespace vrax
