#pragma once
// The sliding window shared by QUICK, MEDIUM and DEEP. During a track the
// decoders write only their output; a match copies from that output, and
// from the window for the bytes that lie before the track. The window gets
// the track's bytes once the track is complete. No other decoder runs in
// between, so this gives the same window as storing every byte on its way.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/invariant.h"
#include "decoders/decoder_state.h"

namespace vrax {

// Copies a match of `count` bytes that starts `back` bytes before `out`
// (1 <= back <= window size). `output` is the track's first output byte,
// `output_end` the end of the `length` bytes the track must produce, and
// `start` the window position at the track's start. Stores 8 bytes at a
// time only where every byte stored lies before `output_end`: the decoder
// writes each of those bytes again, exactly, later on, while the bytes
// behind its last output byte must keep what earlier tracks left there.
inline std::uint8_t* copy_match(std::uint8_t* out, const std::uint8_t* output, const std::uint8_t* output_end,
                                const std::uint8_t* history, unsigned mask, unsigned start, unsigned back,
                                unsigned count) {
    VRAX_ASSERT((mask & (mask + 1)) == 0 && mask < HISTORY_SIZE);
    VRAX_ASSERT(back >= 1 && back <= mask + 1 && output <= out && out < output_end);
    const std::size_t done = static_cast<std::size_t>(out - output);
    if (back <= done) {
        const std::uint8_t* source = out - back;
        if ((back >= 8 || back >= count) && output_end - out >= static_cast<std::ptrdiff_t>(count + 7)) {
            // 8 bytes at a time: every byte read has been written already.
            for (unsigned k = 0; k < count; k += 8) {
                std::uint64_t word;
                std::memcpy(&word, source + k, sizeof word);
                std::memcpy(out + k, &word, sizeof word);
            }
            return out + count;
        }
        for (unsigned k = 0; k < count; ++k) out[k] = source[k];
        return out + count;
    }
    // Before the track the window still holds the old bytes: the track has
    // not yet reached the slots that lie less than one window back. The
    // first bytes come from there, in at most two pieces around the
    // window's end; the rest, if any, from the track's first bytes.
    const std::size_t old_bytes = std::min<std::size_t>(count, back - done);
    const std::size_t slot = (start + done - back) & mask;
    if (old_bytes == count && slot + count + 7 <= std::size_t{mask} + 1 &&
        output_end - out >= static_cast<std::ptrdiff_t>(count + 7)) {
        // All from one stretch of the window, 8 bytes at a time.
        for (unsigned k = 0; k < count; k += 8) {
            std::uint64_t word;
            std::memcpy(&word, history + slot + k, sizeof word);
            std::memcpy(out + k, &word, sizeof word);
        }
        return out + count;
    }
    const std::size_t first = std::min<std::size_t>(old_bytes, std::size_t{mask} + 1 - slot);
    std::memcpy(out, history + slot, first);
    std::memcpy(out + first, history, old_bytes - first);
    for (std::size_t k = old_bytes; k < count; ++k) out[k] = output[done + k - back];
    return out + count;
}

// Stores the last window's worth of the `produced` bytes of a track that
// began at window position `start`.
inline void store_track_in_window(std::uint8_t* history, unsigned mask, unsigned start,
                                  const std::uint8_t* output, std::size_t produced) {
    VRAX_ASSERT((mask & (mask + 1)) == 0 && mask < HISTORY_SIZE);
    const std::size_t window = std::size_t{mask} + 1;
    const std::size_t from = produced > window ? produced - window : 0;
    const std::size_t slot = (start + from) & mask;
    const std::size_t kept = produced - from;
    const std::size_t first = kept < window - slot ? kept : window - slot;
    std::memcpy(history + slot, output + from, first);
    std::memcpy(history, output + from + first, kept - first);
}

// Ends a track that began at window position `start` and filled `output` up
// to `out`: stores it in the window and returns the next track's start, `step`
// positions past the end of this one.
inline std::uint16_t end_track(std::uint8_t* history, unsigned mask, unsigned start, const std::uint8_t* output,
                               const std::uint8_t* out, unsigned step) {
    const std::size_t produced = static_cast<std::size_t>(out - output);
    store_track_in_window(history, mask, start, output, produced);
    return static_cast<std::uint16_t>((start + produced + step) & mask);
}

}  // namespace vrax
