/*
 * Hands a model file's bytes to the .x loader and folds the loader's result into an int status.
 */
#include "model/scene_source.h"

#include "core/log.h"
#include "model/xfile/x_loader.h"

namespace model {

int ReadScene(const std::vector<std::uint8_t>& bytes, const std::string& subject,
              xfile::XScene& out) {
    const xfile::XResult result = xfile::Load(bytes.data(), bytes.size(), subject, out);
    return result == xfile::XResult::Ok ? 0 : core::FailQuietly(result);  // the loader logged why
}

}  // namespace model
