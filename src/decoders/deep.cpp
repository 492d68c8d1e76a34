#include "decoders/decoders.h"

namespace vrax {

int deep_decode(DecoderState&, DeepModel&, const std::uint8_t*, std::size_t, std::uint8_t*, std::uint16_t) { return 0; }

}  // namespace vrax
