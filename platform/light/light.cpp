/*
 * Builds light values from the struct's defaults, the library's own light on top of them.
 */
#include "light/light.h"

namespace light {

Light CreationDefaults() {
    return Light{};
}

Light DefaultLight() {
    Light l = CreationDefaults();
    l.kind = Kind::Directional;
    l.direction = core::Normalize(core::Vec3{1, -1, 1});
    return l;
}

}  // namespace light
