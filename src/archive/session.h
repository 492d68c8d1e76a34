#pragma once
#include <cstddef>
#include <cstdint>

#include "common/types.h"
#include "decoders/decoder_state.h"
#include "vrax/vrax.h"

// Everything one archive needs, allocated once when the session is made and
// reused by every archive: nothing is allocated while an archive is read.
struct vrax_session {
    vrax::Decoders decoders;           // carried from archive to archive
    std::uint16_t running_key = 0;     // decryption, set afresh per archive
    bool in_call = false;              // a call is under way (its callbacks may not enter again)
    bool read_failed = false;          // the call's input could not be read (read_stream)
    // The work buffers, TRACK_BUFFER_SIZE and UNPACKED_BUFFER_SIZE bytes,
    // in the same block as the session behind it. They come zero-filled
    // from the allocator and stay untouched until an archive uses them.
    bool buffers_zero = true;
    std::uint8_t* packed = nullptr;
    std::uint8_t* unpacked = nullptr;
};

namespace vrax {

// Gives the archive about to start the work buffers zero-filled, as fresh
// ones.
void begin_archive(vrax_session& session);

// One call of the caller's read. An end of the input (0, or a count above
// `size`) that the caller's read_error calls a failure is noted in
// session.read_failed, and the call then fails with VRAX_READ_ERROR.
inline std::size_t read_stream(vrax_session& session, const vrax_stream& stream, void* buffer, std::size_t size) {
    const std::size_t n = stream.read(stream.context, buffer, size);
    if ((n == 0 || n > size) && stream.read_error != nullptr && stream.read_error(stream.context) != 0)
        session.read_failed = true;
    return n;
}

}  // namespace vrax
