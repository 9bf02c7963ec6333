/*
 * Tests the picture-window mask. fensterMaske gives one pixel's coverage in [0, 1] of a window
 * centred in the frame, with a chosen aspect ratio and optional rounded corners and soft edge;
 * fensterZeile fills a whole row and must match it bit for bit. fensterPlan sets the Plan fields
 * the mask reads from frame size, ratio, rounding, softness, render scale and shift, so each test
 * can state bars, edges and corners as pixel counts.
 */
#include "render/fenster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace zevuva::detail {
namespace {

// Window fields as the plan derives them, for a physical frame W x H seen at
// render scales sx, sy, with an optional gate-weave shift in physical units.
Plan fensterPlan(double W, double H, double V, double rundung, double weich, double sx = 1.0,
                 double sy = 1.0, double dx = 0.0, double dy = 0.0) {
    Plan p;
    p.bildfenster = true;
    p.geometrie.sx = sx;
    p.geometrie.sy = sy;
    // A ratio at least as wide as the frame keeps the full width and lowers the height
    // (letterbox); a narrower one keeps the height (pillarbox). For example, 3840 at 2.39 gives a
    // half height of 3840/4.78 ≈ 803.35.
    if (V >= W / H) {
        p.fensterHx = W / 2;
        p.fensterHy = W / (2 * V);
    } else {
        p.fensterHx = V * H / 2;
        p.fensterHy = H / 2;
    }
    p.fensterMx = W * 0.5 + dx;
    p.fensterMy = H * 0.5 + dy;
    // The radius is rundung × 8% of the window height, capped at the smaller half side.
    p.fensterR = std::min(rundung * 0.08 * 2 * p.fensterHy, std::min(p.fensterHx, p.fensterHy));
    const double ws = weich * 0.004 * 2 * p.fensterHy;
    // Softness narrower than a quarter of the smaller render scale becomes a hard edge (0).
    p.fensterW = ws < 0.25 * std::min(sx, sy) ? 0.0 : ws;
    // These are the first and last pixels whose centres (index + 0.5) lie in the window, in render
    // units. For UHD at 2.39: 1080 - 803.35 - 0.5 = 276.15 rounds up to 277, and 1080 + 803.35 -
    // 0.5 = 1882.85 rounds down to 1882, which is 1606 rows.
    p.fensterX1 = static_cast<int>(std::ceil((p.fensterMx - p.fensterHx) / sx - 0.5));
    p.fensterX2 = static_cast<int>(std::floor((p.fensterMx + p.fensterHx) / sx - 0.5));
    p.fensterY1 = static_cast<int>(std::ceil((p.fensterMy - p.fensterHy) / sy - 0.5));
    p.fensterY2 = static_cast<int>(std::floor((p.fensterMy + p.fensterHy) / sy - 0.5));
    return p;
}

int zeilenInnen(const Plan& p, int x, int hoehe) {
    int n = 0;
    // Counts only fully covered pixels (mask exactly 1), so soft or rounded pixels are not counted
    // as inside.
    for (int y = 0; y < hoehe; ++y) n += fensterMaske(p, x, y) == 1.0f;
    return n;
}

int spaltenInnen(const Plan& p, int y, int breite) {
    int n = 0;
    for (int x = 0; x < breite; ++x) n += fensterMaske(p, x, y) == 1.0f;
    return n;
}

TEST(Fenster, LetterboxAndPillarboxOnUhd) {
    const Plan breit = fensterPlan(3840, 2160, 2.39, 0, 0);  // 3840 / 2.39 = 1606.7 rows
    EXPECT_EQ(breit.fensterY1, 277);
    EXPECT_EQ(breit.fensterY2, 1882);
    EXPECT_EQ(zeilenInnen(breit, 1920, 2160), 1606);
    EXPECT_EQ(spaltenInnen(breit, 1080, 3840), 3840);
    EXPECT_EQ(fensterMaske(breit, 1920, 276), 0.0f);
    EXPECT_EQ(fensterMaske(breit, 1920, 277), 1.0f);
    EXPECT_EQ(fensterMaske(breit, 1920, 1882), 1.0f);
    EXPECT_EQ(fensterMaske(breit, 1920, 1883), 0.0f);

    const Plan schmal = fensterPlan(3840, 2160, 4.0 / 3.0, 0, 0);  // 2880 columns
    // At 4:3 the half width is 1440, so columns 480 to 3359 are inside: 2880 of them.
    EXPECT_EQ(spaltenInnen(schmal, 1080, 3840), 2880);
    EXPECT_EQ(zeilenInnen(schmal, 1920, 2160), 2160);
    EXPECT_EQ(fensterMaske(schmal, 479, 500), 0.0f);
    EXPECT_EQ(fensterMaske(schmal, 480, 500), 1.0f);
    EXPECT_EQ(fensterMaske(schmal, 3359, 500), 1.0f);
    EXPECT_EQ(fensterMaske(schmal, 3360, 500), 0.0f);

    // Ratio equal to the frame: no bars, only the rounded corners.
    const Plan gleich = fensterPlan(1850, 1000, 1.85, 1, 0);
    EXPECT_EQ(spaltenInnen(gleich, 500, 1850), 1850);
    EXPECT_EQ(zeilenInnen(gleich, 925, 1000), 1000);
    EXPECT_EQ(fensterMaske(gleich, 0, 0), 0.0f);
}

TEST(Fenster, PixelCentreOnTheEdgeIsInside) {
    // A 10 x 10 frame whose 3 : 10 window edges fall on pixel centres 2.5 and 7.5.
    Plan p = fensterPlan(10, 10, 0.5, 0, 0);
    EXPECT_EQ(p.fensterHx, 2.5);
    const float erwartet[10] = {0, 0, 1, 1, 1, 1, 1, 1, 0, 0};
    // The half width is 2.5 around 5. The centres of pixels 2 and 7 fall exactly on the edges and
    // count as inside.
    for (int x = 0; x < 10; ++x) EXPECT_EQ(fensterMaske(p, x, 5), erwartet[x]) << x;
}

TEST(Fenster, RoundedCorners) {
    const Plan p = fensterPlan(3840, 2160, 2.39, 1, 0);
    EXPECT_NEAR(p.fensterR, 0.08 * 3840 / 2.39, 1e-9);
    EXPECT_EQ(fensterMaske(p, 0, p.fensterY1), 0.0f);              // corner pixel cut off
    EXPECT_EQ(fensterMaske(p, 3839, p.fensterY2), 0.0f);
    EXPECT_EQ(fensterMaske(p, 1920, p.fensterY1), 1.0f);           // straight edge untouched
    EXPECT_EQ(fensterMaske(p, 0, 1080), 1.0f);
    // On the diagonal, the arc lies R(1 - √0.5) from the corner along each axis. Two pixels
    // further in must be inside, and two pixels nearer the corner outside.
    const int d = static_cast<int>(p.fensterR * (1 - std::sqrt(0.5)));  // on the arc's diagonal
    EXPECT_EQ(fensterMaske(p, d + 2, p.fensterY1 + d + 2), 1.0f);
    EXPECT_EQ(fensterMaske(p, d - 2, p.fensterY1 + d - 2), 0.0f);
    // The radius never exceeds half the smaller side.
    EXPECT_EQ(fensterPlan(3840, 2160, 2.39, 1e3, 0).fensterR, 3840 / (2 * 2.39));
}

TEST(Fenster, SoftEdge) {
    Plan p = fensterPlan(10, 10, 0.5, 0, 0);
    p.fensterW = 2.0;
    // The ramp is fensterW wide and centred on the edge. With width 2, pixel 1 (centre 1.5) sits
    // at the outer end and gets 0, and pixel 3 (centre 3.5) sits at the inner end and gets 1.
    EXPECT_EQ(fensterMaske(p, 2, 5), 0.5f);  // centre on the geometric edge
    EXPECT_EQ(fensterMaske(p, 1, 5), 0.0f);
    EXPECT_EQ(fensterMaske(p, 3, 5), 1.0f);
    EXPECT_EQ(fensterMaske(p, 7, 5), 0.5f);
    p.fensterW = 4.0;
    // With width 4, pixel 3 is 1 inside the edge: 0.5 + 1/4 = 0.75.
    EXPECT_EQ(fensterMaske(p, 3, 5), 0.75f);
    EXPECT_EQ(fensterMaske(p, 1, 5), 0.25f);
    // Narrower than a quarter render pixel counts as hard, measured in render pixels.
    EXPECT_GT(fensterPlan(3840, 2160, 2.39, 0, 0.05).fensterW, 0.0);
    EXPECT_EQ(fensterPlan(3840, 2160, 2.39, 0, 0.05, 4.0, 4.0).fensterW, 0.0);
}

TEST(Fenster, ZeileMatchesPixelFunction) {
    struct Fall {
        const char* name;
        Plan plan;
        int breite, hoehe;
    };
    const Fall faelle[] = {
        {"letterbox hard", fensterPlan(3840, 2160, 2.39, 0, 0), 3840, 2160},
        {"letterbox rounded", fensterPlan(3840, 2160, 2.39, 1, 0), 3840, 2160},
        {"pillarbox soft rounded", fensterPlan(3840, 2160, 4.0 / 3.0, 0.7, 3), 3840, 2160},
        {"proxy anamorphic shifted", fensterPlan(3840 * 2.0, 1600, 1.66, 1, 2, 4.0, 2.0, 3.3, -1.7), 1920, 800},
        {"full ratio soft", fensterPlan(1850, 1000, 1.85, 2, 10), 1850, 1000},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        // Starts 7 pixels left of the frame and runs 3 rows beyond each end, so the row must also
        // match where it lies outside the image.
        const int x0 = -7;
        const int n = f.breite + 14;
        std::vector<float> o(n);
        int64_t teil = 0;
        for (int y = -3; y < f.hoehe + 3; ++y) {
            fensterZeile(f.plan, x0, y, n, o.data());
            for (int i = 0; i < n; ++i) {
                const float soll = fensterMaske(f.plan, x0 + i, y);
                ASSERT_EQ(std::bit_cast<uint32_t>(o[i]), std::bit_cast<uint32_t>(soll))
                    << "x " << x0 + i << " y " << y << ": " << o[i] << " vs " << soll;
                teil += soll > 0.0f && soll < 1.0f;
            }
        }
        // A soft plan must yield some partial values; otherwise the comparison never reached the
        // ramp.
        if (f.plan.fensterW > 0.0) {
            EXPECT_GT(teil, 0);
        }
    }
}

}  // namespace
}  // namespace zevuva::detail
