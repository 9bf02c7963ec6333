// Decoding and stage A against their one-pixel definitions, bit for bit:
// the row-wise forms read rows as whole vectors, reuse mirrored radii and
// share positions between channels, and every such shortcut must land on
// exactly the value the pixel rule gives.
#include "farbraum/farbraum.h"
#include "render/geometrie.h"
#include "render/plan.h"
#include "render/stufen.h"
#include "geometriefall.h"
#include "voreinstellungen.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace zevuva::detail {
namespace {

uint32_t bits(float v) {
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// The clamped bilinear read as the pixel rule states it: four reads with
// their coordinates clamped into the region, blended in float; a blend that
// overflows is formed again in the order that cannot.
float bilinearRef(const LinearQuelle& q, double px, double py, int k) {
    const Rect& r = q.planes.region;
    const double fx = px - 0.5, fy = py - 0.5;
    const double x0 = std::floor(fx), y0 = std::floor(fy);
    const float tx = static_cast<float>(fx - x0), ty = static_cast<float>(fy - y0);
    auto at = [&](double x, double y) {
        // Clamped in double first: far positions lie beyond any int.
        return q.at(static_cast<int>(std::clamp(x, r.x1 - 1.0, r.x2 + 0.0)),
                    static_cast<int>(std::clamp(y, r.y1 - 1.0, r.y2 + 0.0)), k);
    };
    const float a = at(x0, y0), b = at(x0 + 1, y0), d = at(x0, y0 + 1), e = at(x0 + 1, y0 + 1);
    const float oben = a + (b - a) * tx;
    const float unten = d + (e - d) * tx;
    const float v = oben + (unten - oben) * ty;
    if (endlich(v)) return v;
    return mischeOhneUeberlauf(mischeOhneUeberlauf(a, b, tx), mischeOhneUeberlauf(d, e, tx), ty);
}

// Decoded planes filled with a pattern of their own: smooth ramps, a few
// values near the float limit of both signs next to each other, and -0.
void muster(LinearQuelle& q) {
    const Rect& r = q.planes.region;
    uint32_t h = 7;
    for (int k = 0; k < 3; ++k) {
        for (int y = r.y1; y < r.y2; ++y) {
            for (int x = r.x1; x < r.x2; ++x) {
                h = h * 1664525u + 1013904223u;
                float v = 0.02f * float(x - r.x1) + 0.5f * std::sin(0.37f * float(y) + float(k)) +
                          float(h >> 24) / 2560.0f;
                if ((h >> 8) % 97 == 0) v = ((h >> 16) & 1) ? 3.0e38f : -3.0e38f;
                if ((h >> 8) % 89 == 0) v = -0.0f;
                q.planes.kanal[k][static_cast<size_t>(y - r.y1) * r.width() + (x - r.x1)] = v;
            }
        }
    }
}

using Fall = testhilfe::GeometrieFall;

TEST(Abtasten, EveryPixelMatchesThePixelRule) {
    const Fall faelle[] = {
        {"every effect", [](Params& p) { p = testhilfe::alleEffekte(); }},
        {"every effect, even width", [](Params& p) { p = testhilfe::alleEffekte(); }, 96, 54},
        {"strong barrel without fill zoom reads past the edges",
         [](Params& p) { p.verzeichnung_k1 = -0.3; p.auffuellen = 0; }},
        {"pincushion with aberration magnifies",
         [](Params& p) { p.verzeichnung_k1 = 0.3; p.ca_versatz = 0.004; }, 120, 50},
        {"aberration alone", [](Params& p) { p.ca_versatz = 0.004; }},
        {"squeeze 2", [](Params& p) { p.verzeichnung_k1 = -0.2; p.squeeze = 2; p.ca_versatz = 0.002; }, 96, 54},
        {"half scale and pixel aspect 2", [](Params& p) { p = testhilfe::alleEffekte(); p.squeeze = 1.5; }, 96,
         54, 0.5, 2.0},
        {"scale 3 magnifies", [](Params& p) { p.verzeichnung_k1 = 0.3; p.bildstand = 1; }, 40, 24, 3.0},
        {"gate weave alone", [](Params& p) { p.bildstand = 1; }},
        {"gate weave with lens amount 0",
         [](Params& p) { p.bildstand = 1; p.verzeichnung_k1 = -0.3; p.objektiv_menge = 0; }},
        {"window off centre", [](Params& p) { p = testhilfe::alleEffekte(); }, 96, 54, 1.0, 1.0, {-9, 5, 60, 70}},
        {"source smaller than the image",
         [](Params& p) { p.verzeichnung_k1 = -0.3; p.auffuellen = 0.5; p.bildstand = 1; }, 96, 54, 1.0, 1.0,
         {0, 0, 96, 54}, {20, 9, 71, 40}},
        {"no geometry copies the source", [](Params& p) { p.vignette_blenden = 1; }, 67, 41, 1.0, 1.0,
         {-5, -3, 70, 30}, {3, 2, 60, 38}},
    };
    for (const Fall& f : faelle) {
        const auto [q, plan] = testhilfe::aufbauen(f);
        const Rect quellRect = f.quellRect();

        std::vector<float> roh(size_t(quellRect.width()) * quellRect.height() * 4, 0.5f);
        const ConstImageView src{roh.data(), quellRect, 4, int64_t(quellRect.width()) * 16};
        Vorrat vorrat;
        LinearQuelle quelle;
        quelle.fill(src, plan.quelle, q.eingangsraum, 1, vorrat);
        muster(quelle);
        Planes a;
        a.alloc(vorrat, plan.e1);
        abtasten(plan, q, quelle, a, 1);

        const Geometry& g = plan.geometrie;
        int falsch = 0;
        for (int y = plan.e1.y1; y < plan.e1.y2 && falsch < 5; ++y) {
            for (int x = plan.e1.x1; x < plan.e1.x2 && falsch < 5; ++x) {
                Punkt pos[3] = {{x + 0.5, y + 0.5}, {x + 0.5, y + 0.5}, {x + 0.5, y + 0.5}};
                if (plan.verzeichnen) samplePositionen(g, q.verzeichnung_k1, x, y, pos);
                for (int k = 0; k < 3; ++k) {
                    if (plan.bildstand) pos[k] = bildstandAbbilden(plan, pos[k], plan.bildstandX, plan.bildstandY);
                    const float soll = plan.geo ? bilinearRef(quelle, pos[k].x, pos[k].y, k) : quelle.at(x, y, k);
                    const float ist =
                        a.kanal[k][static_cast<size_t>(y - plan.e1.y1) * plan.e1.width() + (x - plan.e1.x1)];
                    if (bits(ist) != bits(soll)) {
                        ADD_FAILURE() << f.name << ": pixel " << x << "," << y << " channel " << k << " is " << ist
                                      << ", the rule gives " << soll;
                        ++falsch;
                    }
                }
            }
        }
    }
}

// Runs of positions of every shape the row reader meets: steps below and
// above one pixel, paths falling and rising across rows, runs that turn
// back, and positions at and far beyond each border.
TEST(Abtasten, BilinearRowsMatchSingleSamples) {
    const Rect region{-5, 3, 45, 33};
    LinearQuelle q;
    Vorrat vorrat;
    q.planes.alloc(vorrat, region);
    muster(q);
    struct Lauf {
        const char* name;
        double x0, y0, dx, dy;
    };
    const Lauf laeufe[] = {
        {"unit steps on one row", -3.3, 10.2, 1.0, 0.0},
        {"shrinking steps across rows", 0.7, 8.9, 0.83, 0.031},
        {"steps of 1.9 columns", -4.1, 12.6, 1.9, -0.02},
        {"steps of 2.6 columns", -4.1, 12.6, 2.6, 0.0},
        {"turning back", 40.2, 20.5, -1.1, 0.05},
        {"steep path", 10.5, 4.2, 0.2, 0.9},
        {"along the left edge", -5.6, 3.1, 0.13, 0.47},
        {"along the bottom edge", -6.0, 32.8, 0.9, 0.002},
        {"onto the last column", 37.6, 20.3, 1.0, 0.0},
        {"onto the last row", 2.3, 32.0, 1.0, 0.12},
        {"right of the region", 44.4, 15.0, 0.7, 0.3},
        {"far outside", -3.0e12, 9.5e11, 1.0e11, -2.0e10},
    };
    for (const Lauf& l : laeufe) {
        alignas(32) double px[kZeilenStueck], py[kZeilenStueck];
        for (int i = 0; i < kZeilenStueck; ++i) {
            px[i] = l.x0 + l.dx * i;
            py[i] = l.y0 + l.dy * i;
        }
        for (int n : {kZeilenStueck, 13}) {
            for (int k = 0; k < 3; ++k) {
                float ist[kZeilenStueck];
                q.bilinearZeile(k, px, py, ist, n);
                for (int i = 0; i < n; ++i) {
                    const float soll = bilinearRef(q, px[i], py[i], k);
                    EXPECT_EQ(bits(ist[i]), bits(soll)) << l.name << " n=" << n << " k" << k << " i" << i << ": "
                                                        << ist[i] << " vs " << soll;
                }
            }
        }
    }
}

// Each decoded value is the curve of its source channel, 0 where the curve
// gives no finite value, over the source region brought into the bounds.
TEST(Abtasten, DecodeMatchesTheCurvePerPixel) {
    const Rect bounds{-3, 2, 38, 19};
    struct Fall {
        const char* name;
        int komponenten;
        InputSpace raum;
        Rect q;
    };
    const Fall faelle[] = {
        {"RGBA LogC3", 4, InputSpace::LogC3, {-3, 2, 38, 19}},
        {"RGB Rec709, region beyond the bounds", 3, InputSpace::Rec709, {-10, -4, 50, 30}},
        {"RGBA linear, inner region", 4, InputSpace::Linear, {5, 6, 30, 11}},
        {"RGB S-Log3, region left of the bounds", 3, InputSpace::SLog3, {-40, 4, -20, 9}},
    };
    for (const Fall& f : faelle) {
        const int k = f.komponenten;
        // Rows padded by three floats, so the row length is no multiple of the pixel.
        const int64_t zeile = int64_t(bounds.width()) * k + 3;
        std::vector<float> roh(size_t(zeile) * bounds.height());
        for (size_t i = 0; i < roh.size(); ++i) roh[i] = float(int(i % 173) - 20) / 120.0f;
        roh[size_t(zeile) * 4 + 7] = std::numeric_limits<float>::quiet_NaN();
        roh[size_t(zeile) * 9 + 2] = std::numeric_limits<float>::infinity();
        roh[size_t(zeile) * 12 + 1] = -FLT_MAX;
        const ConstImageView src{roh.data(), bounds, k, zeile * int64_t(sizeof(float))};
        LinearQuelle q;
        Vorrat vorrat;
        q.fill(src, f.q, f.raum, 1, vorrat);
        const Rect& r = q.planes.region;
        ASSERT_FALSE(r.empty()) << f.name;
        EXPECT_GE(r.x1, bounds.x1) << f.name;
        EXPECT_LE(r.x2, bounds.x2) << f.name;
        EXPECT_GE(r.y1, bounds.y1) << f.name;
        EXPECT_LE(r.y2, bounds.y2) << f.name;
        for (int y = r.y1; y < r.y2; ++y) {
            for (int x = r.x1; x < r.x2; ++x) {
                const float* s = pixel(src, x, y);
                for (int c = 0; c < 3; ++c) {
                    const float v = decode(f.raum, s[c]);
                    const float soll = std::isfinite(v) ? v : 0.0f;
                    EXPECT_EQ(bits(q.at(x, y, c)), bits(soll)) << f.name << " " << x << "," << y << " c" << c;
                }
            }
        }
    }
}

}  // namespace
}  // namespace zevuva::detail
