#include "archive/recover.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "archive/archive_start.h"
#include "archive/damage_trace.h"
#include "archive/decrypt.h"
#include "archive/format.h"
#include "archive/input_window.h"
#include "archive/session.h"
#include "archive/track_decode.h"
#include "common/checksum.h"
#include "common/track_format.h"
#include "decoders/decoders.h"

namespace vrax {

namespace {

// Room for a track header and the largest packed data, with space to spare
// so that the search for a header reads in large steps.
constexpr std::size_t WINDOW_SIZE = 64 * 1024;
// Tracks are kept at this stride until the track size is known.
constexpr std::size_t SLOT_STRIDE = TRACK_BUFFER_SIZE;
static_assert(MAX_RECOVERED_IMAGE_SIZE == DISK_TRACK_COUNT * SLOT_STRIDE);

// How good a copy of a disk track is; of several copies the first of the
// highest rank is used.
enum CopyRank : std::uint8_t {
    COPY_NONE = 0,
    COPY_ZEROS,     // could not be decoded
    COPY_MISMATCH,  // decoded, USUM differs
    COPY_SUM_OK,    // USUM matches, but the data CRC differed, the data was cut short or the track read damaged state
    COPY_CLEAN,
};

// A copy that cannot be better than the one kept is decoded only for the
// state it leaves; a track stored again and again is decoded this many
// times at most, so that no input costs more than a few decodings per track.
constexpr unsigned DECODES_PER_TRACK = 4;

struct Slot {
    CopyRank rank = COPY_NONE;
    std::uint8_t decodes = 0;
    std::uint16_t length = 0;
    std::uint64_t offset = 0;
    TrackHeader header{};
};

// A track header the walk can go on from: "TR", a matching CRC and lengths
// that fit the work buffers.
bool is_valid_track_header(const std::uint8_t* b) {
    if (!has_track_magic(b) || !track_header_crc_matches(b)) return false;
    const TrackHeader t = parse_track_header(b);
    return t.Plength <= TRACK_BUFFER_SIZE && t.Rlength <= TRACK_BUFFER_SIZE && t.Ulength <= TRACK_BUFFER_SIZE;
}

bool is_valid_archive_header(const std::uint8_t* b) { return has_archive_magic(b) && archive_header_crc_matches(b); }

// What the walk allocates for itself: the input window, the image (kept
// by slot until the track size is known), what a second try at a track
// starts again from, and the trace of damaged state.
struct Buffers {
    std::uint8_t* window = nullptr;
    std::uint8_t* image = nullptr;
    std::uint8_t* saved_packed = nullptr;
    Decoders* saved_decoders = nullptr;
    DamageTrace::Saved* saved_trace = nullptr;
    DamageTrace trace;

    bool allocate(bool with_image) {
        window = static_cast<std::uint8_t*>(std::malloc(WINDOW_SIZE));
        if (with_image) image = static_cast<std::uint8_t*>(std::malloc(MAX_RECOVERED_IMAGE_SIZE));
        saved_packed = static_cast<std::uint8_t*>(std::malloc(TRACK_BUFFER_SIZE));
        saved_decoders = new (std::nothrow) Decoders;
        saved_trace = new (std::nothrow) DamageTrace::Saved;
        return trace.allocate() && window && (image || !with_image) && saved_packed && saved_decoders && saved_trace;
    }
    ~Buffers() {
        delete saved_trace;
        delete saved_decoders;
        std::free(saved_packed);
        std::free(image);
        std::free(window);
    }
};

struct StreamSource {
    vrax_session& session;
    const vrax_stream& stream;

    static std::size_t read(void* context, std::uint8_t* buffer, std::size_t size) {
        auto* source = static_cast<StreamSource*>(context);
        return read_stream(source->session, source->stream, buffer, size);
    }
};

// What the walk knows of the archive before its first track.
struct ArchiveEvidence {
    // A header whose CRC matched: its track range and encryption flag hold.
    bool header_trusted = false;
    ArchiveHeader header{};
    // Without a trusted header, whether the tracks are enciphered is found
    // from the tracks themselves, when a password is given.
    bool password_given = false;
};

// The recovery walk: goes past what cannot be read, keeps the best copy of
// every disk track by its number and accounts for the damage.
class RecoveryWalk {
public:
    RecoveryWalk(vrax_session& session, InputWindow& in, Buffers& buffers, const vrax_stream& stream)
        : session_(session), decoders_(session.decoders), in_(in), buffers_(buffers), trace_(buffers.trace),
          stream_(stream) {}

