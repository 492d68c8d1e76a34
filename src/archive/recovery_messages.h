#pragma once
#include <cstddef>

#include "vrax/vrax.h"

namespace vrax {

// The longest line vrax_problem_text writes, with its terminator.
inline constexpr std::size_t PROBLEM_TEXT_SIZE = 96;

// One line for the missing tracks `first` to `last` (first < last), e.g.
// "Tracks 38 to 79 : missing, filled with zeros"; as vrax_problem_text.
int format_missing_tracks(int first, int last, char* text, std::size_t size);

}  // namespace vrax
