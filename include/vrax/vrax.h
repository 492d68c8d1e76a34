/*
 * vrax: a decoder of DMS archives, the track-by-track compressed images of
 * Amiga floppy disks.
 *
 * One call carries one archive through one action: test it, unpack it into
 * the raw disk image (".adf"), or read its header, track headers and
 * embedded texts. Archives come from memory (vrax_unpack, vrax_test) or
 * through a read callback, images go to memory or through a write callback
 * (vrax_process), so that neither needs to be held whole.
 *
 * Memory. A session allocates everything it needs when it is made (about
 * 100 KB) and nothing more while it works, except the image that
 * vrax_unpack returns, which the caller frees with vrax_free. The library
 * keeps no pointer to caller memory after a call returns.
 *
 * Threads. The library has no global state. A session must be used by one
 * thread at a time; different sessions may be used by different threads at
 * once. A callback may not call into the session whose call it serves (such
 * a call returns VRAX_INVALID_ARGUMENT) nor free it; other sessions are fine. The functions without a session argument may be called from any
 * thread at any time.
 *
 * The library prints nothing, reads no environment and never ends the
 * process. Functions that can fail return an int that is one of the
 * vrax_result codes.
 *
 * Growing structs. vrax_stream and vrax_options begin with `struct_size`,
 * which the caller sets to sizeof the struct as the header it was built
 * against declares it (`vrax_stream s = {sizeof s};` in C). Members are
 * only ever appended, never moved, removed or changed. The library reads
 * the members that struct_size covers and takes every member past it as
 * absent (NULL or 0), so that a program built against an older header
 * keeps working with the members it knows (an appended member begins at
 * or after the whole size of the layout before it, padding included, so
 * that an older struct_size never covers part of it). A struct_size below
 * the first layout (VRAX_STREAM_SIZE_V1, VRAX_OPTIONS_SIZE_V1) is
 * VRAX_INVALID_ARGUMENT; so is a struct_size above the library's own
 * sizeof unless every byte past it is zero (the members of a newer header
 * that this library does not know, left unused). Results and problem kinds
 * are only added, with new numbers.
 */
#ifndef VRAX_H
#define VRAX_H

#include <stddef.h>
#include <stdint.h>

#include "vrax/vrax_version.h"

/* The library is built with hidden symbols; only these calls are exported. */
#if defined(VRAX_BUILDING) && defined(__GNUC__)
#define VRAX_API __attribute__((visibility("default")))
#else
#define VRAX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Results ------------------------------------------------------------ */

enum vrax_result {
    VRAX_OK = 0,
    VRAX_END_OF_FILE = 1,      /* the clean end of an archive, ending it normally; never returned */
    VRAX_NO_MEMORY = 2,        /* a session, work buffer or image could not be allocated */
    VRAX_OPEN_INPUT = 3,       /* the archive could not be opened (file front ends) */
    VRAX_OPEN_OUTPUT = 4,      /* the image could not be created (open_image failed) */
    VRAX_NOT_DMS = 5,          /* the data does not begin with the archive magic "DMS!" */
    VRAX_SHORT_READ = 6,       /* the input ended inside a header or inside track data */
    VRAX_HEADER_CRC = 7,       /* archive header CRC mismatch */
    VRAX_NO_TRACK_HEADER = 8,  /* with VRAX_RECOVER: no disk track found. Without it a block that
                                  is no track header ends the archive normally (VRAX_OK) */
    VRAX_TRACK_TOO_BIG = 9,    /* a track length exceeds 32000 */
    VRAX_TRACK_HEADER_CRC = 10,
    VRAX_TRACK_DATA_CRC = 11,
    VRAX_CHECKSUM = 12,        /* the unpacked track's checksum differs from USUM */
    VRAX_WRITE_ERROR = 13,     /* write_image failed */
    VRAX_UNPACK_ERROR = 14,    /* the packed data of a track is corrupt */
    VRAX_UNKNOWN_MODE = 15,    /* a track's compression mode is above 6 */
    VRAX_ENCRYPTED = 16,       /* encrypted archive, no password, and the action decodes tracks */
    VRAX_BAD_PASSWORD = 17,    /* decoding failed while decrypting: the password is probably wrong */
    VRAX_FMS_ARCHIVE = 18,     /* a file archive (disk type 7), not a disk image */
    /* 19 and 20 belong to the vrax program, which shares this list for its
     * messages and exit statuses; the library never returns them. */
    VRAX_GZIP_FAILED = 19,     /* the program's z command: gzip failed */
    VRAX_READDISK_FAILED = 20, /* the program's x command: readdisk failed */
    VRAX_RECOVERED = 21,       /* VRAX_RECOVER: recovered; some tracks are damaged (the problems tell) */
    VRAX_INVALID_ARGUMENT = 22, /* a required pointer is NULL, a struct_size the library cannot
                                   take, an unknown flag or action, or a callback's call on the
                                   session whose call it serves */
    VRAX_READ_ERROR = 23,      /* vrax_stream.read_error said that the input could not be read */
    VRAX_KEY_AMBIGUOUS = 24,   /* vrax_find_key: several starting keys decode the archive alike */
    VRAX_KEY_NOT_FOUND = 25    /* vrax_find_key: no starting key decodes its first enciphered tracks */
};

