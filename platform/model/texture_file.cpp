// texture_file.cpp: the textures a model's materials name, read relative to the model's folder.
#include <filesystem>

#include "image/image.h"
#include "model/model.h"

namespace model {

std::shared_ptr<const dev::Texture> LoadModelTexture(const std::string& folder, const std::string& name) {
    for (const std::string& path : TextureCandidates(folder, name)) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) continue;
        image::Image img;
        if (image::LoadFromFile(path, img) < 0) continue;  // the image layer logged why
        auto t = std::make_shared<dev::Texture>();
        t->levels.push_back({img.width, img.height, std::move(img.argb)});
        return t;
    }
    return nullptr;
}

}  // namespace model
