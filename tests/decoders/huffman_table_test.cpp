/*
 * Checks build_decode_table, which turns a list of code lengths into a lookup table plus child
 * links for codes longer than the table index. Small hand-worked cases pin exact entries, node
 * numbers and result values. Randomized tests then read codes back to their symbols, compare a
 * build that packs lengths into its entries with a plain one, and compare the builder with a
 * reference traversal. Storage is filled with known values before the builds under test, so that
 * the checks also cover which entries and links were left alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "decoders/decoder_state.h"
#include "decoders/huffman_table.h"
#include "support/reference_heavy_decoder.h"

namespace vrax {
namespace {

using Lengths = std::vector<std::uint8_t>;

// Larger than the symbols and node numbers these tests build (at most 510 symbols, nodes below 2 *
// 510 - 1), so it can't be mistaken for a link the builder wrote.
constexpr std::uint16_t UNTOUCHED = 0xEEEE;

// Runs one build in its constructor and keeps the outputs for inspection. The trees are on the
// heap and owned here; table gets 2^table_bits entries, for example 4096 for 12 bits.
struct Build {
    std::unique_ptr<HuffmanTrees> trees = std::make_unique<HuffmanTrees>();
    std::vector<std::uint16_t> table;
    DecodeResult result = VRAX_UNKNOWN_MODE;  // none of the builder's

    Build(const Lengths& lengths, unsigned table_bits) : table(std::size_t{1} << table_bits, UNTOUCHED) {
        // Both link arrays must be filled before the build runs; afterwards a link that still
        // holds UNTOUCHED marks a node that was not written.
        std::fill(std::begin(trees->left_child), std::end(trees->left_child), UNTOUCHED);
        std::fill(std::begin(trees->right_child), std::end(trees->right_child), UNTOUCHED);
        result = build_decode_table(*trees, static_cast<std::uint16_t>(lengths.size()), lengths.data(),
                                    table_bits, table.data());
    }
};

// The code is right-aligned in bits, and its first bit to be read is bit length - 1.
struct Code {
    std::uint32_t bits;
    unsigned length;  // 0: no code
};

// Canonical codes as RFC 1951 section 3.2.2 assigns them (complete lists only).
std::vector<Code> canonical_codes(const Lengths& lengths) {
    // Indexed by code length, so lengths must not exceed 32.
    unsigned count[33] = {};
    for (auto length : lengths) ++count[length];
    // Symbols without a code must not push the first code up: with one unused symbol counted,
    // next[1] would start at 2 instead of 0.
    count[0] = 0;
    // For lengths {2, 3, 3, 1, 0}, next becomes 0 for one bit, (0 + 1) << 1 = 2 for two and (2 +
    // 1) << 1 = 6 for three, which gives the codes 10, 110, 111 and 0. After the longest length of
    // a complete list the running code is 2^bits, which at 32 bits no longer fits 32 bits.
    std::uint64_t next[33] = {};
    std::uint64_t code = 0;
    for (unsigned bits = 1; bits <= 32; ++bits) {
        code = (code + count[bits - 1]) << 1;
        next[bits] = code;
    }
    std::vector<Code> codes(lengths.size(), Code{0, 0});
    // Symbols of equal length take consecutive codes in symbol order, hence the increment after
    // each use.
    for (std::size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s] != 0) codes[s] = {static_cast<std::uint32_t>(next[lengths[s]]++), lengths[s]};
    return codes;
}

// Reads the code of `symbol` back through table and tree.
unsigned decode_code(const Build& build, unsigned table_bits, std::size_t symbol_count, Code code) {
    // A long code is cut to its leading table_bits bits. A short one is padded with zeros, which
    // selects the first of the entries it covers: code 0 in a two-bit table gives index 0.
    const unsigned index = code.length >= table_bits ? code.bits >> (code.length - table_bits)
                                                     : code.bits << (table_bits - code.length);
    unsigned t = build.table[index];
    // Values from symbol_count up are nodes, and each consumes one more bit, highest first. With
    // two table bits, code 110 looks up entry 3, finds node 5 and takes its left link for the
    // remaining 0. The counter is signed because it starts negative when the table already covers
    // the code.
    for (int bit = static_cast<int>(code.length) - static_cast<int>(table_bits) - 1;
         t >= symbol_count && bit >= 0; --bit)
        t = (code.bits >> bit) & 1 ? build.trees->right_child[t] : build.trees->left_child[t];
    return t;
}

// One row of the parameterized test. The name becomes the test name suffix, so it must be unique
// and alphanumeric.
struct TableCase {
    const char* name;
    Lengths lengths;
    unsigned table_bits;
    DecodeResult result;
    std::vector<std::uint16_t> table;  // checked when not empty
};

class BuildDecodeTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(BuildDecodeTable, ResultAndTable) {
    const TableCase& c = GetParam();
    const Build build(c.lengths, c.table_bits);
    EXPECT_EQ(build.result, c.result);
    // Rows without a table pin the result only, as the failing builds do.
    if (!c.table.empty()) {
        EXPECT_EQ(build.table, c.table);
    }
}

// Makes a list of n zeros with the given (symbol, length) pairs set; symbols must be below n.
Lengths with_lengths(std::size_t n, std::initializer_list<std::pair<unsigned, std::uint8_t>> set) {
    Lengths lengths(n, 0);
    for (auto [symbol, length] : set) lengths[symbol] = length;
    return lengths;
}

// Gives 33 symbols. The second 32 completes the code: 1/2 + 1/4 + ... + 2^-32 falls short of 1 by
// exactly 2^-32.
Lengths ladder_1_to_32() {
    Lengths lengths;
    for (unsigned l = 1; l <= 32; ++l) lengths.push_back(static_cast<std::uint8_t>(l));
    lengths.push_back(32);
    return lengths;
}

// In WorkedExample the codes are 10, 110, 111 and 0 for symbols 0 to 3: the one-bit code fills
// entries 0 and 1, 10 fills entry 2, and entry 3 holds node 5, the first number after the five
// symbols. In the over-full row, two one-bit codes already fill all four entries, so symbol 2 gets
// none. Incomplete lists must fail, and which error they give differs between the 510-symbol and
// the small alphabets.
INSTANTIATE_TEST_SUITE_P(
    Cases, BuildDecodeTable,
    ::testing::Values(
        TableCase{"WorkedExample", {2, 3, 3, 1, 0}, 2, 0, {3, 3, 0, 5}},
        TableCase{"OverFullDropsLastSymbol", {1, 1, 1}, 2, 0, {0, 0, 1, 1}},
        TableCase{"IncompleteRunsOutOfNodes", {1, 0, 0, 0, 0}, 2, DECODE_TABLE_OUT_OF_NODES, {}},
        TableCase{"AllZeroLiteralAlphabet", Lengths(510, 0), 12, DECODE_TABLE_TOO_DEEP, {}},
        TableCase{"AllZero14Positions", Lengths(14, 0), 8, DECODE_TABLE_OUT_OF_NODES, {}},
        TableCase{"AllZero15Positions", Lengths(15, 0), 8, DECODE_TABLE_OUT_OF_NODES, {}},
        TableCase{"SingleLength1Literal", with_lengths(510, {{65, 1}}), 12, DECODE_TABLE_TOO_DEEP, {}},
        TableCase{"SingleLength1Position", with_lengths(14, {{3, 1}}), 8, DECODE_TABLE_OUT_OF_NODES, {}},
        TableCase{"LengthsUpTo32", ladder_1_to_32(), 12, 0, {}},
        TableCase{"LengthAbove32NeverCoded", {1, 33}, 2, DECODE_TABLE_OUT_OF_NODES, {}},
        TableCase{"AllCodesAtTableDepth", {2, 2, 2, 2}, 2, 0, {0, 1, 2, 3}}),
    [](const auto& info) { return std::string(info.param.name); });

// Codes 110 and 111 share the prefix 11, so node 5 needs just two links, symbol 1 on the 0 side
// and symbol 2 on the 1 side.
TEST(BuildDecodeTableTree, WorkedExampleNodeLinks) {
    const Build build({2, 3, 3, 1, 0}, 2);
    ASSERT_EQ(build.result, 0);
    EXPECT_EQ(build.trees->left_child[5], 1);
    EXPECT_EQ(build.trees->right_child[5], 2);
    // next_node stopped at 6: no later node number was written.
    for (unsigned k = 6; k < TREE_ENTRIES; ++k) ASSERT_EQ(build.trees->left_child[k], UNTOUCHED) << k;
}

TEST(BuildDecodeTableTree, NodesNumberedDepthFirstZeroSideFirst) {
    // Codes 00 01 100 101 110 111 below a one-bit table.
    const Build build({2, 2, 3, 3, 3, 3}, 1);
    ASSERT_EQ(build.result, 0);
    EXPECT_EQ(build.table, (std::vector<std::uint16_t>{6, 7}));
    // Each row is node, 0-side link, 1-side link. Links below 6 are symbols; node 7 leads to nodes
    // 8 and 9, which hold the four three-bit codes.
    const std::uint16_t links[][3] = {{6, 0, 1}, {7, 8, 9}, {8, 2, 3}, {9, 4, 5}};
    for (const auto& [node, left, right] : links) {
        EXPECT_EQ(build.trees->left_child[node], left) << node;
        EXPECT_EQ(build.trees->right_child[node], right) << node;
    }
    EXPECT_EQ(build.trees->left_child[10], UNTOUCHED);
}

TEST(BuildDecodeTableTree, ThirtyTwoBitCodesHangOffTheLastEntry) {
    // Symbol i has length i + 1: its code is i ones and a zero; symbols 31 and
    // 32 share the 32-bit level.
    const Build build(ladder_1_to_32(), 12);
    ASSERT_EQ(build.result, 0);
    // The one-bit code 0 covers the lower half of the 4096 entries, 0 to 2047. Entry 4094 is
    // eleven ones and a zero, the whole code of symbol 11.
    EXPECT_EQ(build.table[0], 0);
    EXPECT_EQ(build.table[2047], 0);
    EXPECT_EQ(build.table[4094], 11);
    unsigned node = build.table[4095];
    EXPECT_EQ(node, 33u);  // the first node number is the symbol count
    // Twenty steps cover bits 13 to 32. Each 0 side ends at a symbol, from 12 up to 31, and the 1
    // side goes on to the next node until the last one ends at symbol 32.
    for (unsigned step = 0; step < 20; ++step) {
        ASSERT_EQ(build.trees->left_child[node], 12 + step) << step;
        node = build.trees->right_child[node];
        if (step < 19) {  // depth first, the 1 side after the 0 side
            ASSERT_EQ(node, 34 + step);
        }
    }
    EXPECT_EQ(node, 32u);
}

// Random complete codes: every code reads back to its symbol through table
// and tree, node numbers lie in [n, 2n - 1), every link points to a symbol or
// a higher node, and a position build leaves the literal nodes alone.
TEST(BuildDecodeTableTree, RandomCompleteCodesReadBack) {
    // The fixed seed repeats the same raw draws in each run; the order std::shuffle makes of them
    // may differ between standard libraries.
    std::mt19937 random(1234);
    for (int round = 0; round < 200; ++round) {
        const bool literal = round % 2 == 0;
        const std::size_t n = literal ? 510 : (round % 4 == 1 ? 14 : 15);
        const unsigned table_bits = literal ? 12 : 8;
        // The limit must leave room for the leaves or the splitting below would not end: 2^10 is
        // 1024, enough for 510, and 15 levels hold 15 leaves easily.
        const unsigned max_length = literal ? 10 + round % 22 : 15;
        // At least two leaves, as a single one would stay at depth 0, which means no code.
        const std::size_t leaves = 2 + random() % (n - 1);

        // Split random leaves of a one-leaf tree until there are `leaves`.
        std::vector<unsigned> depth = {0};
        while (depth.size() < leaves) {
            const std::size_t pick = random() % depth.size();
            if (depth[pick] >= max_length) continue;
            // One leaf at depth d becomes two at d + 1. They cover the same share of the code
            // space, so the list stays complete after each split.
            ++depth[pick];
            depth.push_back(depth[pick]);
        }
        std::vector<unsigned> symbols(n);
        for (unsigned s = 0; s < n; ++s) symbols[s] = s;
        // Taking the first entries of a permutation gives each leaf its own symbol, so no length
        // overwrites another.
        std::shuffle(symbols.begin(), symbols.end(), random);
        Lengths lengths(n, 0);
        for (std::size_t i = 0; i < leaves; ++i) lengths[symbols[i]] = static_cast<std::uint8_t>(depth[i]);

        const Build build(lengths, table_bits);
        ASSERT_EQ(build.result, 0) << round;
        const auto codes = canonical_codes(lengths);
        for (unsigned s = 0; s < n; ++s)
            if (lengths[s] != 0) {
                ASSERT_EQ(decode_code(build, table_bits, n, codes[s]), s) << round;
            }
        for (unsigned k = 0; k < TREE_ENTRIES; ++k) {
            if (build.trees->left_child[k] == UNTOUCHED) continue;
            // A complete code with at most n leaves has at most n - 1 inner nodes, which bounds
            // the numbers. Links to nodes must also increase, so a walk can't loop.
            ASSERT_GE(k, n);
            ASSERT_LT(k, 2 * n - 1);
            for (unsigned link : {build.trees->left_child[k], build.trees->right_child[k]})
                ASSERT_TRUE(link < n || link > k) << round << " node " << k;
        }

        // Both alphabets share one HuffmanTrees. Position nodes start at 14 and stay below 2 * 14
        // - 1 = 27, far from the literal nodes at 510 and up. The lengths 9 to 13 exceed the eight
        // table bits, so this build does write nodes.
        if (literal) {
            std::vector<std::uint16_t> position_table(256);
            const auto before = *build.trees;
            const Lengths positions = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 13};
            ASSERT_EQ(build_decode_table(*build.trees, 14, positions.data(), 8, position_table.data()), VRAX_OK);
            for (unsigned k = 510; k < TREE_ENTRIES; ++k) {
                ASSERT_EQ(build.trees->left_child[k], before.left_child[k]);
                ASSERT_EQ(build.trees->right_child[k], before.right_child[k]);
            }
        }
    }
}

// A build that puts the code lengths beside the symbols gives the plain
// table with lengths added, the same tree links and the same result, for
// complete, over-full and incomplete random lists.
TEST(BuildDecodeTableWithLengths, IsThePlainBuildWithLengthsAdded) {
    std::mt19937 random(29);
    for (int round = 0; round < 300; ++round) {
        const bool literal = round % 2 == 0;
        const std::size_t n = literal ? 510 : (round % 4 == 1 ? 14 : 15);
        const unsigned table_bits = literal ? 12 : 8;
        Lengths lengths(n, 0);
        const unsigned coded = 1 + random() % n;
        // Symbols may be drawn twice, with the later length winning, so coded is only an upper
        // bound on the symbols set.
        for (unsigned i = 0; i < coded; ++i)
            lengths[random() % n] = static_cast<std::uint8_t>(round % 3 == 0 ? random() % 33 : 1 + random() % 12);
        const Build plain(lengths, table_bits);
        // This first build only allocates storage of the right size. Its writes are wiped below so
        // that the packed build starts from the same contents as the plain one.
        Build packed(Lengths(n, 0), table_bits);
        std::fill(std::begin(packed.trees->left_child), std::end(packed.trees->left_child), UNTOUCHED);
        std::fill(std::begin(packed.trees->right_child), std::end(packed.trees->right_child), UNTOUCHED);
        std::fill(packed.table.begin(), packed.table.end(), UNTOUCHED);
        // Lengths for the values of the larger position alphabet too.
        const unsigned limit = literal ? 510 : 15;
        // With n = 14 this appends a length for value 14, which no symbol of this build has. The
        // code is still built from the first n lengths; limit only governs which values get a
        // length in their entry.
        lengths.resize(limit, static_cast<std::uint8_t>(random() % 16));
        packed.result = build_decode_table(*packed.trees, static_cast<std::uint16_t>(n), lengths.data(), table_bits,
                                           packed.table.data(), limit);
        ASSERT_EQ(packed.result, plain.result) << round;
        ASSERT_TRUE(std::equal(std::begin(plain.trees->left_child), std::end(plain.trees->left_child),
                               std::begin(packed.trees->left_child)));
        ASSERT_TRUE(std::equal(std::begin(plain.trees->right_child), std::end(plain.trees->right_child),
                               std::begin(packed.trees->right_child)));
        for (std::size_t i = 0; i < plain.table.size(); ++i) {
            const std::uint16_t value = plain.table[i];
            // The test is against limit, not n: with 14 symbols, an entry holding node 14 also
            // carries lengths[14]. Larger node numbers get length 0.
            const unsigned length = value < limit ? lengths[value] : 0;
            // Entries a failed build did not reach stay as they were in both.
            const std::uint16_t expected =
                value == UNTOUCHED ? UNTOUCHED : packed_entry(value, length);
            ASSERT_EQ(packed.table[i], expected) << round << " entry " << i;
        }
        // add_code_lengths gives the same entries from the plain table.
        if (plain.result == VRAX_OK) {
            std::vector<std::uint16_t> derived = plain.table;
            // Entries must be in packed form, with length 0, before add_code_lengths fills the
            // lengths in.
            for (auto& entry : derived) entry = packed_entry(entry, 0);
            add_code_lengths(derived.data(), table_bits, lengths.data(), limit);
            ASSERT_EQ(derived, packed.table) << round;
        }
    }
}

// The build against the node-by-node traversal of the code tree, on tables
// and links that hold earlier values: the same result, the same values in
// the entries it writes with the lengths beside them, the same links, for
// complete, over-full, incomplete and too long lists and every table size.
TEST(BuildDecodeTableReference, IsTheTraversal) {
    std::mt19937 random(4711);
    for (int round = 0; round < 3000; ++round) {
        // shape picks the alphabet and table size, kind the sort of list. Dividing the round by 5
        // for kind makes each pair of the two come up once in 20 rounds.
        const int shape = round % 5;
        std::size_t n;
        unsigned table_bits;
        if (shape < 2) {
            n = 510, table_bits = 12;
        } else if (shape < 4) {
            n = round % 3 == 0 ? 14 : 15, table_bits = 8;
        } else {
            n = 1 + random() % 510, table_bits = 1 + random() % 16;
        }
        Lengths lengths(n, 0);
        const int kind = (round / 5) % 4;
        // A single symbol can't take this branch, since n - 1 would be a zero divisor below; it
        // gets the sparse list of the last branch instead.
        if (kind < 2 && n >= 2) {  // complete, then maybe one length changed
            std::vector<unsigned> depth = {0};
            const std::size_t leaves = 2 + random() % (n - 1);
            // The bit width of leaves - 1 is a depth that holds all leaves, for example 9 for 510
            // (2^9 = 512), so the splitting can end. The cap of 32 is applied in the loop.
            const unsigned max_length = 1 + static_cast<unsigned>(std::bit_width(leaves - 1)) + random() % 32;
            while (depth.size() < leaves) {
                const std::size_t pick = random() % depth.size();
                if (depth[pick] >= std::min(max_length, 32u)) continue;
                ++depth[pick];
                depth.push_back(depth[pick]);
            }
            for (std::size_t i = 0; i < leaves; ++i) lengths[i] = static_cast<std::uint8_t>(depth[i]);
            std::shuffle(lengths.begin(), lengths.end(), random);
            // The new length, 0 to 33, can leave the list incomplete, over-full or with a length
            // above 32, or hit the old value and change nothing.
            if (kind == 1) lengths[random() % n] = static_cast<std::uint8_t>(random() % 34);
        } else if (kind == 2) {
            for (auto& l : lengths) l = static_cast<std::uint8_t>(random() % 3 == 0 ? 0 : 1 + random() % 14);
        } else {
            // The bound is drawn anew before each pass, so between one and eight lengths are set,
            // and symbols can repeat.
            for (int i = 0; i < 1 + static_cast<int>(random() % 8); ++i)
                lengths[random() % n] = static_cast<std::uint8_t>(random() % 34);
        }
        const unsigned limit = n == 14 ? 15 : static_cast<unsigned>(n);
        Lengths with_limit = lengths;
        with_limit.resize(limit, static_cast<std::uint8_t>(random() % 16));

        // The one-symbol build only provides storage; table and links are overwritten before the
        // build under test.
        Build built(Lengths(1, 1), table_bits);
        std::vector<std::uint16_t> plain(built.table.size(), UNTOUCHED);
        std::fill(built.table.begin(), built.table.end(), UNTOUCHED);
        std::vector<std::uint16_t> left(TREE_ENTRIES), right(TREE_ENTRIES);
        for (unsigned k = 0; k < TREE_ENTRIES; ++k) {
            // Both sides start from the same random links. Comparing the whole arrays afterwards
            // then shows a link that only one side wrote, or a build that relies on cleared
            // storage.
            left[k] = built.trees->left_child[k] = static_cast<std::uint16_t>(random());
            right[k] = built.trees->right_child[k] = static_cast<std::uint16_t>(random());
        }
        const DecodeResult result = build_decode_table(*built.trees, static_cast<std::uint16_t>(n), with_limit.data(),
                                                     table_bits, built.table.data(), limit);
        // The reference gets the n lengths alone and writes plain values, so the lengths are
        // packed in when the tables are compared.
        const DecodeResult expected =
            test::reference_build_table(left.data(), right.data(), static_cast<unsigned>(n), lengths.data(),
                                        table_bits, plain.data());
        ASSERT_EQ(result, expected) << round;
        // Links and entries are compared for failed builds too, so the builder must leave the same
        // partial output as the traversal.
        ASSERT_TRUE(std::equal(left.begin(), left.end(), std::begin(built.trees->left_child))) << round;
        ASSERT_TRUE(std::equal(right.begin(), right.end(), std::begin(built.trees->right_child))) << round;
        for (std::size_t i = 0; i < plain.size(); ++i) {
            const unsigned value = plain[i];
            const unsigned length = value < limit ? with_limit[value] : 0;
            const std::uint16_t entry =
                value == UNTOUCHED ? UNTOUCHED : packed_entry(value, length);
            ASSERT_EQ(built.table[i], entry) << round << " entry " << i;
        }
    }
}

}  // namespace
}  // namespace vrax
