#include "archive/damage_trace.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/track_format.h"
#include "common/types.h"

namespace vrax {

namespace {

// How far back a mode's window reaches from the history's first byte, and
// the step its position takes at the end of a track.
struct WindowShape {
    unsigned size;
    unsigned mask;
    unsigned end_step;
};

WindowShape window_of(std::uint8_t Cmode) {
    switch (Cmode) {
        case MODE_QUICK: return {256, 0xFF, 5};
        case MODE_MEDIUM: return {HISTORY_SIZE, HISTORY_SIZE - 1, 66};
        case MODE_DEEP: return {HISTORY_SIZE, HISTORY_SIZE - 1, 60};
        case MODE_HEAVY1: return {4096, 0x0FFF, 0};
        case MODE_HEAVY2: return {8192, 0x1FFF, 0};
        default: return {0, 0, 0};  // NOCOMP, SIMPLE and unknown modes use no window
    }
}

std::uint16_t position_of(const DecoderState& s, std::uint8_t Cmode) {
    switch (Cmode) {
        case MODE_QUICK: return s.quick_pos;
        case MODE_MEDIUM: return s.medium_pos;
        case MODE_DEEP: return s.deep_pos;
        default: return s.heavy_pos;
    }
}

bool is_heavy(std::uint8_t Cmode) { return Cmode == MODE_HEAVY1 || Cmode == MODE_HEAVY2; }

// A change to the last match distance that moves it within every HEAVY window.
constexpr std::uint16_t DISTANCE_CHANGE = 0x0555;

}  // namespace

bool DamageTrace::allocate() {
    shadow_ = new (std::nothrow) Decoders;
    shadow_packed_ = static_cast<std::uint8_t*>(std::malloc(TRACK_BUFFER_SIZE));
    shadow_unpacked_ = static_cast<std::uint8_t*>(std::malloc(UNPACKED_BUFFER_SIZE));
    return shadow_ && shadow_packed_ && shadow_unpacked_;
}

DamageTrace::~DamageTrace() {
    std::free(shadow_unpacked_);
    std::free(shadow_packed_);
    delete shadow_;
}

bool DamageTrace::history_damaged_in(unsigned window) const {
    if (!history_damaged_ || window == 0) return false;
    return std::memchr(history_.data(), 1, window) != nullptr;
}

void DamageTrace::mark(unsigned from, unsigned count, unsigned mask) {
    if (count > mask) count = mask + 1;
    for (unsigned i = 0; i < count; ++i) history_[(from + i) & mask] = 1;
    history_damaged_ |= count > 0;
}

void DamageTrace::clear(unsigned from, unsigned to) {
    std::memset(history_.data() + from, 0, to - from);
    history_damaged_ = std::memchr(history_.data(), 1, HISTORY_SIZE) != nullptr;
}

DecodedTrack DamageTrace::decode(Decoders& decoders, std::span<std::uint8_t> packed,
                                 std::span<std::uint8_t> unpacked, const TrackHeader& t, bool& read_damage) {
    before_ = decoders.state;
    const WindowShape window = window_of(t.Cmode);
    const bool heavy = is_heavy(t.Cmode);
    const bool new_tables = heavy && (t.Cflag & CFLAG_NEW_TABLES) != 0;
    read_damage = (t.Cmode == MODE_DEEP && deep_model_ && !decoders.state.deep_needs_init) ||
                  (heavy && heavy_tables_ && !new_tables);
    if (t.Cmode == MODE_DEEP && decoders.state.deep_needs_init) deep_model_ = false;
    if (new_tables) heavy_tables_ = false;

    const bool twice = history_damaged_in(window.size) || (heavy && heavy_distance_);
    if (!twice) {
        const DecodedTrack d = decode_disk_track(decoders, packed, unpacked, t);
        // The track read nothing damaged, and wrote only where nothing is.
        if ((t.Cflag & CFLAG_KEEP_STATE) == 0 && history_damaged_) clear(0, HISTORY_CLEAR_SIZE);
        return d;
    }

    // Both histories as the decoders find them: a reset's clearing done.
    settled_history(decoders);
    *shadow_ = decoders;
    for (unsigned i = 0; i < HISTORY_SIZE; ++i) shadow_->history[i] ^= history_[i];
    if (heavy_distance_) shadow_->heavy.last_distance ^= DISTANCE_CHANGE;
    // The second decoding gets buffers of the same sizes holding the same
    // bytes: the run-length pass of a damaged track may read on past what
    // the first pass wrote, into what earlier tracks left.
    const std::size_t packed_size = std::min(packed.size(), TRACK_BUFFER_SIZE);
    const std::size_t unpacked_size = std::min(unpacked.size(), UNPACKED_BUFFER_SIZE);
    std::memcpy(shadow_packed_, packed.data(), packed_size);
    std::memcpy(shadow_unpacked_, unpacked.data(), unpacked_size);
    const DecodedTrack d = decode_disk_track(decoders, packed.first(packed_size), unpacked.first(unpacked_size), t);
    const DecodedTrack s = decode_disk_track(*shadow_, {shadow_packed_, packed_size},
                                             {shadow_unpacked_, unpacked_size}, t);
    if (d.rc != s.rc || (d.rc == VRAX_OK && std::memcmp(unpacked.data(), shadow_unpacked_, t.Ulength) != 0))
        read_damage = true;
    bool any = false;
    const auto& real = settled_history(decoders);
    const auto& shadow = settled_history(*shadow_);
    for (unsigned i = 0; i < HISTORY_SIZE; ++i) {
        history_[i] = real[i] != shadow[i];
        any |= history_[i] != 0;
    }
    history_damaged_ = any;
    if (heavy) heavy_distance_ = decoders.heavy.last_distance != shadow_->heavy.last_distance;
    return d;
}

void DamageTrace::track_damaged(const Decoders& decoders, const TrackHeader& t) {
    const WindowShape window = window_of(t.Cmode);
    if (t.Cmode > MODE_HEAVY2) {
        // Never decoded: what it would have done is unknown.
        tracks_lost((t.Cflag & CFLAG_KEEP_STATE) != 0);
        return;
    }
    if (window.size == 0) return;  // NOCOMP and SIMPLE keep nothing
    if (t.Cmode == MODE_DEEP) deep_model_ = true;
    if (is_heavy(t.Cmode)) {
        heavy_distance_ = true;
        if ((t.Cflag & CFLAG_NEW_TABLES) != 0) heavy_tables_ = true;
    }
    const unsigned from = position_of(before_, t.Cmode);
    if ((t.Cflag & CFLAG_KEEP_STATE) == 0) {
        // The reset kept only the tail that MEDIUM and DEEP reach.
        if (window.size == HISTORY_SIZE) mark(HISTORY_CLEAR_SIZE, HISTORY_SIZE - HISTORY_CLEAR_SIZE, HISTORY_SIZE - 1);
        return;
    }
    // Damage may have made the track longer than its Rlength: then every
    // later position of the mode is off, and so is all it finds before it.
    const unsigned after = position_of(decoders.state, t.Cmode);
    const unsigned expected = window.end_step == 0 ? (from + t.Rlength) & 0xFFFF
                                                   : (from + t.Rlength + window.end_step) & window.mask;
    if (after != expected) {
        mark(0, HISTORY_SIZE, HISTORY_SIZE - 1);
        return;
    }
    mark(from, t.Rlength, window.mask);
}

void DamageTrace::tracks_lost(bool carried) {
    heavy_tables_ = heavy_distance_ = true;
    if (carried) {
        deep_model_ = true;
        mark(0, HISTORY_SIZE, HISTORY_SIZE - 1);
    } else {
        mark(HISTORY_CLEAR_SIZE, HISTORY_SIZE - HISTORY_CLEAR_SIZE, HISTORY_SIZE - 1);
    }
}

void DamageTrace::save(Saved& s) const {
    s.history = history_;
    s.history_damaged = history_damaged_;
    s.deep_model = deep_model_;
    s.heavy_tables = heavy_tables_;
    s.heavy_distance = heavy_distance_;
}

void DamageTrace::restore(const Saved& s) {
    history_ = s.history;
    history_damaged_ = s.history_damaged;
    deep_model_ = s.deep_model;
    heavy_tables_ = s.heavy_tables;
    heavy_distance_ = s.heavy_distance;
}

}  // namespace vrax
