// xfile_assimp_compare: load times of our .x loader beside assimp's, file by file, for the
// by-hand check that ours stays well ahead. Built only with -DPLATFORM_PEER_ASSIMP=ON (assimp is
// never a dependency of the library or its tests). Both sides load from the path (file read
// included, page cache warm), assimp with no post-processing; the two alternate load by load so
// that machine noise hits both alike. Prints per file the median of N loads each, the ratio
// assimp / ours, and the geometric mean of the ratios over the files of at least --min-kb.
//
//   xfile_assimp_compare [--loads N] [--min-kb K] [FILE...]
// Without files: data/Character.x and every .x under tests/corpus/x of at least --min-kb
// (default 100). The small corpus files are left out by default because assimp 5.2.5 reads
// past its buffers on malformed_skinweights_oob.x and crashes now and then.
#include <assimp/scene.h>
#include <assimp/Importer.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "model/xfile/x_loader.h"

namespace {

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

double Ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    int loads = 20;
    double minKb = 100;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--loads") && i + 1 < argc) {
            loads = std::max(1, std::atoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--min-kb") && i + 1 < argc) {
            minKb = std::atof(argv[++i]);
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.empty()) {
        namespace fs = std::filesystem;
        files.push_back(std::string(TOON_SOURCE_DIR) + "/data/Character.x");
        std::vector<std::string> corpus;
        std::error_code ec;
        for (const auto& e :
             fs::recursive_directory_iterator(std::string(TOON_CORPUS_DIR) + "/x", ec))
            if (Lower(e.path().extension().string()) == ".x" &&
                double(e.file_size(ec)) >= minKb * 1e3)
                corpus.push_back(e.path().string());
        std::sort(corpus.begin(), corpus.end());
        files.insert(files.end(), corpus.begin(), corpus.end());
    }

    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("%-34s %8s %10s %10s %7s\n", "file", "KB", "ours ms", "assimp ms", "ratio");
    double logSum = 0;
    int counted = 0;
    Assimp::Importer importer;
    for (const std::string& file : files) {
        std::error_code ec;
        const double kb = double(std::filesystem::file_size(file, ec)) / 1e3;
        std::vector<double> ours, theirs;
        bool oursOk = true, theirsOk = true;
        for (int i = 0; i < loads && (oursOk || theirsOk); ++i) {
            if (oursOk) {
                xfile::XScene scene;
                const auto t0 = std::chrono::steady_clock::now();
                oursOk = xfile::LoadFile(file, scene) == xfile::XResult::Ok;
                ours.push_back(Ms(std::chrono::steady_clock::now() - t0));
            }
            if (theirsOk) {
                const auto t0 = std::chrono::steady_clock::now();
                theirsOk = importer.ReadFile(file, 0) != nullptr;
                theirs.push_back(Ms(std::chrono::steady_clock::now() - t0));
                importer.FreeScene();
            }
        }
        const std::string label = std::filesystem::path(file).parent_path().filename().string() +
                                  "/" + std::filesystem::path(file).filename().string();
        const double a = oursOk ? Median(ours) : NAN, b = theirsOk ? Median(theirs) : NAN;
        std::printf("%-34s %8.1f %10s %10s", label.c_str(), kb,
                    oursOk ? std::to_string(a).substr(0, 7).c_str() : "refused",
                    theirsOk ? std::to_string(b).substr(0, 7).c_str() : "refused");
        if (oursOk && theirsOk) {
            std::printf(" %6.2fx%s\n", b / a, kb >= minKb ? "" : "  (small)");
            if (kb >= minKb) {
                logSum += std::log(b / a);
                ++counted;
            }
        } else {
            std::printf("\n");
        }
    }
    if (counted > 0)
        std::printf("geometric mean over %d files of %.0f KB or more: %.2fx\n", counted, minKb,
                    std::exp(logSum / counted));
    return 0;
}
