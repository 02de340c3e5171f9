// Load times of the .x loader over the public corpus and our character: one benchmark per file,
// from bytes already in memory (the file read is not what is measured). Each line shows the
// file's size and the load rate as MB=N/s (10^6 bytes a second), the figure to compare across
// files and with other loaders.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "model/xfile/x_loader.h"

namespace {

void LoadBench(benchmark::State& state, std::vector<std::uint8_t> bytes, std::string name) {
    for (auto _ : state) {
        xfile::XScene scene;
        if (xfile::Load(bytes.data(), bytes.size(), name, scene) != xfile::XResult::Ok) {
            state.SkipWithError("refused");
            break;
        }
        benchmark::DoNotOptimize(scene.meshes.data());
    }
    state.counters["KB"] = benchmark::Counter(double(bytes.size()) / 1e3);
    state.counters["MB"] = benchmark::Counter(
        double(state.iterations()) * double(bytes.size()) / 1e6, benchmark::Counter::kIsRate);
}

// Every file that loads; the refused ones (compressed, malformed) have nothing to time.
int RegisterAll() {
    namespace fs = std::filesystem;
    std::vector<std::string> files = {std::string(TOON_SOURCE_DIR) + "/data/Character.x"};
    const fs::path corpus = fs::path(TOON_CORPUS_DIR) / "x";
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(corpus, ec)) {
        std::string ext = entry.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        if (ext == ".x") files.push_back(entry.path().string());
    }
    std::sort(files.begin() + 1, files.end());
    for (const std::string& file : files) {
        std::vector<std::uint8_t> bytes;
        std::string error;
        if (!core::ReadFile(file, bytes, error)) continue;
        xfile::XScene probe;
        if (xfile::Load(bytes.data(), bytes.size(), file, probe) != xfile::XResult::Ok) continue;
        const std::string label = fs::path(file).parent_path().filename().string() + "/" +
                                  fs::path(file).filename().string();
        benchmark::RegisterBenchmark(("XLoad/" + label).c_str(), LoadBench, bytes, file)
            ->Unit(benchmark::kMillisecond);
    }
    return 0;
}

const int kRegistered = RegisterAll();

}  // namespace
