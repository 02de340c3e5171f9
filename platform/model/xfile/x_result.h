// x_result.h: every way a .x load can end, with the text the log prints for it.
//
// Tests assert on the enum, never on the wording; the log line adds the file name and the line
// (text) or byte offset (binary) where the reader stopped.
#pragma once

namespace xfile {

enum class XResult {
    Ok,
    BadHeader,              // not "xof ", or an unknown format or float size
    CompressedUnsupported,  // "tzip" / "bzip"
    Truncated,              // the data ends inside a token, a string or an object
    UnexpectedToken,        // a token that cannot start or continue an object
    BadNumber,              // a value that is not a number where one is needed
    CountTooLarge,          // a count claims more values than the object holds
    TooDeep,                // objects nested deeper than the loader's cap
    BadString,              // a string where a number is needed, or a number where a string is
    FileUnreadable,         // the file form only
};

const char* XResultMessage(XResult result);
// The same, under the name every catalogue of refusals gives its text (core/fail_code.h).
inline const char* RefusalText(XResult result) {
    return XResultMessage(result);
}

}  // namespace xfile
