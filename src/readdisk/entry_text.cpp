/*
 * Turns an entry's header fields into text. flags_text and date_text each render one part, and
 * sidecar_text joins both with the comment. No state is kept, and oversized minutes or ticks carry
 * into the next unit instead of being refused.
 */
#include "readdisk/entry_text.h"

#include <cstdio>

#include "readdisk/names.h"

namespace readdisk {

std::string flags_text(std::uint32_t protect) {
    static const char letters[] = "hsparwed";
    std::string text(8, '-');
    // Place i stands for bit 7 - i. With protect 5, bits 2 and 0 are set, so w and d are denied:
    // "----r-e-".
    for (int i = 0; i < 8; ++i) {
        const int bit = 7 - i;
        const bool set = (protect >> bit & 1) != 0;
        if (bit >= 4 ? set : !set) text[i] = letters[i];
    }
    return text;
}

std::string date_text(const Block& header) {
    const std::int64_t ticks = header.u32(at::TICKS);
    // 3050 ticks add one minute here and leave one second below.
    const std::int64_t minutes = std::int64_t{header.u32(at::MINS)} + ticks / 50 / 60;
    const std::int64_t seconds = ticks / 50 % 60;
    // Days since 1978-01-01 to a civil date (days from 0000-03-01 in 400-year eras).
    const std::int64_t z = std::int64_t{header.u32(at::DAYS)} + minutes / 1440 + 722'390;
    const std::int64_t era = z / 146'097, doe = z % 146'097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    // Years are counted from March, so January and February belong to the next civil year: day 0
    // gives 1978-01-01.
    const std::int64_t year = yoe + era * 400 + (month <= 2);
    char text[80];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld.%02lld",
                  static_cast<long long>(year), static_cast<long long>(month),
                  static_cast<long long>(day), static_cast<long long>(minutes % 1440 / 60),
                  static_cast<long long>(minutes % 60), static_cast<long long>(seconds),
                  static_cast<long long>(ticks % 50 * 2));
    return text;
}

std::string sidecar_text(const Block& header) {
    std::string comment = header.comment();
    // Runs before the UTF-8 conversion, where bytes 0x80 to 0x9f can be parts of longer
    // characters. Without the unsigned cast, a signed char would put accented letters below 0x20.
    for (char& c : comment)
        if (const auto b = static_cast<unsigned char>(c); b < 0x20 || (b >= 0x7f && b < 0xa0))
            c = '_';
    return flags_text(header.u32(at::PROTECT)) + " " + date_text(header) + " " +
           utf8_of(comment) + "\n";
}

}  // namespace readdisk
