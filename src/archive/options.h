#pragma once
// The options of a call as the library takes them.
#include "archive/decrypt.h"
#include "vrax/vrax.h"

namespace vrax {

// The caller's options (NULL: none) as this library's own layout, the
// members its struct_size does not cover absent. False when they cannot
// be taken: a struct_size the library cannot take, an unknown flag, a key
// above 65535.
bool take_options(const vrax_options* caller, vrax_options& taken);

// What the options decipher with: the key, or the password's key.
StartKey start_key_of(const vrax_options& options);

}  // namespace vrax
