// The SDL scancode to DirectInput code table: its invariants, and the rows that are easy to
// get wrong (extended keys, the Japanese keys, the folded duplicates).
#include "input/scancode_table.h"

#include <SDL_keyboard.h>
#include <SDL_scancode.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

// Two tests drive input::DikFromScancode from both sides. The first compares chosen scancodes with
// literal codes, where 0 is the expected answer for a key that has none. The second walks the
// whole scancode range, remembers the first scancode to yield each non-zero code, and accepts a
// repeat when the pair is listed as a fold. The same walk counts the mapped keys, and calls
// outside the range must answer 0.
TEST(ScancodeTable, RowsThatAreEasyToGetWrong) {
    struct Case {
        SDL_Scancode sdl;
        int dik;
    };
    // clang-format off
    const Case cases[] = {
        {SDL_SCANCODE_ESCAPE, 0x01},         {SDL_SCANCODE_1, 0x02},           {SDL_SCANCODE_0, 0x0B},
        {SDL_SCANCODE_A, 0x1E},              {SDL_SCANCODE_Z, 0x2C},           {SDL_SCANCODE_RETURN, 0x1C},
        {SDL_SCANCODE_KP_ENTER, 0x9C},       {SDL_SCANCODE_RCTRL, 0x9D},       {SDL_SCANCODE_RALT, 0xB8},
        {SDL_SCANCODE_KP_DIVIDE, 0xB5},      {SDL_SCANCODE_NUMLOCKCLEAR, 0x45}, {SDL_SCANCODE_PAUSE, 0xC5},
        {SDL_SCANCODE_UP, 0xC8},             {SDL_SCANCODE_DELETE, 0xD3},      {SDL_SCANCODE_CAPSLOCK, 58},
        {SDL_SCANCODE_INTERNATIONAL2, 112},  {SDL_SCANCODE_LANG5, 148},        {SDL_SCANCODE_INTERNATIONAL1, 0x73},
        {SDL_SCANCODE_INTERNATIONAL3, 0x7D}, {SDL_SCANCODE_INTERNATIONAL4, 0x79}, {SDL_SCANCODE_INTERNATIONAL5, 0x7B},
        {SDL_SCANCODE_KP_COMMA, 0x7E},       {SDL_SCANCODE_NONUSBACKSLASH, 0x56}, {SDL_SCANCODE_F11, 0x57},
        {SDL_SCANCODE_F13, 0x64},            {SDL_SCANCODE_AUDIOPREV, 0x90},   {SDL_SCANCODE_SLEEP, 0xDF},
        // folded duplicates
        {SDL_SCANCODE_NONUSHASH, 0x2B},      {SDL_SCANCODE_AUDIOMUTE, 0xA0},   {SDL_SCANCODE_SYSREQ, 0xB7},
        // keys DirectInput has no code for
        {SDL_SCANCODE_F16, 0},               {SDL_SCANCODE_LANG1, 0},          {SDL_SCANCODE_UNKNOWN, 0},
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(input::DikFromScancode(c.sdl), c.dik) << SDL_GetScancodeName(c.sdl);
}

TEST(ScancodeTable, EachCodeNamesOneKeyExceptTheKnownFolds) {
    // Each pair is ordered with the lower scancode first, because the loop below climbs and looks
    // up {first seen, current}. A pair entered the other way round would never match.
    const std::set<std::pair<int, int>> folds = {
        {SDL_SCANCODE_BACKSLASH, SDL_SCANCODE_NONUSHASH},
        {SDL_SCANCODE_MUTE, SDL_SCANCODE_AUDIOMUTE},
        {SDL_SCANCODE_PRINTSCREEN, SDL_SCANCODE_SYSREQ},
    };
    std::map<int, int> firstScancode;
    int mapped = 0;
    for (int sc = 0; sc < SDL_NUM_SCANCODES; ++sc) {
        const int dik = input::DikFromScancode(sc);
        if (dik == 0) continue;
        ++mapped;
        // emplace leaves an existing entry alone, so later keys are compared with the first holder
        // of the code. Code 0x2B is stored with scancode 49 (backslash); scancode 50 then finds it
        // and asks for the fold {49, 50}.
        auto [it, fresh] = firstScancode.emplace(dik, sc);
        if (!fresh) {
            EXPECT_TRUE(folds.count({it->second, sc}))
                << "DIK " << dik << " from " << it->second << " and " << sc;
        }
    }
    // The 256-entry table must stay addressable and the letter, digit and function rows whole.
    for (int sc = SDL_SCANCODE_A; sc <= SDL_SCANCODE_0; ++sc)
        EXPECT_NE(input::DikFromScancode(sc), 0) << sc;
    for (int sc = SDL_SCANCODE_F1; sc <= SDL_SCANCODE_F12; ++sc)
        EXPECT_NE(input::DikFromScancode(sc), 0) << sc;
    EXPECT_GT(mapped, 120);
    EXPECT_EQ(input::DikFromScancode(-1), 0);
    EXPECT_EQ(input::DikFromScancode(SDL_NUM_SCANCODES), 0);
    // Far outside the range: this is the bit SDL sets in keycodes that it derives from scancodes.
    EXPECT_EQ(input::DikFromScancode(1 << 30), 0);
}

}  // namespace
