/*
 * Copies an animation set and points its tracks at another model's frames, by name or by index,
 * leaving the source set untouched. Tracks without a match stay in the copy with frame -1 and do
 * not count towards totalTime.
 */
#include <algorithm>

#include "model/scene_source.h"

namespace model {

std::shared_ptr<const AnimationSet> RebindAnimation(const AnimationSet& set, const Model& from,
                                                    const Model& to, bool byName) {
    auto out = std::make_shared<AnimationSet>(set);
    out->totalTime = 0;
    for (Track& t : out->tracks) {
        const int source = t.frame;
        t.frame = -1;
        if (byName) {
            // An index outside the old model falls back on the track's stored name.
            const std::string& name =
                source >= 0 && static_cast<std::size_t>(source) < from.frames.size()
                    ? from.frames[source].name
                    : t.frameName;
            // The first frame of that name wins; an empty name matches nothing.
            for (std::size_t i = 0; i < to.frames.size() && t.frame < 0; ++i)
                if (!name.empty() && to.frames[i].name == name) t.frame = static_cast<int>(i);
        } else if (source >= 0 && static_cast<std::size_t>(source) < to.frames.size()) {
            t.frame = source;
        }
        if (t.frame >= 0) out->totalTime = std::max(out->totalTime, t.LastTime());
    }
    return out;
}

}  // namespace model
