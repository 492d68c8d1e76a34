#pragma once
// The start of an archive as both walks read it: the header's checks and
// fields, then what the caller is told and what is refused. Each walk
// decides for itself what a header whose CRC differs is worth.
#include <cstddef>
#include <cstdint>

#include "archive/decrypt.h"
#include "archive/format.h"
#include "common/decode_result.h"
#include "vrax/vrax.h"

struct vrax_session;

namespace vrax {

struct ArchiveStart {
    // VRAX_SHORT_READ (fewer than 56 bytes) or VRAX_NOT_DMS (no magic): there is
    // no header; else VRAX_OK, with the fields parsed whatever the CRC says.
    vrax_result rc = VRAX_OK;
    ArchiveHeader header{};
    bool crc_matches = false;
};

// The 56 bytes at `block`, of which `available` arrived.
ArchiveStart read_archive_start(const std::uint8_t* block, std::size_t available);

// Sets the running key, hands the header to the caller
// and refuses a file archive, and an encrypted one without a password when
// the walk decodes tracks. Returns VRAX_OK, VRAX_FMS_ARCHIVE or VRAX_ENCRYPTED.
vrax_result accept_archive(vrax_session& session, const vrax_stream& stream, const ArchiveHeader& header,
                          StartKey start_key, bool decodes);

}  // namespace vrax
