// Password decryption: the block cipher itself, and encrypted archives run end to end.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "archive/decrypt.h"
#include "archive/vrax_run.h"

namespace vrax::test {
namespace {

Bytes deciphered(Bytes data, std::uint16_t& key) {
    decrypt_block(key, data.data(), static_cast<std::uint16_t>(data.size()));
    return data;
}

TEST(DecryptBlock, KnownBytes) {
    // Each byte is XORed with the key's low byte; the key then takes in the
    // enciphered byte: (0x1234 >> 1) + 0x00, (0x091A >> 1) + 0xFF, ...
    std::uint16_t key = 0x1234;
    EXPECT_EQ(deciphered({0x00, 0xFF, 0x41}, key), (Bytes{0x34, 0xE5, 0xCD}));
    EXPECT_EQ(key, 0x0307);
}

TEST(DecryptBlock, SplittingAnywhereChangesNothing) {
    const Bytes block = sample_bytes(1000, 7);
    std::uint16_t whole_key = 0xBEEF;
    const Bytes whole = deciphered(block, whole_key);
    for (std::size_t split : {0u, 1u, 2u, 333u, 999u, 1000u}) {
        std::uint16_t key = 0xBEEF;
        const Bytes first = deciphered(Bytes(block.begin(), block.begin() + split), key);
        const Bytes second = deciphered(Bytes(block.begin() + split, block.end()), key);
        EXPECT_EQ(concat({first, second}), whole) << split;
        EXPECT_EQ(key, whole_key) << split;
    }
}

TEST(DecryptBlock, EmptyBlockKeepsTheKey) {
    std::uint8_t byte = 0x5A;
    std::uint16_t key = 0xA55A;
    decrypt_block(key, &byte, 0);
    EXPECT_EQ(key, 0xA55A);
    EXPECT_EQ(byte, 0x5A);
}

TEST(DecryptBlock, ChangedByteReachesOnlyLaterBytes) {
    const Bytes block = sample_bytes(64, 3);
    Bytes changed = block;
    changed[20] ^= 0x10;
    std::uint16_t k1 = 0x0101, k2 = 0x0101;
    const Bytes a = deciphered(block, k1), b = deciphered(changed, k2);
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + 20, b.begin()));
    EXPECT_EQ(a[20] ^ b[20], 0x10);
    EXPECT_NE(Bytes(a.begin() + 21, a.end()), Bytes(b.begin() + 21, b.end()));
}

TEST(DecryptBlock, UndoesTheArchiversCipherOnAFullTrack) {
    const Bytes plain = sample_bytes(32000, 11);
    Bytes data = plain;
    std::uint16_t encrypt_key = 0x7E57, decrypt_key = 0x7E57;
    encrypt_block(data, encrypt_key);
    EXPECT_EQ(deciphered(data, decrypt_key), plain);
    EXPECT_EQ(decrypt_key, encrypt_key);
}

const std::string PASSWORD = "Open Sesame";
const std::string BANNER = "Welcome\nto vrax\n";
const std::string DIZ = "diz text\n";

struct EncryptedArchive {
    Bytes archive;
    Bytes image;
};

// Every track but 80 is enciphered, the key flowing on through them all.
// A decoded track comes first and right after each track that u passes over
// (track 80 included), so that a key gone astray anywhere shows.
EncryptedArchive encrypted_archive(const std::string& password, std::uint32_t seed) {
    std::uint16_t key = key_of(password);
    HeaderFields h;
    h.info_flags = 0x0002 | 0x0008 | 0x0100;
    const Bytes t0 = sample_bytes(3000, seed), t1 = sample_bytes(4000, seed + 1, true),
                t2 = sample_bytes(5000, seed + 2, true), t79 = sample_bytes(11264, seed + 3);
    EncryptedArchive a;
    a.archive = concat({make_archive_header(h), encrypted_track(0, t0, key),
                        encrypted_track(-1, bytes_of(BANNER), key),
                        encrypted_track(0, sample_bytes(1024, seed + 4), key), encrypted_track(1, t1, key, 1),
                        stored_track(80, bytes_of(DIZ)), encrypted_track(2, t2, key, 1),
                        encrypted_track(40, {}, key), encrypted_track(-2, sample_bytes(10, seed + 5), key),
                        encrypted_track(81, sample_bytes(10, seed + 6), key), encrypted_track(79, t79, key)});
    a.image = concat({t0, t1, t2, t79});
    return a;
}

