// The recovery walk: damage of every kind against archives of several modes,
// built from a real disk (or the sample disk), and the rules of the walk on
// small archives.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <set>

#include "archive/recover.h"
#include "archive/recovery_messages.h"
#include "vrax/vrax.hpp"
#include "support/archive_builder.h"
#include "support/encoders.h"
#include "support/process_runner.h"
#include "support/track_items.h"

namespace vrax::test {
namespace {

namespace fs = std::filesystem;

// --- Running the walk ----------------------------------------------------

// What one call of the recovery walk gave.
struct Recovery {
    vrax_result rc = VRAX_OK;
    Bytes image;
    std::vector<vrax_problem> problems;
    std::vector<std::int16_t> damaged;
    unsigned track_size = 0, lowest = 0, highest = 0;
    unsigned written = 0;  // image tracks handed over

    // The numbers of the tracks that problems of `kind` name.
    std::vector<int> tracks_of(int kind) const {
        std::vector<int> tracks;
        for (const vrax_problem& p : problems)
            if (p.kind == kind) tracks.push_back(p.track_number);
        return tracks;
    }
};

// Feeds the archive in pieces of `chunk` bytes and keeps what the walk hands back.
struct Feed {
    const Bytes* archive;
    std::size_t at = 0;
    std::size_t chunk;
    Recovery* out;

    static std::size_t read(void* context, void* buffer, std::size_t size) {
        auto* f = static_cast<Feed*>(context);
        const std::size_t n = std::min({size, f->chunk, f->archive->size() - f->at});
        std::copy_n(f->archive->begin() + static_cast<std::ptrdiff_t>(f->at), n, static_cast<std::uint8_t*>(buffer));
        f->at += n;
        return n;
    }
    static int write(void* context, const void* data, std::size_t size) {
        auto* bytes = static_cast<const std::uint8_t*>(data);
        static_cast<Feed*>(context)->out->image.insert(static_cast<Feed*>(context)->out->image.end(), bytes,
                                                        bytes + size);
        return 0;
    }
    static void problem(void* context, const vrax_problem* p) { static_cast<Feed*>(context)->out->problems.push_back(*p); }
    static void recovered(void* context, const vrax_recovery* r) {
        Recovery& out = *static_cast<Feed*>(context)->out;
        out.damaged.assign(r->damaged, r->damaged + r->damaged_count);
        out.track_size = r->track_size;
        out.lowest = r->lowest_track;
        out.highest = r->highest_track;
    }
    static void progress(void* context, const vrax_track_header*, std::uint64_t) {
        ++static_cast<Feed*>(context)->out->written;
    }
};

// With `build_image` as u does, else as t does.
Recovery recover(const Bytes& archive, bool build_image = true, const char* password = nullptr,
                 std::size_t chunk = 1 << 20) {
    Recovery out;
    Feed feed{&archive, 0, chunk, &out};
    vrax_stream stream{};
    stream.struct_size = sizeof stream;
    stream.context = &feed;
    stream.read = Feed::read;
    stream.write_image = Feed::write;
    stream.problem = Feed::problem;
    stream.recovered = Feed::recovered;
    stream.progress = Feed::progress;
    const vrax_options options{sizeof(vrax_options), password, VRAX_RECOVER, 0};
    vrax_session* session = vrax_session_new();
    out.rc = static_cast<vrax_result>(
        vrax_process(session, build_image ? VRAX_ACTION_UNPACK : VRAX_ACTION_TEST, &stream, &options));
    vrax_session_free(session);
    return out;
}

std::string text_of_problem(const vrax_problem& p) {
    char text[PROBLEM_TEXT_SIZE];
    const int length = vrax_problem_text(&p, text, sizeof text);
    EXPECT_LT(length, static_cast<int>(sizeof text));
    return text;
}

// --- Disks and archives ---------------------------------------------------

struct Disk {
    Bytes image;
    std::size_t track_size = 0;

    Bytes track(std::size_t n) const {
        return Bytes(image.begin() + static_cast<std::ptrdiff_t>(n * track_size),
                     image.begin() + static_cast<std::ptrdiff_t>((n + 1) * track_size));
    }
};

// The image of the sample archive that the project ships.
Disk sample_disk() {
    const Bytes archive = read_file(std::string(VRAX_SOURCE_DIR) + "/examples/sample.dms");
    vrax_session* session = vrax_session_new();
    unsigned char* image = nullptr;
    std::size_t size = 0;
    EXPECT_EQ(vrax_unpack(session, archive.data(), archive.size(), nullptr, &image, &size), VRAX_OK);
    Disk disk{Bytes(image, image + size), 11264};
    vrax_free(image);
    vrax_session_free(session);
    return disk;
}

// A disk of ../shared/real-adf, or an empty image when it is absent.
Disk real_disk(const char* name) {
    const fs::path path = fs::path(VRAX_REAL_ADF_DIR) / name;
    if (!fs::exists(path)) return {};
    Bytes image = read_file(path.string());
    return Disk{image, image.size() / 80};
}

enum class Mode {
    NOCOMP,
    SIMPLE,
    QUICK,
    MEDIUM,
    DEEP,
    HEAVY1,
    HEAVY2,
    QUICK_CARRIED,
    MEDIUM_CARRIED,
    DEEP_CARRIED,
    HEAVY1_CARRIED,
    HEAVY2_CARRIED,
    SIMPLE_ENCRYPTED,
};

constexpr const char* PASSWORD = "amiga";

// The running key of the decryption carries from track to track too.
bool carries_state(Mode m) {
    return m == Mode::QUICK_CARRIED || m == Mode::MEDIUM_CARRIED || m == Mode::DEEP_CARRIED ||
           m == Mode::HEAVY1_CARRIED || m == Mode::HEAVY2_CARRIED || m == Mode::SIMPLE_ENCRYPTED;
}

// Writes the tracks of a disk in a mode, keeping the coders' state from
// track to track as the decoders will.
class ArchiveMaker {
public:
    explicit ArchiveMaker(Mode mode) : mode_(mode), key_(key_of(PASSWORD)) {}

    Bytes header() const {
        HeaderFields h;
        h.lowest_track = 0;
        h.highest_track = 79;
        if (mode_ == Mode::SIMPLE_ENCRYPTED) h.info_flags = 0x0002;
        return make_archive_header(h);
    }
    Bytes track(std::int16_t number, const Bytes& plain) {
        switch (mode_) {
            case Mode::NOCOMP: return stored_track(number, plain, 0, 0x00);
            case Mode::SIMPLE: return stored_track(number, plain, 1, 0x00);
            case Mode::SIMPLE_ENCRYPTED: return encrypted_track(number, plain, key_, 1);
            case Mode::DEEP:
            case Mode::DEEP_CARRIED: return deep_track(number, plain);
            case Mode::HEAVY1:
            case Mode::HEAVY2:
            case Mode::HEAVY1_CARRIED:
            case Mode::HEAVY2_CARRIED: return heavy_track(number, plain);
            default: break;
        }
        const bool quick = mode_ == Mode::QUICK || mode_ == Mode::QUICK_CARRIED;
        const bool carried = carries_state(mode_);
        const Bytes intermediate = rle_encode(plain);
        EXPECT_LE(intermediate.size(), TRACK_BUFFER_SIZE);
        const Bytes packed = quick ? quick_.encode(intermediate, random_) : medium_.encode(intermediate, random_);
        if (!carried) quick ? quick_.reset() : medium_.reset();
        TrackFields f;
        f.number = number;
        f.Rlength = static_cast<std::uint16_t>(intermediate.size());
        f.Ulength = static_cast<std::uint16_t>(plain.size());
        f.Cflag = carried ? 0x01 : 0x00;
        f.Cmode = quick ? 2 : 3;
        f.USUM = sum16_of(plain);
        return make_track(f, packed);
    }

private:
    // Literals and matches, through the run-length pass. With carried state
    // matches reach back into the window as the earlier tracks left it, else
    // they stay inside the track.
    Bytes deep_track(std::int16_t number, const Bytes& plain) {
        const bool carried = carries_state(mode_);
        const Bytes intermediate = rle_encode(plain);
        Bytes data;
        if (carried)
            for (unsigned i = 0; i < DeepEncoder::WINDOW; ++i)
                data.push_back(deep_.window()[(deep_.pos() + i) & DeepEncoder::MASK]);
        const std::size_t from = data.size();
        data.insert(data.end(), intermediate.begin(), intermediate.end());
        deep_.start_track();
        put_track_items(deep_, data, from, {3, 60, 16000});
        EXPECT_EQ(deep_.track(), intermediate);
        const Bytes packed = deep_.finish();
        if (!carried) deep_.reset();
        TrackFields f{.number = number,
                      .Rlength = static_cast<std::uint16_t>(intermediate.size()),
                      .Ulength = static_cast<std::uint16_t>(plain.size()),
                      .Cflag = carried ? std::uint8_t{0x01} : std::uint8_t{0x00},
                      .Cmode = 4,
                      .USUM = sum16_of(plain)};
        return make_track(f, packed);
    }

