// refusal.h: what tests see of a refusal beside its line, the code it records
// (core/fail_code.h), printed as its text when an expectation fails.
#pragma once

#include <ostream>
#include <string>

#include "core/log.h"

namespace core {
inline void PrintTo(const FailCode& code, std::ostream* os) {
    *os << '"' << code.Text() << '"';
}
}  // namespace core

// The code the call refuses with; the empty code when it records none.
template <class F>
core::FailCode RefusalOf(F&& f) {
    core::ForgetFailure();
    f();
    return core::LastFailure();
}

// The code and the log of one call.
struct Refused {
    core::FailCode code;
    std::string log;
    int Lines() const {
        int lines = 0;
        for (char c : log) lines += c == '\n';
        return lines;
    }
};
template <class F>
Refused RefusalAndLog(F&& f) {
    core::LogCaptureBegin();
    const core::FailCode code = RefusalOf(f);
    return {code, core::LogCaptureEnd()};
}
