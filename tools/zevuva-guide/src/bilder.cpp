// The guide's sources and strips: frames cut from photographs and from the
// test scene, crops that keep the whole frame as display window (so the
// plug-in's sizes are those of the full frame), labelled strips of rendered
// crops, and the hash of a render's pixels.
#include "bilder.h"

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "anzeige.h"
#include "farbraum/farbraum.h"
#include "schrift.h"

namespace zevuva::guide {
namespace {

// An RGB float picture with its data window and display window.
struct Bild {
    // Data window origin and size (x, y, breite, hoehe) and display window (voll*), in absolute
    // image coordinates; rgb holds only the data window, three floats per pixel, rows top first.
    int x = 0, y = 0, breite = 0, hoehe = 0;
    int vollX = 0, vollY = 0, vollBreite = 0, vollHoehe = 0;
    std::vector<float> rgb;
    // Takes absolute coordinates and subtracts the data window origin: with x = 10, px(12, y) is
    // the third pixel of its row. There is no bounds check, so callers must stay inside the data
    // window.
    float* px(int xi, int yi) { return &rgb[3 * (std::size_t(yi - y) * std::size_t(breite) + std::size_t(xi - x))]; }
    const float* px(int xi, int yi) const {
        return &rgb[3 * (std::size_t(yi - y) * std::size_t(breite) + std::size_t(xi - x))];
    }
};

// Reads subimage 0, MIP level 0, converted to float. Only channels 0 to 2 are copied, so alpha and
// any further channels are dropped. Throws on a read error or on fewer than three channels.
Bild lesen(const std::string& pfad) {
    OIIO::ImageBuf buf(pfad);
    if (!buf.read(0, 0, true, OIIO::TypeDesc::FLOAT)) throw std::runtime_error(pfad + ": " + buf.geterror());
    const OIIO::ImageSpec& s = buf.spec();
    if (s.nchannels < 3) throw std::runtime_error(pfad + ": fewer than three channels");
    // Aggregate order follows Bild's fields: data window, then display window, then empty pixels.
    Bild b{s.x, s.y, s.width, s.height, s.full_x, s.full_y, s.full_width, s.full_height, {}};
    b.rgb.resize(std::size_t(s.width) * std::size_t(s.height) * 3);
    if (!buf.get_pixels(OIIO::ROI(s.x, s.x + s.width, s.y, s.y + s.height, 0, 1, 0, 3), OIIO::TypeDesc::FLOAT,
                        b.rgb.data()))
        throw std::runtime_error(pfad + ": " + buf.geterror());
    return b;
}

// Half RGB with zip: the sources stay small and exact enough for pictures.
void schreiben(const Bild& b, const std::string& pfad, OIIO::TypeDesc typ) {
    // Data and display windows are restored from the Bild, so a crop keeps its offset inside the
    // full frame. Pixels are handed over as float and converted to typ on write.
    OIIO::ImageSpec s(b.breite, b.hoehe, 3, typ);
    s.x = b.x;
    s.y = b.y;
    s.full_x = b.vollX;
    s.full_y = b.vollY;
    s.full_width = b.vollBreite;
    s.full_height = b.vollHoehe;
    s.attribute("compression", "zip");
    OIIO::ImageBuf buf(s);
    buf.set_pixels(OIIO::ROI(b.x, b.x + b.breite, b.y, b.y + b.hoehe, 0, 1, 0, 3), OIIO::TypeDesc::FLOAT,
                   b.rgb.data());
    if (!buf.write(pfad)) throw std::runtime_error(pfad + ": " + buf.geterror());
}

// Light a half float holds, without NaN or negative values from the source.
float sauber(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 16384.0f) : v > 0 ? 16384.0f : 0.0f; }

// The check is in absolute coordinates. With a data window 0..1920, x = 100 and breite = 200
// passes because 300 ≤ 1920; a window reaching past an edge throws.
Bild ausschneiden(const Bild& q, int x, int y, int breite, int hoehe) {
    if (x < q.x || y < q.y || breite < 1 || hoehe < 1 || x + breite > q.x + q.breite || y + hoehe > q.y + q.hoehe)
        throw std::runtime_error("the window lies outside the picture");
    // The copy inherits q's display window, which is how a crop keeps the whole frame as its full
    // size; only the data window and pixels are replaced.
    Bild b = q;
    b.x = x, b.y = y, b.breite = breite, b.hoehe = hoehe;
    b.rgb.assign(std::size_t(breite) * std::size_t(hoehe) * 3, 0.0f);
    for (int yi = y; yi < y + hoehe; ++yi)
        for (int xi = x; xi < x + breite; ++xi) std::memcpy(b.px(xi, yi), q.px(xi, yi), 3 * sizeof(float));
    return b;
}

// Whole frame, every edge divided by n, averaging n × n pixels.
Bild verkleinern(const Bild& q, int n) {
    // Integer division drops the leftover rows and columns: 1921 / 2 gives 960, and the last
    // column is ignored. The result sits at origin 0 with its display window equal to its data
    // window.
    Bild b;
    b.breite = q.breite / n, b.hoehe = q.hoehe / n;
    b.vollBreite = b.breite, b.vollHoehe = b.hoehe;
    b.rgb.assign(std::size_t(b.breite) * std::size_t(b.hoehe) * 3, 0.0f);
    for (int yi = 0; yi < b.hoehe; ++yi)
        for (int xi = 0; xi < b.breite; ++xi)
            for (int c = 0; c < 3; ++c) {
                double summe = 0;
                // k walks the n × n block row by row. For n = 2, k = 0..3 reads offsets (0,0),
                // (1,0), (0,1), (1,1). The sum is kept in double before averaging.
                for (int k = 0; k < n * n; ++k) summe += q.px(q.x + xi * n + k % n, q.y + yi * n + k / n)[c];
                b.px(xi, yi)[c] = static_cast<float>(summe / (n * n));
            }
    return b;
}

}  // namespace

