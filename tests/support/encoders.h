#pragma once
// Coders that write what the decoders read, for tests that need real
// packed tracks: each keeps its own copy of the window or code state by the
// rules, so that its tracks decode back only if the decoder follows them too.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

#include "common/types.h"
#include "decoders/decoders.h"
#include "support/archive_builder.h"
#include "support/bit_writer.h"

namespace vrax::test {

using Lengths = std::vector<std::uint8_t>;

// Greedy coder that keeps its own copy of the window by the rules: every
// byte stored at its position, the end-of-track step, the reset.
class QuickEncoder {
public:
    static constexpr unsigned WINDOW = 256;

    Bytes encode(const Bytes& plain, std::mt19937& random) {
        BitWriter w;
        // Byte i of the stream relative to the track start; the window holds
        // what lies before it.
        auto at = [&](std::ptrdiff_t i) {
            return i < 0 ? window_[(pos_ + i) & (WINDOW - 1)] : plain[static_cast<std::size_t>(i)];
        };
        for (std::size_t t = 0; t < plain.size();) {
            unsigned best_length = 0, best_distance = 0;
            for (unsigned d = 0; d < WINDOW; ++d) {
                unsigned n = 0;
                while (n < 5 && t + n < plain.size() &&
                       plain[t + n] == at(static_cast<std::ptrdiff_t>(t + n) - d - 1))
                    ++n;
                if (n > best_length) best_length = n, best_distance = d;
            }
            if (best_length >= 2 && random() % 5 != 0) {
                w.put(0, 1);
                w.put(best_length - 2, 2);
                w.put(best_distance, 8);
                t += best_length;
            } else {
                w.put(1, 1);
                w.put(plain[t], 8);
                ++t;
            }
        }
        for (std::uint8_t b : plain) window_[pos_++ & (WINDOW - 1)] = b;
        pos_ = (pos_ + 5) & (WINDOW - 1);
        return w.bytes();
    }
    void reset() {
        window_.assign(WINDOW, 0);
        pos_ = 251;
    }
    const Bytes& window() const { return window_; }
    unsigned pos() const { return pos_; }

private:
    Bytes window_ = Bytes(WINDOW, 0);
    unsigned pos_ = 251;
};

// Greedy coder that keeps its own copy of the window by the rules: every
// byte stored at its position, the end-of-track step, the reset.
class MediumEncoder {
public:
    static constexpr unsigned WINDOW = 16384;
    static constexpr unsigned MASK = WINDOW - 1;

