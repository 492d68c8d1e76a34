#include <cstring>

#include "decoders/decoders.h"

namespace vrax {

namespace {
constexpr std::uint8_t RLE_MARKER = 0x90;
}

DecodeResult rle_expand(const std::uint8_t* input, std::size_t input_size, std::uint8_t* output,
               std::uint16_t length) {
    const std::uint8_t* in = input;
    const std::uint8_t* const in_end = input + input_size;
    std::uint8_t* out = output;
    std::uint8_t* const out_end = output + length;
    while (out < out_end) {
        const std::size_t avail = static_cast<std::size_t>(in_end - in);
        if (avail == 0) return VRAX_UNPACK_ERROR;  // the input buffer is exhausted
        if (*in != RLE_MARKER) {
            // Copy plain bytes up to the next marker in one go.
            std::size_t span = static_cast<std::size_t>(out_end - out);
            if (span > avail) span = avail;
            const void* marker = std::memchr(in, RLE_MARKER, span);
            if (marker != nullptr) span = static_cast<std::size_t>(static_cast<const std::uint8_t*>(marker) - in);
            std::memcpy(out, in, span);
            in += span;
            out += span;
            continue;
        }
        if (avail < 2) return VRAX_UNPACK_ERROR;
        const std::uint8_t n = in[1];
        if (n == 0) {
            *out++ = RLE_MARKER;
            in += 2;
            continue;
        }
        const std::size_t item = n == 0xFF ? 5 : 3;
        if (avail < item) return VRAX_UNPACK_ERROR;
        const std::uint8_t v = in[2];
        const std::size_t count = n == 0xFF ? (static_cast<std::size_t>(in[3]) << 8 | in[4]) : n;
        in += item;
        if (count > static_cast<std::size_t>(out_end - out)) return VRAX_UNPACK_ERROR;
        std::memset(out, v, count);
        out += count;
    }
    return VRAX_OK;
}

}  // namespace vrax