    // Every other track takes the run-length pass. The code tables outlive
    // the decoder's reset, so tracks that carry no state each bring their
    // own (the two commonest bytes of the track get the short codes); with
    // carried state the first track stored brings the only ones.
    Bytes heavy_track(std::int16_t number, const Bytes& plain) {
        const bool carried = carries_state(mode_);
        const bool second = mode_ == Mode::HEAVY2 || mode_ == Mode::HEAVY2_CARRIED;
        const bool runs = number % 2 == 1;
        const Bytes output = runs ? rle_encode(plain) : plain;
        const bool tables = !carried || heavy_output_.empty();
        if (tables) {
            unsigned counts[256] = {};
            for (std::uint8_t b : output) ++counts[b];
            unsigned first = 0, runner_up = 1;
            for (unsigned v = 1; v < 256; ++v) {
                if (counts[v] > counts[first]) runner_up = first, first = v;
                else if (v != first && counts[v] > counts[runner_up]) runner_up = v;
            }
            literal_lengths_.assign(510, 9);
            literal_lengths_[first] = literal_lengths_[runner_up] = 8;
            position_lengths_.assign(second ? 15 : 14, 4);
            position_lengths_[0] = 3;
            if (!second) position_lengths_[1] = 3;
            heavy_.set_codes(literal_lengths_, position_lengths_);
        }
        heavy_.start_track(second);
        if (tables) {
            put_literal_list(heavy_.bits, literal_lengths_);
            put_position_list(heavy_.bits, position_lengths_);
        }
        const std::size_t window = second ? 8192 : 4096;
        Bytes data;
        if (carried && !heavy_output_.empty()) {
            const std::size_t kept = std::min(window, heavy_output_.size());
            data.assign(heavy_output_.end() - static_cast<std::ptrdiff_t>(kept), heavy_output_.end());
        }
        const std::size_t from = data.size();
        data.insert(data.end(), output.begin(), output.end());
        put_track_items(heavy_, data, from, {3, 256, static_cast<unsigned>(window - 1)});
        EXPECT_EQ(heavy_.track(), output);
        heavy_output_.insert(heavy_output_.end(), output.begin(), output.end());
        TrackFields f{.number = number,
                      .Rlength = static_cast<std::uint16_t>(output.size()),
                      .Ulength = static_cast<std::uint16_t>(plain.size()),
                      .Cflag = static_cast<std::uint8_t>((carried ? 0x01 : 0) | (tables ? 0x02 : 0) | (runs ? 0x04 : 0)),
                      .Cmode = static_cast<std::uint8_t>(second ? 6 : 5),
                      .USUM = sum16_of(plain)};
        return make_track(f, heavy_.bits.bytes());
    }

