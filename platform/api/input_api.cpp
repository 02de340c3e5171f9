// input_api.cpp: the keyboard test and the wait for a fresh press.
#include "api/context.h"
#include "api/refusal.h"
#include "core/log.h"
#include "input/input.h"
#include "input/scancode_table.h"

int TestKey(int keyCode) {
    if (!api::Lib().started)
        return core::Fail(core::LogArea::Input, api::Refusal::NotStarted, "[key %d] {}", keyCode);
    if (keyCode < 0 || keyCode >= input::kKeyCount)
        return core::Fail(core::LogArea::Input, api::Refusal::NotAKeyCode, "[key %d] {} (0 to 255)",
                          keyCode);
    return input::TestKey(keyCode);
}

int WaitForKey() {
    if (!api::Lib().started) {
        core::Fail(core::LogArea::Input, api::Refusal::NotStarted, "[wait for key] {}");
        return 0;  // as for a closed window: there is none
    }
    return input::WaitForKey();
}
