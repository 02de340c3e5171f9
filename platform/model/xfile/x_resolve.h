// x_resolve.h: the object tree to an XScene, the step where the standard templates give the
// values their meaning and every count, index and name is checked.
#pragma once

#include <string>

#include "model/xfile/x_object.h"
#include "model/xfile/x_scene.h"

namespace xfile {

struct XResolveError {
    XResult result = XResult::Ok;
    std::uint32_t where = 0;  // where the offending object starts
    std::string detail;
};

// Warnings (dropped parts) go to the log tagged with `nameForLog`. `out` is only written on Ok.
XResult ResolveScene(const XDocument& doc, const std::string& nameForLog, XScene& out,
                     XResolveError& error);

}  // namespace xfile
