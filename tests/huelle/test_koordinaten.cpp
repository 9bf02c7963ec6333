// Canonical host coordinates against the core's pixel frame.
#include <zevuva/huelle/koordinaten.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

namespace zevuva {
// Readable failures for rectangles.
inline std::ostream& operator<<(std::ostream& o, const Rect& r) {
    // Defined in namespace zevuva beside Rect, so gtest finds it by argument-dependent lookup when
    // it prints a failed comparison.
    return o << "{" << r.x1 << ", " << r.y1 << ", " << r.x2 << ", " << r.y2 << "}";
}
}  // namespace zevuva

namespace zevuva::huelle {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr int32_t intMin = std::numeric_limits<int32_t>::min();
constexpr int32_t intMax = std::numeric_limits<int32_t>::max();

// A full-HD region of definition in canonical coordinates, used as the frame in most cases.
const RechteckD hd{0, 0, 1920, 1080};

// Default Params with mix at 0. The window tests below treat this as a core request that asks for
// nothing beyond the window itself.
Params neutral() {
    Params p;
    p.mix = 0;
    return p;
}

// Compares each edge exactly, without a tolerance, and reports each differing edge on its own.
void erwarte(const RechteckD& ist, const RechteckD& soll) {
    EXPECT_EQ(ist.x1, soll.x1);
    EXPECT_EQ(ist.y1, soll.y1);
    EXPECT_EQ(ist.x2, soll.x2);
    EXPECT_EQ(ist.y2, soll.y2);
}

TEST(Bildlage, FrameFromTheRegionOfDefinition) {
    // Scale 0.5 halves 1920x1080 into a 960x540 image at origin 0. vollBreite and vollHoehe keep
    // the unscaled size, and the frame number passes straight through.
    const Lage halb = bildlage(hd, Rect{}, {0.5, 0.5, 1}, 17);
    EXPECT_EQ(halb.info.vollBreite, 1920);
    EXPECT_EQ(halb.info.vollHoehe, 1080);
    EXPECT_EQ(halb.info.bild, (Rect{0, 0, 960, 540}));
    EXPECT_EQ(halb.info.skalaX, 0.5);
    EXPECT_EQ(halb.info.skalaY, 0.5);
    EXPECT_EQ(halb.info.frame, 17);
    EXPECT_EQ(halb.ursprungX, 0);
    EXPECT_EQ(halb.ursprungY, 0);

    // Pixel aspect 2 divides the width: 3840 canonical units become 1920 full pixels and, at scale
    // 1, a 1920-wide image.
    const Lage breit = bildlage({0, 0, 3840, 1080}, Rect{}, {1, 1, 2}, 0);
    EXPECT_EQ(breit.info.vollBreite, 1920);
    EXPECT_EQ(breit.info.pixelAspekt, 2.0);
    EXPECT_EQ(breit.info.bild, (Rect{0, 0, 1920, 1080}));
}

TEST(Bildlage, ImageBoundsSetTheOrigin) {
    // Bounds starting at pixel (100, 50) move into the origin and the image starts at 0. Its
    // 300x200 size comes from the bounds, not from the definition.
    const Lage l = bildlage(hd, Rect{100, 50, 400, 250}, {0.5, 0.5, 1}, 0);
    EXPECT_EQ(l.info.bild, (Rect{0, 0, 300, 200}));
    EXPECT_EQ(l.ursprungX, 100);
    EXPECT_EQ(l.ursprungY, 50);
    EXPECT_EQ(l.info.vollBreite, 1920);
    EXPECT_EQ(l.info.vollHoehe, 1080);
}

TEST(Bildlage, BadScalesReadAsOne) {
    // Zero, negative and non-finite scales and aspects all read as 1, which leaves the image at
    // the full 1920x1080.
    for (const double bad : {0.0, -0.5, nan, inf, -inf}) {
        SCOPED_TRACE(bad);
        const Lage l = bildlage(hd, Rect{}, {bad, bad, bad}, 0);
        EXPECT_EQ(l.info.skalaX, 1.0);
        EXPECT_EQ(l.info.skalaY, 1.0);
        EXPECT_EQ(l.info.pixelAspekt, 1.0);
        EXPECT_EQ(l.info.bild, (Rect{0, 0, 1920, 1080}));
    }
}

TEST(Bildlage, EdgesAHairOffAPixelDoNotAddOne) {
    struct Fall {
        double x1, x2;
        int32_t px1, px2;
    };
    // Edges within about 5e-7 of a whole pixel snap to it, so 9.9999995 starts at 10 and
    // 10.0000005 ends at 10. A real fraction widens outward: 10.5 starts at 10 as a left edge and
    // ends at 11 as a right edge.
    const Fall faelle[] = {
        {9.9999995, 20, 10, 20}, {10.5, 20, 10, 20}, {0, 10.0000005, 0, 10}, {0, 10.5, 0, 11},
    };
    for (const Fall& f : faelle) {
        const Lage l = bildlage({f.x1, 0, f.x2, 1}, Rect{}, {1, 1, 1}, 0);
        EXPECT_EQ(l.ursprungX, f.px1) << f.x1;
        // The right pixel edge is the origin plus the image width.
        EXPECT_EQ(l.ursprungX + l.info.bild.x2, f.px2) << f.x2;
    }
}

TEST(Bildlage, HugeCoordinatesSaturate) {
    // -1e12 and -inf saturate to the int32 minimum, and 1e12 and 1e300 to the maximum. The width
    // still reads intMax and does not overflow from the span between the two.
    const Lage gross = bildlage({-1e12, -inf, 1e12, 1e300}, Rect{}, {1, 1, 1}, 0);
    EXPECT_EQ(gross.ursprungX, intMin);
    EXPECT_EQ(gross.ursprungY, intMin);
    EXPECT_EQ(gross.info.bild, (Rect{0, 0, intMax, intMax}));
    EXPECT_EQ(gross.info.vollBreite, intMax);
    EXPECT_EQ(gross.info.vollHoehe, intMax);

    // All-NaN edges give an empty image at origin intMin, with a full width of 0.
    const Lage leer = bildlage({nan, nan, nan, nan}, Rect{}, {1, 1, 1}, 0);
    EXPECT_EQ(leer.ursprungX, intMin);
    EXPECT_EQ(leer.info.bild, Rect{});
    EXPECT_EQ(leer.info.vollBreite, 0);

    const Lage ecke = bildlage(hd, Rect{intMin, intMin, intMax, intMax}, {1, 1, 1}, 0);
    EXPECT_EQ(ecke.info.bild, (Rect{0, 0, intMax, intMax}));
}

TEST(Verschiebe, MovesAndSaturates) {
    // Each sum clamps to the int32 range: intMax - 1 plus 5 stays at intMax, and intMin + 1 minus
    // 5 stays at intMin.
    EXPECT_EQ(verschiebe({1, 2, 3, 4}, 10, -20), (Rect{11, -18, 13, -16}));
    EXPECT_EQ(verschiebe({intMax - 1, intMin + 1, intMax, 0}, 5, -5), (Rect{intMax, intMin, intMax, -5}));
    EXPECT_EQ(verschiebe({intMin, 0, 0, intMax}, intMin, intMax), (Rect{intMin, intMax, intMin, intMax}));
}

TEST(EingangsBedarf, UnchangedWindowWidensToWholePixelsPlusMargin) {
    // Scales 0 and NaN read as 1 here as well, so all three give the same request.
    for (const double skala : {1.0, 0.0, nan}) {
        SCOPED_TRACE(skala);
        // {10.25, 20.5, 100.75, 200} widens to the whole pixels {10, 20, 101, 200}, then by the
        // margin 2 on every side.
        erwarte(eingangsBedarf({10.25, 20.5, 100.75, 200}, hd, neutral(), {skala, skala, skala}, 2),
                {8, 18, 103, 202});
    }
    // Half scale, pixel aspect 2 (x pixel = x / 4) and an offset origin at
    // (-16, 16): the shifts there and back cancel.
    erwarte(eingangsBedarf({100, 100, 500, 301}, {-64, 32, 3776, 1112}, neutral(), {0.5, 0.5, 2}, 2),
            {92, 96, 508, 306});
}

TEST(EingangsBedarf, AsksTheCoreInItsOwnPixelFrame) {
    Params p;
    p.verzeichnung_k1 = -0.2;
    p.bildstand = 1;
    // The same geometry as above: window {25, 50, 125, 151} absolute,
    // {41, 34, 141, 135} relative to the origin (-16, 16).
    FrameInfo f;
    f.vollBreite = 1920;
    f.vollHoehe = 1080;
    f.skalaX = 0.5;
    f.skalaY = 0.5;
    f.pixelAspekt = 2;
    f.bild = {0, 0, 960, 540};
    const Rect fenster{41, 34, 141, 135};
    // The core is called directly with the window relative to the origin, as the core sees it.
    const Rect n = requiredInput(fenster, p, f);
    ASSERT_LT(n.x1, fenster.x1);  // the distortion reaches beyond the window
    erwarte(eingangsBedarf({100, 100, 500, 301}, {-64, 32, 3776, 1112}, p, {0.5, 0.5, 2}, 2),
            {(n.x1 - 16 - 2) * 4.0, (n.y1 + 16 - 2) * 2.0, (n.x2 - 16 + 2) * 4.0, (n.y2 + 16 + 2) * 2.0});
}

TEST(EingangsBedarf, HugeRequestsSaturate) {
    Params verzerrt;
    verzerrt.verzeichnung_k1 = -0.2;
    for (const Params& p : {neutral(), verzerrt}) {
        // Non-finite and huge requests give the full int32 range, whether the core distorts or
        // not.
        erwarte(eingangsBedarf({-1e300, nan, 1e300, inf}, hd, p, {1, 1, 1}, 2),
                {intMin, intMin, intMax, intMax});
    }
}

}  // namespace
}  // namespace zevuva::huelle
