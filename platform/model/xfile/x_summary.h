// x_summary.h: figures about a loaded scene that the tools and the model system share.
#pragma once

#include <cstddef>

#include "model/xfile/x_scene.h"

namespace xfile {

// The largest final key time among the set's key lists whose animation names a frame of the
// scene; 0 for a set without any. Key times are used as written, never scaled.
double AnimationSetTotalTime(const XScene& scene, std::size_t set);

}  // namespace xfile