    Mode mode_;
    std::uint16_t key_;
    std::mt19937 random_{7};
    QuickEncoder quick_;
    MediumEncoder medium_;
    DeepEncoder deep_;
    HeavyEncoder heavy_;
    Bytes heavy_output_;  // every track HEAVY has written so far
    Lengths literal_lengths_, position_lengths_;
};

// An archive and where each stored track's record begins.
struct Built {
    Bytes archive;
    std::vector<std::size_t> record_at;  // by track number
    std::vector<std::size_t> record_size;
};

Built build(const Disk& disk, Mode mode, bool reverse = false) {
    ArchiveMaker maker(mode);
    Built b;
    b.archive = maker.header();
    b.record_at.assign(80, 0);
    b.record_size.assign(80, 0);
    for (int k = 0; k < 80; ++k) {
        const int n = reverse ? 79 - k : k;
        const Bytes record = maker.track(static_cast<std::int16_t>(n), disk.track(static_cast<std::size_t>(n)));
        b.record_at[static_cast<std::size_t>(n)] = b.archive.size();
        b.record_size[static_cast<std::size_t>(n)] = record.size();
        b.archive.insert(b.archive.end(), record.begin(), record.end());
    }
    return b;
}

// --- The table of damage kinds against modes ---------------------------------

// The track that the damage hits, unless a case says otherwise.
constexpr int K = 37;

struct Damaged {
    Bytes archive;
    std::set<int> damaged;                         // tracks listed as damaged
    std::set<int> missing;                         // of those, the ones with zeros
    std::vector<std::pair<int, int>> named;  // problems that must be reported
    int first_hurt = 80;  // with carried state, the tracks below this one come back exact
};

// A disk written in one mode, in track order and in reverse: the damage
// kinds start from copies of these.
struct Builds {
    Built forward, reversed;
};

Builds builds_of(const Disk& disk, Mode mode) { return {build(disk, mode), build(disk, mode, true)}; }

using DamageMaker = Damaged (*)(const Builds&, int k);

Damaged flipped_data_byte(const Builds& builds, int k) {
    Built b = builds.forward;
    b.archive[b.record_at[k] + 20 + (b.record_size[k] - 20) / 2] ^= 0x55;
    return {b.archive, {k}, {}, {{VRAX_PROBLEM_DATA_CRC, k}}, k};
}

// Where HEAVY tracks keep their code tables.
Damaged flipped_first_data_byte(const Builds& builds, int k) {
    Built b = builds.forward;
    b.archive[b.record_at[k] + 20 + std::min<std::size_t>(10, (b.record_size[k] - 20) / 2)] ^= 0x55;
    return {b.archive, {k}, {}, {{VRAX_PROBLEM_DATA_CRC, k}}, k};
}

Damaged track_removed(const Builds& builds, int k) {
    Built b = builds.forward;
    const auto at = b.archive.begin() + static_cast<std::ptrdiff_t>(b.record_at[k]);
    b.archive.erase(at, at + static_cast<std::ptrdiff_t>(b.record_size[k]));
    return {b.archive, {k}, {k}, {{VRAX_PROBLEM_MISSING, k}}, k};
}

Damaged junk_between_tracks(const Builds& builds, int k) {
    Built b = builds.forward;
    const Bytes junk = sample_bytes(97, 5);
    b.archive.insert(b.archive.begin() + static_cast<std::ptrdiff_t>(b.record_at[k]), junk.begin(), junk.end());
    return {b.archive, {}, {}, {{VRAX_PROBLEM_SKIPPED_BYTES, 0}}};
}

Damaged track_header_crc_broken(const Builds& builds, int k) {
    Built b = builds.forward;
    b.archive[b.record_at[k] + 19] ^= 0x01;
    return {b.archive, {k}, {k}, {{VRAX_PROBLEM_SKIPPED_BYTES, 0}, {VRAX_PROBLEM_MISSING, k}}, k};
}

Damaged cut_inside_a_track(const Builds& builds, int k) {
    Built b = builds.forward;
    b.archive.resize(b.record_at[k] + 20 + (b.record_size[k] - 20) / 2);
    Damaged d{b.archive, {}, {}, {{VRAX_PROBLEM_CUT_SHORT, k}}, k};
    for (int n = k; n < 80; ++n) d.damaged.insert(n);
    for (int n = k + 1; n < 80; ++n) d.missing.insert(n), d.named.push_back({VRAX_PROBLEM_MISSING, n});
    return d;
}

Damaged archive_header_crc_broken(const Builds& builds, int) {
    Built b = builds.forward;
    b.archive[30] ^= 0x01;  // a byte no field uses
    return {b.archive, {}, {}, {{VRAX_PROBLEM_HEADER_UNRELIABLE, 0}}};
}

Damaged track_stored_twice(const Builds& builds, int k) {
    Built b = builds.forward;
    const Bytes copy(b.archive.begin() + static_cast<std::ptrdiff_t>(b.record_at[k]),
                     b.archive.begin() + static_cast<std::ptrdiff_t>(b.record_at[k] + b.record_size[k]));
    b.archive.insert(b.archive.end(), copy.begin(), copy.end());
    return {b.archive, {}, {}, {{VRAX_PROBLEM_DUPLICATE, k}}};
}

Damaged reverse_order(const Builds& builds, int) {
    Built b = builds.reversed;
    return {b.archive, {}, {}, {{VRAX_PROBLEM_OUT_OF_ORDER, 0}, {VRAX_PROBLEM_OUT_OF_ORDER, 78}}};
}

// The stored DCRC is wrong, the data itself intact: the track decodes
// right but is damaged by the rules, and tracks that read what it left are
// named too.
void break_stored_data_crc(Bytes& archive, std::size_t record_at) {
    archive[record_at + 17] ^= 0x01;
    fix_track_header_crc(archive, record_at);
}

Damaged data_crc_field_broken(const Builds& builds, int k) {
    Built b = builds.forward;
    break_stored_data_crc(b.archive, b.record_at[k]);
    return {b.archive, {k}, {}, {{VRAX_PROBLEM_DATA_CRC, k}}, k};
}

// Two flipped bytes: the CRC and the lowest track. No track moves from its
// place, and the lost first track is named.
Damaged header_lowest_track_garbled(const Builds& builds, int) {
    Built b = builds.forward;
    b.archive[17] ^= 0x01;  // lowest_track 1
    b.archive[55] ^= 0x40;
    const auto first = b.archive.begin() + static_cast<std::ptrdiff_t>(b.record_at[0]);
    b.archive.erase(first, first + static_cast<std::ptrdiff_t>(b.record_size[0]));
    return {b.archive, {0}, {0}, {{VRAX_PROBLEM_HEADER_UNRELIABLE, 0}, {VRAX_PROBLEM_MISSING, 0}}, 0};
}

template <std::size_t N>
Damaged junk_before_the_header(const Builds& builds, int) {
    Built b = builds.forward;
    const Bytes junk = sample_bytes(N, 11);
    b.archive.insert(b.archive.begin(), junk.begin(), junk.end());
    return {b.archive, {}, {}, {{VRAX_PROBLEM_SKIPPED_BYTES, 0}}};
}

// Junk in place of the header: the archive is rebuilt from its tracks.
Damaged header_lost_in_junk(const Builds& builds, int) {
    Built b = builds.forward;
    const Bytes junk = sample_bytes(300, 12);
    b.archive.erase(b.archive.begin(), b.archive.begin() + 56);
    b.archive.insert(b.archive.begin(), junk.begin(), junk.end());
    return {b.archive, {}, {}, {{VRAX_PROBLEM_SKIPPED_BYTES, 0}, {VRAX_PROBLEM_NO_HEADER, 0}}};
}

struct DamageKind {
    const char* name;
    DamageMaker make;
};

const DamageKind DAMAGE_KINDS[] = {
    {"flipped data byte", flipped_data_byte},
    {"flipped byte at the start of the data", flipped_first_data_byte},
    {"track removed", track_removed},
    {"junk between tracks", junk_between_tracks},
    {"track header CRC broken", track_header_crc_broken},
    {"cut inside a track", cut_inside_a_track},
    {"archive header CRC broken", archive_header_crc_broken},
    {"track stored twice", track_stored_twice},
    {"reverse order", reverse_order},
    {"data CRC broken, data intact", data_crc_field_broken},
    {"header CRC broken, lowest track garbled, track 0 lost", header_lowest_track_garbled},
    {"100 bytes of junk before the header", junk_before_the_header<100>},
    {"5000 bytes of junk before the header", junk_before_the_header<5000>},
    {"header lost in junk", header_lost_in_junk},
};

struct ModeCase {
    const char* name;
    Mode mode;
};

const ModeCase MODES[] = {
    {"NOCOMP", Mode::NOCOMP},
    {"SIMPLE", Mode::SIMPLE},
    {"QUICK", Mode::QUICK},
    {"MEDIUM", Mode::MEDIUM},
    {"DEEP", Mode::DEEP},
    {"HEAVY1", Mode::HEAVY1},
    {"HEAVY2", Mode::HEAVY2},
    {"QUICK, state carried", Mode::QUICK_CARRIED},
    {"MEDIUM, state carried", Mode::MEDIUM_CARRIED},
    {"DEEP, state carried", Mode::DEEP_CARRIED},
    {"HEAVY1, state carried", Mode::HEAVY1_CARRIED},
    {"HEAVY2, state carried", Mode::HEAVY2_CARRIED},
    {"SIMPLE, encrypted", Mode::SIMPLE_ENCRYPTED},
};

// Tracks that share nothing with any other. A MEDIUM track may reach the
// last 56 bytes of the window, which a reset keeps from the track before.
bool independent(Mode m) { return !carries_state(m) && m != Mode::MEDIUM; }

// One damage kind against one mode, hitting track `k`.
void check_damage(const Disk& disk, const ModeCase& mode, const Builds& builds, const DamageKind& kind, int k,
                  std::size_t case_number) {
    SCOPED_TRACE(std::string(mode.name) + ": " + kind.name + " at track " + std::to_string(k));
    const Damaged d = kind.make(builds, k);
    const char* password = mode.mode == Mode::SIMPLE_ENCRYPTED ? PASSWORD : nullptr;
    // Odd pieces of input on some cases: the window must not care.
    const std::size_t chunk = case_number % 5 == 0 ? 4093 : std::size_t{1} << 20;
    const Recovery r = recover(d.archive, true, password, chunk);

    ASSERT_EQ(r.rc, VRAX_RECOVERED);
    ASSERT_EQ(r.image.size(), 80 * disk.track_size);
    EXPECT_EQ(r.track_size, disk.track_size);
    for (const auto& [problem, track] : d.named) {
        bool found = false;
        for (const vrax_problem& p : r.problems) found |= p.kind == problem && (track == 0 || p.track_number == track);
        EXPECT_TRUE(found) << "no problem of kind " << int(problem) << " for track " << track;
    }
    // Damage names only the tracks it hit (with carried state, or through
    // the window's kept tail, later ones may suffer too). Without carried
    // state every track not named comes back exact; with it every track
    // before the damage is exact and not named.
    const std::set<int> listed(r.damaged.begin(), r.damaged.end());
    const bool carried = carries_state(mode.mode);
    if (independent(mode.mode)) {
        EXPECT_EQ(listed, d.damaged);
    }
    for (int n : d.damaged) EXPECT_TRUE(listed.count(n)) << "track " << n << " not listed";
    for (int n = 0; n < 80; ++n) {
        const Bytes placed(r.image.begin() + static_cast<std::ptrdiff_t>(n * disk.track_size),
                           r.image.begin() + static_cast<std::ptrdiff_t>((n + 1) * disk.track_size));
        // Nothing wrong goes out unnamed, whatever the mode.
        if (!listed.count(n)) {
            EXPECT_TRUE(placed == disk.track(static_cast<std::size_t>(n))) << "track " << n << " wrong, not listed";
        }
        if (d.missing.count(n)) {
            EXPECT_EQ(placed, Bytes(disk.track_size, 0)) << "track " << n;
        } else if (carried ? n < d.first_hurt : !listed.count(n)) {
            EXPECT_FALSE(listed.count(n)) << "track " << n << " listed";
            EXPECT_TRUE(placed == disk.track(static_cast<std::size_t>(n))) << "track " << n;
        }
    }
    // The check alone meets the same problems.
    const Recovery t = recover(d.archive, false, password);
    EXPECT_EQ(t.rc, r.rc);
    EXPECT_EQ(t.damaged, r.damaged);
    ASSERT_EQ(t.problems.size(), r.problems.size());
    for (std::size_t i = 0; i < t.problems.size(); ++i)
        EXPECT_EQ(text_of_problem(t.problems[i]), text_of_problem(r.problems[i]));
}

// Damage to each track of `hit`; with `independent_only`, of the modes whose
// tracks are independent.
void check_damage_table(const Disk& disk, std::initializer_list<int> hit = {K}, bool independent_only = false) {
    ASSERT_EQ(disk.image.size(), 80 * disk.track_size);
    std::size_t case_number = 0;
    for (const ModeCase& mode : MODES) {
        if (independent_only && !independent(mode.mode)) continue;
        const Builds builds = builds_of(disk, mode.mode);
        for (const int k : hit)
            for (const DamageKind& kind : DAMAGE_KINDS) check_damage(disk, mode, builds, kind, k, ++case_number);
    }
}

TEST(RecoverDamage, SampleDisk) { check_damage_table(sample_disk()); }

// The first and the last track: nothing before the damage, or nothing after.
TEST(RecoverDamage, SampleDiskAtItsEnds) {
    const Disk disk = sample_disk();
    check_damage_table(disk, {0, 79}, true);
}

TEST(RecoverDamage, RealDdDisk) {
    const Disk disk = real_disk("adflib-testofs.adf");
    if (disk.image.empty()) GTEST_SKIP() << "no real disks in " VRAX_REAL_ADF_DIR;
    check_damage_table(disk);
}

// Damage at the first track too: with nothing decoded before it, a lost
// first track leaves every later DEEP track of the chain to read what it
// never wrote.
TEST(RecoverDamage, RealFfsDisk) {
    const Disk disk = real_disk("adflib-testffs.adf");
    if (disk.image.empty()) GTEST_SKIP() << "no real disks in " VRAX_REAL_ADF_DIR;
    check_damage_table(disk, {0, K});
}

TEST(RecoverDamage, RealHdDiskPlacesTracksOfItsSize) {
    const Disk disk = real_disk("adflib-testhd.adf");
    if (disk.image.empty()) GTEST_SKIP() << "no real disks in " VRAX_REAL_ADF_DIR;
    ASSERT_EQ(disk.track_size, 22528u);
    const Damaged d = track_removed(builds_of(disk, Mode::SIMPLE), K);
    const Recovery r = recover(d.archive);
    EXPECT_EQ(r.rc, VRAX_RECOVERED);
    EXPECT_EQ(r.track_size, 22528u);
    Bytes expected = disk.image;
    std::fill_n(expected.begin() + K * 22528, 22528, 0);
    EXPECT_TRUE(r.image == expected);
}

// Clean archives come back as the ordinary walk unpacks them, with no problem.
TEST(RecoverDamage, CleanArchivesAreUnpackedAsUsual) {
    const Disk disk = sample_disk();
    for (const ModeCase& mode : MODES) {
        SCOPED_TRACE(mode.name);
        const Built b = build(disk, mode.mode);
        const Recovery r = recover(b.archive, true, mode.mode == Mode::SIMPLE_ENCRYPTED ? PASSWORD : nullptr);
        EXPECT_EQ(r.rc, VRAX_OK);
        EXPECT_TRUE(r.problems.empty());
        EXPECT_TRUE(r.damaged.empty());
        EXPECT_TRUE(r.image == disk.image);
        EXPECT_EQ(r.written, 80u);
    }
}

// t with -r names every damaged track of an archive with several.
TEST(RecoverDamage, CheckNamesEveryDamagedTrack) {
    const Disk disk = sample_disk();
    Built b = build(disk, Mode::SIMPLE);
    Bytes& a = b.archive;
    a[b.record_at[10] + 20] ^= 0x20;            // data of track 10
    a[b.record_at[30] + 18] ^= 0x01;            // header CRC of track 30
    const auto at20 = a.begin() + static_cast<std::ptrdiff_t>(b.record_at[20]);
    a.erase(at20, at20 + static_cast<std::ptrdiff_t>(b.record_size[20]));  // track 20
    const Recovery r = recover(a, false);
    EXPECT_EQ(r.rc, VRAX_RECOVERED);
    EXPECT_EQ(r.damaged, (std::vector<std::int16_t>{10, 20, 30}));
    EXPECT_EQ(r.tracks_of(VRAX_PROBLEM_DATA_CRC), std::vector<int>{10});
    EXPECT_EQ(r.tracks_of(VRAX_PROBLEM_MISSING), (std::vector<int>{20, 30}));
    EXPECT_TRUE(r.image.empty());
}

// A DEEP track goes on with the model that the tracks before it built: after
// a damaged one, every later track of the chain is named.
TEST(RecoverDamage, DeepTracksAfterADamagedModelAreNamed) {
    const Disk disk = sample_disk();
    const Damaged d = data_crc_field_broken(builds_of(disk, Mode::DEEP_CARRIED), K);
    const Recovery r = recover(d.archive);
    std::vector<int> later;
    for (int n = K + 1; n < 80; ++n) later.push_back(n);
    EXPECT_EQ(r.tracks_of(VRAX_PROBLEM_SUSPECT), later);
    EXPECT_EQ(r.damaged.size(), 80u - K);
    EXPECT_TRUE(r.image == disk.image);
}

// --- Rules of the walk on small archives ---------------------------------

constexpr std::size_t SIZE = 5632;

Bytes plain_track(int n) { return sample_bytes(SIZE, static_cast<std::uint32_t>(100 + n), true); }
Bytes disk_track(int n, std::uint8_t mode = 1) {
    return stored_track(static_cast<std::int16_t>(n), plain_track(n), mode, 0x00);
}
Bytes header(std::uint16_t lowest, std::uint16_t highest, std::uint16_t flags = 0) {
    return make_archive_header({.info_flags = flags, .lowest_track = lowest, .highest_track = highest});
}
Bytes image_of(std::initializer_list<int> tracks) {
    Bytes image;
    for (int n : tracks) {
        const Bytes t = n < 0 ? Bytes(SIZE, 0) : plain_track(n);
        image.insert(image.end(), t.begin(), t.end());
    }
    return image;
}

TEST(RecoverRules, ArchivesThatCannotBeRead) {
    const Bytes tracks = concat({disk_track(0), disk_track(1)});
    const Bytes full_header = header(0, 1);
    Bytes not_dms = concat({header(0, 1), tracks});
    not_dms[3] = '?';
    Bytes fms = concat({make_archive_header({.highest_track = 1, .disk_type = 7}), tracks});
    struct Case {
        const char* what;
        Bytes archive;
        vrax_result rc;
    };
    const Case cases[] = {
        {"empty", {}, VRAX_SHORT_READ},
        {"short header", Bytes(full_header.begin(), full_header.end() - 1), VRAX_SHORT_READ},
        {"no valid track header behind a broken magic", concat({Bytes(not_dms.begin(), not_dms.begin() + 56),
                                                                 sample_bytes(5000, 2)}),
         VRAX_NOT_DMS},
        {"file archive", fms, VRAX_FMS_ARCHIVE},
        {"encrypted, no password", concat({header(0, 1, 0x0002), tracks}), VRAX_ENCRYPTED},
        {"header only", header(0, 1), VRAX_NO_TRACK_HEADER},
        {"only junk after the header", concat({header(0, 1), sample_bytes(5000, 1)}), VRAX_NO_TRACK_HEADER},
        {"text tracks only", concat({header(0, 1), stored_track(-1, bytes_of("hi\n")), stored_track(80, bytes_of("x\n"))}),
         VRAX_NO_TRACK_HEADER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(recover(c.archive).rc, c.rc);
        EXPECT_EQ(recover(c.archive, false).rc, c.rc);
    }
}

// Where the ordinary walk would end cleanly, nothing is reported; where it
// would fail, the bytes are.
TEST(RecoverRules, BytesAfterTheLastTrack) {
    struct Case {
        const char* what;
        Bytes tail;
        vrax_result rc;
    };
    Bytes bad_header = disk_track(2);
    bad_header[18] ^= 1;
    const Case cases[] = {
        {"nothing", {}, VRAX_OK},
        {"20 zero bytes", Bytes(20, 0), VRAX_OK},
        {"padding", Bytes(300, 0x1A), VRAX_OK},
        {"19 bytes", Bytes(19, 0), VRAX_RECOVERED},
        {"a track with a broken header", bad_header, VRAX_RECOVERED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Recovery r = recover(concat({header(0, 1), disk_track(0), disk_track(1), c.tail}));
        EXPECT_EQ(r.rc, c.rc);
        EXPECT_EQ(r.image, image_of({0, 1}));
        if (c.rc == VRAX_RECOVERED) {
            ASSERT_EQ(r.problems.size(), 1u);
            EXPECT_EQ(r.problems[0].kind, VRAX_PROBLEM_SKIPPED_BYTES);
            EXPECT_EQ(r.problems[0].offset, 56 + disk_track(0).size() + disk_track(1).size());
            EXPECT_EQ(r.problems[0].count, c.tail.size());
        }
    }
}

// The header's range, widened to the tracks seen; the tracks seen alone when
// the header's range makes no sense.
TEST(RecoverRules, RangeOfTheImage) {
    struct Case {
        const char* what;
        std::uint16_t lowest, highest;
        unsigned image_lowest, image_highest;
    };
    const Case cases[] = {
        {"as stored", 3, 5, 3, 5},
        {"wider than stored", 2, 6, 2, 6},
        {"narrower than stored", 4, 4, 3, 5},
        {"lowest above highest", 9, 2, 3, 5},
        {"beyond track 79", 0, 80, 3, 5},
        {"all ones", 0xFFFF, 0xFFFF, 3, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Recovery r = recover(concat({header(c.lowest, c.highest), disk_track(3), disk_track(4), disk_track(5)}));
        EXPECT_EQ(r.lowest, c.image_lowest);
        EXPECT_EQ(r.highest, c.image_highest);
        EXPECT_EQ(r.image.size(), (c.image_highest - c.image_lowest + 1) * SIZE);
        std::vector<int> missing;
        for (unsigned n = c.image_lowest; n <= c.image_highest; ++n)
            if (n < 3 || n > 5) missing.push_back(static_cast<int>(n));
        EXPECT_EQ(r.tracks_of(VRAX_PROBLEM_MISSING), missing);
        EXPECT_EQ(r.rc, missing.empty() ? vrax_result{VRAX_OK} : VRAX_RECOVERED);
    }
}

// Of several copies the first of the best kind is used: an intact one over
// one whose sum differs, over one that could not be decoded.
TEST(RecoverRules, DuplicatesKeepTheBestCopy) {
    // Right CRCs, wrong sum.
    TrackFields wrong_sum{.number = 1, .Rlength = SIZE, .Ulength = SIZE, .Cmode = 0, .USUM = 1};
    const Bytes mismatch = make_track(wrong_sum, plain_track(1));
    TrackFields bad_mode{.number = 1, .Rlength = SIZE, .Ulength = SIZE, .Cmode = 9};
    const Bytes undecodable = make_track(bad_mode, plain_track(1));
    const std::size_t second = 56 + disk_track(0).size() + undecodable.size();

    const Recovery r = recover(concat({header(0, 1), disk_track(0), undecodable, mismatch, disk_track(1), mismatch}));
    EXPECT_EQ(r.rc, VRAX_RECOVERED);
    EXPECT_EQ(r.image, image_of({0, 1}));
    EXPECT_TRUE(r.damaged.empty());
    ASSERT_EQ(r.tracks_of(VRAX_PROBLEM_DUPLICATE), (std::vector<int>{1, 1, 1}));
    std::vector<std::uint64_t> unused;
    for (const vrax_problem& p : r.problems)
        if (p.kind == VRAX_PROBLEM_DUPLICATE) unused.push_back(p.offset);
    const std::size_t third = second + mismatch.size();
    const std::size_t fourth = third + disk_track(1).size();
    EXPECT_EQ(unused, (std::vector<std::uint64_t>{56 + disk_track(0).size(), second, fourth}));
    EXPECT_EQ(r.tracks_of(VRAX_PROBLEM_UNKNOWN_MODE), std::vector<int>{1});

    // No intact copy: the first whose bytes were decoded.
    const Recovery only_bad = recover(concat({header(0, 1), disk_track(0), undecodable, mismatch}));
    EXPECT_EQ(only_bad.damaged, std::vector<std::int16_t>{1});
    EXPECT_EQ(only_bad.image, concat({plain_track(0), plain_track(1)}));
}

TEST(RecoverRules, TracksThatCannotBeDecodedAreZeros) {
    TrackFields bad_mode{.number = 1, .Rlength = SIZE, .Ulength = SIZE, .Cmode = 7};
    // A run that passes the track's end.
    TrackFields overflow{.number = 2, .Rlength = SIZE, .Ulength = SIZE, .Cmode = 1};
    const Recovery r = recover(concat({header(0, 3), disk_track(0), make_track(bad_mode, plain_track(1)),
                                       make_track(overflow, {0x90, 0xFF, 0x41, 0xFF, 0xFF}), disk_track(3)}));
    EXPECT_EQ(r.rc, VRAX_RECOVERED);
    EXPECT_EQ(r.image, image_of({0, -1, -1, 3}));
    EXPECT_EQ(r.tracks_of(VRAX_PROBLEM_UNKNOWN_MODE), std::vector<int>{1});
    EXPECT_EQ(r.tracks_of(VRAX_PROBLEM_UNPACK_ERROR), std::vector<int>{2});
    EXPECT_EQ(r.damaged, (std::vector<std::int16_t>{1, 2}));
}

// A track that cannot be decoded still puts the decoders back into their
// start state when it carries no state: the DEEP track after it builds a
// fresh model, the HEAVY track after it finds a cleared window.
TEST(RecoverRules, FailedTrackStillResetsTheDecoders) {
    // Decodes, but its run of 65535 bytes passes the end of the track.
    Bytes bad_runs = {0x90, 0xFF, 0x41, 0xFF, 0xFF};
    bad_runs.resize(3000, 'q');
    auto track_of = [](int number, std::size_t Rlength, std::uint8_t Cflag, std::uint8_t Cmode, const Bytes& plain,
                       const Bytes& packed) {
        return make_track({.number = static_cast<std::int16_t>(number),
                           .Rlength = static_cast<std::uint16_t>(Rlength),
                           .Ulength = static_cast<std::uint16_t>(plain.size()),
                           .Cflag = Cflag,
                           .Cmode = Cmode,
                           .USUM = sum16_of(plain)},
                          packed);
    };

    DeepEncoder deep;
    deep.start_track();
    put_track_items(deep, bad_runs, 0, {3, 60, 16000});
    const Bytes deep_bad = track_of(0, bad_runs.size(), 0x00, 4, plain_track(0), deep.finish());
    deep.reset();
    const Bytes runs = rle_encode(plain_track(1));
    deep.start_track();
    put_track_items(deep, runs, 0, {3, 60, 16000});
    const Bytes deep_good = track_of(1, runs.size(), 0x00, 4, plain_track(1), deep.finish());

    // The second HEAVY track begins with a match into the window, which
    // holds zeros after a reset and the first track's bytes without one.
    Lengths literal(510, 9);
    literal['e'] = literal['t'] = 8;
    const Lengths position = {3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4};
    HeavyEncoder heavy;
    heavy.set_codes(literal, position);
    heavy.start_track(false);
    put_literal_list(heavy.bits, literal);
    put_position_list(heavy.bits, position);
    put_track_items(heavy, bad_runs, 0, {3, 256, 4095});
    const Bytes heavy_bad = track_of(0, bad_runs.size(), 0x06, 5, plain_track(0), heavy.bits.bytes());
    heavy.start_track(false);
    put_literal_list(heavy.bits, literal);
    put_position_list(heavy.bits, position);
    const std::vector<Code> literal_codes = canonical_codes(literal), position_codes = canonical_codes(position);
    constexpr unsigned ZEROS = 50, DISTANCE = 999;  // position symbol 10, nine extra bits
    heavy.bits.put(literal_codes[ZEROS + 253].bits, literal_codes[ZEROS + 253].length);
    heavy.bits.put(position_codes[10].bits, position_codes[10].length);
    heavy.bits.put(DISTANCE - 512, 9);
    Bytes heavy_plain(ZEROS, 0);
    const Bytes rest = plain_track(1);
    heavy_plain.insert(heavy_plain.end(), rest.begin(), rest.end() - ZEROS);
    for (std::size_t i = ZEROS; i < SIZE; ++i) heavy.literal(heavy_plain[i]);
    const Bytes heavy_good = track_of(1, SIZE, 0x02, 5, heavy_plain, heavy.bits.bytes());

    struct Case {
        const char* mode;
        Bytes archive;
        Bytes second;
    };
    const Case cases[] = {{"DEEP", concat({header(0, 1), deep_bad, deep_good}), plain_track(1)},
                          {"HEAVY1", concat({header(0, 1), heavy_bad, heavy_good}), heavy_plain}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const Recovery r = recover(c.archive);
        EXPECT_EQ(r.rc, VRAX_RECOVERED);
        EXPECT_EQ(r.tracks_of(VRAX_PROBLEM_UNPACK_ERROR), std::vector<int>{0});
        EXPECT_EQ(r.damaged, std::vector<std::int16_t>{0});
        EXPECT_TRUE(r.image == concat({Bytes(SIZE, 0), c.second}));
    }
}

// Tracks of bytes from one quarter of the byte values each share no string
// with the others by chance (none of them is the run-length marker 0x90).
Bytes quarter_bytes(unsigned quarter, std::uint32_t seed) {
    Bytes b = sample_bytes(SIZE, seed);
    for (std::uint8_t& v : b) v = static_cast<std::uint8_t>((v & 0x3F) | quarter << 6);
    for (std::uint8_t& v : b)
        if (v == 0x90) v = 0x91;
    return b;
}

// MEDIUM tracks coded one after the other, the state carried or not.
struct MediumChain {
    MediumEncoder encoder;
    std::mt19937 random{3};
    Bytes archive = header(0, 79);
    std::vector<std::size_t> record_at;
    Bytes image;

    std::uint16_t* key = nullptr;  // enciphers the tracks when set

    void add(const Bytes& plain, std::uint8_t Cflag) {
        const Bytes intermediate = rle_encode(plain);
        Bytes packed = encoder.encode(intermediate, random);
        if (key != nullptr) encrypt_block(packed, *key);
        if ((Cflag & 0x01) == 0) encoder.reset();
        record_at.push_back(archive.size());
        const TrackFields f{.number = static_cast<std::int16_t>(record_at.size() - 1),
                            .Rlength = static_cast<std::uint16_t>(intermediate.size()),
                            .Ulength = static_cast<std::uint16_t>(plain.size()),
                            .Cflag = Cflag,
                            .Cmode = 3,
                            .USUM = sum16_of(plain)};
        archive = concat({archive, make_track(f, packed)});
        image = concat({image, plain});
    }
};

// Track 1's stored data CRC is wrong though its data is intact: what it
// left in the window counts as damaged. Of the tracks after it, exactly
// those whose matches reach into its bytes are named; a track that copies
// from an intact track, or copies nothing from before itself, is not.
TEST(RecoverRules, TracksThatReadDamagedBytesAreNamed) {
    const Bytes first = quarter_bytes(0, 21), damaged = quarter_bytes(1, 22), fresh = quarter_bytes(2, 23);

    MediumChain carried;
    carried.add(first, 0x01);
    carried.add(damaged, 0x01);
    carried.add(first, 0x01);    // copies from track 0
    carried.add(fresh, 0x01);    // from nothing before it
    carried.add(damaged, 0x01);  // from track 1
    carried.add(quarter_bytes(3, 24), 0x01);
    break_stored_data_crc(carried.archive, carried.record_at[1]);

    // With the state not carried, a reset still keeps the last 56 bytes of
    // MEDIUM's window, which track 1 wrote: track 2 begins with a copy of
    // them, track 3 never looks back.
    MediumChain reset;
    reset.add(first, 0x00);
    reset.add(damaged, 0x00);
    Bytes reaching(damaged.begin() + 10, damaged.begin() + 60);
    reaching = concat({reaching, Bytes(fresh.begin(), fresh.end() - 50)});
    reset.add(reaching, 0x00);
    reset.add(quarter_bytes(3, 24), 0x00);
    break_stored_data_crc(reset.archive, reset.record_at[1]);

    struct Case {
        const char* what;
        const MediumChain* chain;
        std::vector<int> suspects;
    };
    const Case cases[] = {{"state carried", &carried, {4}}, {"state reset", &reset, {2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const unsigned tracks = static_cast<unsigned>(c.chain->record_at.size());
        const Recovery r = recover(c.chain->archive);
        EXPECT_EQ(r.rc, VRAX_RECOVERED);
        EXPECT_EQ(r.tracks_of(VRAX_PROBLEM_DATA_CRC), std::vector<int>{1});
        EXPECT_EQ(r.tracks_of(VRAX_PROBLEM_SUSPECT), c.suspects);
        std::vector<std::int16_t> listed{1};
        for (int n : c.suspects) listed.push_back(static_cast<std::int16_t>(n));
        for (unsigned n = tracks; n < 80; ++n) listed.push_back(static_cast<std::int16_t>(n));
        EXPECT_EQ(r.damaged, listed);
        EXPECT_TRUE(Bytes(r.image.begin(), r.image.begin() + tracks * SIZE) == c.chain->image);
    }
}

// Without a header, enciphered MEDIUM tracks that carry their state from
// one to the next come out whole and none is named: finding out that they
// are enciphered tries the first track twice, each try from the same state.
TEST(RecoverRules, HeaderlessEncipheredChain) {
    std::uint16_t key = key_of(PASSWORD);
    MediumChain chain;
    chain.key = &key;
    Bytes zeros = quarter_bytes(1, 41);
    std::fill_n(zeros.begin(), 8, 0);
    chain.add(quarter_bytes(2, 40), 0x01);
    chain.add(zeros, 0x01);
    chain.add(quarter_bytes(3, 42), 0x01);
    chain.add(quarter_bytes(0, 43), 0x01);
    const Bytes headerless(chain.archive.begin() + 56, chain.archive.end());
    const Recovery r = recover(headerless, true, PASSWORD);
    EXPECT_EQ(r.rc, VRAX_RECOVERED);
    EXPECT_TRUE(r.tracks_of(VRAX_PROBLEM_SUSPECT).empty());
    EXPECT_EQ(r.tracks_of(VRAX_PROBLEM_ENCRYPTION_INFERRED).size(), 1u);
    EXPECT_EQ(r.damaged.front(), 4);
    EXPECT_TRUE(Bytes(r.image.begin(), r.image.begin() + 4 * SIZE) == chain.image);
}

// A track of another length than the rest is cut or padded to their size.
TEST(RecoverRules, TrackOfAnotherLength) {
    const Bytes longer = sample_bytes(SIZE + 512, 9, true);
    const Bytes shorter = sample_bytes(SIZE - 512, 8, true);
    const Recovery r = recover(concat({header(0, 3), disk_track(0), stored_track(1, longer, 1, 0),
                                       stored_track(2, shorter, 1, 0), disk_track(3)}));
    EXPECT_EQ(r.track_size, SIZE);
    Bytes padded = shorter;
    padded.resize(SIZE, 0);
    EXPECT_EQ(r.image, concat({plain_track(0), Bytes(longer.begin(), longer.begin() + SIZE), padded, plain_track(3)}));
    EXPECT_EQ(r.tracks_of(VRAX_PROBLEM_WRONG_LENGTH), (std::vector<int>{1, 2}));
    EXPECT_EQ(r.damaged, (std::vector<std::int16_t>{1, 2}));
}

// Damage in tracks outside the image is reported; they are not decoded.
TEST(RecoverRules, TracksOutsideTheImage) {
    Bytes banner = stored_track(-1, bytes_of("banner text\n"));
    banner[20] ^= 1;
    Bytes fileid = stored_track(80, bytes_of("FILEID\n"));
    fileid[21] ^= 1;
    const Recovery r = recover(concat({header(0, 0), banner, stored_track(0, Bytes(1024, 7)), disk_track(0), fileid}));
    EXPECT_EQ(r.rc, VRAX_RECOVERED);
    EXPECT_EQ(r.tracks_of(VRAX_PROBLEM_OTHER_DATA_CRC), (std::vector<int>{-1, 80}));
    EXPECT_EQ(r.image, image_of({0}));
    EXPECT_TRUE(r.damaged.empty());
    EXPECT_EQ(r.written, 1u);
}

// The key runs on over what was skipped, so the track after a broken
// header deciphers right. A wrong password garbles only the start of the
// first enciphered track, since the key forgets its past: a single-track
// archive shows it as a bad password, a longer one as one damaged track.
TEST(RecoverRules, Passwords) {
    std::uint16_t key = key_of(PASSWORD);
    Bytes tracks;
    std::vector<std::size_t> at;
    for (int n = 0; n < 4; ++n) {
        at.push_back(56 + tracks.size());
        tracks = concat({tracks, encrypted_track(static_cast<std::int16_t>(n), plain_track(n), key, 1)});
    }
    Bytes broken = concat({header(0, 3, 0x0002), tracks});
    broken[at[1] + 18] ^= 1;
    const Recovery r = recover(broken, true, PASSWORD);
    EXPECT_EQ(r.rc, VRAX_RECOVERED);
    EXPECT_EQ(r.image, image_of({0, -1, 2, 3}));
    EXPECT_EQ(r.damaged, std::vector<std::int16_t>{1});
    // Junk is no enciphered data: the key passes it by.
    Bytes junk = concat({header(0, 3, 0x0002), tracks});
    junk.insert(junk.begin() + static_cast<std::ptrdiff_t>(at[2]), 300, 0xA5);
    const Recovery j = recover(junk, true, PASSWORD);
    EXPECT_EQ(j.rc, VRAX_RECOVERED);
    EXPECT_EQ(j.image, image_of({0, 1, 2, 3}));
    EXPECT_TRUE(j.damaged.empty());

    const Bytes archive = concat({header(0, 3, 0x0002), tracks});
    const Recovery wrong = recover(archive, true, "wrong");
    EXPECT_EQ(wrong.rc, VRAX_RECOVERED);
    EXPECT_EQ(wrong.damaged, std::vector<std::int16_t>{0});
    EXPECT_EQ(Bytes(wrong.image.begin() + SIZE, wrong.image.end()), image_of({1, 2, 3}));

    // Without a header the tracks tell whether they are enciphered.
    struct Headerless {
        const char* what;
        Bytes tracks;
        std::uint64_t enciphered;
    };
    Bytes plain_tracks;
    for (int n = 0; n < 4; ++n) plain_tracks = concat({plain_tracks, disk_track(n)});
    const Headerless headerless[] = {{"enciphered", tracks, 1}, {"plain", plain_tracks, 0}};
    for (const Headerless& h : headerless) {
        SCOPED_TRACE(h.what);
        const Recovery r = recover(h.tracks, true, PASSWORD);
        EXPECT_EQ(r.rc, VRAX_RECOVERED);
        EXPECT_EQ(Bytes(r.image.begin(), r.image.begin() + 4 * SIZE), image_of({0, 1, 2, 3}));
        ASSERT_EQ(r.tracks_of(VRAX_PROBLEM_ENCRYPTION_INFERRED).size(), 1u);
        for (const vrax_problem& p : r.problems)
            if (p.kind == VRAX_PROBLEM_ENCRYPTION_INFERRED) {
                EXPECT_EQ(p.count, h.enciphered);
            }
    }

    // Damage to every track's data costs the password nothing: the image
    // comes out as it would unencrypted.
    Bytes everywhere = archive;
    for (std::size_t a : at) everywhere[a + 20 + 100] ^= 0x01;
    const Recovery damaged = recover(everywhere, true, PASSWORD);
    EXPECT_EQ(damaged.rc, VRAX_RECOVERED);
    EXPECT_EQ(damaged.damaged, (std::vector<std::int16_t>{0, 1, 2, 3}));
    EXPECT_EQ(damaged.tracks_of(VRAX_PROBLEM_DATA_CRC), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(damaged.image.size(), 4 * SIZE);

    key = key_of(PASSWORD);
    const Bytes single = concat({header(0, 0, 0x0002), encrypted_track(0, plain_track(0), key, 1)});
    EXPECT_EQ(recover(single, true, "wrong").rc, VRAX_BAD_PASSWORD);
    EXPECT_EQ(recover(single, false, "wrong").rc, VRAX_BAD_PASSWORD);
    EXPECT_EQ(recover(single, true, PASSWORD).rc, VRAX_OK);
}

// A cut-short track is decoded from what is there: what came through is kept.
TEST(RecoverRules, CutShortTrackKeepsWhatCameThrough) {
    const Bytes archive = concat({header(0, 1), disk_track(0), disk_track(1, 0)});
    const Recovery r = recover(Bytes(archive.begin(), archive.end() - 1000));
    EXPECT_EQ(r.rc, VRAX_RECOVERED);
    ASSERT_GE(r.problems.size(), 1u);
    EXPECT_EQ(r.problems[0].kind, VRAX_PROBLEM_CUT_SHORT);
    EXPECT_EQ(r.problems[0].count, 1000u);
    EXPECT_EQ(r.tracks_of(VRAX_PROBLEM_CHECKSUM), std::vector<int>{1});
    Bytes expected = image_of({0, 1});
    std::fill(expected.end() - 1000, expected.end(), 0);
    EXPECT_EQ(r.image, expected);
}

// A search through long junk, fed one byte at a time, finds the next track
// and counts every byte it passed.
TEST(RecoverRules, SearchThroughLongJunk) {
    Bytes junk = sample_bytes(200000, 3);
    for (std::size_t i = 0; i + 1 < junk.size(); i += 1000) junk[i] = 'T', junk[i + 1] = 'R';
    const Bytes archive = concat({header(0, 1), disk_track(0), junk, disk_track(1)});
    for (std::size_t chunk : {std::size_t{1}, std::size_t{65535}, std::size_t{1} << 20}) {
        SCOPED_TRACE(chunk);
        const Recovery r = recover(archive, true, nullptr, chunk);
        EXPECT_EQ(r.rc, VRAX_RECOVERED);
        EXPECT_EQ(r.image, image_of({0, 1}));
        ASSERT_EQ(r.problems.size(), 1u);
        EXPECT_EQ(r.problems[0].offset, 56 + disk_track(0).size());
        EXPECT_EQ(r.problems[0].count, junk.size());
    }
}

// The calls on whole archives take the flag too; the views ignore it.
TEST(RecoverRules, CallsOnArchivesInMemory) {
    const Bytes clean = concat({header(0, 1), disk_track(0), disk_track(1)});
    const Bytes lost = concat({header(0, 1), disk_track(1)});
    const vrax_options recover{sizeof(vrax_options), nullptr, VRAX_RECOVER, 0};
    vrax_session* session = vrax_session_new();
    struct Case {
        const Bytes* archive;
        int rc;
        Bytes image;
    };
    const Case cases[] = {{&clean, VRAX_OK, image_of({0, 1})}, {&lost, VRAX_RECOVERED, image_of({-1, 1})}};
    for (const Case& c : cases) {
        unsigned char* image = nullptr;
        std::size_t size = 0;
        EXPECT_EQ(vrax_unpack(session, c.archive->data(), c.archive->size(), &recover, &image, &size), c.rc);
        EXPECT_EQ(Bytes(image, image + size), c.image);
        vrax_free(image);
        EXPECT_EQ(vrax_test(session, c.archive->data(), c.archive->size(), &recover), c.rc);
    }
    vrax::session cpp;
    EXPECT_EQ(cpp.unpack(lost, nullptr, VRAX_RECOVER).bytes, image_of({-1, 1}));
    EXPECT_EQ(cpp.test(lost, nullptr, VRAX_RECOVER).code, VRAX_RECOVERED);
    // A view reads the header as it always does.
    Feed feed{&lost, 0, 1 << 20, nullptr};
    vrax_stream stream{};
    stream.struct_size = sizeof stream;
    stream.context = &feed;
    stream.read = Feed::read;
    EXPECT_EQ(vrax_process(session, VRAX_ACTION_HEADER, &stream, &recover), VRAX_OK);
    EXPECT_EQ(feed.at, 56u);
    vrax_session_free(session);
}

TEST(RecoverRules, ProblemTexts) {
    struct Case {
        vrax_problem problem;
        const char* text;
    };
    const Case cases[] = {
        {{VRAX_PROBLEM_HEADER_CRC, 0, 0, 0}, "Archive header : CRC error, used anyway"},
        {{VRAX_PROBLEM_SKIPPED_BYTES, 0, 412345, 97}, "Skipped 97 bytes at offset 412345"},
        {{VRAX_PROBLEM_SKIPPED_BYTES, 0, 56, 1}, "Skipped 1 byte at offset 56"},
        {{VRAX_PROBLEM_DATA_CRC, 37, 9, 0}, "Track 37 : data CRC error, decoded anyway"},
        {{VRAX_PROBLEM_OTHER_DATA_CRC, -1, 9, 0}, "Track -1 : data CRC error, not part of the image"},
        {{VRAX_PROBLEM_CUT_SHORT, 79, 9, 4000}, "Track 79 : cut short, 4000 bytes missing"},
        {{VRAX_PROBLEM_UNPACK_ERROR, 3, 9, 0}, "Track 3 : error unpacking, filled with zeros"},
        {{VRAX_PROBLEM_UNKNOWN_MODE, 4, 9, 0}, "Track 4 : unknown compression mode, filled with zeros"},
        {{VRAX_PROBLEM_CHECKSUM, 5, 9, 0}, "Track 5 : checksum error after unpacking, decoded bytes kept"},
        {{VRAX_PROBLEM_WRONG_LENGTH, 6, 9, 5632}, "Track 6 : 5632 bytes long, fitted to the track size"},
        {{VRAX_PROBLEM_DUPLICATE, 7, 1234, 0}, "Track 7 : stored twice, copy at offset 1234 not used"},
        {{VRAX_PROBLEM_MISSING, 38, 0, 0}, "Track 38 : missing, filled with zeros"},
        {{VRAX_PROBLEM_OUT_OF_ORDER, 8, 9, 0}, "Track 8 : stored out of order, placed by its number"},
        {{VRAX_PROBLEM_SUSPECT, 39, 9, 0}, "Track 39 : decoded from damaged history"},
        {{VRAX_PROBLEM_HEADER_UNRELIABLE, VRAX_NO_TRACK, 0, 0},
         "Archive header : CRC error, not trusted; tracks placed by their numbers"},
        {{VRAX_PROBLEM_NO_HEADER, VRAX_NO_TRACK, 0, 0}, "No archive header : rebuilt from the track headers"},
        {{VRAX_PROBLEM_ENCRYPTION_INFERRED, VRAX_NO_TRACK, 0, 1}, "Tracks : found encrypted, deciphered with the password"},
        {{VRAX_PROBLEM_ENCRYPTION_INFERRED, VRAX_NO_TRACK, 0, 0},
         "Tracks : found not encrypted, the password is not used"},
    };
    for (const Case& c : cases) EXPECT_EQ(text_of_problem(c.problem), c.text);
}

// Measuring a line as snprintf does: no buffer, or none given room.
TEST(RecoverRules, ProblemTextMeasuresWithoutABuffer) {
    const vrax_problem p{VRAX_PROBLEM_SKIPPED_BYTES, VRAX_NO_TRACK, 412345, 97};
    const int length = static_cast<int>(std::string("Skipped 97 bytes at offset 412345").size());
    EXPECT_EQ(vrax_problem_text(&p, nullptr, 0), length);
    EXPECT_EQ(vrax_problem_text(&p, nullptr, 96), length);
    EXPECT_EQ(vrax_problem_text(nullptr, nullptr, 96), 0);
    char small[8] = "xxxxxxx";
    EXPECT_EQ(vrax_problem_text(&p, small, sizeof small), length);
    EXPECT_STREQ(small, "Skipped");
}

}  // namespace
}  // namespace vrax::test
