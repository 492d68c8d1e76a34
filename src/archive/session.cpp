#include "archive/session.h"

#include <cstring>
#include <new>

namespace vrax {

void begin_archive(vrax_session& s) {
    std::memset(s.packed, 0, sizeof s.packed);
    std::memset(s.unpacked, 0, sizeof s.unpacked);
}

}  // namespace vrax

extern "C" {

vrax_session* vrax_session_new(void) { return new (std::nothrow) vrax_session(); }

void vrax_session_free(vrax_session* session) { delete session; }

}
