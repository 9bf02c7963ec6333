/*
 * Draws UTF-8 text into an OpenImageIO image: the text is decoded to code points, each code point
 * is rendered by FreeType and its coverage blends the colour over the pixels already there. Every
 * call starts its own FreeType library and face and hands both to unique_ptr deleters, so they are
 * released on return and when an exception leaves. The pen moves left to right from x along the
 * baseline y.
 */
#include "schrift.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>
#include <stdexcept>

namespace zevuva::guide {
namespace {

// The code points of UTF-8 text; a broken sequence gives U+FFFD.
std::u32string zeichen(const std::string& t) {
    std::u32string r;
    for (std::size_t i = 0; i < t.size();) {
        const auto b = static_cast<unsigned char>(t[i]);
        // The sequence length comes from the lead byte's high bits: 0xxxxxxx gives 1, 110xxxxx
        // gives 2, 1110xxxx gives 3 and 11110xxx gives 4; a continuation byte or 0xF8 and above
        // gives 0.
        const int n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        // A bad lead byte, or a sequence cut off by the end of the string, yields one U+FFFD and
        // moves on by one byte, so decoding picks up again at the next byte.
        if (n == 0 || i + n > t.size()) {
            r += U'\uFFFD';
            ++i;
            continue;
        }
        // 0x7F >> n keeps the payload bits of the lead byte: 0x1F for 2, 0x0F for 3, 0x07 for 4.
        // For "ß" (C3 9F): c = 0x03, then (0x03 << 6) | 0x1F = 0xDF.
        char32_t c = n == 1 ? b : b & (0x7F >> n);
        for (int k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(t[i + k]) & 0x3F);
        r += c;
        i += n;
    }
    return r;
}

}  // namespace

void beschriften(OIIO::ImageBuf& bild, int x, int y, const std::string& text, int groesse,
                 const std::string& schriftDatei, const float farbe[3]) {
    FT_Library bibliothek = nullptr;
    if (FT_Init_FreeType(&bibliothek) != 0) throw std::runtime_error("FreeType does not start");
    std::unique_ptr<FT_LibraryRec_, decltype(&FT_Done_FreeType)> b(bibliothek, FT_Done_FreeType);
    FT_Face gesicht = nullptr;
    if (FT_New_Face(bibliothek, schriftDatei.c_str(), 0, &gesicht) != 0)
        throw std::runtime_error(schriftDatei + ": not a font FreeType reads");
    std::unique_ptr<FT_FaceRec_, decltype(&FT_Done_Face)> g(gesicht, FT_Done_Face);
    // A width of 0 tells FreeType to use the same pixel size as the height.
    FT_Set_Pixel_Sizes(gesicht, 0, static_cast<FT_UInt>(groesse));
    const OIIO::ROI r = bild.roi();
    for (char32_t c : zeichen(text)) {
        // A character FreeType cannot load is skipped, and the pen does not advance for it.
        if (FT_Load_Char(gesicht, c, FT_LOAD_RENDER) != 0) continue;
        const FT_GlyphSlot s = gesicht->glyph;
        for (unsigned zeile = 0; zeile < s->bitmap.rows; ++zeile)
            for (unsigned spalte = 0; spalte < s->bitmap.width; ++spalte) {
                const int px = x + s->bitmap_left + static_cast<int>(spalte);
                // bitmap_top is the distance from the baseline up to the glyph's top, so
                // subtracting it places the glyph's rows above y in this top-down image.
                const int py = y - s->bitmap_top + static_cast<int>(zeile);
                // Clipping happens per pixel, so text may run off any edge of the image.
                if (px < r.xbegin || px >= r.xend || py < r.ybegin || py >= r.yend) continue;
                // The coverage byte 0..255 becomes an alpha of 0..1. pitch is the number of bytes
                // per bitmap row and may exceed width.
                const float a = s->bitmap.buffer[zeile * static_cast<unsigned>(s->bitmap.pitch) + spalte] / 255.0f;
                float p[3];
                bild.getpixel(px, py, p, 3);
                for (int k = 0; k < 3; ++k) p[k] = p[k] * (1.0f - a) + farbe[k] * a;
                bild.setpixel(px, py, p, 3);
            }
        // advance.x is in 26.6 fixed point, so a shift by 6 gives whole pixels, e.g. 640 becomes
        // 10. No kerning is applied.
        x += static_cast<int>(s->advance.x >> 6);
    }
}

}  // namespace zevuva::guide
