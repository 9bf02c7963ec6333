// Stage B against its one-pixel definition, bit for bit: the row form shares
// the vignette and sharpness weight of pixels mirrored about the frame
// centre, which holds only if every value on the way depends on magnitudes.
#include "render/geometrie.h"
#include "render/plan.h"
#include "render/stufen.h"
#include "render/vektor.h"
#include "geometriefall.h"
#include "voreinstellungen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <type_traits>
#include <vector>

namespace zevuva::detail {
namespace {

// Returns the raw bit pattern of a float or double, so the tests compare results bit for bit;
// unlike ==, this tells -0.0 from +0.0 and can match two NaNs whose bits agree.
template <class T>
auto bits(T v) {
    // An 8-byte T maps to uint64_t and anything else to uint32_t; memcpy copies sizeof b bytes,
    // which matches T's size only for float and double.
    std::conditional_t<sizeof(T) == 8, uint64_t, uint32_t> b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// The vector hypot gives one value for all four sign combinations of its
// arguments, whichever lane they sit in.
TEST(Objektiv, HypotReadsMagnitudesOnly) {
    // The fixed values cover zero, the smallest subnormal, DBL_MIN, values whose squares underflow
    // or come near or past overflow, DBL_MAX and infinity.
    std::vector<double> werte = {0.0,   4.9e-324, 1e-310, 1e-200, 1e-17, 0.5,     1.0,     1.5,
                                 0.75,  1919.5,   2160.0, 3.3e5,  1e150, 1.3e154, 1e300,   DBL_MAX,
                                 DBL_MIN, std::numeric_limits<double>::infinity()};
    uint64_t h = 12345;
    for (int i = 0; i < 200; ++i) {
        // A 64-bit linear congruential step from a fixed seed, so the 200 random values are the
        // same on every run.
        h = h * 6364136223846793005ull + 1442695040888963407ull;
        // h >> 12 keeps 52 bits, and dividing by 2^52 puts the mantissa in [1, 2).
        const double mantisse = 1.0 + double(h >> 12) / double(uint64_t{1} << 52);
        // (h >> 3) % 2000 - 1000 gives exponents from -1000 to 999, so the values run from about
        // 2^-1000 to 2^1000.
        werte.push_back(std::ldexp(mantisse, int((h >> 3) % 2000) - 1000));
    }
    alignas(32) double a[4], b[4], r[4];
    int falsch = 0;
    for (double x : werte) {
        for (double y : werte) {
            // Lane 0 holds (x, y) and lanes 1 to 3 hold the other three sign combinations, so a
            // single hypotFeld call yields all four results.
            a[0] = x, a[1] = -x, a[2] = x, a[3] = -x;
            b[0] = y, b[1] = y, b[2] = -y, b[3] = -y;
            hypotFeld(a, b, r, 4);
            // Lanes 1 to 3 are compared against lane 0, and reporting stops after five mismatches.
            for (int i = 1; i < 4 && falsch < 5; ++i) {
                if (bits(r[i]) != bits(r[0])) {
                    ADD_FAILURE() << "hypot(" << a[i] << ", " << b[i] << ") = " << r[i] << ", but " << r[0]
                                  << " for (" << x << ", " << y << ")";
                    ++falsch;
                }
            }
        }
    }
}

// One pixel as the rule states it; the vector maths run on one padded lane.
float pixelRegel(const Plan& plan, const Params& q, const LinearQuelle& quelle, const Planes& a,
                 const Planes& scharf, int x, int y, int k) {
    const Geometry& g = plan.geometrie;
    alignas(32) double dx[4] = {}, dy[4] = {}, h[4] = {}, e[4] = {};
    // The offset from the frame centre is taken at the pixel centre (x + 0.5), scaled by sx and
    // sy, and only the horizontal part is divided by squeeze before the radius is normalised by
    // rNorm.
    dx[0] = ((x + 0.5) * g.sx - g.cx) / g.squeeze;
    dy[0] = (y + 0.5) * g.sy - g.cy;
    hypotFeld(dx, dy, h, 4);
    const double r = h[0] / g.rNorm;
    const double r2 = r * r;
    // The exponent -vignette_blenden * r² is passed through exp2Feld in place; lanes 1 to 3 stay
    // zero.
    e[0] = -q.vignette_blenden * r2;
    exp2Feld(e, 4);
    const float vig = static_cast<float>(e[0]);
    const float mitte = static_cast<float>(q.schaerfe_mitte), rand = static_cast<float>(q.schaerfe_rand);
    // weich runs from 1 - schaerfe_mitte at the centre to 1 - schaerfe_rand at r = 1 and stays
    // there beyond, since r² is capped at 1. For example, mitte 0.9, rand 0 and r² 0.25 give 1 -
    // 0.675 = 0.325.
    const float weich = 1.0f - (mitte + (rand - mitte) * static_cast<float>(std::min(r2, 1.0)));

    float orig = quelle.at(x, y, k);
    // With gate weave on, orig becomes a bilinear sample of the source at the position that
    // bildstandAbbilden moves the pixel centre to.
    if (plan.bildstand) {
        const Punkt p = bildstandAbbilden(plan, {x + 0.5, y + 0.5}, plan.bildstandX, plan.bildstandY);
        quelle.bilinearZeile(k, &p.x, &p.y, &orig, 1);
    }
    // The a and scharf planes start at e1.x1, e1.y1, so (x, y) must lie inside e1.
    const size_t i1 = static_cast<size_t>(y - plan.e1.y1) * plan.e1.width() + (x - plan.e1.x1);
    float v = a.kanal[k][i1];
    if (!scharf.empty()) v = v + (scharf.kanal[k][i1] - v) * weich;
    const float menge = static_cast<float>(q.objektiv_menge);
    // Blends toward the lens result by menge: 0 returns orig, and 1 returns v * vig + schleier.
    return (v * vig + static_cast<float>(q.schleier) - orig) * menge + orig;
}

using Fall = testhilfe::GeometrieFall;

TEST(Objektiv, EveryPixelMatchesThePixelRule) {
    // alles takes every effect from alleEffekte; ohneBildstand does the same but turns gate weave
    // off.
    const auto alles = [](Params& p) { p = testhilfe::alleEffekte(); };
    const auto ohneBildstand = [](Params& p) {
        p = testhilfe::alleEffekte();
        p.bildstand = 0;
    };
    const Fall faelle[] = {
        {"odd width, every effect", alles},
        {"even width, no gate weave", ohneBildstand, 96, 54},
        {"vignette alone", [](Params& p) { p.vignette_blenden = 2; }, 96, 54},
        {"sharpness alone",
         [](Params& p) {
             p.schaerfe_mitte = 0.9;
             p.schaerfe_rand = 0;
         }},
        {"squeeze 2 and pixel aspect 2", [](Params& p) {
             p = testhilfe::alleEffekte();
             p.squeeze = 2;
         }, 96, 54, 1.0, 2.0},
        {"half scale puts the centre between columns", ohneBildstand, 67, 41, 0.5},
        {"scale 3 rounds the offsets", alles, 40, 24, 3.0},
        {"scale 0.6: mirrored offsets differ in the last bit, every other column computed", alles, 40, 24, 0.6},
        {"window past the left and top edges", ohneBildstand, 96, 54, 1.0, 1.0, {-9, 5, 60, 70}},
        {"window right of the centre", alles, 96, 54, 1.0, 1.0, {50, 3, 96, 40}},
        {"window mostly right of the centre", ohneBildstand, 96, 54, 1.0, 1.0, {30, 0, 101, 54}},
    };
    for (const Fall& f : faelle) {
        // aufbauen yields the parameters and the plan built for the case, and every check below
        // reads the plan's windows.
        const auto [q, plan] = testhilfe::aufbauen(f);
        const Rect bild = f.bild();

        std::vector<float> roh(size_t(bild.width()) * bild.height() * 4);
        // A multiplicative hash of the index keeps every source value in [0.1, 0.9) without a
        // visible pattern.
        for (size_t i = 0; i < roh.size(); ++i) roh[i] = 0.1f + 0.8f * float((i * 2654435761u) % 1000) / 1000.0f;
        // Four floats of 4 bytes per pixel give a row stride of width * 16 bytes.
        const ConstImageView src{roh.data(), bild, 4, int64_t(bild.width()) * 16};
        Vorrat vorrat;
        LinearQuelle quelle;
        quelle.fill(src, plan.quelle, q.eingangsraum, 1, vorrat);
        Planes a, scharf, linse;
        a.alloc(vorrat, plan.e1);
        // scharf stays empty when the plan has no sharpness pass, and pixelRegel skips the blend
        // on that same emptiness.
        if (plan.scharf) scharf.alloc(vorrat, plan.e1);
        for (int k = 0; k < 3; ++k) {
            for (size_t i = 0; i < a.kanal[k].size(); ++i) {
                // The periods 37 and 23 differ, so the blurred and sharp planes do not move in
                // step across the row.
                a.kanal[k][i] = 0.05f * float(i % 37) + 0.3f * float(k);
                if (plan.scharf) scharf.kanal[k][i] = 1.5f - 0.03f * float(i % 23);
            }
        }
        linse.alloc(vorrat, plan.e2);
        objektiv(plan, q, quelle, a, scharf, linse, 1);

        int falsch = 0;
        // Walks the e2 window in frame coordinates and converts to plane indices relative to e2.x1
        // and e2.y1.
        for (int y = plan.e2.y1; y < plan.e2.y2 && falsch < 5; ++y) {
            for (int x = plan.e2.x1; x < plan.e2.x2 && falsch < 5; ++x) {
                for (int k = 0; k < 3; ++k) {
                    const float soll = pixelRegel(plan, q, quelle, a, scharf, x, y, k);
                    const float ist =
                        linse.kanal[k][static_cast<size_t>(y - plan.e2.y1) * plan.e2.width() + (x - plan.e2.x1)];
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

}  // namespace
}  // namespace zevuva::detail
