// The table builder of the HEAVY codes on any list of code lengths, for both
// tables (literals: up to 510 symbols, 12 bits; positions: up to 15 symbols,
// 8 bits) and any symbol count, on trees that earlier inputs left behind.
//
// Input: byte 0 bit 0 picks the table; bytes 1-2 = symbol count (taken
// modulo 512); the rest are the lengths, each taken modulo 34 so that
// lengths past the deepest code (32) occur too.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "decoders/decoder_state.h"
#include "decoders/huffman_table.h"

using namespace vrax;

namespace {

HuffmanTrees* trees;
std::uint16_t* literal_table;
std::uint16_t* position_table;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    trees = new HuffmanTrees;
    // Exact sizes, so that the sanitizer sees any write past a table.
    literal_table = static_cast<std::uint16_t*>(std::calloc(std::size_t{1} << LITERAL_TABLE_BITS, 2));
    position_table = static_cast<std::uint16_t*>(std::calloc(std::size_t{1} << POSITION_TABLE_BITS, 2));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const bool literals = (data[0] & 1) == 0;
    const auto symbol_count = static_cast<std::uint16_t>((data[1] << 8 | data[2]) % 512);
    const unsigned limit = literals ? HEAVY_LITERAL_SYMBOLS : 15;
    if (symbol_count > limit) return 0;

    std::uint8_t lengths[HEAVY_LITERAL_SYMBOLS] = {};
    for (std::size_t i = 0; i < symbol_count && 3 + i < size; ++i) lengths[i] = data[3 + i] % 34;
    std::uint16_t* table = literals ? literal_table : position_table;
    const unsigned bits = literals ? LITERAL_TABLE_BITS : POSITION_TABLE_BITS;
    const DecodeResult result = build_decode_table(*trees, symbol_count, lengths, bits, table);
    if (result != VRAX_OK && result != DECODE_TABLE_TOO_DEEP && result != DECODE_TABLE_OUT_OF_NODES) std::abort();

    // Whatever the list, every entry names a symbol or a node inside the trees.
    for (std::size_t i = 0; i < (std::size_t{1} << bits); ++i)
        if (table[i] >= TREE_ENTRIES) std::abort();
    for (unsigned k = 0; k < TREE_ENTRIES; ++k)
        if (trees->left_child[k] >= TREE_ENTRIES || trees->right_child[k] >= TREE_ENTRIES) std::abort();
    return 0;
}