/* "VRAX_TRACK_DATA_CRC" for VRAX_TRACK_DATA_CRC; "VRAX_UNKNOWN_RESULT" for a
 * code that is not in the list. Never NULL; the text is static. */
VRAX_API const char *vrax_result_name(int code);
/* A short English description ("track data CRC error"), without file
 * names. Never NULL; the text is static. */
VRAX_API const char *vrax_result_text(int code);

/* ---- Version ------------------------------------------------------------ */

/* "MAJOR.MINOR.PATCH" of the library that is linked (the macros in
 * vrax_version.h give the one compiled against, VRAX_VERSION_NUMBER as
 * MAJOR * 10000 + MINOR * 100 + PATCH for comparisons in #if). */
VRAX_API const char *vrax_version(void);

/* ---- Sessions ----------------------------------------------------------- */

/* A session holds what carries from one archive to the next, as in one run
 * of the vrax program over several archives: the decoders' window
 * positions and history, the DEEP model, the HEAVY code tables and last
 * match distance. Each archive starts from the state the previous one left
 * (the window positions and history are put back at the start of every
 * archive; the HEAVY tables are not), so the same archives in the same
 * order give the same results in any session. */
typedef struct vrax_session vrax_session;

/* NULL when out of memory. */
VRAX_API vrax_session *vrax_session_new(void);
/* NULL is fine. */
VRAX_API void vrax_session_free(vrax_session *session);

/* ---- Options ------------------------------------------------------------ */

