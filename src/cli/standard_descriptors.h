#pragma once

namespace vrax {

// Puts /dev/null, opened for reading only, in place of each of the standard
// input, output and error that the program was started without, so that no
// file it opens later takes that number and receives what is printed there.
// Writes to such a stream still fail, as on a closed one.
void hold_standard_descriptors();

}  // namespace vrax
