#include "decoders/huffman_table.h"

namespace vrax {

int build_decode_table(HuffmanTrees&, std::uint16_t, const std::uint8_t*, unsigned, std::uint16_t*) { return 0; }

}  // namespace vrax
