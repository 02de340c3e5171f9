// default_font.cpp: finding, loading and caching the default face.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "core/log.h"
#include "text/text.h"

namespace text {

namespace {
// A Japanese Gothic face of fixed pitch first, then anything that can show Japanese.
constexpr const char* kFontPattern = "IPAGothic,monospace:lang=ja";
// One katakana, one hiragana and one kanji: CoversJapanese wants all three, so a face with kana
// but no kanji is passed over.
constexpr char32_t kJapaneseProbes[] = {0x30D7, 0x3042, 0x74B0};  // プ, あ, 環

// The state shared by loading, glyph lookup and release. Handles stored here by a failed Load stay
// until ReleaseFonts frees them.
struct FontState {
    bool tried = false;
    bool ready = false;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::string file;
    int ascent = 0;
    // Filled on demand by DefaultGlyph. Map elements do not move on a rehash, so a returned glyph
    // reference stays good until ReleaseFonts.
    std::unordered_map<char32_t, Glyph> glyphs;
};

FontState& Font() {
    static FontState state;
    return state;
}

bool CoversJapanese(FcPattern* font) {
    FcCharSet* set = nullptr;
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &set) != FcResultMatch) return false;
    for (char32_t c : kJapaneseProbes)
        if (!FcCharSetHasChar(set, c)) return false;
    return true;
}

bool FixedPitch(FcPattern* font) {
    // A pattern without a spacing entry leaves this value as it is, so such a face counts as
    // proportional.
    int spacing = FC_PROPORTIONAL;
    FcPatternGetInteger(font, FC_SPACING, 0, &spacing);
    return spacing == FC_MONO || spacing == FC_DUAL;
}

// The chosen face's file and index: the best fixed-pitch face that covers Japanese, else the
// best face that covers Japanese at all.
bool FindFace(std::string& file, int& index) {
    if (!FcInit()) return false;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(kFontPattern));
    if (!pattern) return false;
    // Both substitutions must come before the sort: they apply the configuration's rules and fill
    // in the defaults that matching relies on.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // FcFalse keeps faces that add no new characters to those ahead of them; trimming could drop
    // the fixed-pitch face the first pass looks for.
    FcFontSet* fonts = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
    FcPatternDestroy(pattern);
    if (!fonts) return false;
    FcPattern* chosen = nullptr;
    // Pass 0 wants fixed pitch and coverage, pass 1 coverage alone. With a proportional Japanese
    // face sorted ahead of a fixed-pitch one, the later one still wins.
    for (int pass = 0; pass < 2 && !chosen; ++pass)
        for (int i = 0; i < fonts->nfont && !chosen; ++i)
            if (CoversJapanese(fonts->fonts[i]) && (pass == 1 || FixedPitch(fonts->fonts[i])))
                chosen = fonts->fonts[i];
    FcChar8* path = nullptr;
    if (chosen && FcPatternGetString(chosen, FC_FILE, 0, &path) == FcResultMatch) {
        // The path belongs to the font set, so it is copied before the set is destroyed.
        file = reinterpret_cast<const char*>(path);
        index = 0;
        FcPatternGetInteger(chosen, FC_INDEX, 0, &index);
    }
    FcFontSetDestroy(fonts);
    return !file.empty();
}

bool Load(FontState& f) {
    int index = 0;
    if (!FindFace(f.file, index)) {
        core::Log(core::LogArea::Text, "[default font] no Japanese face found through fontconfig");
        return false;
    }
    if (FT_Init_FreeType(&f.library) != 0) {
        core::Log(core::LogArea::Text, "[default font] FreeType cannot start");
        return false;
    }
    if (FT_New_Face(f.library, f.file.c_str(), index, &f.face) != 0 ||
        FT_Set_Pixel_Sizes(f.face, 0, kDefaultFontHeight) != 0) {
        core::Log(core::LogArea::Text, "[%s] cannot be loaded at %d pixels", f.file.c_str(),
                  kDefaultFontHeight);
        return false;
    }
    // The cell is 16 pixels from ascender to descender; the baseline splits it in the face's
    // own proportion.
    const double ascender = f.face->ascender, descender = -static_cast<double>(f.face->descender);
    // An ascender of 880 and a descender of -120 give 16 * 880 / 1000 = 14.08, so 14. A sum of
    // zero or less puts the baseline at 16 instead of dividing.
    f.ascent =
        ascender + descender > 0
            ? static_cast<int>(std::lround(kDefaultFontHeight * ascender / (ascender + descender)))
            : kDefaultFontHeight;
    core::Log(core::LogArea::Text, "[default font] %s, %d px, bold, no anti-aliasing",
              f.file.c_str(), kDefaultFontHeight);
    return true;
}