    void start(const ArchiveEvidence& evidence);
    void report(int kind, int track, std::uint64_t offset, std::uint64_t count) {
        ++problem_count_;
        const vrax_problem problem{kind, track, offset, count};
        if (stream_.problem != nullptr) stream_.problem(stream_.context, &problem);
    }
    // Walks the tracks to the end of the input.
    void tracks() {
        while (next_header()) track();
    }
    vrax_result finish();
    vrax_result write_image();

private:
    enum class Cipher { PLAIN, ENCIPHERED, UNKNOWN };

    bool next_header();
    void track();
    void decipher_and_decode(const TrackHeader& t, std::uint64_t at, std::size_t length, bool data_damaged);
    void find_cipher(const TrackHeader& t, std::uint64_t at, std::size_t length, bool data_damaged);
    bool worth_decoding(const TrackHeader& t) const;
    void pass_over(const TrackHeader& t, std::uint64_t at, std::size_t length);
    void follow_chain(const TrackHeader& t);
    CopyRank decode(const TrackHeader& t, vrax_result& rc, bool data_damaged, bool& suspect);
    void save_state();
    void restore_state();
    void settle(const TrackHeader& t, std::uint64_t at, CopyRank rank, vrax_result rc, bool data_damaged, bool suspect);
    void lay_out_image();

