#include "archive/track_decode.h"

#include <cstring>

#include "archive/session.h"
#include "common/checksum.h"
#include "common/track_format.h"
#include "decoders/decoders.h"

namespace vrax {

DecodedTrack decode_disk_track(Decoders& decoders, std::span<std::uint8_t> packed, std::span<std::uint8_t> unpacked,
                               const TrackHeader& t, bool leave_in_place) {
    DecodedTrack d;
    d.data = unpacked.data();
    std::uint16_t sum = 0;
    d.rc = as_result(decode_track(decoders, packed, unpacked, t.Rlength, t.Ulength, t.Cmode, t.Cflag, &sum,
                                  leave_in_place ? &d.data : nullptr));
    if (d.rc != VRAX_OK) {
        d.data = unpacked.data();
        std::memset(unpacked.data(), 0, t.Ulength);
        if ((t.Cflag & CFLAG_KEEP_STATE) == 0) reset_decoders(decoders);
        return d;
    }
    d.sum_matches = sum == t.USUM;
    return d;
}

DecodedTrack decode_disk_track(vrax_session& session, const TrackHeader& t) {
    return decode_disk_track(session.decoders, {session.packed, TRACK_BUFFER_SIZE},
                             {session.unpacked, UNPACKED_BUFFER_SIZE}, t, true);
}

}  // namespace vrax
