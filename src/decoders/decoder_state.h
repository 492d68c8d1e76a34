#pragma once
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace vrax {

// The windows of the window decoders, all at the history's first byte. Each
// track starts `step` positions past where the last one of its mode ended
// (HEAVY has no step), and after a reset at the window's size less that step.
inline constexpr unsigned QUICK_WINDOW = 256;
inline constexpr unsigned QUICK_MASK = QUICK_WINDOW - 1;
inline constexpr unsigned QUICK_TRACK_STEP = 5;
inline constexpr std::uint16_t QUICK_START = QUICK_WINDOW - QUICK_TRACK_STEP;

inline constexpr unsigned MEDIUM_WINDOW = 16384;
inline constexpr unsigned MEDIUM_MASK = MEDIUM_WINDOW - 1;
inline constexpr unsigned MEDIUM_TRACK_STEP = 66;
inline constexpr std::uint16_t MEDIUM_START = MEDIUM_WINDOW - MEDIUM_TRACK_STEP;

inline constexpr unsigned DEEP_WINDOW = 16384;
inline constexpr unsigned DEEP_MASK = DEEP_WINDOW - 1;
inline constexpr unsigned DEEP_TRACK_STEP = 60;
inline constexpr std::uint16_t DEEP_START = DEEP_WINDOW - DEEP_TRACK_STEP;

// HEAVY1 and HEAVY2 share one position, with windows of two sizes.
inline constexpr unsigned HEAVY1_WINDOW = 4096;
inline constexpr unsigned HEAVY1_MASK = HEAVY1_WINDOW - 1;
inline constexpr unsigned HEAVY2_WINDOW = 8192;
inline constexpr unsigned HEAVY2_MASK = HEAVY2_WINDOW - 1;
inline constexpr std::uint16_t HEAVY_START = 0;

// Window positions of the window decoders, carried from track to track
// within an archive.
struct DecoderState {
    std::uint16_t quick_pos = QUICK_START;
    std::uint16_t medium_pos = MEDIUM_START;
    std::uint16_t deep_pos = DEEP_START;
    std::uint16_t heavy_pos = HEAVY_START;
    bool deep_needs_init = true;
};

// The windows all begin at the history's first byte; the largest, MEDIUM's
// and DEEP's, ends here, and no byte beyond it is ever used.
inline constexpr std::size_t HISTORY_SIZE = 16384;
static_assert(HISTORY_SIZE >= MEDIUM_WINDOW && HISTORY_SIZE >= DEEP_WINDOW && HISTORY_SIZE >= HEAVY2_WINDOW &&
              HISTORY_SIZE >= HEAVY1_WINDOW && HISTORY_SIZE >= QUICK_WINDOW);
// A reset clears only this much of the history; bytes 16328 to 16383 keep
// what earlier tracks of the archive wrote there.
inline constexpr std::uint16_t HISTORY_CLEAR_SIZE = 16328;

inline constexpr unsigned DEEP_SYMBOLS = 314;
inline constexpr unsigned DEEP_NODES = 627;
inline constexpr unsigned DEEP_ROOT = 626;
inline constexpr std::uint16_t DEEP_FREQ_LIMIT = 0x8000;
inline constexpr unsigned DEEP_SCAN_PADDING = 15;

// The top levels of the tree are also held as a complete binary tree in
// heap order, so that one look-up of this many bits decodes most codes.
inline constexpr unsigned DEEP_TOP_BITS = 8;
// An entry holds the node in its low half, which the update reads alone.
inline constexpr unsigned DEEP_TOP_NODE_BITS = 16;
inline constexpr unsigned DEEP_TOP_NODE_MASK = (1u << DEEP_TOP_NODE_BITS) - 1;

// The adaptive code tree of DEEP, kept across DEEP tracks.
struct DeepModel {
    // [627] is a 0xFFFF sentinel. Behind it, the spare weights of the top
    // levels (see deep_model.h), which also let the scan for a block's end
    // read whole vectors.
    std::uint16_t freq[DEEP_NODES + 2 * DEEP_TOP_BITS + 1];
    std::uint16_t child[DEEP_NODES];           // >= 627: leaf of symbol child - 627
    std::uint16_t parent[DEEP_NODES + DEEP_SYMBOLS];
    // top[h], h = 1 << depth | code: the node the code of that depth leads
    // to, with its depth above DEEP_TOP_NODE_BITS. At depth DEEP_TOP_BITS
    // every entry holds the node reached, or the leaf met, on the way; below
    // a leaf that ends higher up, the entries of the levels between hold
    // that level's spare weight; top[0], above the root, that of level 1.
    std::uint32_t top[2u << DEEP_TOP_BITS];
    // The heap index of each node within the top levels; 0 below them. The
    // entry behind the nodes takes writes that are not needed.
    std::uint16_t top_index[DEEP_NODES + 1];
    // The counts of the crown, the levels nearest the root, are held back
    // within a track (see deep_crown.h). Each heap index h on the crown's
    // deepest level may take crown_given[h] updates in a batch; crown_left[h]
    // are those still open, and what was taken the nodes from h up to the
    // root still lack.
    std::uint16_t crown_given[1u << (DEEP_TOP_BITS - 1)];
    std::uint16_t crown_left[1u << (DEEP_TOP_BITS - 1)];
    std::uint16_t crown_low;          // the lowest position of a crown node
    std::uint8_t crown_depth;         // the deepest level of the crown
};
static_assert(sizeof DeepModel::freq / sizeof(std::uint16_t) >= DEEP_NODES + 1 + DEEP_SCAN_PADDING);

inline constexpr unsigned TREE_ENTRIES = 1020;

// Tree links below the lookup tables of the HEAVY codes; never cleared.
struct HuffmanTrees {
    std::uint16_t left_child[TREE_ENTRIES] = {};
    std::uint16_t right_child[TREE_ENTRIES] = {};
};

// HEAVY's literal/length alphabet: the literal bytes, then the matches from
// HEAVY_MIN_MATCH bytes on.
inline constexpr unsigned HEAVY_LITERAL_SYMBOLS = 510;
inline constexpr unsigned HEAVY_LITERALS = 256;
inline constexpr unsigned HEAVY_MIN_MATCH = 3;
inline constexpr unsigned LITERAL_TABLE_BITS = 12;
inline constexpr unsigned POSITION_TABLE_BITS = 8;
inline constexpr unsigned HEAVY1_POSITION_SYMBOLS = 14;
inline constexpr unsigned HEAVY2_POSITION_SYMBOLS = 15;
inline constexpr unsigned HEAVY_POSITION_SYMBOLS = HEAVY2_POSITION_SYMBOLS;  // the larger

// The HEAVY code tables; they outlive resets and archives for the whole run.
struct HeavyTables {
    std::uint8_t literal_lengths[HEAVY_LITERAL_SYMBOLS] = {};
    std::uint8_t position_lengths[HEAVY_POSITION_SYMBOLS] = {};
    // Each entry: the symbol or tree node in its high bits and, for a symbol,
    // its code length below them (packed entries, see huffman_table.h).
    std::uint16_t literal_table[1u << LITERAL_TABLE_BITS] = {};
    std::uint16_t position_table[1u << POSITION_TABLE_BITS] = {};
    // The position table as the decoder's fast loop reads it, made from
    // lookup_source, a copy of position_table, for lookup_symbols position
    // symbols (0: not made yet).
    std::uint64_t position_lookup[1u << POSITION_TABLE_BITS] = {};
    std::uint16_t lookup_source[1u << POSITION_TABLE_BITS] = {};
    std::uint16_t lookup_symbols = 0;
    // The literal code length of the fast loop's literal runs, 0 for none;
    // a hint made from literal_table when lists are read.
    std::uint16_t run_literal_length = 0;
    std::uint16_t last_distance = 0;
};

// Everything the decoders keep between tracks, owned by the run.
struct Decoders {
    DecoderState state;
    // The sliding window that the window decoders share. start_archive
    // zeroes it whole; a reset clears only its first HISTORY_CLEAR_SIZE bytes.
    // Read it through window_history, which does the clearing that a reset
    // has left to be done.
    std::array<std::uint8_t, HISTORY_SIZE> history{};
    // A reset leaves the clearing to the next reader of the history, so that
    // NOCOMP and SIMPLE tracks, which reset after every track and never read
    // it, do not pay for it.
    bool history_clear_pending = false;
    DeepModel deep{};
    HuffmanTrees trees;
    HeavyTables heavy;
};

// Puts the positions back to their start values, asks DEEP to rebuild its
// model and clears the first HISTORY_CLEAR_SIZE bytes of the history (when
// it is next read).
void reset_decoders(Decoders& decoders);

// The history as the last reset left it: what every decoder and check reads
// or writes.
inline std::array<std::uint8_t, HISTORY_SIZE>& settled_history(Decoders& decoders) {
    if (decoders.history_clear_pending) {
        std::fill_n(decoders.history.begin(), HISTORY_CLEAR_SIZE, std::uint8_t{0});
        decoders.history_clear_pending = false;
    }
    return decoders.history;
}
inline std::uint8_t* window_history(Decoders& decoders) { return settled_history(decoders).data(); }

// The state at the start of an archive: the whole history zero, then a
// reset. The DEEP model and the HEAVY tables carry on.
void start_archive(Decoders& decoders);

}  // namespace vrax
