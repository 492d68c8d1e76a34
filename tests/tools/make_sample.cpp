// Writes the sample archive that the README unpacks: a small OFS disk with
// a few files, stored as SIMPLE and NOCOMP tracks, with a banner track and a
// FILEID.DIZ track.
#include <cstdio>
#include <string>

#include "../readdisk/adf_writer.h"
#include "support/archive_builder.h"
#include "support/process_runner.h"

using namespace vrax::test;

namespace {

constexpr std::size_t TRACK_SIZE = 11264;  // 22 blocks of 512 bytes

Bytes sample_disk() {
    readdisk::test::AdfWriter disk(0);  // DOS\0, the original file system
    disk.add_file(disk.root(), "README",
                  bytes_of("This disk was packed by vrax's own test helper.\n"
                           "Unpack it with: vrax u sample.dms\n"
                           "List its files with: vrax x sample.dms +files\n"));
    const auto s = disk.add_dir(disk.root(), "s");
    disk.add_file(s, "startup-sequence", bytes_of("echo \"Hello from the sample disk\"\n"));
    const auto docs = disk.add_dir(disk.root(), "docs");
    disk.add_file(docs, "numbers.txt", sample_bytes(20000, 3, true));
    return disk.image();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_sample OUTPUT.dms\n", stderr);
        return 2;
    }
    const Bytes image = sample_disk();
    HeaderFields header;
    header.info_flags = 0x0008 | 0x0100;  // Banner, FILEID.DIZ
    header.creation_date = 1700000000;
    header.lowest_track = 0;
    header.highest_track = 79;
    header.unpacked_size = static_cast<std::uint32_t>(image.size());
    header.disk_type = 0;
    header.compression_mode = 1;

    Bytes tracks = stored_track(-1, bytes_of("\n  vrax sample disk\n  a banner, as archivers add them\n\n"), 0, 0x01);
    for (std::size_t t = 0; t < image.size() / TRACK_SIZE; ++t) {
        const Bytes plain(image.begin() + t * TRACK_SIZE, image.begin() + (t + 1) * TRACK_SIZE);
        // Every other track that holds data is stored plain, to show both modes.
        const bool empty = plain == Bytes(TRACK_SIZE, 0);
        const std::uint8_t mode = (!empty && t % 2 == 1) ? 0 : 1;
        tracks = concat({tracks, stored_track(static_cast<std::int16_t>(t), plain, mode, 0x01)});
    }
    tracks = concat({tracks, stored_track(80, bytes_of("vrax sample disk (OFS, 3 files)\n"
                                                       "Made for the README's first command.\n"), 0, 0x01)});
    const std::size_t track_count = image.size() / TRACK_SIZE + 2;
    header.packed_size = static_cast<std::uint32_t>(tracks.size() - track_count * 20);
    write_file(argv[1], concat({make_archive_header(header), tracks}));
    return 0;
}
