// text_api.cpp: text in the default font onto the current draw target.
#include <cstring>

#include "api/context.h"
#include "api/refusal.h"
#include "api/startup_timing.h"
#include "core/log.h"
#include "text/text.h"
#include "window/window.h"

int DrawText(int x, int y, const char* shiftJisText, std::uint32_t color,
             std::uint32_t /*edgeColor*/) {
    api::Library& lib = api::Lib();
    if (!lib.started)
        return core::Fail(core::LogArea::Text, api::Refusal::NotStarted, "[draw text] {}");
    if (!shiftJisText)
        return core::Fail(core::LogArea::Text, api::Refusal::NoText, "[draw text] {}");
    window::WaitWhileInactive();
    bool fontReady = false;
    {
        const api::StartupTimer timer(api::StartupPart::Fonts);
        fontReady = text::DefaultFontReady();
    }
    if (!fontReady) return core::Fail(core::LogArea::Text, api::Refusal::NoFont, "[draw text] {}");
    // The default font has no edge, so the edge colour draws nothing.
    const std::u32string codePoints = text::DecodeShiftJis(shiftJisText, std::strlen(shiftJisText));
    const text::Clip clip{lib.drawArea.left, lib.drawArea.top, lib.drawArea.right,
                          lib.drawArea.bottom};
    text::DrawString(api::CurrentTarget(), clip, x, y, codePoints, color);
    return 0;
}