/* Recovery of damaged archives, for vrax_unpack, vrax_test and the
 * actions VRAX_ACTION_TEST and VRAX_ACTION_UNPACK (the other actions ignore
 * it). The walk goes past what cannot be read: where no valid track header
 * ("TR", a matching CRC, every length at most 32000) stands, it searches
 * byte by byte for the next one; a track whose data CRC differs is decoded
 * anyway, one that cannot be decoded is zeros, a USUM mismatch keeps the
 * decoded bytes, a track cut short by the end of the input is decoded from
 * what is there. A track whose decoding read history or state that a
 * damaged, undecodable or lost track left (VRAX_PROBLEM_SUSPECT) counts as
 * damaged even when its USUM matches. The input is read to its end, in
 * blocks of up to 64 KB.
 *
 * Before the first track: input that does not begin with "DMS!" is searched
 * for an archive header with a matching CRC or a valid track header,
 * whichever comes first (the bytes passed over are reported); without a
 * header the archive is rebuilt from its track headers
 * (VRAX_PROBLEM_NO_HEADER). A header whose CRC differs is handed to the
 * `header` callback but not trusted (VRAX_PROBLEM_HEADER_UNRELIABLE): no
 * field of it refuses the archive or places a track. Without a trusted
 * header a given password is used on the tracks only when they come out
 * intact deciphered and not as stored (VRAX_PROBLEM_ENCRYPTION_INFERRED).
 *
 * The image is laid out by track number: track n at (n - lowest) * track
 * size, the track size the commonest Ulength of the disk tracks. With a
 * trusted header lowest and highest come from it (widened to the disk
 * tracks found; from those alone when its range is not within 0 to 79);
 * without one they are 0 and 79. The image always has (highest - lowest +
 * 1) * track size bytes, at most 80 * 32000; missing tracks are zeros. Of a
 * track stored more than once, the first copy of the best kind is used:
 * intact, then decoded with a USUM mismatch, then not decodable; a copy
 * that cannot be better than the one kept is not decoded, nor is a track
 * decoded more than four times (what it would have left in the decoders is
 * taken as lost). VRAX_ACTION_TEST with this flag decodes every disk track
 * too, so it needs the password of an encrypted archive.
 *
 * Results: VRAX_OK when nothing was wrong, VRAX_RECOVERED when problems
 * were worked around (each is reported through vrax_stream.problem), or a
 * failure: VRAX_SHORT_READ (fewer than 56 bytes), VRAX_NOT_DMS (no archive
 * header and no valid track header), VRAX_FMS_ARCHIVE, VRAX_ENCRYPTED,
 * VRAX_NO_TRACK_HEADER (no disk track found), VRAX_BAD_PASSWORD (with a
 * password, no disk track came out intact and one whose data and state were
 * sound did not), VRAX_OPEN_OUTPUT, VRAX_WRITE_ERROR, VRAX_NO_MEMORY. The
 * walk allocates its input window and the image (about 2.6 MB) for each
 * call. */
#define VRAX_RECOVER 0x0001u
/* Decrypt with vrax_options.key rather than with the password. */
#define VRAX_USE_KEY 0x0002u

typedef struct vrax_options {
    /* sizeof(vrax_options), see "Growing structs" above. */
    size_t struct_size;
    /* The password of an encrypted archive, as typed (its bytes up to the
     * terminating zero). NULL: no password given; "" is a given, empty
     * password. A password given for an archive that is not encrypted is
     * ignored. */
    const char *password;
    /* 0 or VRAX_RECOVER; a call with any other bit set returns
     * VRAX_INVALID_ARGUMENT. */
    unsigned flags;
    /* Members appended later go here. */

    /* With VRAX_USE_KEY in flags: the starting key to decrypt with, 0 to
     * 65535, instead of the password's (vrax_find_key finds it; a password
     * cannot give every key). `password` is then ignored. */
    unsigned long key;
} vrax_options;

/* sizeof(vrax_options) in its first layout (struct_size, password, flags),
 * its padding included. */
#define VRAX_OPTIONS_SIZE_V1 \
    ((offsetof(vrax_options, flags) + sizeof(unsigned) + sizeof(void *) - 1) / sizeof(void *) * sizeof(void *))

/* ---- Archives in memory ------------------------------------------------- */

/* Unpacks the archive into the disk image: the tracks 0 to 79 of more than
 * 2048 bytes, in the order stored, with no header. `options` may be NULL.
 * `*image` and `*image_size` are set on every result: `*image` is NULL (and
 * `*image_size` 0) when no byte of image was produced, else a block that the
 * caller frees with vrax_free; on failure it holds the tracks unpacked
 * before the failure. A track number may be stored again and again, and a
 * track of 25 bytes can unpack to 32000, so without VRAX_RECOVER the image
 * is bounded only by about 1300 times `archive_size`; VRAX_NO_MEMORY when
 * it cannot be held. A caller that needs a smaller bound uses vrax_process
 * with a write_image that refuses more. */
VRAX_API int vrax_unpack(vrax_session *session, const void *archive, size_t archive_size,
                         const vrax_options *options, unsigned char **image, size_t *image_size);

/* Checks the archive header and every track's header and packed-data CRC,
 * without decoding. */
VRAX_API int vrax_test(vrax_session *session, const void *archive, size_t archive_size,
                       const vrax_options *options);

/* Frees an image returned by vrax_unpack; NULL is fine. */
VRAX_API void vrax_free(void *memory);

