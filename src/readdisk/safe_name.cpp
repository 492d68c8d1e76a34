/*
 * Makes raw disk names usable as one host path component, or as text for messages, byte by byte
 * and without shared state.
 */
#include "readdisk/safe_name.h"

namespace readdisk {

// Distinct names can collide: "a/b" and "a_b" both give "a_b".
std::string safe_name(std::string_view disk_name) {
    std::string name(disk_name);
    for (char& c : name)
        if (c == '/' || c == '\0') c = '_';
    if (name.empty() || name == "." || name == "..") name = "_" + name;
    return name;
}

std::string printable(std::string_view disk_name) {
    static const char hex[] = "0123456789abcdef";
    std::string shown;
    for (const char c : disk_name) {
        // Where char is signed, bytes from 0x80 up would be negative and index `hex` out of
        // bounds.
        const auto b = static_cast<unsigned char>(c);
        // Escaping the backslash keeps a literal "\x1b" in a name distinct from an escaped byte
        // 0x1b.
        if (b < 0x20 || (b >= 0x7f && b < 0xa0) || b == '\\') {
            shown += "\\x";
            shown += hex[b >> 4];
            shown += hex[b & 15];
        } else {
            shown += c;
        }
    }
    return shown;
}

}  // namespace readdisk
