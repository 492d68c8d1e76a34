/*
 * Converts names from the disk for use on the host, for comparison and for display. respell() and
 * fold_case() work on single ISO-8859-1 bytes, so they belong before utf8_of(), while printable()
 * takes its result.
 */
#include "readdisk/names.h"

namespace readdisk {

// Different names can come out alike: "a/b" and "a_b" both give "a_b".
std::string respell(std::string_view disk_name) {
    std::string name(disk_name);
    for (char& c : name)
        if (const auto b = static_cast<unsigned char>(c); b == '/' || b < 0x20 || (b >= 0x7f && b < 0xa0))
            c = '_';
    if (name.empty() || name == "." || name == "..") name = "_" + name;
    return name;
}

std::string utf8_of(std::string_view latin1) {
    std::string out;
    out.reserve(latin1.size());
    for (const char c : latin1) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out += c;
        } else {
            // 0xE9 becomes 0xC3 0xA9: the top two bits go in the first byte, the low six in the
            // second.
            out += static_cast<char>(0xC0 | b >> 6);
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

std::string fold_case(std::string_view latin1, bool international) {
    std::string key(latin1);
    for (char& c : key) {
        const auto b = static_cast<unsigned char>(c);
        // Capitals lie 32 below. 0xF7 is the division sign, not a letter, and 0xFF has no capital
        // in this set.
        if ((b >= 'a' && b <= 'z') || (international && b >= 0xE0 && b <= 0xFE && b != 0xF7))
            c = static_cast<char>(b - 32);
    }
    return key;
}

std::string printable(std::string_view utf8) {
    static const char hex[] = "0123456789abcdef";
    std::string shown;
    const auto escape = [&](unsigned code) {
        shown += "\\x";
        shown += hex[code >> 4 & 15];
        shown += hex[code & 15];
    };
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        // The backslash is escaped too, so a name that really holds "\x0a" cannot be taken for one
        // with a newline.
        if (b < 0x20 || b == 0x7f || b == '\\') {
            escape(b);
        } else if (b == 0xC2 && i + 1 < utf8.size() &&
                   static_cast<unsigned char>(utf8[i + 1]) < 0xA0) {
            escape(static_cast<unsigned char>(utf8[++i]));  // U+0080..U+009F
        } else {
            shown += utf8[i];
        }
    }
    return shown;
}

}  // namespace readdisk
