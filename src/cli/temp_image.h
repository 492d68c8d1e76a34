#pragma once
#include <string>

namespace vrax {

// Creates a fresh, empty file (mode 0600) for the temporary image and returns
// its absolute name; empty when none could be created. The directory is the
// first of TMPDIR, TEMP and TMP that is set and not empty, else /tmp. When
// that directory is missing or not writable there is no fallback to the next
// one: the image must not turn up somewhere the user did not name.
std::string create_temp_image();

}  // namespace vrax
