// Canonical host coordinates to the core's pixel frame and back.
#include <zevuva/huelle/koordinaten.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace zevuva::huelle {
namespace {

constexpr int32_t intMin = std::numeric_limits<int32_t>::min();
constexpr int32_t intMax = std::numeric_limits<int32_t>::max();

int32_t klemme(int64_t v) {
    if (v < intMin) return intMin;
    if (v > intMax) return intMax;
    return static_cast<int32_t>(v);
}

// A whole-numbered double as int32, saturating; NaN gives INT_MIN. The bounds
// are tested as doubles first, so the conversion cannot overflow.
int32_t saettigend(double ganz) {
    if (!(ganz > -2147483648.0)) return intMin;
    if (ganz >= 2147483647.0) return intMax;
    return static_cast<int32_t>(ganz);
}

int32_t floorInt(double v) { return saettigend(std::floor(v)); }
int32_t ceilInt(double v) { return saettigend(std::ceil(v)); }

// Rounded half away from zero, saturating; NaN gives 0.
int32_t rundeInt(double v) { return std::isnan(v) ? 0 : saettigend(std::round(v)); }

double gueltig(double v) { return std::isfinite(v) && v > 0.0 ? v : 1.0; }

struct Skalen {
    double sx, sy, pa;
};

Skalen skalen(const Skalierung& s) { return {gueltig(s.skalaX), gueltig(s.skalaY), gueltig(s.pixelAspekt)}; }

// Both corners move inwards by 1e-6 pixel before rounding outwards, so edges
// that land a hair off a pixel boundary do not add a pixel.
Rect inPixel(const RechteckD& r, const Skalen& k) {
    return {floorInt(r.x1 * k.sx / k.pa + 1e-6), floorInt(r.y1 * k.sy + 1e-6),
            ceilInt(r.x2 * k.sx / k.pa - 1e-6), ceilInt(r.y2 * k.sy - 1e-6)};
}

// Wide offsets, so that the negated origin INT_MIN cannot overflow.
Rect verschoben(const Rect& r, int64_t dx, int64_t dy) {
    return {klemme(r.x1 + dx), klemme(r.y1 + dy), klemme(r.x2 + dx), klemme(r.y2 + dy)};
}

}  // namespace

Rect verschiebe(const Rect& r, int dx, int dy) { return verschoben(r, dx, dy); }

Lage bildlage(const RechteckD& rod, const Rect& bounds, const Skalierung& s, int frame) {
    const Skalen k = skalen(s);
    const Rect pixel = bounds.empty() ? inPixel(rod, k) : bounds;
    Lage lage;
    lage.info.vollBreite = rundeInt((rod.x2 - rod.x1) / k.pa);
    lage.info.vollHoehe = rundeInt(rod.y2 - rod.y1);
    lage.info.skalaX = k.sx;
    lage.info.skalaY = k.sy;
    lage.info.pixelAspekt = k.pa;
    lage.info.frame = frame;
    lage.info.bild = {0, 0, klemme(int64_t{pixel.x2} - pixel.x1), klemme(int64_t{pixel.y2} - pixel.y1)};
    lage.ursprungX = pixel.x1;
    lage.ursprungY = pixel.y1;
    return lage;
}

RechteckD eingangsBedarf(const RechteckD& roi, const RechteckD& rod, const Params& p,
                         const Skalierung& s, int rand) {
    const Skalen k = skalen(s);
    const Lage lage = bildlage(rod, Rect{}, s, 0);
    const Rect fenster = verschoben(inPixel(roi, k), -int64_t{lage.ursprungX}, -int64_t{lage.ursprungY});
    const Rect n = requiredInput(fenster, p, lage.info);
    // Back to absolute pixels, grown by the margin.
    const int32_t x1 = klemme(int64_t{n.x1} + lage.ursprungX - rand);
    const int32_t y1 = klemme(int64_t{n.y1} + lage.ursprungY - rand);
    const int32_t x2 = klemme(int64_t{n.x2} + lage.ursprungX + rand);
    const int32_t y2 = klemme(int64_t{n.y2} + lage.ursprungY + rand);
    return {x1 * k.pa / k.sx, y1 / k.sy, x2 * k.pa / k.sx, y2 / k.sy};
}

}  // namespace zevuva::huelle
