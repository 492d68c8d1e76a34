#pragma once
#include <cstddef>

#include "vrax/vrax.h"

namespace vrax {

// The longest line vrax_problem_text writes, with its terminator.
inline constexpr std::size_t PROBLEM_TEXT_SIZE = VRAX_PROBLEM_TEXT_SIZE;

}  // namespace vrax
