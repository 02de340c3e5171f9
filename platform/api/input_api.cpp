// input_api.cpp: the keyboard test and the wait for a fresh press.
#include "api/context.h"
#include "core/log.h"
#include "input/input.h"
#include "input/scancode_table.h"

int TestKey(int keyCode) {
    if (!api::Lib().started)
        return core::Fail(core::LogArea::Input, "[key %d] library not started", keyCode);
    if (keyCode < 0 || keyCode >= input::kKeyCount)
        return core::Fail(core::LogArea::Input, "[key %d] not a key code (0 to 255)", keyCode);
    return input::TestKey(keyCode);
}

int WaitForKey() {
    if (!api::Lib().started) {
        core::Log(core::LogArea::Input, "[wait for key] library not started");
        return 0;
    }
    return input::WaitForKey();
}