/* ---- What an archive holds ---------------------------------------------- */

/* Bits of vrax_archive_header.info_flags. */
#define VRAX_INFO_NOZERO 0x0001u
#define VRAX_INFO_ENCRYPTED 0x0002u
#define VRAX_INFO_APPENDS 0x0004u
#define VRAX_INFO_BANNER 0x0008u
#define VRAX_INFO_HD 0x0010u
#define VRAX_INFO_MSDOS 0x0020u
#define VRAX_INFO_DMS_DEV_FIXED 0x0040u
#define VRAX_INFO_REGISTERED 0x0080u
#define VRAX_INFO_FILEID_DIZ 0x0100u

/* vrax_archive_header.disk_type of a file archive, which is refused. */
#define VRAX_DISK_TYPE_FMS 7

/* Track numbers of the two text tracks. */
#define VRAX_TRACK_BANNER (-1)
#define VRAX_TRACK_FILEID 80

/* Compression modes (vrax_track_header.Cmode, vrax_archive_header.compression_mode). */
enum vrax_mode {
    VRAX_MODE_NOCOMP = 0,
    VRAX_MODE_SIMPLE = 1,
    VRAX_MODE_QUICK = 2,
    VRAX_MODE_MEDIUM = 3,
    VRAX_MODE_DEEP = 4,
    VRAX_MODE_HEAVY1 = 5,
    VRAX_MODE_HEAVY2 = 6
};

/* The 56-byte archive header, its fields as stored (big-endian in the file). */
typedef struct vrax_archive_header {
    uint16_t info_flags;       /* VRAX_INFO_* bits */
    uint32_t creation_date;    /* seconds since 1970-01-01 00:00:00 UTC */
    uint16_t lowest_track;
    uint16_t highest_track;
    uint32_t packed_size;      /* 24 bits */
    uint32_t unpacked_size;    /* 24 bits */
    uint16_t creator_version;  /* 203 for version 2.03 */
    uint16_t disk_type;        /* 0 to 6 AmigaOS variants, VRAX_DISK_TYPE_FMS */
    uint16_t compression_mode; /* a vrax_mode, or above 6 for unknown */
    uint16_t header_crc;       /* equal to the computed CRC when reported */
} vrax_archive_header;

/* The 20-byte header of one track. */
typedef struct vrax_track_header {
    int16_t track_number; /* 0 to 79 disk tracks, VRAX_TRACK_BANNER, VRAX_TRACK_FILEID, ... */
    uint16_t Plength;     /* packed bytes stored after the header */
    uint16_t Rlength;     /* bytes after the first decoding pass */
    uint16_t Ulength;     /* unpacked bytes */
    uint8_t Cflag;        /* decoder flags */
    uint8_t Cmode;        /* a vrax_mode */
    uint16_t USUM;        /* sum of the unpacked bytes, modulo 65536 */
    uint16_t DCRC;        /* CRC of the packed bytes as stored */
    uint16_t HCRC;        /* CRC of the first 18 header bytes */
} vrax_track_header;

/* ---- Streaming ---------------------------------------------------------- */

/* What one vrax_process call does with the archive. */
enum vrax_action {
    /* The archive header only; no track is read. */
    VRAX_ACTION_HEADER = 1,
    /* Every track's header and packed data are read and their CRCs checked,
     * without decoding (what vrax_test does). */
    VRAX_ACTION_TEST = 2,
    /* Every track is checked as by VRAX_ACTION_TEST; the tracks 0 to 79 of
     * more than 2048 bytes are decoded, their USUM compared and written
     * through write_image. Needs the password of an encrypted archive. */
    VRAX_ACTION_UNPACK = 3,
    /* Every track is checked as by VRAX_ACTION_TEST; each track 80 (the
     * FILEID.DIZ text, never encrypted) is decoded and handed to `text`. */
    VRAX_ACTION_FILEID = 4,
    /* Only the first track is read; when it is the banner (track -1) it is
     * decoded and handed to `text`. Needs the password of an encrypted
     * archive. */
    VRAX_ACTION_BANNER = 5
};

