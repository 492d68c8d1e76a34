/*
 * Turns archive headers, track headers and text tracks into fixed-layout text on the standard
 * output. Values from the archive index the name tables only after a range check, and those
 * outside get a substitute text. The table head and the rows are separate calls whose column
 * widths have to agree, so a change to one needs the other.
 */
#include "views.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace vrax {

namespace {

// Six characters each, padded with blanks, indexed by the mode number.
constexpr char MODE_NAMES[7][7] = {"NOCOMP", "SIMPLE", "QUICK ", "MEDIUM", "DEEP  ", "HEAVY1", "HEAVY2"};

// Each text brings its own newline, so the caller adds none. Types 0 and 1 share one text, and 8
// or more gives "Unknown".
const char* disk_type_text(std::uint16_t disk_type) {
    static const char* const texts[] = {
        "AmigaOS 1.0 OFS\n",
        "AmigaOS 1.0 OFS\n",
        "AmigaOS 2.0 FFS\n",
        "AmigaOS 3.0 OFS / International\n",
        "AmigaOS 3.0 FFS / International\n",
        "AmigaOS 3.0 OFS / Dir Cache\n",
        "AmigaOS 3.0 FFS / Dir Cache\n",
        "FMS Amiga System File\n",
    };
    return disk_type < 8 ? texts[disk_type] : "Unknown\n";
}

struct FlagLabel {
    std::uint16_t bit;
    const char* label;
};
// Labels are printed in this order with nothing between them, so each one except the last carries
// its own trailing blank.
constexpr FlagLabel FLAG_LABELS[] = {
    {VRAX_INFO_NOZERO, "NoZero "}, {VRAX_INFO_ENCRYPTED, "Encrypted "},
    {VRAX_INFO_APPENDS, "Appends "}, {VRAX_INFO_BANNER, "Banner "},
    {VRAX_INFO_HD, "HD "}, {VRAX_INFO_MSDOS, "MS-DOS "},
    {VRAX_INFO_DMS_DEV_FIXED, "DMS_DEV_Fixed "}, {VRAX_INFO_FILEID_DIZ, "FILEID.DIZ"},
};

}  // namespace

void format_creation_date(std::uint32_t seconds, char* out, std::size_t out_size) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    // localtime_r need not read TZ by itself.
    tzset();
    // A time_t of 32 bits turns dates from 2038 on into negative counts.
    const bool fits = t >= 0 && static_cast<std::uintmax_t>(t) == seconds;
    // The order counts: strftime reads `local` only after localtime_r has filled it. With a 32-bit
    // time_t, 2147483648 seconds fails the first test and prints as "unknown (2147483648)".
    // strftime returns 0 when the text does not fit in `out`.
    if (!fits || localtime_r(&t, &local) == nullptr ||
        std::strftime(out, out_size, "%a %b %e %H:%M:%S %Y\n", &local) == 0) {
        // Shown when the local-time conversion cannot represent the date.
        std::snprintf(out, out_size, "unknown (%lu)\n", static_cast<unsigned long>(seconds));
    }
}

void print_header_view(const vrax_archive_header& h, const char* input_name) {
    if (input_name != nullptr)
        std::printf("\n File : %s\n", input_name);
    else
        std::printf("\n Data from stdin\n");
    // The version is stored as a hundredfold number: 111 prints as 1.11 and 204 as 2.04.
    std::printf(" Created with DMS version %d.%02d ", h.creator_version / 100, h.creator_version % 100);
    std::fputs((h.info_flags & VRAX_INFO_REGISTERED) ? "Registered\n" : "Evaluation\n", stdout);
    char date[64];
    format_creation_date(h.creation_date, date, sizeof date);
    std::printf(" Creation date : %s", date);
    std::printf(" Lowest track in archive : %d\n", h.lowest_track);
    std::printf(" Highest track in archive : %d\n", h.highest_track);
    std::printf(" Packed data size : %lu\n", static_cast<unsigned long>(h.packed_size));
    std::printf(" Unpacked data size : %lu\n", static_cast<unsigned long>(h.unpacked_size));
    std::printf(" Disk type of archive : %s", disk_type_text(h.disk_type));
    if (h.compression_mode <= 6)
        std::printf(" Compression mode used : %s\n", MODE_NAMES[h.compression_mode]);
    else
        std::printf(" Compression mode used : Unknown !\n");
    std::printf(" General info : ");
    // The registered flag already shows in the version line and has no label here, so on its own
    // it still counts as "None".
    if (h.info_flags == 0 || h.info_flags == VRAX_INFO_REGISTERED) std::printf("None");
    for (const auto& f : FLAG_LABELS)
        if (h.info_flags & f.bit) std::printf("%s", f.label);
    std::printf("\n");
    std::printf(" Info Header CRC : %04X\n\n", h.header_crc);
}

void print_table_head() {
    std::printf(" Track   Plength  Ulength  Cmode   USUM  HCRC  DCRC Cflag\n");
    std::printf(" ------  -------  -------  ------  ----  ----  ---- -----\n");
}

void print_track_row(const vrax_track_header& t) {
    // The special numbers are tested first, so those tracks never print as plain numbers. Track 0
    // is called FakeBB only when it unpacks to exactly 1024 bytes; with any other length it prints
    // as "0". Every variant fills ten columns, which keeps the lengths aligned.
    if (t.track_number == VRAX_TRACK_FILEID)
        std::printf(" FileID   ");
    else if (t.track_number == VRAX_TRACK_BANNER)
        std::printf(" Banner   ");
    else if (t.track_number == 0 && t.Ulength == 1024)
        std::printf(" FakeBB   ");
    else
        std::printf("   %2d     ", t.track_number);
    // Modes above 6 have no name; show their number in the same six places.
    char unknown_mode[8];
    const char* mode = MODE_NAMES[0];
    if (t.Cmode <= 6) {
        mode = MODE_NAMES[t.Cmode];
    } else {
        // Mode 7 gives "UNK  7", six characters like the names in the table.
        std::snprintf(unknown_mode, sizeof unknown_mode, "UNK%3u", t.Cmode);
        mode = unknown_mode;
    }
    std::printf("%5d    %5d   %s  %04X  %04X  %04X    %0d\n", t.Plength, t.Ulength, mode, t.USUM, t.HCRC,
                t.DCRC, t.Cflag);
}

// `line` is the start of the current line and `i` looks for its line feed. For the bytes "AB",
// zero, "C", line feed, "D" it prints "AB" and a newline: the zero cuts off "C", and "D" has no
// line feed after it.
void print_text_track(const unsigned char* text, std::size_t length) {
    std::size_t line = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] != 0x0A) continue;
        // Each line is printed as a zero-terminated text.
        const void* zero = std::memchr(text + line, 0, i - line);
        const std::size_t end = zero != nullptr ? static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - text) : i;
        std::fwrite(text + line, 1, end - line, stdout);
        std::fputc('\n', stdout);
        // The next line starts after the line feed even when a zero ended the text earlier, so the
        // bytes between them are skipped.
        line = i + 1;
    }
}

}  // namespace vrax
