/*
 * Collects the scene's frame names, then scans the key lists of the set's animations that match
 * one.
 */
#include "model/xfile/x_summary.h"

#include <unordered_set>

namespace xfile {

double AnimationSetTotalTime(const XScene& scene, std::size_t set) {
    if (set >= scene.animationSets.size()) return 0;
    std::unordered_set<std::string> frames;
    for (const XFrame& frame : scene.frames) frames.insert(frame.name);
    double total = 0;
    for (const XAnimation& anim : scene.animationSets[set].animations) {
        if (!frames.count(anim.frameName)) continue;
        // Only the last entry of each list counts: times 0, 50, 20 give 20.
        for (const XAnimationKeys& keys : anim.keys)
            if (!keys.times.empty() && double(keys.times.back()) > total) total = keys.times.back();
    }
    return total;
}

}  // namespace xfile