// The banner first, as b needs it, then a 1024-byte track 0 and one disk track.
EncryptedArchive banner_archive(const std::string& password) {
    std::uint16_t key = key_of(password);
    HeaderFields h;
    h.info_flags = 0x0002 | 0x0008;
    const Bytes t0 = sample_bytes(3000, 42);
    return {concat({make_archive_header(h), encrypted_track(-1, bytes_of(BANNER), key),
                    encrypted_track(0, sample_bytes(1024, 43), key), encrypted_track(0, t0, key, 1)}),
            t0};
}

class Encrypted : public ::testing::Test {
protected:
    void SetUp() override {
        a = encrypted_archive(PASSWORD, 100);
        write_file(dir / "A.dms", a.archive);
        banner = banner_archive(PASSWORD);
        write_file(dir / "Bn.dms", banner.archive);
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(dir.path() / name); }

    TempDir dir;
    EncryptedArchive a, banner;
};

TEST_F(Encrypted, RightPasswordUnpacksAndShowsTheBanner) {
    const auto u = run_vrax_in(dir, {"-p", PASSWORD, "u", "A"});
    EXPECT_EQ(u.out, "");
    EXPECT_EQ(u.err, "File A.dms was correctly unpacked to A.adf\n\n");
    EXPECT_EQ(u.status, 0);
    EXPECT_EQ(read_file(dir / "A.adf"), a.image);

    const auto b = run_vrax_in(dir, {"-p", PASSWORD, "b", "Bn"});
    EXPECT_EQ(b.out, BANNER + "\n");
    EXPECT_EQ(b.err, "\n");
    EXPECT_EQ(b.status, 0);
}

TEST_F(Encrypted, WithoutPasswordUnpackAndBannerRefuseCreatingNothing) {
    struct Case {
        std::vector<std::string> args;
        std::string out;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"u", "A"}, "", "Can't process file A.dms : file is encrypted !\n\n"},
        {{"u", "A", "+out.adf"}, "", "Can't process file A.dms : file is encrypted !\n\n"},
        {{"b", "Bn"}, "", "Can't process file Bn.dms : file is encrypted !\n\n"},
        {{"-v", "b", "Bn"}, "Showing Banner in Bn.dms :\n", "Can't process file Bn.dms : file is encrypted !\n\n"},
    };
    for (const auto& c : cases) {
        const auto r = run_vrax_in(dir, c.args);
        EXPECT_EQ(r.out, c.out) << c.args[0] << c.args[1];
        EXPECT_EQ(r.err, c.err) << c.args[0] << c.args[1];
        EXPECT_EQ(r.status, 1) << c.args[0] << c.args[1];
    }
    EXPECT_FALSE(exists("A.adf"));
    EXPECT_FALSE(exists("out.adf"));
}

TEST_F(Encrypted, WrongPasswordFailsWhereTheFirstTrackIsDecoded) {
    const auto u = run_vrax_in(dir, {"-p", "open sesame", "u", "A"});
    EXPECT_EQ(u.out, "");
    EXPECT_EQ(u.err, "Error unpacking file A.dms . The password is probably wrong.\n\n");
    EXPECT_EQ(u.status, 1);
    const auto b = run_vrax_in(dir, {"-p", "open sesame", "b", "Bn"});
    EXPECT_EQ(b.out, "\n");
    EXPECT_EQ(b.err, "Error unpacking file Bn.dms . The password is probably wrong.\n\n");
    EXPECT_EQ(b.status, 1);
}

TEST_F(Encrypted, WrongKeyWearsOffWithinTheFirstTrack) {
    // Each byte halves what is left of the starting key: a wrong key meets
    // the right one within a few dozen bytes, here inside the banner and the
    // 1024-byte track 0, which u does not decode.
    const auto u = run_vrax_in(dir, {"-p", "open sesame", "u", "Bn"});
    EXPECT_EQ(u.err, "File Bn.dms was correctly unpacked to Bn.adf\n\n");
    EXPECT_EQ(u.status, 0);
    EXPECT_EQ(read_file(dir / "Bn.adf"), banner.image);
}

