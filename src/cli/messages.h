#pragma once
#include "vrax/vrax.h"

namespace vrax {

// The usage text, on the standard output.
void print_usage();

// The message for `code` on the standard error. A null input name shows as
// "stdin", a null output name as "stdout".
void report_result(vrax_result code, const char* input_name, const char* output_name);

}  // namespace vrax