    Bytes encode(const Bytes& plain, std::mt19937& random) {
        BitWriter w;
        // Byte i of the stream relative to the track start; the window holds
        // what lies before it.
        auto at = [&](std::ptrdiff_t i) {
            return i < 0 ? window_[(pos_ + i) & MASK] : plain[static_cast<std::size_t>(i)];
        };
        auto key = [&](std::ptrdiff_t i) { return at(i) << 16 | at(i + 1) << 8 | at(i + 2); };
        std::unordered_map<unsigned, std::ptrdiff_t> last;
        for (std::ptrdiff_t i = -static_cast<std::ptrdiff_t>(WINDOW); i < -2; ++i) last[key(i)] = i;
        const auto size = static_cast<std::ptrdiff_t>(plain.size());
        for (std::ptrdiff_t t = 0; t < size;) {
            unsigned best_length = 0, best_distance = 0;
            auto consider = [&](std::ptrdiff_t source) {
                const auto d = static_cast<unsigned>(t - source - 1);
                if (source >= t || d > MASK) return;
                unsigned n = 0;
                while (n < 66 && t + n < size && plain[t + n] == at(source + n)) ++n;
                if (n > best_length) best_length = n, best_distance = d;
            };
            for (std::ptrdiff_t back = 1; back <= 4; ++back) consider(t - back);
            if (t + 2 < size) {
                const unsigned k = key(t);
                if (last.count(k)) consider(last[k]);
            }
            const std::ptrdiff_t next = best_length >= 3 && random() % 6 != 0 ? t + best_length : t + 1;
            if (next > t + 1) {
                w.put(0, 1);
                put_position_code(w, best_length - 3);
                put_position_code(w, best_distance >> 8);
                w.put(best_distance & 0xFF, 8);
            } else {
                w.put(1, 1);
                w.put(plain[static_cast<std::size_t>(t)], 8);
            }
            for (; t < next; ++t)
                if (t + 2 < size) last[key(t)] = t;
        }
        for (std::uint8_t b : plain) window_[pos_++ & MASK] = b;
        pos_ = (pos_ + 66) & MASK;
        return w.bytes();
    }
    void reset() {
        std::fill(window_.begin(), window_.begin() + HISTORY_CLEAR_SIZE, 0);
        pos_ = 16318;
    }
    const Bytes& window() const { return window_; }
    unsigned pos() const { return pos_; }

private:
    Bytes window_ = Bytes(WINDOW, 0);
    unsigned pos_ = 16318;
};

// The code of `symbol` in the tree as it stands, read from the leaf up.
inline std::vector<unsigned> code_of(const DeepModel& m, unsigned symbol) {
    std::vector<unsigned> bits;
    for (unsigned node = m.parent[DEEP_NODES + symbol]; node != DEEP_ROOT; node = m.parent[node])
        bits.push_back(node - m.child[m.parent[node]]);
    std::reverse(bits.begin(), bits.end());
    return bits;
}
// Writes items with the codes of the model as the decoder will have it, and
// keeps its own copy of the window by the rules.
class DeepEncoder {
public:
    static constexpr unsigned WINDOW = 16384;
    static constexpr unsigned MASK = WINDOW - 1;

    DeepEncoder() {
        reset();
    }
    // `model` is brought to the state in which the decoder starts the track.
    void start_track() {
        bits_ = BitWriter();
        track_.clear();
        if (needs_init_) {
            scratch_->state.deep_needs_init = true;
            run_scratch(Bytes(), 0);
            needs_init_ = false;
        }
    }
    void literal(std::uint8_t value) {
        put_symbol(value);
        track_.push_back(value);
    }
    void match(unsigned length, unsigned distance) {
        put_symbol(253 + length);
        put_position_code(bits_, distance >> 8);
        bits_.put(distance & 0xFF, 8);
        for (unsigned k = 0; k < length; ++k) track_.push_back(back(distance + 1));
    }
    // The byte `n` places before the next one.
    std::uint8_t back(std::size_t n) const {
        return n <= track_.size() ? track_[track_.size() - n] : window_[(pos_ + track_.size() - n) & MASK];
    }
    Bytes finish() {
        for (std::uint8_t b : track_) window_[pos_++ & MASK] = b;
        pos_ = (pos_ + 60) & MASK;
        return bits_.bytes();
    }
    void reset() {
        std::fill(window_.begin(), window_.begin() + HISTORY_CLEAR_SIZE, 0);
        pos_ = 16324;
        needs_init_ = true;
    }
    const Bytes& track() const { return track_; }
    const Bytes& window() const { return window_; }
    unsigned pos() const { return pos_; }
    const DeepModel& model() const { return scratch_->deep; }

private:
    void put_symbol(unsigned symbol) {
        BitWriter alone;
        for (unsigned bit : code_of(scratch_->deep, symbol)) {
            bits_.put(bit, 1);
            alone.put(bit, 1);
        }
        run_scratch(alone.bytes(), 1);  // the update, made by decoding the symbol
    }
    void run_scratch(const Bytes& data, std::uint16_t length) {
        std::fill(scratch_packed_.begin(), scratch_packed_.end(), 0);
        std::copy(data.begin(), data.end(), scratch_packed_.begin());
        deep_decode(*scratch_, scratch_packed_.data(), scratch_packed_.size(), scratch_output_.data(), length);
    }

