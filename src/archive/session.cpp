#include "archive/session.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace vrax {

namespace {

// The buffers start on a cache line of their own behind the session.
constexpr std::size_t BUFFERS_OFFSET = (sizeof(vrax_session) + 63) / 64 * 64;
constexpr std::size_t BLOCK_SIZE = BUFFERS_OFFSET + TRACK_BUFFER_SIZE + UNPACKED_BUFFER_SIZE;

}  // namespace

void begin_archive(vrax_session& s) {
    // A fresh session's buffers are zero already: clearing them would only
    // bring in memory that a short archive never uses.
    if (!s.buffers_zero) {
        std::memset(s.packed, 0, TRACK_BUFFER_SIZE);
        std::memset(s.unpacked, 0, UNPACKED_BUFFER_SIZE);
    }
    s.buffers_zero = false;
}

}  // namespace vrax

using namespace vrax;

extern "C" {

vrax_session* vrax_session_new(void) {
    // calloc hands out fresh memory without writing to it.
    void* block = std::calloc(1, BLOCK_SIZE);
    if (block == nullptr) return nullptr;
    // Every member of the session has its initial value; the buffers are
    // the allocator's zero bytes.
    auto* session = new (block) vrax_session;
    auto* buffers = static_cast<std::uint8_t*>(block) + BUFFERS_OFFSET;
    session->packed = buffers;
    session->unpacked = buffers + TRACK_BUFFER_SIZE;
    return session;
}

void vrax_session_free(vrax_session* session) {
    if (session == nullptr) return;
    session->~vrax_session();
    std::free(session);
}

}
