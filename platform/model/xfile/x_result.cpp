/*
 * Maps each load outcome to a fixed phrase through one switch, without state or allocation.
 */
#include "model/xfile/x_result.h"

namespace xfile {

// The result points to a string literal, so callers may keep it and must not free it.
const char* XResultMessage(XResult result) {
    switch (result) {
        case XResult::Ok:
            return "ok";
        case XResult::BadHeader:
            return "not a .x file (bad header)";
        case XResult::CompressedUnsupported:
            return "compressed .x files are not supported";
        case XResult::Truncated:
            return "file ends too early";
        case XResult::UnexpectedToken:
            return "unexpected token";
        case XResult::BadNumber:
            return "bad number";
        case XResult::CountTooLarge:
            return "count larger than the data that follows";
        case XResult::TooDeep:
            return "objects nested too deeply";
        case XResult::BadString:
            return "string and number mixed up";
        case XResult::FileUnreadable:
            return "file cannot be read";
    }
    // Reached only by a value outside the enumerators, such as a cast integer, so the result is
    // never null.
    return "?";
}

}  // namespace xfile
