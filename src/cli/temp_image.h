#pragma once
#include <string>

namespace vrax {

// Creates a fresh, empty file (mode 0600) for the temporary image in the
// directory named by TMPDIR, else TEMP, else TMP, else /tmp, and returns its
// absolute name; empty when none could be created.
std::string create_temp_image();

}  // namespace vrax
