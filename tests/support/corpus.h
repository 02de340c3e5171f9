// corpus.h: where the public test files live (tests/corpus: real .x files and compiled shader
// programs from public projects, each folder with its SOURCES.md and licence notes). They are
// part of the checkout, so their absence is always a failure.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

inline const std::string kCorpusDir = std::string(TOON_CORPUS_DIR) + "/x/";

#define REQUIRE_CORPUS()                                           \
    do {                                                           \
        if (!std::filesystem::is_directory(kCorpusDir)) {          \
            FAIL() << "public test files missing: " << kCorpusDir; \
        }                                                          \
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
        for (std::size_t i = 0; i < header.size(); ++i)
            row.field[header[i]] = i < cells.size() ? cells[i] : "";
        rows.push_back(row);
    }
    return rows;
}