// Base 10 only. Empty text, trailing characters ("12x") and values beyond ±1 000 000 throw, and
// the range bound keeps the cast to int exact.
int ganzeZahl(const char* t) {
    char* ende = nullptr;
    const long v = std::strtol(t, &ende, 10);
    if (*t == '\0' || *ende != '\0' || v < -1000000 || v > 1000000)
        throw std::runtime_error(std::string("not a whole number: ") + t);
    return static_cast<int>(v);
}

// The output's height follows the window's aspect: a 1920 × 1080 window with zielBreite 960 gives
// lround(960 · 1080 / 1920) = 540. The result sits at origin 0 with display window equal to data
// window.
void rahmen(const std::string& ein, const std::string& aus, int x, int y, int breite, int hoehe, int zielBreite) {
    Bild b = ausschneiden(lesen(ein), x, y, breite, hoehe);
    // Cleaned before resizing so NaN or infinite values cannot spread through the filter's
    // footprint.
    for (float& v : b.rgb) v = sauber(v);
    const int zielHoehe = static_cast<int>(std::lround(double(zielBreite) * hoehe / breite));
    // Wraps b.rgb at origin 0 rather than the crop's x, y, so b must outlive q.
    OIIO::ImageBuf q(OIIO::ImageSpec(breite, hoehe, 3, OIIO::TypeDesc::FLOAT), b.rgb.data());
    // Blackman-Harris: little ringing around the brightest points.
    OIIO::ImageBuf r = OIIO::ImageBufAlgo::resize(q, "blackman-harris", 0.0f, OIIO::ROI(0, zielBreite, 0, zielHoehe, 0, 1, 0, 3));
    Bild z{0, 0, zielBreite, zielHoehe, 0, 0, zielBreite, zielHoehe, {}};
    z.rgb.resize(std::size_t(zielBreite) * std::size_t(zielHoehe) * 3);
    r.get_pixels(OIIO::ROI(0, zielBreite, 0, zielHoehe, 0, 1, 0, 3), OIIO::TypeDesc::FLOAT, z.rgb.data());
    // Cleaned again after filtering so the written values stay in the range sauber allows.
    for (float& v : z.rgb) v = sauber(v);
    schreiben(z, aus, OIIO::TypeDesc::FLOAT);
}

// The picture is reduced first, so x, y, breite and hoehe are in reduced pixels: with teiler 2, a
// 3840-wide frame becomes 1920 wide. After reduction the display window is the whole reduced
// frame.
void ausschnitt(const std::string& ein, const std::string& aus, int x, int y, int breite, int hoehe, int teiler) {
    Bild q = lesen(ein);
    if (teiler > 1) q = verkleinern(q, teiler);
    schreiben(ausschneiden(q, x, y, breite, hoehe), aus, OIIO::TypeDesc::HALF);
}

