// The public calls on archives built here: what the callbacks see and when,
// what the memory calls return on failure, argument checks, and the state
// a session carries from one archive to the next.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/encoders.h"
#include "vrax/vrax.h"
#include "vrax/vrax.hpp"

namespace vrax::test {
namespace {

Bytes disk_track(std::int16_t number, std::size_t size, std::uint32_t seed, std::uint8_t mode = 0) {
    return stored_track(number, sample_bytes(size, seed, true), mode);
}

// Records every callback of one vrax_process call as a line of text.
struct Recorder {
    explicit Recorder(Bytes archive) : input(std::move(archive)) {}
    Bytes input;
    std::size_t at = 0;
    std::size_t piece = SIZE_MAX;  // the most bytes one read hands over
    std::size_t lie_at = SIZE_MAX;  // from here on every read claims SIZE_MAX bytes, as (size_t)-1
    int lies = 0;
    std::size_t fail_at = SIZE_MAX;  // from here on the input cannot be read: 0, and read_error says so
    int read_errors_asked = 0;
    int fail_open = 0;
    int fail_write_at = -1;  // the write that fails (0 = first), -1 none
    int writes = 0;
    Bytes image;
    std::vector<std::string> events;

    vrax_stream stream() {
        vrax_stream s{};
        s.struct_size = sizeof s;
        s.context = this;
        s.read = [](void* c, void* buffer, size_t size) -> size_t {
            auto* r = static_cast<Recorder*>(c);
            if (r->at >= r->lie_at) return ++r->lies > 1000 ? 0 : SIZE_MAX;
            if (r->at >= r->fail_at) return 0;
            const std::size_t n =
                std::min({size, r->input.size() - r->at, r->piece, r->lie_at - r->at, r->fail_at - r->at});
            if (n > 0) std::memcpy(buffer, r->input.data() + r->at, n);
            r->at += n;
            return n;
        };
        s.open_image = [](void* c) {
            auto* r = static_cast<Recorder*>(c);
            r->events.push_back("open");
            return r->fail_open;
        };
        s.write_image = [](void* c, const void* data, size_t size) {
            auto* r = static_cast<Recorder*>(c);
            if (r->writes++ == r->fail_write_at) return 1;
            const auto* bytes = static_cast<const std::uint8_t*>(data);
            r->image.insert(r->image.end(), bytes, bytes + size);
            return 0;
        };
        s.header = [](void* c, const vrax_archive_header* h) {
            static_cast<Recorder*>(c)->events.push_back("header " + std::to_string(h->creator_version) + " " +
                                                        std::to_string(h->info_flags));
        };
        s.tracks_begin = [](void* c) { static_cast<Recorder*>(c)->events.push_back("tracks"); };
        s.track = [](void* c, const vrax_track_header* t) {
            static_cast<Recorder*>(c)->events.push_back("track " + std::to_string(t->track_number) + " " +
                                                        std::to_string(t->Ulength));
        };
        s.progress = [](void* c, const vrax_track_header* t, std::uint64_t size) {
            static_cast<Recorder*>(c)->events.push_back("progress " + std::to_string(t->track_number) + " " +
                                                        std::to_string(size));
        };
        s.text = [](void* c, const vrax_track_header* t, const unsigned char* text, size_t size) {
            static_cast<Recorder*>(c)->events.push_back("text " + std::to_string(t->track_number) + " " +
                                                        std::string(reinterpret_cast<const char*>(text), size));
        };
        s.read_error = [](void* c) {
            auto* r = static_cast<Recorder*>(c);
            ++r->read_errors_asked;
            return r->at >= r->fail_at ? 1 : 0;
        };
        return s;
    }
};

class Api : public ::testing::Test {
protected:
    int process(Recorder& r, int action, const char* password = nullptr, unsigned flags = 0) {
        const vrax_stream s = r.stream();
        const vrax_options options{sizeof(vrax_options), password, flags, 0};
        return vrax_process(session, action, &s, &options);
    }
    void TearDown() override { vrax_session_free(session); }
    vrax_session* session = vrax_session_new();
};

// Header, banner, a FakeBB, two disk tracks, FILEID.DIZ.
Bytes sample_archive() {
    return concat({make_archive_header({.info_flags = 0x0109}), stored_track(-1, bytes_of("hello\n")),
                   stored_track(0, Bytes(1024, 7)), disk_track(0, 3000, 1), disk_track(1, 2500, 2, 1),
                   stored_track(80, bytes_of("diz\n"))});
}

TEST_F(Api, CallbacksComeInTheOrderOfTheArchive) {
    struct Case {
        int action;
        std::vector<std::string> events;
    };
    const std::vector<std::string> all_tracks = {"track -1 6", "track 0 1024", "track 0 3000", "track 1 2500",
                                                 "track 80 4"};
    auto with = [](std::vector<std::string> head, const std::vector<std::string>& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    const Case cases[] = {
        {VRAX_ACTION_HEADER, {"header 203 265"}},
        {VRAX_ACTION_TEST, with({"header 203 265", "tracks"}, all_tracks)},
        {VRAX_ACTION_UNPACK,
         {"header 203 265", "open", "tracks", "track -1 6", "track 0 1024", "track 0 3000", "progress 0 3000",
          "track 1 2500", "progress 1 5500", "track 80 4"}},
        {VRAX_ACTION_FILEID, with(with({"header 203 265", "tracks"}, all_tracks), {"text 80 diz\n"})},
        {VRAX_ACTION_BANNER, {"header 203 265", "tracks", "track -1 6", "text -1 hello\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        Recorder r{sample_archive()};
        EXPECT_EQ(process(r, c.action), VRAX_OK);
        EXPECT_EQ(r.events, c.events);
    }
}

TEST_F(Api, ReadsOnlyTheBlocksItNeedsAndCompletesShortReads) {
    const Bytes archive = sample_archive();
    Recorder whole{archive};
    ASSERT_EQ(process(whole, VRAX_ACTION_UNPACK), VRAX_OK);
    EXPECT_EQ(whole.at, archive.size());
    Recorder bytewise{archive};
    bytewise.piece = 1;  // a pipe that hands over one byte at a time
    ASSERT_EQ(process(bytewise, VRAX_ACTION_UNPACK), VRAX_OK);
    EXPECT_EQ(bytewise.image, whole.image);

    Recorder header{archive};
    EXPECT_EQ(process(header, VRAX_ACTION_HEADER), VRAX_OK);
    EXPECT_EQ(header.at, 56u);
    Recorder banner{archive};
    EXPECT_EQ(process(banner, VRAX_ACTION_BANNER), VRAX_OK);
    EXPECT_EQ(banner.at, 56u + 20 + 6);
}

// A read that claims more bytes than it was asked for (a read(2) error
// passed on as (size_t)-1) ends the input, in the recovery walk too.
TEST_F(Api, AReadClaimingMoreThanAskedEndsTheInput) {
    const Bytes track0 = disk_track(0, 3000, 1);
    const Bytes archive = concat({make_archive_header({.highest_track = 1}), track0, disk_track(1, 3000, 2)});
    const Bytes image0 = sample_bytes(3000, 1, true);
    Bytes recovered = image0;
    recovered.resize(6000, 0);
    struct Case {
        int action;
        unsigned flags;
        int result;
        Bytes image;
    };
    const Case cases[] = {
        {VRAX_ACTION_UNPACK, 0, VRAX_OK, image0},
        {VRAX_ACTION_UNPACK, VRAX_RECOVER, VRAX_RECOVERED, recovered},
        {VRAX_ACTION_TEST, VRAX_RECOVER, VRAX_RECOVERED, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action * 10 + c.flags);
        Recorder r{archive};
        r.piece = 1000;
        r.lie_at = 56 + track0.size();
        EXPECT_EQ(process(r, c.action, nullptr, c.flags), c.result);
        EXPECT_EQ(r.image, c.image);
        EXPECT_EQ(r.lies, 1);
    }
}

TEST_F(Api, RefusalsComeBeforeTheImageIsOpened) {
    struct Case {
        const char* what;
        Bytes archive;
        int result;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"empty", {}, VRAX_SHORT_READ, {}},
        {"not dms", Bytes(56, 'x'), VRAX_NOT_DMS, {}},
        {"fms", make_archive_header({.disk_type = 7}), VRAX_FMS_ARCHIVE, {"header 203 0"}},
        {"encrypted", make_archive_header({.info_flags = 2}), VRAX_ENCRYPTED, {"header 203 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder r{c.archive};
        EXPECT_EQ(process(r, VRAX_ACTION_UNPACK), c.result);
        EXPECT_EQ(r.events, c.events);
    }
    Recorder r{sample_archive()};
    r.fail_open = 1;
    EXPECT_EQ(process(r, VRAX_ACTION_UNPACK), VRAX_OPEN_OUTPUT);
    EXPECT_EQ(r.events, (std::vector<std::string>{"header 203 265", "open"}));
}

TEST_F(Api, AFailedWriteStopsTheUnpacking) {
    Recorder r{sample_archive()};
    r.fail_write_at = 1;
    EXPECT_EQ(process(r, VRAX_ACTION_UNPACK), VRAX_WRITE_ERROR);
    EXPECT_EQ(r.image.size(), 3000u);
    EXPECT_EQ(r.events.back(), "track 1 2500");
}

TEST_F(Api, UnpackInMemoryKeepsTheTracksBeforeAFailure) {
    Bytes archive = sample_archive();
    const Bytes first = sample_bytes(3000, 1, true);
    unsigned char* image = nullptr;
    std::size_t size = 0;
    ASSERT_EQ(vrax_unpack(session, archive.data(), archive.size(), nullptr, &image, &size), VRAX_OK);
    ASSERT_EQ(size, 5500u);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), image));
    vrax_free(image);

    // Cut inside the second disk track.
    archive.resize(56 + 26 + 1044 + 3020 + 100);
    EXPECT_EQ(vrax_unpack(session, archive.data(), archive.size(), nullptr, &image, &size), VRAX_SHORT_READ);
    EXPECT_EQ(Bytes(image, image + size), first);
    vrax_free(image);

    // No disk track: success and no image.
    const Bytes header_only = make_archive_header({});
    image = reinterpret_cast<unsigned char*>(1);
    EXPECT_EQ(vrax_unpack(session, header_only.data(), header_only.size(), nullptr, &image, &size), VRAX_OK);
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(size, 0u);
}

TEST_F(Api, PasswordsAsTheProgramTakesThem) {
    const Bytes plain = sample_bytes(3000, 5, true);
    for (const char* password : {"secret", ""}) {
        SCOPED_TRACE(password);
        std::uint16_t key = key_of(password);
        const Bytes archive = concat({make_archive_header({.info_flags = 0x0002}), encrypted_track(0, plain, key)});
        vrax::session s;
        EXPECT_EQ(s.unpack(archive, nullptr).result.code, VRAX_ENCRYPTED);
        const vrax::image right = s.unpack(archive, password);
        EXPECT_TRUE(right.result) << right.result.name();
        EXPECT_EQ(right.bytes, plain);
        EXPECT_EQ(s.unpack(archive, "wrong").result.code, VRAX_BAD_PASSWORD);
        EXPECT_TRUE(s.test(archive));  // t needs no password
    }
}

TEST_F(Api, ArgumentsAreChecked) {
    const Bytes archive = sample_archive();
    unsigned char* image = nullptr;
    std::size_t size = 0;
    const vrax_options unknown{sizeof(vrax_options), nullptr, 0x80, 0};
    EXPECT_EQ(vrax_test(nullptr, archive.data(), archive.size(), nullptr), VRAX_INVALID_ARGUMENT);
    EXPECT_EQ(vrax_test(session, nullptr, 10, nullptr), VRAX_INVALID_ARGUMENT);
    EXPECT_EQ(vrax_test(session, archive.data(), archive.size(), &unknown), VRAX_INVALID_ARGUMENT);
    EXPECT_EQ(vrax_unpack(session, archive.data(), archive.size(), &unknown, &image, &size), VRAX_INVALID_ARGUMENT);
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(vrax_unpack(session, archive.data(), archive.size(), nullptr, nullptr, &size), VRAX_INVALID_ARGUMENT);
    EXPECT_EQ(vrax_test(session, nullptr, 0, nullptr), VRAX_SHORT_READ);
    Recorder r{archive};
    EXPECT_EQ(process(r, 0), VRAX_INVALID_ARGUMENT);
    EXPECT_EQ(process(r, VRAX_ACTION_BANNER + 1), VRAX_INVALID_ARGUMENT);
    vrax_stream no_read{};
    no_read.struct_size = sizeof no_read;
    EXPECT_EQ(vrax_process(session, VRAX_ACTION_TEST, &no_read, nullptr), VRAX_INVALID_ARGUMENT);
    EXPECT_EQ(vrax_process(session, VRAX_ACTION_TEST, nullptr, nullptr), VRAX_INVALID_ARGUMENT);
    EXPECT_TRUE(r.events.empty());
    vrax_session_free(nullptr);
    vrax_free(nullptr);
}

// A program built against an older header hands over a shorter struct:
// the library reads what it covers and takes the members past it as absent.
TEST_F(Api, AStreamCoveringAPrefixTakesTheMissingMembersAsAbsent) {
    const Bytes archive = sample_archive();
    auto run = [&](std::size_t stream_size, std::size_t fail_at, std::vector<std::string>& events, int& asked) {
        Recorder r{archive};
        r.fail_at = fail_at;
        vrax_stream s = r.stream();
        s.struct_size = stream_size;
        const int rc = vrax_process(session, VRAX_ACTION_UNPACK, &s, nullptr);
        events = r.events;
        asked = r.read_errors_asked;
        return rc;
    };
    std::vector<std::string> full_events, prefix_events;
    int full_asked = 0, prefix_asked = 0;
    // The input cannot be read after the second disk track: with the whole
    // struct the library asks read_error and fails; without the member it
    // knows no read_error and takes the end as the archive's end, as before.
    const std::size_t after_tracks = archive.size() - stored_track(80, bytes_of("diz\n")).size();
    EXPECT_EQ(run(sizeof(vrax_stream), after_tracks, full_events, full_asked), VRAX_READ_ERROR);
    EXPECT_EQ(run(VRAX_STREAM_SIZE_V1, after_tracks, prefix_events, prefix_asked), VRAX_OK);
    EXPECT_EQ(prefix_events, full_events);
    EXPECT_EQ(full_asked, 1);
    EXPECT_EQ(prefix_asked, 0);
    // Read to its end, the prefix gives what the whole struct gives.
    EXPECT_EQ(run(sizeof(vrax_stream), SIZE_MAX, full_events, full_asked), VRAX_OK);
    EXPECT_EQ(run(VRAX_STREAM_SIZE_V1, SIZE_MAX, prefix_events, prefix_asked), VRAX_OK);
    EXPECT_EQ(prefix_events, full_events);
}

TEST_F(Api, StructSizesOutsideWhatTheLibraryKnowsAreRefused) {
    const Bytes archive = sample_archive();
    struct Case {
        std::size_t stream_size;
        std::size_t options_size;
        bool tail_set;  // a byte past the library's own struct is not zero
        int result;
    };
    const std::size_t stream = sizeof(vrax_stream), options = sizeof(vrax_options);
    const Case cases[] = {
        {stream, options, false, VRAX_OK},
        {VRAX_STREAM_SIZE_V1, VRAX_OPTIONS_SIZE_V1, false, VRAX_OK},
        {0, options, false, VRAX_INVALID_ARGUMENT},
        {VRAX_STREAM_SIZE_V1 - 1, options, false, VRAX_INVALID_ARGUMENT},
        {stream, 0, false, VRAX_INVALID_ARGUMENT},
        {stream, VRAX_OPTIONS_SIZE_V1 - 1, false, VRAX_INVALID_ARGUMENT},
        // From a newer header: members this library does not know, unused.
        {stream + 64, options + 64, false, VRAX_OK},
        {stream + 64, options, true, VRAX_INVALID_ARGUMENT},
        {stream, options + 64, true, VRAX_INVALID_ARGUMENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.stream_size) + " " + std::to_string(c.options_size));
        Recorder r{archive};
        // Room for a longer struct, as a newer header would declare it.
        struct alignas(vrax_stream) {
            unsigned char bytes[sizeof(vrax_stream) + 64];
        } stream_block{};
        struct alignas(vrax_options) {
            unsigned char bytes[sizeof(vrax_options) + 64];
        } options_block{};
        const vrax_stream s = r.stream();
        std::memcpy(stream_block.bytes, &s, sizeof s);
        const vrax_options o{0, nullptr, 0, 0};
        std::memcpy(options_block.bytes, &o, sizeof o);
        std::memcpy(stream_block.bytes, &c.stream_size, sizeof c.stream_size);
        std::memcpy(options_block.bytes, &c.options_size, sizeof c.options_size);
        if (c.tail_set && c.stream_size > stream) stream_block.bytes[stream + 7] = 1;
        if (c.tail_set && c.options_size > options) options_block.bytes[options + 7] = 1;
        EXPECT_EQ(vrax_process(session, VRAX_ACTION_TEST, reinterpret_cast<const vrax_stream*>(stream_block.bytes),
                               reinterpret_cast<const vrax_options*>(options_block.bytes)),
                  c.result);
        if (c.stream_size == stream) {
            EXPECT_EQ(vrax_test(session, archive.data(), archive.size(),
                                reinterpret_cast<const vrax_options*>(options_block.bytes)),
                      c.result);
        }
    }
}

// A read that fails is no end of the input: wherever it happens, between
// tracks too, the call fails instead of ending the archive as a success.
TEST_F(Api, AFailedReadFailsTheCall) {
    const Bytes archive = sample_archive();
    const std::size_t header = 56, first_track = header + stored_track(-1, bytes_of("hello\n")).size();
    struct Case {
        std::size_t fail_at;
        int action;
        unsigned flags;
    };
    const Case cases[] = {
        {0, VRAX_ACTION_TEST, 0},                          // before the header
        {10, VRAX_ACTION_HEADER, 0},                       // inside it
        {first_track, VRAX_ACTION_TEST, 0},                // between tracks
        {first_track + 30, VRAX_ACTION_UNPACK, 0},         // inside a track's data
        {archive.size(), VRAX_ACTION_FILEID, 0},           // where the archive would end
        {first_track, VRAX_ACTION_UNPACK, VRAX_RECOVER},   // the recovery walk
        {archive.size(), VRAX_ACTION_TEST, VRAX_RECOVER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fail_at) + " " + std::to_string(c.action));
        Recorder r{archive};
        r.fail_at = c.fail_at;
        EXPECT_EQ(process(r, c.action, nullptr, c.flags), VRAX_READ_ERROR);
        // The same end, reported as an end, is what it always was.
        Recorder ended{Bytes(archive.begin(), archive.begin() + static_cast<std::ptrdiff_t>(c.fail_at))};
        EXPECT_NE(process(ended, c.action, nullptr, c.flags), VRAX_READ_ERROR);
    }
}

// An archive ends at a block that is no track header, which has then been
// read: a second archive right behind the first on one stream has lost its
// magic, as the header says. Handed over one call at a time, both read.
TEST_F(Api, OneStreamHoldsOneArchive) {
    const Bytes one = sample_archive();
    Recorder both{concat({one, one})};
    EXPECT_EQ(process(both, VRAX_ACTION_TEST), VRAX_OK);
    EXPECT_EQ(both.at, one.size() + 20);
    EXPECT_EQ(process(both, VRAX_ACTION_TEST), VRAX_NOT_DMS);
    for (int i = 0; i < 2; ++i) {
        Recorder alone{one};
        EXPECT_EQ(process(alone, VRAX_ACTION_TEST), VRAX_OK);
    }
}

// A callback that calls into its own session is refused: the call under
// way keeps its work buffers, and the text it hands over stays intact.
struct Reentry {
    vrax_session* session;
    Bytes archive;
    std::size_t at = 0;
    std::vector<int> results{};
    std::string shown{};

