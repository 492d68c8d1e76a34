// How readdisk's time grows with the number of hard links when every link
// points at the link made before it (a file system never makes such chains,
// a crafted image does). Each chain length is listed and extracted a few
// times; the table gives the best round and the ratio to the shortest chain.
// Linear growth gives a ratio near the length ratio (4 for 16,000 : 4,000).
// A second table does the same for hard links at the bottom of a tree 199
// directories deep, which are made through open directories.
//
//   readdisk_bench [rounds]
//   readdisk_bench --deep-listing FILE [FILES [LINKS]]
//       writes a disk of FILES files (default 37,000) and LINKS hard links
//       199 directories deep: with the default its listing is about 230 MB,
//       for measuring readdisk -l's memory.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "adf_writer.h"
#include "readdisk/extract.h"
#include "readdisk/image.h"

namespace {

using readdisk::test::AdfWriter;
using readdisk::test::Bytes;

// `count` links in all: half a chain to a file, half a chain to a directory.
Bytes chained_links(std::uint32_t count) {
    AdfWriter d(1, 34000);
    const auto dir = d.add_dir(d.root(), "Dir");
    std::uint32_t file_link = d.add_file(d.root(), "file", Bytes{'x'});
    std::uint32_t dir_link = dir;
    for (std::uint32_t i = 0; i < count / 2; ++i) {
        const std::string n = std::to_string(i);
        file_link = d.add_hard_link(d.root(), std::string("l").append(n), file_link);
        dir_link = d.add_hard_link(d.root(), std::string("d").append(n), dir_link);
        d.set(dir_link, readdisk::at::SEC_TYPE, static_cast<std::uint32_t>(readdisk::ST_LINKDIR));
    }
    return d.image();
}

// `files` files, or `links` hard links to one file, 199 directories down.
Bytes deep_tree(std::uint32_t files, std::uint32_t links) {
    AdfWriter d(1, files + links + 1000);
    std::uint32_t dir = d.root();
    for (int i = 0; i < 199; ++i)
        dir = d.add_dir(dir, "directory-name-of-30-letters-" + std::to_string(i % 10));
    for (std::uint32_t i = 0; i < files; ++i) {
        char name[31];
        std::snprintf(name, sizeof name, "an-empty-file-of-30-bytes%05u", i % 100000);
        d.add_file(dir, name, Bytes{});
    }
    const auto file = d.add_file(dir, "file", Bytes{'y'});
    for (std::uint32_t i = 0; i < links; ++i)
        d.add_hard_link(dir, std::string("h").append(std::to_string(i)), file);
    return d.image();
}

double seconds_of(const Bytes& image, bool list, const std::string& dir) {
    readdisk::Options options;
    options.list = list;
    const auto start = std::chrono::steady_clock::now();
    const auto outcome = readdisk::extract_image(image, dir, options);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (!outcome.ok()) {
        std::fprintf(stderr, "readdisk_bench: %s\n", outcome.error.c_str());
        std::exit(1);
    }
    return took.count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[1]) == "--deep-listing") {
        const Bytes image =
            deep_tree(argc > 3 ? static_cast<std::uint32_t>(std::atol(argv[3])) : 37000,
                      argc > 4 ? static_cast<std::uint32_t>(std::atol(argv[4])) : 0);
        std::FILE* f = std::fopen(argv[2], "wb");
        if (f == nullptr || std::fwrite(image.data(), 1, image.size(), f) != image.size() ||
            std::fclose(f) != 0) {
            std::perror(argv[2]);
            return 1;
        }
        return 0;
    }
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    const std::uint32_t counts[] = {4000, 16000, 32000};
    const auto scratch = std::filesystem::temp_directory_path() / "readdisk_bench";
    std::printf("%8s %12s %8s %12s %8s\n", "links", "list s", "ratio", "extract s", "ratio");
    double base_list = 0, base_extract = 0;
    for (const std::uint32_t count : counts) {
        const Bytes image = chained_links(count);
        double list = 1e9, extract = 1e9;
        for (int r = 0; r < rounds; ++r) {
            list = std::min(list, seconds_of(image, true, ""));
            std::filesystem::remove_all(scratch);
            extract = std::min(extract, seconds_of(image, false, scratch.string()));
        }
        std::filesystem::remove_all(scratch);
        if (base_list == 0) base_list = list, base_extract = extract;
        std::printf("%8u %12.4f %8.2f %12.4f %8.2f\n", count, list, list / base_list, extract,
                    extract / base_extract);
    }
    std::printf("target: 16000 links at most 6 times the time of 4000\n\n");

    std::printf("%8s %12s %8s   (hard links 199 directories deep)\n", "links", "extract s", "ratio");
    double base = 0;
    for (const std::uint32_t count : {5000u, 20000u}) {
        const Bytes image = deep_tree(0, count);
        double extract = 1e9;
        for (int r = 0; r < rounds; ++r) {
            std::filesystem::remove_all(scratch);
            extract = std::min(extract, seconds_of(image, false, scratch.string()));
        }
        std::filesystem::remove_all(scratch);
        if (base == 0) base = extract;
        std::printf("%8u %12.4f %8.2f\n", count, extract, extract / base);
    }
}
