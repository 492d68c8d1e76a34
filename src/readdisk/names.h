#pragma once
// Names from the disk (ISO-8859-1) as names in a host directory and in
// messages (UTF-8).
#include <string>
#include <string_view>

namespace readdisk {

// The name respelled for one host directory, still ISO-8859-1: '/', NUL and
// the other control characters (C0 below 0x20, DEL, and C1 0x80..0x9F) become
// '_', and "", "."
// and ".." become "_", "_." and "_..".
std::string respell(std::string_view disk_name);

// ISO-8859-1 as UTF-8.
std::string utf8_of(std::string_view latin1);

// The key under which the Amiga file systems take two names as one: ASCII
// letters folded to upper case, and with `international` the ISO-8859-1
// letters 0xE0..0xFE but 0xF7 too.
std::string fold_case(std::string_view latin1, bool international);

// UTF-8 text for messages and listings: control characters (C0, DEL, C1) and
// '\' are shown as \xNN, NN being the character's code.
std::string printable(std::string_view utf8);

}  // namespace readdisk
