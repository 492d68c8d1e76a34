#include "decoders/decoders.h"

namespace vrax {

int quick_decode(DecoderState&, const std::uint8_t*, std::size_t, std::uint8_t*, std::uint16_t) { return 0; }

}  // namespace vrax
