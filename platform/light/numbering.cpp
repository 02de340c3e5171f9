/*
 * Filters out null and unlit entries, then sorts the rest by kind rank, so WriteLightConstants can
 * fill its slots from the front. The result borrows the caller's pointers.
 */
#include <algorithm>

#include "light/light.h"

namespace light {

namespace {
int KindRank(Kind kind) {
    switch (kind) {
        case Kind::Directional:
            return 0;
        case Kind::Spot:
            return 1;
        case Kind::Point:
            return 2;
    }
    // Reached only by a value outside the enum, which sorts last.
    return 3;
}
}  // namespace

std::vector<const Light*> NumberLights(std::span<const Light* const> creationOrder) {
    std::vector<const Light*> numbered;
    for (const Light* l : creationOrder)
        if (l && l->on) numbered.push_back(l);
    // Stable, so each kind keeps the order of creation.
    std::stable_sort(numbered.begin(), numbered.end(), [](const Light* a, const Light* b) {
        return KindRank(a->kind) < KindRank(b->kind);
    });
    return numbered;
}

}  // namespace light
