/*
 * Holds the library's one state, built on first use, and picks the selected draw target from it.
 */
#include "api/context.h"

namespace api {

Library& Lib() {
    static Library library;
    return library;
}

dev::RenderTarget& CurrentTarget() {
    Library& lib = Lib();
    return lib.drawTarget == kDrawTargetBack ? lib.back : lib.front;
}

}  // namespace api
