// A thin C++20 layer over vrax.h: a session that frees itself, spans for
// the archive, a result that names itself. Everything else is the C API.
// It needs C++20 (std::span); vrax.h alone is C99 and C++ of any version.
#ifndef VRAX_HPP
#define VRAX_HPP

#if !defined(__cplusplus) || (__cplusplus < 202002L && (!defined(_MSVC_LANG) || _MSVC_LANG < 202002L))
#error "vrax.hpp needs C++20 (std::span): compile with -std=c++20, or include vrax/vrax.h"
#endif

#include <cstddef>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "vrax/vrax.h"

namespace vrax {

struct result {
    int code = VRAX_OK;

    explicit operator bool() const { return code == VRAX_OK; }
    const char* name() const { return vrax_result_name(code); }
    const char* text() const { return vrax_result_text(code); }
};

// The image of unpack: on failure, the tracks unpacked before it.
struct image {
    vrax::result result;
    std::vector<unsigned char> bytes;
};

class session {
public:
    // Throws std::bad_alloc when the session cannot be made.
    session() : handle_(vrax_session_new()) {
        if (!handle_) throw std::bad_alloc();
    }

    vrax_session* get() const { return handle_.get(); }

    // `password` null: no password given. `flags`: 0 or VRAX_RECOVER (then
    // VRAX_RECOVERED, which is not true, tells that damage was worked around).
    result test(std::span<const unsigned char> archive, const char* password = nullptr, unsigned flags = 0) {
        const vrax_options options{sizeof(vrax_options), password, flags, 0};
        return {vrax_test(get(), archive.data(), archive.size(), &options)};
    }

    image unpack(std::span<const unsigned char> archive, const char* password = nullptr, unsigned flags = 0) {
        const vrax_options options{sizeof(vrax_options), password, flags, 0};
        unsigned char* data = nullptr;
        std::size_t size = 0;
        image out;
        out.result.code = vrax_unpack(get(), archive.data(), archive.size(), &options, &data, &size);
        const std::unique_ptr<unsigned char, decltype(&vrax_free)> owned(data, &vrax_free);
        if (data != nullptr) out.bytes.assign(data, data + size);
        return out;
    }

private:
    struct deleter {
        void operator()(vrax_session* s) const { vrax_session_free(s); }
    };
    std::unique_ptr<vrax_session, deleter> handle_;
};

}  // namespace vrax

#endif  // VRAX_HPP
