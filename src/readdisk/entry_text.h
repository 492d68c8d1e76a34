#pragma once
// How an entry's protection bits, date and comment read as text: in the
// listing and in the .uaem files that emulators mounting a host folder as an
// Amiga drive read ("----rwed 2021-10-24 13:05:09.42 a comment").
#include <cstdint>
#include <string>

#include "readdisk/image.h"

namespace readdisk {

// "hsparwed": h, s, p, a shown when their bit is set; r, w, e, d when their
// bit is clear (those four bits deny), '-' otherwise.
std::string flags_text(std::uint32_t protect);

// The header's date as stored, no time zone: "YYYY-MM-DD HH:MM:SS.CC", the
// ticks (1/50 s) as hundredths.
std::string date_text(const Block& header);

// The one line of NAME.uaem, newline included; the comment in UTF-8 with
// control characters as '_'.
std::string sidecar_text(const Block& header);

}  // namespace readdisk
