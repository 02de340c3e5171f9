// corpus.h: where the public test files live (shared/corpus beside the checkout). A checkout
// without them skips the tests that read them; under CI (CI set) their absence is a failure.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

inline const std::string kCorpusDir = std::string(TOON_SHARED_DIR) + "/corpus/x/";

#define REQUIRE_CORPUS()                                                                  \
    do {                                                                                  \
        if (!std::filesystem::is_directory(kCorpusDir)) {                                 \
            if (std::getenv("CI")) FAIL() << "public test files missing: " << kCorpusDir; \
            GTEST_SKIP() << "public test files not found at " << kCorpusDir;              \
        }                                                                                 \
    } while (0)

// One line of the corpus's MANIFEST.tsv, by column name; a missing cell reads as "".
struct ManifestRow {
    std::map<std::string, std::string> field;
    const std::string& operator[](const std::string& key) const { return field.at(key); }
    const std::string& at(const std::string& key) const { return field.at(key); }
};

// Every row of MANIFEST.tsv (its first line names the columns); none when the file is missing.
inline std::vector<ManifestRow> ReadManifest() {
    std::ifstream in(kCorpusDir + "MANIFEST.tsv");
    std::vector<ManifestRow> rows;
    std::vector<std::string> header;
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::stringstream ss(line);
        std::string cell;
        while (std::getline(ss, cell, '\t')) cells.push_back(cell);
        if (header.empty()) {
            header = cells;
            continue;
        }
        ManifestRow row;
        for (std::size_t i = 0; i < header.size(); ++i) row.field[header[i]] = i < cells.size() ? cells[i] : "";
        rows.push_back(row);
    }
    return rows;
}
