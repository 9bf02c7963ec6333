#include "render/plan.h"
#include "render/stufen.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <numeric>

namespace zevuva::detail {
namespace {

// Lens planes over a 40 x 30 region with a few highlights.
Planes linsenBild(Vorrat& vorrat, float grund, float spitze) {
    Planes p;
    p.alloc(vorrat, Rect{5, 7, 45, 37});
    for (int k = 0; k < 3; ++k) {
        for (size_t i = 0; i < p.kanal[k].size(); ++i) p.kanal[k][i] = grund * float(1 + (i * 7 + k) % 5) / 3.0f;
        p.kanal[k][17 * 40 + 20] = spitze;
        p.kanal[k][3 * 40 + 38] = spitze * 0.5f;
    }
    return p;
}

double summe(const Ebene& e) { return std::accumulate(e.data(), e.data() + e.size(), 0.0); }

TEST(Diffusion, WeightAndConservation) {
    EXPECT_EQ(diffusionGewicht(0.0f, 0.6f), 0.0f);
    EXPECT_EQ(diffusionGewicht(-1.0f, 0.6f), 0.0f);
    EXPECT_FLOAT_EQ(diffusionGewicht(0.6f, 0.6f), 0.5f);
    EXPECT_EQ(diffusionGewicht(1e30f, 0.6f), 1.0f);  // no overflow for huge L

    Plan plan;
    plan.diffusionMenge = 0.5f;
    plan.diffusionKnie = 0.6f;
    plan.diffusionRx = 9;
    plan.diffusionRy = 4;
    for (int threads : {1, 4}) {
        Vorrat vorrat;
        Planes p = linsenBild(vorrat, 0.3f, 40.0f);
        double vorher[3];
        for (int k = 0; k < 3; ++k) vorher[k] = summe(p.kanal[k]);
        const float spitzeVorher = p.kanal[0][17 * 40 + 20];
        const float nachbarVorher = p.kanal[0][17 * 40 + 24];
        diffusion(plan, p, threads, vorrat);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(summe(p.kanal[k]), vorher[k], 1e-5 * vorher[k]) << k;
        EXPECT_LT(p.kanal[0][17 * 40 + 20], spitzeVorher);  // light moved out of the highlight
        EXPECT_GT(p.kanal[0][17 * 40 + 24], nachbarVorher);  // and into its surroundings
    }
    Vorrat vorrat;
    Planes schwarz = linsenBild(vorrat, 0.0f, 0.0f);
    diffusion(plan, schwarz, 1, vorrat);
    EXPECT_EQ(summe(schwarz.kanal[1]), 0.0);
}

TEST(Halation, GlowAroundHighlightsOnly) {
    Plan plan;
    plan.haloSchwelle = 0.9f;
    plan.haloKnie = 0.25f;
    plan.haloGewicht0 = 0.5f;
    plan.haloGewicht1 = 0.3f;
    plan.haloGewicht2 = 0.2f;
    const int r[3] = {1, 2, 4};
    for (int k = 0; k < 3; ++k) plan.haloRx[k] = plan.haloRy[k] = r[k];

    Vorrat vorrat;
    const Planes dunkel = linsenBild(vorrat, 0.2f, 0.9f);  // L <= 0.9 everywhere
    EXPECT_EQ(summe(halationSumme(plan, dunkel, 1, vorrat)), 0.0);

    Planes hell = linsenBild(vorrat, 0.1f, 5.0f);
    for (int k = 0; k < 3; ++k) hell.kanal[k][3 * 40 + 38] = 0.1f;  // keep the glow off the border
    const Ebene halo = halationSumme(plan, hell, 2, vorrat);
    const float d = 5.0f - 0.9f;
    const float maske = d * d / (d + 0.25f);
    // The weights sum to one, so the glow carries the mask's energy while
    // it stays inside the plane.
    const double energie = summe(halo);
    EXPECT_NEAR(energie, maske, 1e-5 * maske);
    const size_t mitte = 17 * 40 + 20;
    EXPECT_NEAR(halo[mitte + 3], halo[mitte + 3 * 40], 1e-6f);  // round for equal radii
    EXPECT_GT(halo[mitte + 3], 0.0f);
    EXPECT_LT(halo[mitte], maske);
}

TEST(Halation, MaskStaysFiniteAndKeepsTheWrittenFormula) {
    // d * d overflows from d of about 1.84e19; up to there the written
    // formula holds bit for bit, beyond it the mask goes on linearly.
    const float knie = 0.25f;
    float vorher = 0.0f;
    for (float L : {0.5f, 0.9f, 1.0f, 40.0f, 1e19f, 1.8e19f, 1.9e19f, 1e30f, FLT_MAX}) {
        const float d = L - 0.9f;
        const float geschrieben = d > 0 ? d * d / (d + knie) : 0.0f;
        const float m = halationMaske(L, 0.9f, knie);
        ASSERT_TRUE(std::isfinite(m)) << L;
        if (std::isfinite(geschrieben)) {
            EXPECT_EQ(m, geschrieben) << L;
        } else {
            EXPECT_FLOAT_EQ(m, d) << L;
        }
        EXPECT_GE(m, vorher) << L;
        vorher = m;
    }
    // An infinite luminance saturates; NaN is no highlight.
    EXPECT_EQ(halationMaske(INFINITY, 0.9f, knie), FLT_MAX);
    EXPECT_EQ(halationMaske(NAN, 0.9f, knie), 0.0f);
    EXPECT_EQ(streifenMaske(INFINITY, 2.0f, 1.0f), FLT_MAX);
    EXPECT_EQ(streifenMaske(NAN, 2.0f, 1.0f), 0.0f);
}

TEST(Streifen, MaskAndHorizontalBlurOnly) {
    EXPECT_EQ(streifenMaske(2.0f, 2.0f, 1.0f), 0.0f);
    EXPECT_FLOAT_EQ(streifenMaske(2.5f, 2.0f, 1.0f), 0.5f / 1.5f * 0.5f);
    Plan plan;
    plan.streifenSchwelle = 2.0f;
    plan.streifenKnie = 1.0f;
    plan.streifenRx = 6;
    Vorrat vorrat;
    const Planes p = linsenBild(vorrat, 0.1f, 30.0f);
    const Ebene s = streifenEbene(plan, p, 3, vorrat);
    for (int y = 0; y < 30; ++y) {
        double zeile = 0;
        for (int x = 0; x < 40; ++x) zeile += s[size_t(y) * 40 + x];
        if (y == 17 || y == 3) {
            EXPECT_GT(zeile, 0.0) << y;
        } else {
            EXPECT_EQ(zeile, 0.0) << y;
        }
    }
    EXPECT_GT(s[17 * 40 + 20 + 15], 0.0f);  // reaches 3r - 3 pixels sideways
}

}  // namespace
}  // namespace zevuva::detail
