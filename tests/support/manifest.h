/*
 * Reads the tab-separated manifest into rows, splitting the command column into words from which a
 * row answers for its command and password. Paths are built on VRAX_CORPUS_DIR, which must be
 * defined as a string before this header is used.
 */
#pragma once
// The rows of the sample corpus's manifest.tsv.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vrax::test {

struct ManifestRow {
    std::string archive;
    std::vector<std::string> words;  // options and command
    int result = 0;
    std::string sha256;  // "-" when there is nothing to compare
    std::string description;

    // Needs at least one word; the command is the last one.
    const std::string& command() const { return words.back(); }
    // The word after -p, or null.
    const char* password() const {
        // The first -p with a word after it wins. The pointer is into `words` and lasts only while
        // that string is unchanged.
        for (std::size_t i = 0; i + 1 < words.size(); ++i)
            if (words[i] == "-p") return words[i + 1].c_str();
        return nullptr;
    }
};

inline std::filesystem::path corpus_path(const std::string& name) {
    return std::filesystem::path(VRAX_CORPUS_DIR) / name;
}

inline bool have_corpus() { return std::filesystem::exists(corpus_path("manifest.tsv")); }

// Without a manifest the result is empty. A result column that does not start with a number makes
// std::stoi throw.
inline std::vector<ManifestRow> read_manifest() {
    std::vector<ManifestRow> rows;
    std::ifstream f(corpus_path("manifest.tsv"));
    std::string line;
    std::getline(f, line);  // column heads
    while (std::getline(f, line)) {
        if (line.empty()) continue;
        std::istringstream fields(line);
        ManifestRow r;
        std::string command, result;
        std::getline(fields, r.archive, '\t');
        std::getline(fields, command, '\t');
        std::getline(fields, result, '\t');
        std::getline(fields, r.sha256, '\t');
        std::getline(fields, r.description, '\t');
        // Splitting is at white space, so quotes do not hold a word together.
        std::istringstream words(command);
        for (std::string w; words >> w;) r.words.push_back(w);
        r.result = std::stoi(result);
        rows.push_back(r);
    }
    return rows;
}

}  // namespace vrax::test