    vrax_session& session_;
    Decoders& decoders_;
    InputWindow& in_;
    Buffers& buffers_;
    DamageTrace& trace_;
    const vrax_stream& stream_;
    ArchiveEvidence evidence_;
    vrax_recovery recovery_{};
    std::size_t problem_count_ = 0;
    Cipher cipher_ = Cipher::PLAIN;
    bool decrypt_ = false;  // cipher_ is ENCIPHERED
    std::uint16_t& running_key_ = session_.running_key;
    // After skipped bytes the key is in doubt: resume_keys_[0] and [1] are
    // tried in this order on the next track that is deciphered.
    bool resuming_ = false;
    std::uint16_t resume_keys_[2] = {};
    unsigned intact_tracks_ = 0;
    unsigned unexplained_failures_ = 0;  // not intact, though neither its data nor its state was damaged
    std::int16_t previous_track_ = -1;  // the disk track stored last
    // The disk track decoded last, whose state the next one starts from.
    struct Chain {
        bool started = false;
        std::int16_t track = 0;
        std::uint8_t Cflag = 0;
    };
    Chain chain_, saved_chain_;
    Slot slots_[DISK_TRACK_COUNT];
};

void RecoveryWalk::start(const ArchiveEvidence& evidence) {
    evidence_ = evidence;
    if (evidence.header_trusted) {
        cipher_ = (evidence.header.info_flags & INFO_ENCRYPTED) != 0 ? Cipher::ENCIPHERED : Cipher::PLAIN;
    } else {
        cipher_ = evidence.password_given ? Cipher::UNKNOWN : Cipher::PLAIN;
    }
    decrypt_ = cipher_ == Cipher::ENCIPHERED;
}

// The key runs over the enciphered bytes only and forgets its past within a
// few dozen bytes. Skipped bytes may be junk, which the key never saw, or a
// track whose header was lost, whose data it did see: the next track is
// deciphered with the key as it stood before the skipped bytes, and with the
// key run on over them after their first 20 (the lost header), the more
// likely first.
//
// Leaves the window at the next valid track header and returns true, or
// returns false at the end of the input. Bytes passed over are reported,
// except where the ordinary walk would end cleanly: at a block of 20 bytes
// or more that does not begin "TR" and after which no track follows.
bool RecoveryWalk::next_header() {
    std::size_t available = in_.fill(TRACK_HEADER_SIZE);
    if (available == 0) return false;
    if (available >= TRACK_HEADER_SIZE && is_valid_track_header(in_.data())) return true;

    const std::uint64_t start = in_.offset();
    const bool ends_cleanly = available >= TRACK_HEADER_SIZE && !has_track_magic(in_.data());
    const bool lost_header = available >= 2 && has_track_magic(in_.data());
    const std::uint16_t key_before = resuming_ ? resume_keys_[0] : running_key_;
    std::uint16_t key_over = key_before;  // run on over the bytes after the first 20
    std::uint64_t skipped = 0;
    std::size_t from = 1;  // the block at `start` is no header
    for (;;) {
        available = in_.fill(in_.capacity());
        if (available < TRACK_HEADER_SIZE) {
            skipped += available;
            in_.skip(available);
            if (!ends_cleanly) report(VRAX_PROBLEM_SKIPPED_BYTES, VRAX_NO_TRACK, start, skipped);
            return false;
        }
        const std::uint8_t* d = in_.data();
        const std::size_t positions = available - TRACK_HEADER_SIZE + 1;
        std::size_t i = from;
        for (; i < positions; ++i) {
            const void* hit = std::memchr(d + i, 'T', positions - i);
            if (hit == nullptr) {
                i = positions;
                break;
            }
            i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - d);
            if (is_valid_track_header(d + i)) break;
        }
        if (decrypt_ && skipped + i > TRACK_HEADER_SIZE) {
            const std::size_t header_left = skipped >= TRACK_HEADER_SIZE ? 0 : TRACK_HEADER_SIZE - skipped;
            key_over = key_after(key_over, d + header_left, i - header_left);
        }
        in_.skip(i);
        skipped += i;
        if (i < positions) {
            report(VRAX_PROBLEM_SKIPPED_BYTES, VRAX_NO_TRACK, start, skipped);
            resuming_ = decrypt_;
            resume_keys_[0] = lost_header ? key_over : key_before;
            resume_keys_[1] = lost_header ? key_before : key_over;
            return true;
        }
        from = 0;
    }
}

void RecoveryWalk::track() {
    std::uint8_t* packed = session_.packed;
    const std::uint64_t at = in_.offset();
    // The header is read into the packed buffer and its data over it, as
    // the ordinary walk does, so that both decode alike.
    std::memcpy(packed, in_.data(), TRACK_HEADER_SIZE);
    const TrackHeader t = parse_track_header(packed);
    in_.skip(TRACK_HEADER_SIZE);
    if (stream_.track != nullptr) stream_.track(stream_.context, &t);

    const std::size_t present = in_.fill(t.Plength);
    const std::size_t length = present < t.Plength ? present : t.Plength;
    std::memcpy(packed, in_.data(), length);
    in_.skip(length);
    const bool disk = is_disk_track(t.track_number, t.Ulength);
    bool data_damaged = false;
    if (length < t.Plength) {
        std::memset(packed + length, 0, t.Plength - length);
        report(VRAX_PROBLEM_CUT_SHORT, t.track_number, at, t.Plength - length);
        data_damaged = true;
    } else if (crc16(packed, t.Plength) != t.DCRC) {
        report(disk ? VRAX_PROBLEM_DATA_CRC : VRAX_PROBLEM_OTHER_DATA_CRC, t.track_number, at, 0);
        data_damaged = true;
    }
    const bool enciphered = t.track_number != FILEID_TRACK;
    if (disk && !worth_decoding(t)) {
        pass_over(t, at, length);
    } else if (cipher_ == Cipher::UNKNOWN && enciphered) {
        find_cipher(t, at, length, data_damaged);
    } else if (decrypt_ && enciphered) {
        decipher_and_decode(t, at, length, data_damaged);
    } else if (disk) {
        vrax_result rc;
        bool suspect;
        const CopyRank rank = decode(t, rc, data_damaged, suspect);
        settle(t, at, rank, rc, data_damaged, suspect);
    }
}

// A copy can replace the one kept only when that one is not intact; and
// no track is decoded again and again.
bool RecoveryWalk::worth_decoding(const TrackHeader& t) const {
    const Slot& slot = slots_[t.track_number];
    return slot.rank != COPY_CLEAN && slot.decodes < DECODES_PER_TRACK;
}

// A copy not worth decoding: the key runs on over it, and what it would
// have left in the decoders is taken as lost.
void RecoveryWalk::pass_over(const TrackHeader& t, std::uint64_t at, std::size_t length) {
    if (cipher_ != Cipher::PLAIN) {
        resuming_ = false;
        running_key_ = key_after(running_key_, session_.packed, length);
    }
    follow_chain(t);
    if ((t.Cflag & CFLAG_KEEP_STATE) != 0) {
        trace_.tracks_lost(true);
    } else {
        trace_.track_damaged(decoders_, t);
        reset_decoders(decoders_);
    }
    report(VRAX_PROBLEM_DUPLICATE, t.track_number, at, 0);
    previous_track_ = t.track_number;
}

void RecoveryWalk::save_state() {
    std::memcpy(buffers_.saved_packed, session_.packed, TRACK_BUFFER_SIZE);
    *buffers_.saved_decoders = decoders_;
    trace_.save(*buffers_.saved_trace);
    saved_chain_ = chain_;
}

void RecoveryWalk::restore_state() {
    std::memcpy(session_.packed, buffers_.saved_packed, TRACK_BUFFER_SIZE);
    decoders_ = *buffers_.saved_decoders;
    trace_.restore(*buffers_.saved_trace);
    chain_ = saved_chain_;
}

void RecoveryWalk::decipher_and_decode(const TrackHeader& t, std::uint64_t at, std::size_t length,
                                       bool data_damaged) {
    std::uint8_t* packed = session_.packed;
    const bool disk = is_disk_track(t.track_number, t.Ulength);
    const auto deciphered = static_cast<std::uint16_t>(length);
    vrax_result rc = VRAX_OK;
    CopyRank rank = COPY_NONE;
    bool suspect = false;
    if (resuming_) {
        resuming_ = false;
        running_key_ = resume_keys_[0];
        if (disk && resume_keys_[0] != resume_keys_[1]) {
            // Only a decoded track tells which key was right.
            save_state();
            for (const std::uint16_t key : resume_keys_) {
                running_key_ = key;
                decrypt_block(running_key_, packed, deciphered);
                rank = decode(t, rc, data_damaged, suspect);
                if (rank >= COPY_SUM_OK) return settle(t, at, rank, rc, data_damaged, suspect);
                restore_state();
            }
            running_key_ = resume_keys_[0];
        }
    }
    decrypt_block(running_key_, packed, deciphered);
    if (!disk) return;
    rank = decode(t, rc, data_damaged, suspect);
    settle(t, at, rank, rc, data_damaged, suspect);
}

// Without a header to trust, a password given and the archive not yet
// known to be enciphered or not: a disk track is decoded as stored, and
// deciphered when that does not come out intact. The first track that
// comes out intact either way settles it; the key runs on over every track
// until then.
void RecoveryWalk::find_cipher(const TrackHeader& t, std::uint64_t at, std::size_t length, bool data_damaged) {
    std::uint8_t* packed = session_.packed;
    const std::uint16_t key_after_track = key_after(running_key_, packed, length);
    if (!is_disk_track(t.track_number, t.Ulength)) {
        running_key_ = key_after_track;
        return;
    }
    vrax_result rc = VRAX_OK;
    bool suspect = false;
    save_state();
    CopyRank rank = decode(t, rc, data_damaged, suspect);
    if (rank < COPY_SUM_OK) {
        const CopyRank plain_rank = rank;
        const vrax_result plain_rc = rc;
        const bool plain_suspect = suspect;
        restore_state();
        std::uint16_t key = running_key_;
        decrypt_block(key, packed, static_cast<std::uint16_t>(length));
        rank = decode(t, rc, data_damaged, suspect);
        if (rank >= COPY_SUM_OK) {
            cipher_ = Cipher::ENCIPHERED;
            decrypt_ = true;
            report(VRAX_PROBLEM_ENCRYPTION_INFERRED, VRAX_NO_TRACK, 0, 1);
        } else if (plain_rank > rank) {
            // Neither came out intact: the better of the two is kept.
            restore_state();
            rank = decode(t, rc, data_damaged, suspect);
            rc = plain_rc;
            suspect = plain_suspect;
        }
    } else {
        cipher_ = Cipher::PLAIN;
        report(VRAX_PROBLEM_ENCRYPTION_INFERRED, VRAX_NO_TRACK, 0, 0);
    }
    running_key_ = key_after_track;
    settle(t, at, rank, rc, data_damaged, suspect);
}

// A track that does not follow the one decoded last starts from a state
// that lacks what the tracks between them left.
void RecoveryWalk::follow_chain(const TrackHeader& t) {
    bool follows;
    if (chain_.started) {
        follows = t.track_number == chain_.track + 1 || t.track_number == chain_.track - 1;
    } else {
        const bool ranged = evidence_.header_trusted;
        const int first = ranged ? evidence_.header.lowest_track : 0;
        const int last = ranged ? evidence_.header.highest_track : LAST_DISK_TRACK;
        follows = t.track_number == first || t.track_number == last;
    }
    if (!follows) trace_.tracks_lost(((chain_.started ? chain_.Cflag : t.Cflag) & CFLAG_KEEP_STATE) != 0);
    chain_ = {true, t.track_number, t.Cflag};
}

// Decodes a disk track into the unpacked buffer: zeros when it cannot be.
// `suspect`: its decoding read state that damage left.
CopyRank RecoveryWalk::decode(const TrackHeader& t, vrax_result& rc, bool data_damaged, bool& suspect) {
    follow_chain(t);
    ++slots_[t.track_number].decodes;
    bool read_damage = false;
    const DecodedTrack d = trace_.decode(decoders_, {session_.packed, TRACK_BUFFER_SIZE},
                                         {session_.unpacked, UNPACKED_BUFFER_SIZE}, t, read_damage);
    rc = d.rc;
    const CopyRank rank = rc != VRAX_OK ? COPY_ZEROS : d.sum_matches ? COPY_SUM_OK : COPY_MISMATCH;
    // A track whose own data is sound and that read damaged state passes
    // on only what the trace found; one whose own data is bad, all it left.
    if (data_damaged || rank == COPY_ZEROS || (rank == COPY_MISMATCH && !read_damage))
        trace_.track_damaged(decoders_, t);
    suspect = read_damage;
    return rank;
}

// Reports how the track came out and keeps it when it is the best copy so far.
void RecoveryWalk::settle(const TrackHeader& t, std::uint64_t at, CopyRank rank, vrax_result rc, bool data_damaged,
                          bool suspect) {
    if (rank == COPY_ZEROS)
        report(rc == VRAX_UNKNOWN_MODE ? VRAX_PROBLEM_UNKNOWN_MODE : VRAX_PROBLEM_UNPACK_ERROR, t.track_number, at, 0);
    else if (rank == COPY_MISMATCH)
        report(VRAX_PROBLEM_CHECKSUM, t.track_number, at, 0);
    if (suspect && rank >= COPY_MISMATCH) report(VRAX_PROBLEM_SUSPECT, t.track_number, at, 0);
    // Sound data from a sound state that does not come out intact: only
    // the key can be wrong.
    if (rank < COPY_SUM_OK && !data_damaged && !suspect) ++unexplained_failures_;
    if (rank == COPY_SUM_OK) {
        ++intact_tracks_;
        if (!data_damaged && !suspect) rank = COPY_CLEAN;
    }

    Slot& slot = slots_[t.track_number];
    if (slot.rank == COPY_NONE && t.track_number < previous_track_)
        report(VRAX_PROBLEM_OUT_OF_ORDER, t.track_number, at, 0);
    previous_track_ = t.track_number;
    if (slot.rank != COPY_NONE) {
        const bool replaces = rank > slot.rank;
        report(VRAX_PROBLEM_DUPLICATE, t.track_number, replaces ? slot.offset : at, 0);
        if (!replaces) return;
    }
    slot.rank = rank;
    slot.length = t.Ulength;
    slot.offset = at;
    slot.header = t;
    if (buffers_.image != nullptr)
        std::memcpy(buffers_.image + static_cast<std::size_t>(t.track_number) * SLOT_STRIDE, session_.unpacked,
                    t.Ulength);
}

// Moves the tracks from their slots to their places: track n to
// (n - lowest) * size, cut or padded with zeros to `size`. Every place lies
// at or before its slot, so going up the numbers overwrites nothing unread.
void RecoveryWalk::lay_out_image() {
    std::uint8_t* image = buffers_.image;
    const unsigned lowest = recovery_.lowest_track, size = recovery_.track_size;
    for (unsigned n = lowest; n <= recovery_.highest_track; ++n) {
        std::uint8_t* place = image + static_cast<std::size_t>(n - lowest) * size;
        const Slot& slot = slots_[n];
        const std::size_t kept = slot.rank == COPY_NONE ? 0 : (slot.length < size ? slot.length : size);
        std::memmove(place, image + static_cast<std::size_t>(n) * SLOT_STRIDE, kept);
        std::memset(place + kept, 0, size - kept);
    }
}

vrax_result RecoveryWalk::finish() {
    unsigned seen_lowest = DISK_TRACK_COUNT, seen_highest = 0;
    // The track size: the commonest length, the lowest track's among equals.
    std::uint16_t lengths[DISK_TRACK_COUNT];
    unsigned counts[DISK_TRACK_COUNT];
    unsigned distinct = 0, best = 0;
    for (unsigned n = 0; n < DISK_TRACK_COUNT; ++n) {
        if (slots_[n].rank == COPY_NONE) continue;
        if (seen_lowest == DISK_TRACK_COUNT) seen_lowest = n;
        seen_highest = n;
        unsigned k = 0;
        while (k < distinct && lengths[k] != slots_[n].length) ++k;
        if (k == distinct) {
            lengths[k] = slots_[n].length;
            counts[k] = 0;
            ++distinct;
        }
        if (++counts[k] > counts[best]) best = k;
    }
    if (seen_lowest == DISK_TRACK_COUNT) return VRAX_NO_TRACK_HEADER;
    // A wrong password garbles tracks whose data is sound; damage alone
    // does not make the password wrong.
    if (decrypt_ && intact_tracks_ == 0 && unexplained_failures_ > 0) return VRAX_BAD_PASSWORD;
    const ArchiveHeader& header = evidence_.header;
    const bool said_encrypted = (header.info_flags & INFO_ENCRYPTED) != 0;
    if (!evidence_.password_given && said_encrypted && intact_tracks_ == 0) return VRAX_ENCRYPTED;
    const std::uint16_t size = lengths[best];

    // With a header to trust, its range, widened to every track seen (the
    // tracks seen alone when the range makes no sense). Without one, the
    // whole disk.
    unsigned lowest = seen_lowest, highest = seen_highest;
    if (!evidence_.header_trusted) {
        lowest = 0;
        highest = LAST_DISK_TRACK;
    } else if (header.lowest_track <= header.highest_track && header.highest_track <= LAST_DISK_TRACK) {
        if (header.lowest_track < lowest) lowest = header.lowest_track;
        if (header.highest_track > highest) highest = header.highest_track;
    }
    recovery_.lowest_track = static_cast<std::uint16_t>(lowest);
    recovery_.highest_track = static_cast<std::uint16_t>(highest);
    recovery_.track_size = size;
    for (unsigned n = lowest; n <= highest; ++n) {
        const Slot& slot = slots_[n];
        bool damaged = slot.rank != COPY_CLEAN;
        if (slot.rank != COPY_NONE && slot.length != size) {
            report(VRAX_PROBLEM_WRONG_LENGTH, static_cast<int>(n), slot.offset, slot.length);
            damaged = true;
        }
        if (damaged) recovery_.damaged[recovery_.damaged_count++] = static_cast<std::int16_t>(n);
    }
    for (unsigned n = lowest; n <= highest; ++n)
        if (slots_[n].rank == COPY_NONE) report(VRAX_PROBLEM_MISSING, static_cast<int>(n), 0, 0);
    if (stream_.recovered != nullptr) stream_.recovered(stream_.context, &recovery_);
    if (problem_count_ == 0) return VRAX_OK;
    return VRAX_RECOVERED;
}

// The image, one track at a time, in image order.
vrax_result RecoveryWalk::write_image() {
    if (stream_.open_image != nullptr && stream_.open_image(stream_.context) != 0) return VRAX_OPEN_OUTPUT;
    lay_out_image();
    const unsigned size = recovery_.track_size;
    std::uint64_t written = 0;
    for (unsigned n = recovery_.lowest_track; n <= recovery_.highest_track; ++n) {
        const std::uint8_t* place = buffers_.image + static_cast<std::size_t>(n - recovery_.lowest_track) * size;
        if (stream_.write_image != nullptr && stream_.write_image(stream_.context, place, size) != 0)
            return VRAX_WRITE_ERROR;
        written += size;
        if (stream_.progress != nullptr) {
            // Missing tracks are shown by their number and the track size.
            TrackHeader shown = slots_[n].header;
            if (slots_[n].rank == COPY_NONE) {
                shown = TrackHeader{};
                shown.track_number = static_cast<std::int16_t>(n);
                shown.Ulength = static_cast<std::uint16_t>(size);
            }
            stream_.progress(stream_.context, &shown, written);
        }
    }
    return VRAX_OK;
}

// Where the archive begins when the input does not begin with one: the
// first place that holds an archive header with a matching CRC or a valid
// track header, whichever comes first. Leaves the window there and
// returns true, or returns false when the input holds neither.
bool find_archive_start(InputWindow& in) {
    for (;;) {
        const std::size_t available = in.fill(in.capacity());
        if (available < TRACK_HEADER_SIZE) return false;
        const std::uint8_t* d = in.data();
        // A window that is not full holds the rest of the input. Of a full
        // one, the places where an archive header does not fit are looked
        // at again once it has moved on.
        const bool rest = available < in.capacity();
        const std::size_t places = available - (rest ? TRACK_HEADER_SIZE : ARCHIVE_HEADER_SIZE) + 1;
        for (std::size_t i = 0; i < places; ++i) {
            if ((d[i] == 'D' && available - i >= ARCHIVE_HEADER_SIZE && is_valid_archive_header(d + i)) ||
                (d[i] == 'T' && is_valid_track_header(d + i))) {
                in.skip(i);
                return true;
            }
        }
        in.skip(places);
        if (rest) return false;
    }
}

}  // namespace