TEST_F(Encrypted, TestFullViewAndDizNeedNoPassword) {
    const auto view = run_vrax_in(dir, {"f", "A"});
    EXPECT_EQ(view.err, "\n");
    EXPECT_EQ(view.status, 0);
    const std::vector<std::vector<std::string>> passwords = {{}, {"-p", PASSWORD}, {"-p", "wrong"}};
    for (const auto& password : passwords) {
        auto with = [&](std::vector<std::string> args) {
            args.insert(args.begin(), password.begin(), password.end());
            return args;
        };
        const std::string what = password.empty() ? "none" : password[1];
        const auto t = run_vrax_in(dir, with({"t", "A"}));
        EXPECT_EQ(t.err, "File A.dms is ok\n\n") << what;
        EXPECT_EQ(t.status, 0) << what;
        const auto d = run_vrax_in(dir, with({"d", "A"}));
        EXPECT_EQ(d.out, DIZ + "\n") << what;
        EXPECT_EQ(d.err, "\n") << what;
        EXPECT_EQ(d.status, 0) << what;
        const auto f = run_vrax_in(dir, with({"f", "A"}));
        EXPECT_EQ(f.out, view.out) << what;
        EXPECT_EQ(f.status, 0) << what;
    }
}

TEST_F(Encrypted, EveryArchiveStartsAgainFromThePasswordKey) {
    const EncryptedArchive other = encrypted_archive(PASSWORD, 200);
    write_file(dir / "B.dms", other.archive);
    const Bytes plain_track = sample_bytes(3000, 9);
    write_file(dir / "P.dms", concat({make_archive_header({}), stored_track(5, plain_track)}));
    const auto r = run_vrax_in(dir, {"-p", PASSWORD, "u", "A", "B", "A", "+again.adf", "P"});
    EXPECT_EQ(r.err,
              "File A.dms was correctly unpacked to A.adf\n\n"
              "File B.dms was correctly unpacked to B.adf\n\n"
              "File A.dms was correctly unpacked to again.adf\n\n"
              "File P.dms was correctly unpacked to P.adf\n\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir / "A.adf"), a.image);
    EXPECT_EQ(read_file(dir / "B.adf"), other.image);
    EXPECT_EQ(read_file(dir / "again.adf"), a.image);
    EXPECT_EQ(read_file(dir / "P.adf"), plain_track);

    // From the standard input too, one archive after the other.
    const auto piped = run_vrax_in(dir, {"-p", PASSWORD, "u", "stdin", "+1.adf", "stdin", "+2.adf"},
                                   text_of(concat({a.archive, Bytes(20, 0)})) + text_of(other.archive));
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(read_file(dir / "1.adf"), a.image);
    EXPECT_EQ(read_file(dir / "2.adf"), other.image);
}

TEST(EncryptedRun, EmptyPasswordIsAPasswordWithKeyZero) {
    TempDir dir;
    const EncryptedArchive a = encrypted_archive("", 300);
    write_file(dir / "Z.dms", a.archive);
    const auto with_empty = run_vrax_in(dir, {"-p", "", "u", "Z"});
    EXPECT_EQ(with_empty.err, "File Z.dms was correctly unpacked to Z.adf\n\n");
    EXPECT_EQ(with_empty.status, 0);
    EXPECT_EQ(read_file(dir / "Z.adf"), a.image);
    const auto without = run_vrax_in(dir, {"u", "Z", "+none.adf"});
    EXPECT_EQ(without.err, "Can't process file Z.dms : file is encrypted !\n\n");
    EXPECT_EQ(without.status, 1);
}

TEST(EncryptedRun, PasswordForAPlainArchiveChangesNothing) {
    TempDir dir;
    const Bytes t0 = sample_bytes(3000, 1), t1 = sample_bytes(4000, 2, true);
    write_file(dir / "P.dms", concat({make_archive_header({}), stored_track(-1, bytes_of(BANNER)),
                                      stored_track(0, t0), stored_track(80, bytes_of(DIZ)), stored_track(1, t1, 1)}));
    for (const char* command : {"u", "b", "d", "t", "f"}) {
        const auto plain = run_vrax_in(dir, {command, "P", "+plain.adf"});
        const auto with = run_vrax_in(dir, {"-p", PASSWORD, command, "P", "+with.adf"});
        EXPECT_EQ(with.out, plain.out) << command;
        if (std::string(command) != "u") {
            EXPECT_EQ(with.err, plain.err) << command;
        }
        EXPECT_EQ(plain.status, 0) << command;
        EXPECT_EQ(with.status, 0) << command;
    }
    EXPECT_EQ(read_file(dir / "with.adf"), concat({t0, t1}));
}

// The password must never show, whatever vrax prints and however it fails.
TEST(EncryptedRun, PasswordIsNeverPrinted) {
    const std::string secret = "Zq8!pass-Word#42";
    TempDir dir;
    write_file(dir / "A.dms", encrypted_archive(secret, 400).archive);
    write_file(dir / "W.dms", encrypted_archive("another one", 500).archive);
    write_file(dir / "P.dms", concat({make_archive_header({}), stored_track(0, sample_bytes(3000, 1))}));
    std::vector<std::vector<std::string>> runs;
    for (const auto& verbosity : std::vector<std::vector<std::string>>{{}, {"-v"}, {"-q"}}) {
        for (const char* command : {"t", "u", "v", "f", "d", "b", "z", "x"}) {
            auto args = verbosity;
            args.insert(args.end(), {"-p", secret, command});
            runs.push_back(args);
            runs.back().insert(runs.back().end(), {"A", "W", "P", "MISSING"});
            runs.push_back(args);
            runs.back().push_back("stdin");
        }
    }
    for (const auto& faulty : std::vector<std::vector<std::string>>{
             {"-p", secret}, {"-p", secret, "t"}, {"-p", secret, "a", "A"}, {"-p", secret, "tu", "A"},
             {"-p", secret, "-x", "t", "A"}, {"-d", "out", "-p", secret, "-d"}}) {
        runs.push_back(faulty);
    }
    const std::string archive_a = text_of(read_file(dir / "A.dms"));
    for (const auto& args : runs) {
        const auto r = run_vrax_in(dir, args, archive_a);
        std::string line;
        for (const auto& a : args) line += a + " ";
        EXPECT_EQ(r.out.find(secret), std::string::npos) << line;
        EXPECT_EQ(r.err.find(secret), std::string::npos) << line;
        EXPECT_NE(r.status, -1) << line;
    }
}

// The two encrypted archives of the corpus, one after the other in a single run.
TEST(EncryptedCorpus, BothArchivesUnpackInOneRun) {
    const std::filesystem::path corpus = VRAX_CORPUS_DIR;
    if (!std::filesystem::exists(corpus / "manifest.tsv")) GTEST_SKIP() << "no corpus at " << corpus;
    std::map<std::string, std::string> expected;  // archive -> sha256 of its image
    std::ifstream manifest(corpus / "manifest.tsv");
    for (std::string row; std::getline(manifest, row);) {
        std::istringstream fields(row);
        std::string archive, command, result, sha;
        std::getline(fields, archive, '\t');
        std::getline(fields, command, '\t');
        std::getline(fields, result, '\t');
        std::getline(fields, sha, '\t');
        if (command == "-p secret u" && result == "0") expected[archive] = sha;
    }
    ASSERT_EQ(expected.size(), 2u);
    TempDir dir;
    std::vector<std::string> args = {"-q", "-p", "secret", "u"};
    for (const auto& [archive, sha] : expected) {
        args.push_back((corpus / archive).string());
        const std::string image = dir / (archive + ".adf");
        args.push_back("+" + image);
    }
    const auto r = run_vrax_in(dir, args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    for (const auto& [archive, sha] : expected)
        EXPECT_EQ(sha256_hex(read_file(dir / (archive + ".adf"))), sha) << archive;
}

}  // namespace
}  // namespace vrax::test
