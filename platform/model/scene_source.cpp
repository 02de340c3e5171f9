#include "model/scene_source.h"

#include "model/xfile/x_loader.h"

namespace model {

int ReadScene(const std::vector<std::uint8_t>& bytes, const std::string& subject, xfile::XScene& out) {
    return xfile::LoadFromMemory(bytes.data(), bytes.size(), subject, out);
}

}  // namespace model