    static std::size_t read(void* c, void* buffer, size_t size) {
        auto* r = static_cast<Reentry*>(c);
        const std::size_t n = std::min(size, r->archive.size() - r->at);
        std::memcpy(buffer, r->archive.data() + r->at, n);
        r->at += n;
        return n;
    }
    static void reenter(void* c) {
        auto* r = static_cast<Reentry*>(c);
        unsigned char* image = nullptr;
        std::size_t size = 0;
        r->results.push_back(vrax_unpack(r->session, r->archive.data(), r->archive.size(), nullptr, &image, &size));
        vrax_free(image);
        r->results.push_back(vrax_test(r->session, r->archive.data(), r->archive.size(), nullptr));
    }
    static void text(void* c, const vrax_track_header*, const unsigned char* text, size_t size) {
        reenter(c);
        static_cast<Reentry*>(c)->shown.assign(reinterpret_cast<const char*>(text), size);
    }
};

TEST_F(Api, ACallbackCannotReenterItsSession) {
    struct Case {
        int action;
        unsigned flags;
        int result;
        std::string text;
    };
    // The header's range runs to track 79: recovery fills in the missing tracks.
    const Case cases[] = {{VRAX_ACTION_UNPACK, 0, VRAX_OK, ""},
                          {VRAX_ACTION_UNPACK, VRAX_RECOVER, VRAX_RECOVERED, ""},
                          {VRAX_ACTION_FILEID, 0, VRAX_OK, "diz\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action * 10 + c.flags);
        Reentry r{session, sample_archive()};
        vrax_stream s{};
        s.struct_size = sizeof s;
        s.context = &r;
        s.read = Reentry::read;
        s.tracks_begin = Reentry::reenter;
        s.text = Reentry::text;
        const vrax_options options{sizeof(vrax_options), nullptr, c.flags, 0};
        EXPECT_EQ(vrax_process(session, c.action, &s, &options), c.result);
        const std::size_t calls = c.action == VRAX_ACTION_FILEID ? 4 : 2;
        EXPECT_EQ(r.results, std::vector<int>(calls, VRAX_INVALID_ARGUMENT));
        EXPECT_EQ(r.shown, c.text);
    }
    // The session takes calls again once the call is over, also when a C++
    // callback ended it with an exception.
    const Bytes archive = sample_archive();
    EXPECT_EQ(vrax_test(session, archive.data(), archive.size(), nullptr), VRAX_OK);
    Reentry r{session, archive};
    vrax_stream s{};
    s.struct_size = sizeof s;
    s.context = &r;
    s.read = Reentry::read;
    s.tracks_begin = [](void*) { throw std::runtime_error("stopped by the caller"); };
    EXPECT_THROW(vrax_process(session, VRAX_ACTION_TEST, &s, nullptr), std::runtime_error);
    EXPECT_EQ(vrax_test(session, archive.data(), archive.size(), nullptr), VRAX_OK);
}

TEST(ApiNames, EveryCodeHasANameAndAText) {
    const char* names[] = {"VRAX_OK", "VRAX_END_OF_FILE", "VRAX_NO_MEMORY", "VRAX_OPEN_INPUT", "VRAX_OPEN_OUTPUT",
                           "VRAX_NOT_DMS", "VRAX_SHORT_READ", "VRAX_HEADER_CRC", "VRAX_NO_TRACK_HEADER",
                           "VRAX_TRACK_TOO_BIG", "VRAX_TRACK_HEADER_CRC", "VRAX_TRACK_DATA_CRC", "VRAX_CHECKSUM",
                           "VRAX_WRITE_ERROR", "VRAX_UNPACK_ERROR", "VRAX_UNKNOWN_MODE", "VRAX_ENCRYPTED",
                           "VRAX_BAD_PASSWORD", "VRAX_FMS_ARCHIVE", "VRAX_GZIP_FAILED", "VRAX_READDISK_FAILED",
                           "VRAX_RECOVERED", "VRAX_INVALID_ARGUMENT", "VRAX_READ_ERROR",
                           "VRAX_KEY_AMBIGUOUS", "VRAX_KEY_NOT_FOUND"};
    for (int code = 0; code <= VRAX_KEY_NOT_FOUND; ++code) {
        EXPECT_STREQ(vrax_result_name(code), names[code]);
        EXPECT_STRNE(vrax_result_text(code), vrax_result_text(-1)) << code;
    }
    for (int code : {-1, VRAX_KEY_NOT_FOUND + 1, 1000}) {
        EXPECT_STREQ(vrax_result_name(code), "VRAX_UNKNOWN_RESULT");
        EXPECT_STREQ(vrax_result_text(code), "unknown result code");
    }
    EXPECT_STREQ(vrax_result_text(VRAX_TRACK_DATA_CRC), "track data CRC error");
    EXPECT_EQ(std::string(vrax_version()), std::to_string(VRAX_VERSION_MAJOR) + "." +
                                               std::to_string(VRAX_VERSION_MINOR) + "." +
                                               std::to_string(VRAX_VERSION_PATCH));
    EXPECT_EQ(VRAX_VERSION_NUMBER, VRAX_VERSION_MAJOR * 10000 + VRAX_VERSION_MINOR * 100 + VRAX_VERSION_PATCH);
#if VRAX_VERSION_NUMBER < 20000
#error "the library of this tree is 2.0.0 or later"
#endif
}

// HEAVY code tables outlive an archive: a track that brings none decodes
// with the tables of an earlier archive in the same session, and fails in a
// fresh one.
TEST(ApiSession, HeavyTablesCarryFromArchiveToArchive) {
    Lengths literal(510, 9);
    literal[0x61] = literal[0x62] = 8;
    Lengths position(14, 4);
    position[0] = position[1] = 3;
    HeavyEncoder heavy;
    heavy.set_codes(literal, position);
    auto archive_of = [&](bool lists, std::uint32_t seed) {
        heavy.start_track(false);
        if (lists) {
            put_literal_list(heavy.bits, literal);
            put_position_list(heavy.bits, position);
        }
        std::mt19937 random(seed);
        while (heavy.track_size() < 3000) heavy.literal(static_cast<std::uint8_t>('a' + random() % 8));
        TrackFields f{.number = 0, .Rlength = 3000, .Ulength = 3000, .Cflag = lists ? std::uint8_t{0x02} : std::uint8_t{0},
                      .Cmode = 5, .USUM = sum16_of(heavy.track())};
        return concat({make_archive_header({}), make_track(f, heavy.bits.bytes())});
    };
    const Bytes with_lists = archive_of(true, 1);
    const Bytes without_lists = archive_of(false, 2);
    const Bytes expected = heavy.track();

    vrax::session fresh;
    EXPECT_FALSE(fresh.unpack(without_lists).result);
    vrax::session carried;
    EXPECT_TRUE(carried.unpack(with_lists).result);
    const vrax::image second = carried.unpack(without_lists);
    EXPECT_TRUE(second.result) << second.result.name();
    EXPECT_EQ(second.bytes, expected);
}

}  // namespace
}  // namespace vrax::test