int recover_archive(vrax_session& session, vrax_action action, const vrax_stream& stream, StartKey start_key) {
    const bool unpack = action == VRAX_ACTION_UNPACK;
    Buffers buffers;
    if (!buffers.allocate(unpack)) return VRAX_NO_MEMORY;
    begin_archive(session);

    StreamSource source{session, stream};
    InputWindow in(ByteSource{&StreamSource::read, &source}, buffers.window, WINDOW_SIZE);
    const std::size_t available = in.fill(ARCHIVE_HEADER_SIZE);
    ArchiveStart start = read_archive_start(in.data(), available);
    if (start.rc == VRAX_SHORT_READ) return VRAX_SHORT_READ;
    std::uint64_t skipped_front = 0;
    if (start.rc == VRAX_NOT_DMS) {
        // Something before the archive: a wrapper, a mail header.
        if (!find_archive_start(in)) return VRAX_NOT_DMS;
        skipped_front = in.offset();
        const std::size_t found = in.fill(ARCHIVE_HEADER_SIZE);
        start = read_archive_start(in.data(), found);
    }
    const bool has_header = start.rc == VRAX_OK;

    ArchiveEvidence evidence;
    evidence.password_given = start_key.given;
    if (has_header) {
        evidence.header = start.header;
        evidence.header_trusted = start.crc_matches;
        in.skip(ARCHIVE_HEADER_SIZE);
    }
    if (evidence.header_trusted) {
        // Every disk track is decoded, for a check too, and that needs the password.
        if (const vrax_result rc = accept_archive(session, stream, start.header, start_key, true); rc != VRAX_OK)
            return rc;
    } else {
        // A header whose CRC differs is shown, but nothing is refused for
        // what its fields say.
        session.running_key = start_key.key;
        if (has_header && stream.header != nullptr) stream.header(stream.context, &start.header);
    }

    RecoveryWalk walk(session, in, buffers, stream);
    if (skipped_front > 0) walk.report(VRAX_PROBLEM_SKIPPED_BYTES, VRAX_NO_TRACK, 0, skipped_front);
    if (!has_header) walk.report(VRAX_PROBLEM_NO_HEADER, VRAX_NO_TRACK, 0, 0);
    else if (!evidence.header_trusted) walk.report(VRAX_PROBLEM_HEADER_UNRELIABLE, VRAX_NO_TRACK, 0, 0);
    walk.start(evidence);
    start_archive(session.decoders);
    if (stream.tracks_begin != nullptr) stream.tracks_begin(stream.context);
    walk.tracks();
    const vrax_result rc = walk.finish();
    if ((rc != VRAX_OK && rc != VRAX_RECOVERED) || !unpack) return rc;
    if (const vrax_result written = walk.write_image(); written != VRAX_OK) return written;
    return rc;
}

}  // namespace vrax
