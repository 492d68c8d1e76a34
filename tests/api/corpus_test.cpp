// Every row of the sample corpus through the C API: the result the program
// gives, the image's hash for u, the text's for d and b; in one session and
// in eight threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/manifest.h"
#include "support/process_runner.h"
#include "vrax/vrax.h"

namespace vrax::test {
namespace {

struct Outcome {
    int result = -1;
    std::string sha256;  // of the image (u) or of what the program prints (d, b)
};

struct MemoryReader {
    const std::vector<std::uint8_t>* data;
    std::size_t at = 0;
    static size_t read(void* context, void* buffer, size_t size) {
        auto* self = static_cast<MemoryReader*>(context);
        const std::size_t n = std::min(size, self->data->size() - self->at);
        if (n > 0) std::memcpy(buffer, self->data->data() + self->at, n);
        self->at += n;
        return n;
    }
};

// What the program prints for d and b: each line that ends in a line feed,
// cut at a zero byte, and one closing empty line once tracks are read.
struct TextPrintout {
    MemoryReader reader;
    std::string out;
    bool tracks = false;

    static size_t read(void* c, void* buffer, size_t size) {
        return MemoryReader::read(&static_cast<TextPrintout*>(c)->reader, buffer, size);
    }
    static void tracks_begin(void* c) { static_cast<TextPrintout*>(c)->tracks = true; }
    static void text(void* c, const vrax_track_header*, const unsigned char* text, size_t size) {
        std::string& out = static_cast<TextPrintout*>(c)->out;
        std::size_t line = 0;
        for (std::size_t i = 0; i < size; ++i) {
            if (text[i] != 0x0A) continue;
            std::size_t end = line;
            while (end < i && text[end] != 0) ++end;
            out.append(reinterpret_cast<const char*>(text + line), end - line).append("\n");
            line = i + 1;
        }
    }
};

Outcome run_row(vrax_session* session, const ManifestRow& row, const std::vector<std::uint8_t>& archive) {
    const vrax_options options{sizeof(vrax_options), row.password(), 0, 0};
    Outcome o;
    if (row.command() == "u") {
        unsigned char* image = nullptr;
        std::size_t size = 0;
        o.result = vrax_unpack(session, archive.data(), archive.size(), &options, &image, &size);
        o.sha256 = sha256_hex(image != nullptr ? std::vector<std::uint8_t>(image, image + size)
                                               : std::vector<std::uint8_t>());
        vrax_free(image);
    } else if (row.command() == "t") {
        o.result = vrax_test(session, archive.data(), archive.size(), &options);
    } else {
        TextPrintout printout{{&archive}, {}, false};
        vrax_stream stream{};
        stream.struct_size = sizeof stream;
        stream.context = &printout;
        stream.read = TextPrintout::read;
        stream.tracks_begin = TextPrintout::tracks_begin;
        stream.text = TextPrintout::text;
        const int action = row.command() == "d" ? VRAX_ACTION_FILEID : VRAX_ACTION_BANNER;
        o.result = vrax_process(session, action, &stream, &options);
        if (printout.tracks) printout.out += "\n";
        o.sha256 = sha256_hex(std::vector<std::uint8_t>(printout.out.begin(), printout.out.end()));
    }
    return o;
}

class ApiCorpus : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have_corpus()) GTEST_SKIP() << "no sample corpus at " << VRAX_CORPUS_DIR;
        rows = read_manifest();
        for (const auto& row : rows) archives.push_back(read_file(corpus_path(row.archive).string()));
    }
    void expect_row(const ManifestRow& row, const Outcome& o) {
        SCOPED_TRACE(row.archive + " [" + ::testing::PrintToString(row.words) + "] " + row.description);
        EXPECT_EQ(o.result, row.result) << vrax_result_name(o.result);
        if (row.sha256 != "-") {
            EXPECT_EQ(o.sha256, row.sha256);
        }
    }
    std::vector<ManifestRow> rows;
    std::vector<std::vector<std::uint8_t>> archives;
};

TEST_F(ApiCorpus, EveryRowInAFreshSession) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        vrax_session* session = vrax_session_new();
        ASSERT_NE(session, nullptr);
        expect_row(rows[i], run_row(session, rows[i], archives[i]));
        vrax_session_free(session);
    }
}

// One session for the whole manifest, as one run of the program over all
// the archives: every archive starts as it would alone.
TEST_F(ApiCorpus, EveryRowInOneSession) {
    vrax_session* session = vrax_session_new();
    ASSERT_NE(session, nullptr);
    for (std::size_t i = 0; i < rows.size(); ++i) expect_row(rows[i], run_row(session, rows[i], archives[i]));
    vrax_session_free(session);
}

TEST_F(ApiCorpus, EightThreadsWithTheirOwnSessionsGiveTheSameImages) {
    constexpr int THREADS = 8;
    std::vector<std::vector<Outcome>> outcomes(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            vrax_session* session = vrax_session_new();
            if (session == nullptr) return;
            // Each thread starts at another row, so that different modes run at once.
            for (std::size_t k = 0; k < rows.size(); ++k) {
                const std::size_t i = (k + static_cast<std::size_t>(t) * rows.size() / THREADS) % rows.size();
                if (rows[i].command() != "u") continue;
                outcomes[t].resize(rows.size());
                outcomes[t][i] = run_row(session, rows[i], archives[i]);
            }
            vrax_session_free(session);
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < THREADS; ++t) {
        ASSERT_EQ(outcomes[t].size(), rows.size()) << "thread " << t;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].command() == "u") expect_row(rows[i], outcomes[t][i]);
    }
}

}  // namespace
}  // namespace vrax::test