/* What the recovery walk (VRAX_RECOVER) worked around. */
enum vrax_problem_kind {
    VRAX_PROBLEM_HEADER_CRC = 1,  /* no longer reported: VRAX_PROBLEM_HEADER_UNRELIABLE took its place */
    VRAX_PROBLEM_SKIPPED_BYTES,   /* `count` bytes at `offset` held no valid track header */
    VRAX_PROBLEM_DATA_CRC,        /* a disk track's data CRC differs; decoded anyway */
    VRAX_PROBLEM_OTHER_DATA_CRC,  /* the same for a track that is not part of the image */
    VRAX_PROBLEM_CUT_SHORT,       /* the input ends `count` bytes before the track's data does */
    VRAX_PROBLEM_UNPACK_ERROR,    /* the track cannot be decoded; zeros in its place */
    VRAX_PROBLEM_UNKNOWN_MODE,    /* the track's compression mode is unknown; zeros in its place */
    VRAX_PROBLEM_CHECKSUM,        /* the decoded bytes differ from USUM; kept */
    VRAX_PROBLEM_WRONG_LENGTH,    /* the track unpacks to `count` bytes, not the track size; cut or padded */
    VRAX_PROBLEM_DUPLICATE,       /* the track is stored again; the copy at `offset` is not used */
    VRAX_PROBLEM_MISSING,         /* no copy of the track; zeros in its place */
    VRAX_PROBLEM_OUT_OF_ORDER,    /* stored after a higher-numbered track; placed by its number */
    VRAX_PROBLEM_SUSPECT,         /* the track decoded, but its decoding read state that damage left */
    VRAX_PROBLEM_HEADER_UNRELIABLE, /* the archive header's CRC differs: the image covers tracks 0 to 79, and
                                       no field of the header is trusted (VRAX_PROBLEM_HEADER_CRC is no longer
                                       reported) */
    VRAX_PROBLEM_NO_HEADER,       /* no archive header: the archive is rebuilt from the track headers found */
    VRAX_PROBLEM_ENCRYPTION_INFERRED /* without a header to trust: the tracks were found enciphered (`count` 1)
                                        or not (`count` 0) */
};

/* vrax_problem.track_number of the problems that concern no track. */
#define VRAX_NO_TRACK (-32768)

typedef struct vrax_problem {
    int kind;             /* a vrax_problem_kind */
    int track_number;     /* the track it concerns, or VRAX_NO_TRACK (header CRC, skipped bytes) */
    uint64_t offset;      /* where the track header (or the skipped bytes) begins in the input; 0 for a missing track */
    uint64_t count;       /* the kind's number (see above), else 0 */
} vrax_problem;

/* The line that tells of a problem, without a newline, e.g. "Track 37 :
 * data CRC error, decoded anyway" or "Skipped 97 bytes at offset 412345".
 * Writes at most `size` bytes, the terminating zero included, and returns
 * the length of the whole line, as snprintf does (VRAX_PROBLEM_TEXT_SIZE
 * bytes always suffice). A NULL `buffer` takes no bytes, whatever `size`
 * says. */
#define VRAX_PROBLEM_TEXT_SIZE 96
VRAX_API int vrax_problem_text(const vrax_problem *problem, char *buffer, size_t size);

/* The outcome of the recovery walk, before the image is written. */
typedef struct vrax_recovery {
    uint16_t lowest_track;  /* the image's first track */
    uint16_t highest_track; /* its last */
    uint16_t track_size;    /* bytes per track */
    unsigned damaged_count;
    /* The tracks of the image that are missing or did not come through
     * intact, ascending (damaged_count of them). */
    int16_t damaged[80];
} vrax_recovery;

/* The caller's side of one vrax_process call. Every callback gets
 * `context` as its first argument; every callback but `read` may be NULL.
 * Pointers handed to callbacks are valid during the callback only. */