// A hollow box in a half-width cell for bytes that are no character.
Glyph ReplacementGlyph(int ascent) {
    Glyph g;
    g.width = 6;
    g.height = 11;
    // Column 0 blank, the box in columns 1 to 6, column 7 blank: this fills the advance of 8.
    g.left = 1;
    g.top = std::min(ascent, 13);
    g.advance = kDefaultFontHeight / 2;
    g.bits.assign(static_cast<std::size_t>(g.width * g.height), 0);
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x)
            if (x == 0 || y == 0 || x == g.width - 1 || y == g.height - 1)
                g.bits[static_cast<std::size_t>(y * g.width + x)] = 1;
    return g;
}

Glyph Rasterise(FontState& f, char32_t codePoint) {
    const FT_UInt index = FT_Get_Char_Index(f.face, codePoint);
    // Index 0 means the face has no glyph for the code point; a failed load ends in the same box.
    if (index == 0 || FT_Load_Glyph(f.face, index,
                                    FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) != 0)
        return ReplacementGlyph(f.ascent);
    const FT_GlyphSlot slot = f.face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    Glyph g;
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    // The advance is in 1/64 pixel; adding 32 rounds to the nearest pixel, so 500 becomes 532 >> 6
    // = 8.
    g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
    const int srcWidth = static_cast<int>(bitmap.width);
    g.height = static_cast<int>(bitmap.rows);
    // Bold by overstrike: every inked pixel also inks its right neighbour.
    g.width = srcWidth > 0 ? srcWidth + 1 : 0;
    g.bits.assign(static_cast<std::size_t>(g.width * g.height), 0);
    for (int y = 0; y < g.height; ++y) {
        const unsigned char* row = bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch;
        for (int x = 0; x < srcWidth; ++x) {
            // Monochrome rows pack eight pixels to a byte, leftmost in the high bit: x = 10 is
            // byte 1, mask 0x20. Otherwise a byte per pixel is cut at half.
            const bool ink = bitmap.pixel_mode == FT_PIXEL_MODE_MONO
                                 ? (row[x >> 3] & (0x80 >> (x & 7))) != 0
                                 : row[x] >= 128;
            if (!ink) continue;
            g.bits[static_cast<std::size_t>(y * g.width + x)] = 1;
            g.bits[static_cast<std::size_t>(y * g.width + x + 1)] = 1;
        }
    }
    return g;
}
}  // namespace

bool DefaultFontReady() {
    FontState& f = Font();
    if (!f.tried) {
        // Set before loading, so a failure is neither retried nor logged again until ReleaseFonts
        // resets the state.
        f.tried = true;
        f.ready = Load(f);
    }
    return f.ready;
}

// Call DefaultFontReady first: this does not load the face, and a box cached before loading would
// stay for that code point.
const Glyph& DefaultGlyph(char32_t codePoint) {
    FontState& f = Font();
    auto it = f.glyphs.find(codePoint);
    if (it == f.glyphs.end())
        it = f.glyphs
                 .emplace(codePoint, codePoint == kReplacement || !f.ready
                                         ? ReplacementGlyph(f.ascent)
                                         : Rasterise(f, codePoint))
                 .first;
    return it->second;
}

int DefaultFontAscent() {
    return Font().ascent;
}

void ReleaseFonts() {
    FontState& f = Font();
    // The face goes first, because closing the library also destroys the faces still open in it.
    if (f.face) FT_Done_Face(f.face);
    if (f.library) FT_Done_FreeType(f.library);
    // The library is fontconfig's only user; its configuration goes with the font.
    if (f.tried) FcFini();
    // Clears the glyph cache and the tried flag, so the next DefaultFontReady loads afresh.
    f = FontState{};
}

}  // namespace text
