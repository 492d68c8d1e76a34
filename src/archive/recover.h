#pragma once
// Recovery of damaged archives: walks past what cannot be read, places every
// disk track at the place its number gives it, and accounts for the damage.
#include <cstddef>

#include "archive/decrypt.h"
#include "common/decode_result.h"
#include "common/types.h"
#include "vrax/vrax.h"

namespace vrax {

// The most disk tracks an image holds, and the largest image.
inline constexpr unsigned DISK_TRACK_COUNT = 80;
inline constexpr std::size_t MAX_RECOVERED_IMAGE_SIZE = DISK_TRACK_COUNT * TRACK_BUFFER_SIZE;

// The body of vrax_process with VRAX_RECOVER, for VRAX_ACTION_TEST and
// VRAX_ACTION_UNPACK (the calls and results are those of vrax.h).
int recover_archive(vrax_session& session, vrax_action action, const vrax_stream& stream, StartKey start_key);

}  // namespace vrax