typedef struct vrax_stream {
    /* sizeof(vrax_stream), see "Growing structs" above. */
    size_t struct_size;
    void *context;

    /* Places up to `size` bytes of the archive at `buffer` and returns how
     * many; 0 means the input has ended (or cannot be read), and so does a
     * count above `size`, such as (size_t)-1 from a failed read(). The library
     * calls again for the rest of a block after a short count, and reads
     * exactly the bytes of the blocks it needs, never ahead. An archive
     * ends where the input ends instead of a track header, or at a 20-byte
     * block that is no track header; that block has then been read. So one
     * stream holds one archive: a second one right behind it would lose
     * its first 20 bytes (a caller that knows where each archive ends hands
     * them over one call at a time). With VRAX_RECOVER the input is read
     * to its end. */
    size_t (*read)(void *context, void *buffer, size_t size);

    /* VRAX_ACTION_UNPACK: called once the header has been accepted, before
     * the first track is read (so that an output file is created only for
     * an archive that can be unpacked). Non-zero: the call stops with
     * VRAX_OPEN_OUTPUT. */
    int (*open_image)(void *context);
    /* VRAX_ACTION_UNPACK: `size` bytes of image, one track at a time, in
     * image order. Non-zero: the call stops with VRAX_WRITE_ERROR. NULL:
     * the image is decoded and checked, then dropped. */
    int (*write_image)(void *context, const void *data, size_t size);

    /* The archive header, once its magic and CRC have been checked (with
     * VRAX_RECOVER, its magic only, and not at all for an archive rebuilt
     * without one), before a file archive or an encrypted
     * one is refused. */
    void (*header)(void *context, const vrax_archive_header *header);
    /* Called once when the action goes on to read tracks: after the header
     * has been accepted (and, for VRAX_ACTION_UNPACK, after open_image),
     * before the first track header is read. Not called for
     * VRAX_ACTION_HEADER. */
    void (*tracks_begin)(void *context);
    /* Each track header, once its magic and CRC have been checked, before
     * its lengths are checked and its data is read (with VRAX_RECOVER, each
     * valid track header the walk finds). */
    void (*track)(void *context, const vrax_track_header *track);
    /* VRAX_ACTION_UNPACK: after each track has been written to the image;
     * `image_size` counts the image bytes written so far. */
    void (*progress)(void *context, const vrax_track_header *track, uint64_t image_size);
    /* VRAX_ACTION_FILEID and VRAX_ACTION_BANNER: the unpacked bytes of the
     * text track (Ulength bytes, checksum checked), as stored: lines end in
     * a line feed (0x0A). */
    void (*text)(void *context, const vrax_track_header *track, const unsigned char *text, size_t size);

    /* VRAX_RECOVER: each problem as the walk meets it (missing tracks and
     * tracks of another length last, in ascending order), also on a call
     * that fails in the end. */
    void (*problem)(void *context, const vrax_problem *problem);
    /* VRAX_RECOVER: once the walk has found disk tracks, before open_image;
     * with VRAX_RECOVER, open_image, write_image (one image track at a time,
     * missing tracks as zeros) and progress (for each image track written)
     * follow the whole walk. */
    void (*recovered)(void *context, const vrax_recovery *recovery);

    /* Members appended after the first layout (VRAX_STREAM_SIZE_V1). */

    /* Called when `read` has returned 0 or a count above `size`: non-zero
     * says that the input could not be read (as opposed to having ended),
     * and the call stops with VRAX_READ_ERROR. NULL, or beyond
     * struct_size: every such return is the end of the input. */
    int (*read_error)(void *context);
} vrax_stream;

/* sizeof(vrax_stream) in its first layout (struct_size to recovered). */
#define VRAX_STREAM_SIZE_V1 (offsetof(vrax_stream, recovered) + sizeof(void (*)(void)))

/* Carries one archive, read through `stream->read`, through `action` (a
 * vrax_action). Returns VRAX_OK when the archive was handled completely:
 * the input ending cleanly before a track header, or a block that is no
 * track header, both end an archive normally. Otherwise the first failure
 * ends the call; the callbacks have then been called for what came before
 * it. `options` may be NULL. */
