// texture_file.cpp: the textures a model's materials name, read relative to the model's folder.
#include <algorithm>
#include <cctype>
#include <filesystem>

#include "image/image.h"
#include "model/model.h"

namespace model {
namespace {

constexpr int kMaxFolderEntries = 4096;  // a case-blind search looks at no more than this

bool SameIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// Files written on systems that ignore case often name their textures in another case.
std::string FindIgnoringCase(const std::string& folder, const std::string& fileName) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder.empty() ? "." : folder, ec), end;
    for (int n = 0; !ec && it != end && n < kMaxFolderEntries; it.increment(ec), ++n)
        if (SameIgnoringCase(it->path().filename().string(), fileName)) return it->path().string();
    return {};
}

std::shared_ptr<const dev::Texture> Decode(const std::string& path) {
    image::Image img;
    if (image::LoadFromFile(path, img) < 0) return nullptr;  // the image layer logged why
    auto t = std::make_shared<dev::Texture>();
    t->levels.push_back({img.width, img.height, std::move(img.argb)});
    return t;
}

}  // namespace

std::shared_ptr<const dev::Texture> LoadModelTexture(const std::string& folder,
                                                     const std::string& name) {
    const std::vector<std::string> candidates = TextureCandidates(folder, name);
    for (const std::string& path : candidates) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(path, ec)) return Decode(path);
    }
    if (candidates.empty()) return nullptr;
    const std::string fileName = std::filesystem::path(candidates.back()).filename().string();
    const std::string found = FindIgnoringCase(folder, fileName);
    return found.empty() ? nullptr : Decode(found);
}

}  // namespace model