    std::unique_ptr<Decoders> scratch_ = std::make_unique<Decoders>();
    Bytes scratch_packed_ = Bytes(64, 0);
    Bytes scratch_output_ = Bytes(UNPACKED_BUFFER_SIZE, 0);
    BitWriter bits_;
    Bytes track_;
    Bytes window_ = Bytes(WINDOW, 0);
    unsigned pos_ = 16324;
    bool needs_init_ = true;
};

// The code-length lists at the start of a HEAVY track.
inline void put_literal_list(BitWriter& w, const Lengths& lengths) {
    w.put(static_cast<std::uint32_t>(lengths.size()), 9);
    for (auto l : lengths) w.put(l, 5);
}

inline void put_position_list(BitWriter& w, const Lengths& lengths) {
    w.put(static_cast<std::uint32_t>(lengths.size()), 5);
    for (auto l : lengths) w.put(l, 4);
}

struct Code {
    std::uint32_t bits = 0;
    unsigned length = 0;
};

// Canonical codes of a complete list (RFC 1951, section 3.2.2).
inline std::vector<Code> canonical_codes(const Lengths& lengths) {
    unsigned count[33] = {};
    for (auto l : lengths) ++count[l];
    count[0] = 0;
    std::uint64_t next[33] = {};
    std::uint64_t code = 0;
    for (unsigned bits = 1; bits <= 32; ++bits) next[bits] = code = (code + count[bits - 1]) << 1;
    std::vector<Code> codes(lengths.size());
    for (std::size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s] != 0) codes[s] = {static_cast<std::uint32_t>(next[lengths[s]]++), lengths[s]};
    return codes;
}

// Writes items with given codes and keeps the bytes they stand for, across
// tracks, so that matches may reach into earlier tracks.
class HeavyEncoder {
public:
    void set_codes(const Lengths& literal_lengths, const Lengths& position_lengths) {
        literal_ = canonical_codes(literal_lengths);
        position_ = canonical_codes(position_lengths);
    }
    void start_track(bool second_variant) {
        bits = BitWriter();
        window_ = second_variant ? 8192 : 4096;
        repeat_symbol_ = second_variant ? 14 : 13;
        track_start_ = all_.size();
    }
    void literal(std::uint8_t byte) {
        put_code(literal_[byte]);
        all_.push_back(byte);
    }
    void match(unsigned length, unsigned distance) {
        put_code(literal_[length + 253]);
        if (distance < 2) {
            put_code(position_[distance]);
        } else {
            const unsigned symbol = static_cast<unsigned>(std::bit_width(distance));
            put_code(position_[symbol]);
            bits.put(distance - (1u << (symbol - 1)), symbol - 1);
        }
        last_distance_ = distance;
        copy(length, distance);
    }
    void repeat(unsigned length) {
        put_code(literal_[length + 253]);
        put_code(position_[repeat_symbol_]);
        copy(length, last_distance_);
    }
    // The bytes of the current track, including a final overshoot.
    Bytes track() const { return Bytes(all_.begin() + static_cast<long>(track_start_), all_.end()); }
    std::size_t track_size() const { return all_.size() - track_start_; }
    std::size_t total() const { return all_.size(); }
    std::uint8_t back(std::size_t distance_plus_one) const { return all_[all_.size() - distance_plus_one]; }
    unsigned window() const { return window_; }

    BitWriter bits;

private:
    void put_code(Code c) {
        ASSERT_NE(c.length, 0u);
        bits.put(c.bits, c.length);
    }
    void copy(unsigned length, unsigned distance) {
        for (unsigned i = 0; i < length; ++i) all_.push_back(all_[all_.size() - distance - 1]);
    }
    std::vector<Code> literal_, position_;
    Bytes all_;
    std::size_t track_start_ = 0;
    unsigned window_ = 4096;
    unsigned repeat_symbol_ = 13;
    unsigned last_distance_ = 0;
};

}  // namespace vrax::test