VRAX_API int vrax_process(vrax_session *session, int action, const vrax_stream *stream,
                          const vrax_options *options);

/* ---- Lost passwords ----------------------------------------------------- */

/* The cipher of an encrypted archive starts from a 16-bit key, the CRC of
 * the password, and feeds every enciphered byte into it: after a few dozen
 * bytes the running key is the same whatever key it started from. So only
 * the start of the first enciphered tracks depends on the key, and the
 * 65536 starting keys can all be tried. vrax_find_key tries them: a key
 * must decode the first enciphered tracks (the banner, a 1024-byte track 0,
 * the first disk tracks) with matching checksums; of those, the keys that
 * also decode every later track are preferred, then, for an AmigaOS disk
 * type, the one whose track 0 begins with an AmigaDOS boot block ("DOS" and
 * a flags byte 0 to 7). Several keys may remain where the keys meet before
 * the first track ends and no state carries into the next: their images
 * differ in the first bytes of the disk. */

/* What decided the key. */
enum vrax_key_evidence {
    VRAX_KEY_NOT_ENCRYPTED = 0, /* the archive is not encrypted: no key is needed */
    VRAX_KEY_PASSWORD = 1,      /* the password given decodes the whole archive: no search */
    VRAX_KEY_ANY = 2,           /* no track that is decoded depends on the key */
    VRAX_KEY_WHOLE_ARCHIVE = 3, /* the keys that decode the whole archive */
    VRAX_KEY_BOOT_BLOCK = 4,    /* the keys that decode the whole archive into a disk whose track 0
                                   is an AmigaDOS boot block: "DOS", a flags byte 0 to 7 and,
                                   preferred, a checksum that holds or is 0 */
    VRAX_KEY_FIRST_TRACKS = 5   /* no key decodes the whole archive (a track further on is
                                   damaged); the keys that decode its first enciphered tracks */
};

typedef struct vrax_key {
    size_t struct_size;    /* sizeof(vrax_key), set by the caller */
    unsigned key;          /* the starting key, 0 to 65535: the lowest of those that remain */
    char password[5];      /* a printable password of 1 to 4 characters whose key it is */
    unsigned long remaining; /* how many keys the evidence left: 1 when the key is certain */
    int evidence;          /* a vrax_key_evidence */
    int same_image;        /* non-zero when every key that remains gives the same disk image
                              (only text tracks in front of the disk depend on the key): the
                              image is certain even when the key is not */
} vrax_key;

/* Finds the starting key of the encrypted archive in memory. `options` may
 * be NULL; a password in it is tried first, and when it decodes the whole
 * archive no search is made. Returns VRAX_OK (one key remains, or the
 * archive is not encrypted: see `evidence`), VRAX_KEY_AMBIGUOUS (several
 * remain; `key` is the lowest of them), VRAX_KEY_NOT_FOUND, or what stops
 * the archive before its tracks (VRAX_SHORT_READ, VRAX_NOT_DMS,
 * VRAX_HEADER_CRC, VRAX_FMS_ARCHIVE), VRAX_NO_MEMORY or
 * VRAX_INVALID_ARGUMENT. Tracks behind the first one that cannot be read
 * intact are not looked at. The search takes well under a second for a
 * whole disk whose track 0 is an AmigaDOS boot block; where that evidence
 * is missing every key is decoded, which can take several seconds. */
VRAX_API int vrax_find_key(vrax_session *session, const void *archive, size_t archive_size,
                           const vrax_options *options, vrax_key *result);

/* The same for an archive read through `stream->read` (only `read` is
 * used): the archive is read as vrax_process would read it for
 * VRAX_ACTION_TEST, to its end, and held for the search (up to about 2.6 MB
 * for a full disk). */
VRAX_API int vrax_find_key_stream(vrax_session *session, const vrax_stream *stream,
                                  const vrax_options *options, vrax_key *result);

/* The printable password of 1 to 4 characters whose key is `key`, with its
 * terminating zero. */
VRAX_API void vrax_key_password(unsigned key, char password[5]);

#ifdef __cplusplus
}
#endif

#endif /* VRAX_H */
