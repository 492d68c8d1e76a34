#pragma once
// Which parts of the decoders' state came from damage, so that a track
// decoded from them is named although its sum may still match: a USUM of
// 16 bits cannot tell a wrong track from a right one (blank tracks rebuilt
// as 0xC0 bytes sum like zeros).
//
// History bytes are traced one by one. While some lie where a track's
// window reaches, the track is decoded a second time, on a copy of the
// decoders in which every damaged byte (and HEAVY's last match distance,
// when it is damaged) is changed: the window decoders copy history bytes
// straight into their output and never let a byte's value steer what they
// read, so the two decodings differ exactly where damaged bytes were read,
// and the damaged bytes afterwards are exactly those in which the two
// histories differ. The DEEP model and the HEAVY code tables are traced as
// a whole: a track that decodes with a damaged one is named. With nothing
// damaged in reach a track costs one test of a flag.
#include <array>
#include <cstdint>
#include <span>

#include "archive/format.h"
#include "archive/track_decode.h"
#include "decoders/decoder_state.h"

namespace vrax {

class DamageTrace {
public:
    // False when out of memory.
    bool allocate();
    ~DamageTrace();
    DamageTrace() = default;
    DamageTrace(const DamageTrace&) = delete;
    DamageTrace& operator=(const DamageTrace&) = delete;

    // Decodes a track as decode_disk_track does; `read_damage` tells
    // whether its decoding read damaged state.
    DecodedTrack decode(Decoders& decoders, std::span<std::uint8_t> packed, std::span<std::uint8_t> unpacked,
                        const TrackHeader& track, bool& read_damage);
    // The track just decoded was damaged itself: what it left in the state
    // is damaged.
    void track_damaged(const Decoders& decoders, const TrackHeader& track);
    // Tracks of the chain were lost (missing, or not decoded): what they
    // would have left is unknown. `carried`: the state ran on through them.
    void tracks_lost(bool carried);

    // What a second try at a track starts again from.
    struct Saved {
        std::array<std::uint8_t, HISTORY_SIZE> history;
        bool history_damaged, deep_model, heavy_tables, heavy_distance;
    };
    void save(Saved& saved) const;
    void restore(const Saved& saved);

private:
    bool history_damaged_in(unsigned window) const;
    void mark(unsigned from, unsigned count, unsigned mask);
    void clear(unsigned from, unsigned to);

    // 1 for each damaged history byte; history_damaged_ when any is.
    std::array<std::uint8_t, HISTORY_SIZE> history_{};
    bool history_damaged_ = false;
    bool deep_model_ = false;      // built or updated by damaged data
    bool heavy_tables_ = false;    // the HEAVY code tables in force
    bool heavy_distance_ = false;  // HEAVY's last match distance
    DecoderState before_{};        // the positions at the start of the last track

    // The second decoding's copies of the decoders and buffers.
    Decoders* shadow_ = nullptr;
    std::uint8_t* shadow_packed_ = nullptr;
    std::uint8_t* shadow_unpacked_ = nullptr;
};

}  // namespace vrax
