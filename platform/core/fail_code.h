// fail_code.h: what a refusal is, beside the line it logs.
//
// Each layer that refuses lists its causes in one enum of its own, its catalogue, and gives
// beside it `const char* RefusalText(TheEnum)`: the text every refusal of that cause logs. A
// FailCode is one code of one catalogue; the catalogue's text function is what tells one
// catalogue from another, so core knows none of them. The log keeps the code of the calling
// thread's last refusal (core::Fail with a code, or FailQuietly), so a test tells one refusal
// from another without reading the line.
#pragma once

namespace core {

class FailCode {
public:
    constexpr FailCode() = default;
    template <class Code>
    requires requires(Code c) { RefusalText(c); }
    constexpr FailCode(Code code) : text_(&TextOf<Code>), code_(static_cast<int>(code)) {}

    // The catalogue's text for the code; "no refusal" for the empty code.
    const char* Text() const { return text_ ? text_(code_) : "no refusal"; }
    bool operator==(const FailCode&) const = default;

private:
    template <class Code>
    static const char* TextOf(int code) {
        return RefusalText(static_cast<Code>(code));
    }

    const char* (*text_)(int) = nullptr;
    int code_ = 0;
};

// The code of this thread's last refusal since ForgetFailure; the empty code when none. A
// success leaves it as it was, as errno does.
FailCode LastFailure();
void ForgetFailure();

// Records the code without a line and returns -1: for a refusal a lower layer has logged
// already, or one that stays quiet by design.
int FailQuietly(FailCode code);

}  // namespace core
