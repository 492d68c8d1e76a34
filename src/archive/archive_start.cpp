#include "archive/archive_start.h"

#include "archive/decrypt.h"
#include "archive/session.h"

namespace vrax {

ArchiveStart read_archive_start(const std::uint8_t* block, std::size_t available) {
    ArchiveStart start;
    if (available < ARCHIVE_HEADER_SIZE) {
        start.rc = VRAX_SHORT_READ;
    } else if (!has_archive_magic(block)) {
        start.rc = VRAX_NOT_DMS;
    } else {
        start.crc_matches = archive_header_crc_matches(block);
        start.header = parse_archive_header(block);
    }
    return start;
}

vrax_result accept_archive(vrax_session& session, const vrax_stream& stream, const ArchiveHeader& header,
                          StartKey start_key, bool decodes) {
    session.running_key = start_key.key;
    if (stream.header != nullptr) stream.header(stream.context, &header);
    if (header.disk_type == DISK_TYPE_FMS) return VRAX_FMS_ARCHIVE;
    const bool encrypted = (header.info_flags & INFO_ENCRYPTED) != 0;
    if (decodes && encrypted && !start_key.given) return VRAX_ENCRYPTED;
    return VRAX_OK;
}

}  // namespace vrax