// raum is cast to InputSpace without a range check. Every channel value is encoded on its own, and
// the windows are kept.
void kodieren(const std::string& ein, const std::string& aus, int raum) {
    Bild b = lesen(ein);
    for (float& v : b.rgb) v = detail::encode(static_cast<InputSpace>(raum), v);
    schreiben(b, aus, OIIO::TypeDesc::HALF);
}

// The windows are hashed before the pixels, so equal pixels in a moved window give a different
// hash. Hashing float bits tells 0 from -0.
uint64_t pruefsumme(const std::string& pfad) {
    const Bild b = lesen(pfad);
    // FNV-1a over the windows and the float bits, channel by channel.
    uint64_t h = 14695981039346656037ull;
    // Feeds the four bytes of w, lowest first, so the order comes from the shifts and not from the
    // host's memory layout.
    auto nimm = [&](uint32_t w) {
        for (int i = 0; i < 4; ++i) {
            h ^= (w >> (8 * i)) & 0xFFu;
            h *= 1099511628211ull;
        }
    };
    for (int v : {b.x, b.y, b.breite, b.hoehe, b.vollX, b.vollY, b.vollBreite, b.vollHoehe})
        nimm(static_cast<uint32_t>(v));
    for (float v : b.rgb) {
        uint32_t w;
        std::memcpy(&w, &v, sizeof w);
        nimm(w);
    }
    return h;
}

// The first tile fixes the size every tile must have. Each tile column is breite·zoom wide, with
// 4-pixel joints and a 22-pixel label band on top: three 100-wide tiles at zoom 2 give 3·200 + 2·4
// = 608.
void tafel(const std::string& aus, const std::vector<std::pair<std::string, std::string>>& kacheln, int rand,
           int zoom, int raum, const std::string& schrift) {
    constexpr int band = 22, fuge = 4;
    std::vector<Bild> bilder;
    for (const auto& k : kacheln) bilder.push_back(lesen(k.second));
    // at(0) throws std::out_of_range when kacheln is empty.
    const int breite = bilder.at(0).breite - 2 * rand, hoehe = bilder.at(0).hoehe - 2 * rand;
    for (const auto& b : bilder)
        if (b.breite - 2 * rand != breite || b.hoehe - 2 * rand != hoehe || breite < 1 || hoehe < 1)
            throw std::runtime_error(aus + ": the crops differ in size or are smaller than the margin");
    const int n = static_cast<int>(bilder.size());
    const int gesamtB = n * breite * zoom + (n - 1) * fuge, gesamtH = band + hoehe * zoom;
    OIIO::ImageBuf tafel(OIIO::ImageSpec(gesamtB, gesamtH, 3, OIIO::TypeDesc::FLOAT));
    const float grund[3] = {0.13f, 0.13f, 0.13f};
    OIIO::ImageBufAlgo::fill(tafel, grund);
    for (int i = 0; i < n; ++i) {
        const Bild& b = bilder[std::size_t(i)];
        const int x0 = i * (breite * zoom + fuge);
        for (int yi = 0; yi < hoehe * zoom; ++yi)
            for (int xi = 0; xi < breite * zoom; ++xi) {
                // Integer division repeats each source pixel zoom × zoom times (nearest
                // neighbour), and rand skips the margin from the data window's origin.
                const float* p = b.px(b.x + rand + xi / zoom, b.y + rand + yi / zoom);
                float d[3];
                // Code values are decoded from raum to linear light, then mapped through the
                // display curve to 0..1.
                for (int c = 0; c < 3; ++c) d[c] = anzeige(detail::decode(static_cast<InputSpace>(raum), p[c]));
                tafel.setpixel(x0 + xi, band + yi, d, 3);
            }
        const float weiss[3] = {0.92f, 0.92f, 0.92f};
        // Label baseline 16 pixels down inside the 22-pixel band, 4 pixels in from the tile's left
        // edge, 13 pixels high.
        beschriften(tafel, x0 + 4, 16, kacheln[std::size_t(i)].first, 13, schrift, weiss);
    }
    // The strip is converted to 8-bit for writing; the output format comes from aus, and
    // CompressionQuality affects only formats that use it.
    OIIO::ImageSpec s(gesamtB, gesamtH, 3, OIIO::TypeDesc::UINT8);
    s.attribute("CompressionQuality", 88);
    OIIO::ImageBuf acht(s);
    OIIO::ImageBufAlgo::copy(acht, tafel, OIIO::TypeDesc::UINT8);
    if (!acht.write(aus)) throw std::runtime_error(aus + ": " + acht.geterror());
}

}  // namespace zevuva::guide
