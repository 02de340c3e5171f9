// scene_source.h: where a model's scene comes from, and animations lent between models.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/model.h"
#include "model/xfile/x_scene.h"

namespace model {

// Reads a .x file's bytes into a scene through the .x loader. Returns 0, or -1 with the
// loader's log line.
int ReadScene(const std::vector<std::uint8_t>& bytes, const std::string& subject,
              xfile::XScene& out);

// A copy of `set` (a set of `from`) with its tracks bound to the frames of `to`: by frame name,
// or by the frame's position in the tree. Tracks that find no frame are kept unbound.
std::shared_ptr<const AnimationSet> RebindAnimation(const AnimationSet& set, const Model& from,
                                                    const Model& to, bool byName);

}  // namespace model
