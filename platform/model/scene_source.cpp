#include "model/scene_source.h"

#include "core/log.h"

namespace model {

// FIXME: until the .x reader lands, every load is refused here.
int ReadScene(const std::vector<std::uint8_t>&, const std::string& subject, xfile::XScene&) {
    return core::Fail(core::LogArea::XFile, "[%s] no .x reader in this build", subject.c_str());
}

}  // namespace model
