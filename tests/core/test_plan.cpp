/*
 * Tests for the planning step: planen turns a requested window, clamped Params and a FrameInfo
 * into a Plan holding the stage regions (w, e2, e1, quelle), the blur radii, the geometry and the
 * per-frame constants, and requiredInput must report the same source region. Regions widen outward
 * from the window w through e2 and e1 to quelle, and each test traces exact numbers for them from
 * the parameters. Further tests pin the box radius, the noise hashes, the flicker range, the film
 * window, the grain cell and the film curve, and check that hostile host values still give defined
 * plans.
 */
#include "render/blur.h"
#include "render/film.h"
#include "render/geometrie.h"
#include "render/plan.h"
#include "render/rauschen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace zevuva::detail {
namespace {

// Sets the full-resolution size and the same scale on both axes; tests that need an image
// rectangle or a frame number set those fields afterwards.
FrameInfo rahmen(int breite, int hoehe, double skala = 1.0, double aspekt = 1.0) {
    FrameInfo f;
    f.vollBreite = breite;
    f.vollHoehe = hoehe;
    f.skalaX = skala;
    f.skalaY = skala;
    f.pixelAspekt = aspekt;
    return f;
}

// Only grain active: no blur, no geometry.
Params nurKorn() {
    Params p;
    // Default Params already carry halation (the 15/30/61 radii in
    // RegionsForDefaultsAndWithoutBlur), so switching it off is what lets e2, e1 and quelle
    // collapse onto w.
    p.halation = 0;
    return p;
}

// The cases sit at the edges: just under and at 0.5, the default halation sigmas for a 1920-wide
// frame (15.36 -> 15, 30.72 -> 30, 61.44 -> 61), and bad input, where negative and NaN give 0 and
// 1e300 is held at kMaxBoxRadius instead of overflowing the int.
TEST(BoxRadius, MatchesThreePassVariance) {
    const struct {
        double sigma;
        int r;
    } faelle[] = {{0.49, 0}, {0.5, 1}, {10, 10}, {0.0012 * 3840, 4}, {0.008 * 1920, 15},
                  {0.016 * 1920, 30}, {0.032 * 1920, 61}, {-1, 0}, {std::nan(""), 0}, {1e300, kMaxBoxRadius}};
    for (const auto& f : faelle) EXPECT_EQ(boxRadius(f.sigma), f.r) << f.sigma;
}

// With grain off and nothing else active the plan only copies, and the window is kept as requested
// even where it reaches past the 1920x1080 image.
TEST(Plan, NeutralCopiesTheRequestedWindow) {
    Params p = nurKorn();
    p.korn = 0;
    const Rect fenster{-50, -20, 2000, 1200};
    const Plan plan = planen(fenster, clamped(p), rahmen(1920, 1080));
    EXPECT_TRUE(plan.kopieren);
    EXPECT_EQ(plan.w, fenster);
    EXPECT_TRUE(plan.e1.empty() && plan.e2.empty() && plan.quelle.empty());
    EXPECT_EQ(requiredInput(fenster, p, rahmen(1920, 1080)), fenster);
}

// A window wholly right of a 1920-wide image leaves every region empty, yet requiredInput still
// answers with the window itself.
TEST(Plan, WindowOutsideTheImageGivesZeroRegions) {
    const Rect fenster{3000, 0, 3100, 100};
    const Plan plan = planen(fenster, clamped(Params{}), rahmen(1920, 1080));
    EXPECT_FALSE(plan.kopieren);
    for (const Rect& r : {plan.w, plan.e2, plan.e1, plan.quelle}) EXPECT_EQ(r, Rect{});
    EXPECT_EQ(requiredInput(fenster, Params{}, rahmen(1920, 1080)), fenster);
}

TEST(Plan, RegionsForDefaultsAndWithoutBlur) {
    const FrameInfo f = rahmen(1920, 1080);
    const Rect halb{0, 0, 960, 540};
    const Rect voll{0, 0, 1920, 1080};

    // Default halation margin is 3 * 61 = 183, so 960 + 183 = 1143 and 540 + 183 = 723; the left
    // and top sides are cut at the image edge 0, and without geometry e1 and quelle add nothing.
    const Plan d = planen(halb, clamped(Params{}), f);
    EXPECT_EQ((std::array{d.haloRx[0], d.haloRx[1], d.haloRx[2]}), (std::array{15, 30, 61}));
    EXPECT_EQ((std::array{d.haloRy[0], d.haloRy[1], d.haloRy[2]}), (std::array{15, 30, 61}));
    EXPECT_EQ(d.w, halb);
    EXPECT_EQ(d.e2, (Rect{0, 0, 1143, 723}));  // margin 183 = 3 * 61
    EXPECT_EQ(d.e1, d.e2);
    EXPECT_EQ(d.quelle, d.e2);
    EXPECT_EQ(requiredInput(halb, Params{}, f), (Rect{0, 0, 1143, 723}));

    // For the full frame every margin falls outside the image, so all regions are clipped back to
    // it.
    const Plan ganz = planen(voll, clamped(Params{}), f);
    for (const Rect& r : {ganz.w, ganz.e2, ganz.e1, ganz.quelle}) EXPECT_EQ(r, voll);

    const Plan ohne = planen(Rect{100, 100, 200, 150}, clamped(nurKorn()), f);
    EXPECT_EQ(ohne.e2, ohne.w);
    EXPECT_EQ(ohne.e1, ohne.w);
    EXPECT_EQ(ohne.quelle, ohne.w);
}

// Each margin is three times a box radius; x adds diffusion and streak, y adds halation and
// diffusion, and e1 grows by the sharpening reach 3 * scharfRx = 6.
TEST(Plan, MarginsCombineEveryBlur) {
    Params p;
    p.diffusion = 0.5;        // sigma 0.02 * 1920 = 38.4 -> 38
    p.streifen_laenge = 0.2;  // sigma 0.2 * 1920 / 3 = 128 -> 128
    p.schaerfe_rand = 0.5;    // sigma 2.304 -> 2
    const Plan plan = planen(Rect{900, 500, 1000, 600}, clamped(p), rahmen(1920, 1080));
    EXPECT_EQ(plan.diffusionRx, 38);
    EXPECT_EQ(plan.streifenRx, 128);
    EXPECT_EQ(plan.scharfRx, 2);
    EXPECT_TRUE(plan.scharf && plan.diffusion && plan.streifen && plan.halation);
    const int mx = 3 * 38 + 3 * 128;  // streaks reach further than halation (183)
    // Streaks run along rows, so y takes halation instead: 3 * 99 = 297, and 500 - 297 = 203 and
    // 600 + 297 = 897 stay inside the image, so nothing is clipped.
    const int my = 3 * (61 + 38);
    EXPECT_EQ(plan.e2, (Rect{900 - mx, 500 - my, 1000 + mx, 600 + my}));
    EXPECT_EQ(plan.e1, (Rect{900 - mx - 6, 500 - my - 6, 1000 + mx + 6, 600 + my + 6}));
}

// Full fill with barrel k1 = -0.2 zooms by 1 / 1.2; pincushion needs no zoom, auffuellen 0 leaves
// 1, and 0.5 blends linearly to 1 + 0.5 * (0.8333 - 1) = 0.9167.
TEST(Plan, FillZoom) {
    const struct {
        double k1, ca, auffuellen, zoom;
    } faelle[] = {
        {-0.2, 0, 1, 1 / 1.2},
        {0.2, 0, 1, 1},
        {-0.2, 0, 0, 1},
        {-0.2, 0, 0.5, 1 + 0.5 * (1 / 1.2 - 1)},
    };
    for (const auto& f : faelle) {
        Params p;
        p.verzeichnung_k1 = f.k1;
        p.ca_versatz = f.ca;
        p.auffuellen = f.auffuellen;
        const Plan plan = planen(Rect{0, 0, 10, 10}, clamped(p), rahmen(1920, 1080));
        EXPECT_DOUBLE_EQ(plan.geometrie.zoom, f.zoom) << f.k1 << " " << f.auffuellen;
        EXPECT_EQ(plan.zoom, plan.geometrie.zoom);
        EXPECT_TRUE(plan.verzeichnen && plan.geo);
    }
    Params ca;
    ca.ca_versatz = 0.004;
    // hypot(960, 540) is the centre-to-corner distance of 1920x1080, so the corner offset is 0.004
    // * 1920 = 7.68 pixels.
    const Geometry g = makeGeometry(clamped(ca), rahmen(1920, 1080));
    // The colour offset at the corner is ca_versatz * W.
    EXPECT_DOUBLE_EQ(g.caFaktor * std::hypot(960.0, 540.0), 0.004 * 1920);
}

TEST(Plan, GeometryReadsBadScalesAsOne) {
    // Zero, negative and NaN scales and aspects are each read as 1, leaving sx, sy, bildBreite and
    // the image area at the plain frame values.
    for (double schlecht : {0.0, -2.0, std::nan("")}) {
        FrameInfo f = rahmen(1920, 1080);
        f.skalaX = f.skalaY = f.pixelAspekt = schlecht;
        const Geometry g = makeGeometry(clamped(Params{}), f);
        EXPECT_EQ(g.sx, 1.0);
        EXPECT_EQ(g.sy, 1.0);
        EXPECT_EQ(g.bildBreite, 1920.0);
        EXPECT_EQ(bildBereich(f), (Rect{0, 0, 1920, 1080}));
    }
    const Geometry anamorph = makeGeometry(clamped(Params{}), rahmen(1920, 1080, 0.5, 2.0));
    // Scale 0.5 with pixel aspect 2 gives sx = 2 / 0.5 = 4 and sy = 1 / 0.5 = 2, and the image
    // width becomes 1920 * 2 = 3840.
    EXPECT_EQ(anamorph.sx, 4.0);
    EXPECT_EQ(anamorph.sy, 2.0);
    EXPECT_EQ(anamorph.bildBreite, 3840.0);
    EXPECT_EQ(bildBereich(rahmen(1921, 1081, 0.5)), (Rect{0, 0, 961, 541}));  // halves round away
    // A zero-size frame still gets rNorm 1 rather than a zero radius.
    EXPECT_EQ(makeGeometry(clamped(Params{}), rahmen(0, 0)).rNorm, 1.0);
}

TEST(Plan, SourceRegionFollowsTheSampledPositions) {
    const FrameInfo f = rahmen(1920, 1080);
    const Rect voll{0, 0, 1920, 1080};
    Params p = nurKorn();
    p.verzeichnung_k1 = -0.3;
    // Fill zoom brings the corner samples back just inside the frame corner;
    // the region adds the bilinear neighbour and one pixel of margin.
    Plan plan = planen(voll, clamped(p), f);
    EXPECT_EQ(plan.quelle, (Rect{-1, -1, 1921, 1081}));
    // Without it barrel distortion reaches 30 % beyond the corner.
    p.auffuellen = 0;
    plan = planen(voll, clamped(p), f);
    EXPECT_LT(plan.quelle.x1, -250);
    EXPECT_GT(plan.quelle.x2, 1920 + 250);
    EXPECT_EQ(requiredInput(voll, p, f), plan.quelle);
    // Pincushion pulls inwards; the region still covers e1.
    p.verzeichnung_k1 = 0.3;
    plan = planen(Rect{10, 10, 20, 20}, clamped(p), f);
    // Equivalent to quelle.x1 <= e1.x1: the inward pull must never shrink the region below e1.
    EXPECT_EQ(plan.quelle.x1, std::min(plan.quelle.x1, plan.e1.x1));
    EXPECT_GE(plan.quelle.x2, plan.e1.x2);
}

TEST(Plan, LongBorderSidesStillCoverEverySample) {
    // A strip through the optical centre, its rows longer than the walk
    // takes pixel by pixel and reaching far past the frame, where pincushion
    // turns the positions round. The region must be what a walk over every
    // border pixel gives.
    Params p = nurKorn();
    p.verzeichnung_k1 = 0.3;
    p.squeeze = 1.5;
    p.ca_versatz = 0.004;
    p.auffuellen = 0;
    p.bildstand = 1;
    // The strip runs a full frame width past each side, from -40000 to 80000, in rows 9000 to
    // 11000 around the centre at 10000.
    FrameInfo f = rahmen(40000, 20000);
    f.bild = Rect{-40000, 9000, 80000, 11000};
    const Plan plan = planen(f.bild, clamped(p), f);
    ASSERT_EQ(plan.e1, f.bild);
    // The expected region is rebuilt by brute force: every border pixel of e1, its three sample
    // positions and its own centre, each under both gate-weave extremes, feed one bounding box.
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    auto nimm = [&](Punkt q) {
        for (double s : {-1.0, 1.0}) {
            const Punkt b = bildstandAbbilden(plan, q, s * plan.bildstandMaxX, s * plan.bildstandMaxY);
            minX = std::min(minX, b.x);
            maxX = std::max(maxX, b.x);
            minY = std::min(minY, b.y);
            maxY = std::max(maxY, b.y);
        }
    };
    auto pixel = [&](int x, int y) {
        Punkt q[3];
        samplePositionen(plan.geometrie, p.verzeichnung_k1, x, y, q);
        for (const Punkt& k : q) nimm(k);
        // The unmoved pixel centre counts as well, so the box always contains e1's own pixels.
        nimm({x + 0.5, y + 0.5});
    };
    const Rect& e1 = plan.e1;
    for (int x = e1.x1; x < e1.x2; ++x) {
        pixel(x, e1.y1);
        pixel(x, e1.y2 - 1);
    }
    for (int y = e1.y1; y < e1.y2; ++y) {
        pixel(e1.x1, y);
        pixel(e1.x2 - 1, y);
    }
    // floor(v - 0.5) is the left bilinear neighbour; the low side subtracts one margin pixel, the
    // high side adds the right neighbour, the margin and the exclusive end, so maxX 100.2 gives 99
    // + 3 = 102.
    const Rect erwartet{std::min(int(std::floor(minX - 0.5)) - 1, e1.x1),
                        std::min(int(std::floor(minY - 0.5)) - 1, e1.y1),
                        std::max(int(std::floor(maxX - 0.5)) + 3, e1.x2),
                        std::max(int(std::floor(maxY - 0.5)) + 3, e1.y2)};
    EXPECT_EQ(plan.quelle, erwartet);
    // Above and below, the extremes lie at the optical centre, inside the rows.
    EXPECT_LT(plan.quelle.y1, e1.y1 - 20);
    EXPECT_GT(plan.quelle.y2, e1.y2 + 20);
}

// At 3840x2160 the weave limit is 3 * 0.0005 of each side: 5.76 px in x and 6.48 px in y. In y
// that is 6.48 / 1080 = 0.006 of the half height, which the zoom 1 / (1 + 0.006) covers exactly; x
// needs only 0.003.
TEST(Plan, GateWeave) {
    Params p = nurKorn();
    p.bildstand = 1;
    const FrameInfo f = rahmen(3840, 2160);
    const Plan plan = planen(Rect{0, 0, 3840, 2160}, clamped(p), f);
    EXPECT_TRUE(plan.bildstand && plan.geo);
    EXPECT_FALSE(plan.verzeichnen);
    EXPECT_DOUBLE_EQ(plan.bildstandMaxX, 3 * 1.92);
    EXPECT_DOUBLE_EQ(plan.bildstandMaxY, 3 * 2.16);
    EXPECT_DOUBLE_EQ(plan.bildstandZoom, 1 / (1 + 3 * 0.002));
    EXPECT_NEAR(plan.bildstandZoom, 0.99404, 1e-5);
    EXPECT_LE(std::abs(plan.bildstandX), plan.bildstandMaxX);
    EXPECT_LE(std::abs(plan.bildstandY), plan.bildstandMaxY);
    // The zoom maps the frame edge onto itself in y, the tighter axis; x has
    // room to spare, so the region there is e1 itself.
    EXPECT_EQ(plan.quelle, (Rect{0, -2, 3840, 2162}));
    // Without fill the weave is not zoomed away.
    p.auffuellen = 0;
    EXPECT_EQ(planen(Rect{0, 0, 10, 10}, clamped(p), f).bildstandZoom, 1.0);
}

TEST(Rauschen, PcgReferenceValues) {
    // Fixed outputs pin the hash functions, so any change to them shows up here.
    EXPECT_EQ(pcg(0), 129708002u);
    EXPECT_EQ(pcg(1), 2831084092u);
    EXPECT_EQ(hash4(0, 0, 0, 0), 2368882721u);
}

// 20000 frames, negative ones included; each value stays within 3, has mean near 0 and mean square
// near 1, and the x and y weave axes are uncorrelated.
TEST(Rauschen, FrameNoiseIsBoundedUnitAndReproducible) {
    double summe[3] = {}, quadrate[3] = {}, kreuz = 0;
    const int n = 20000;
    for (int frame = -n / 2; frame < n / 2; ++frame) {
        const double v[3] = {bildstandRauschen(frame, 7, 0), bildstandRauschen(frame, 7, 1),
                             flackernRauschen(frame, 7)};
        for (int i = 0; i < 3; ++i) {
            ASSERT_LE(std::abs(v[i]), 3.0);
            summe[i] += v[i];
            quadrate[i] += v[i] * v[i];
        }
        kreuz += v[0] * v[1];
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(summe[i] / n, 0.0, 0.15) << i;
        EXPECT_NEAR(quadrate[i] / n, 1.0, 0.25) << i;
    }
    EXPECT_LT(std::abs(kreuz / n), 0.2);  // axes are uncorrelated
    EXPECT_EQ(bildstandRauschen(42, 3, 1), bildstandRauschen(42, 3, 1));
    EXPECT_NE(bildstandRauschen(42, 3, 1), bildstandRauschen(42, 4, 1));
    EXPECT_NE(flackernRauschen(42, 3), flackernRauschen(43, 3));
}

// Full flicker stays within plus or minus 0.24 stops, that is between 0.847 and 1.181, and over
// 5000 frames it must go past 0.95 and 1.05.
TEST(Plan, FlickerFactorStaysWithinItsStops) {
    Params p = nurKorn();
    p.flackern = 1;
    float lo = 2, hi = 0;
    for (int frame = 0; frame < 5000; ++frame) {
        FrameInfo f = rahmen(1920, 1080);
        f.frame = frame;
        const float k = planen(Rect{0, 0, 8, 8}, clamped(p), f).flackernFaktor;
        lo = std::min(lo, k);
        hi = std::max(hi, k);
    }
    EXPECT_GE(lo, float(std::exp2(-0.24)));
    EXPECT_LE(hi, float(std::exp2(0.24)));
    EXPECT_LT(lo, 0.95f);  // the range is actually used
    EXPECT_GT(hi, 1.05f);
}

TEST(Plan, FilmWindowSizes) {
    const struct {
        int bildfenster, breite, hoehe;
        double hx, hy;
    } faelle[] = {
        {5, 3840, 2160, 1920, 3840 / (2 * 2.39)},          // letterbox
        {1, 3840, 2160, 1.3333333333333333 * 2160 / 2, 1080},  // pillarbox, 2880 wide
        {4, 1850, 1000, 925, 1850 / (2 * 1.85)},           // same ratio: no bars
    };
    for (const auto& f : faelle) {
        Params p = nurKorn();
        p.bildfenster = f.bildfenster;
        p.bildfenster_rundung = 1;
        p.eingangsraum = InputSpace::LogC3;
        const Plan plan = planen(Rect{0, 0, 8, 8}, clamped(p), rahmen(f.breite, f.hoehe));
        EXPECT_TRUE(plan.bildfenster);
        EXPECT_DOUBLE_EQ(plan.fensterHx, f.hx);
        EXPECT_DOUBLE_EQ(plan.fensterHy, f.hy);
        // The corner radius is 16 % of the half height but never more than either half side.
        EXPECT_DOUBLE_EQ(plan.fensterR, std::min(0.16 * f.hy, std::min(f.hx, f.hy)));
        EXPECT_EQ(plan.fensterSchwarz, 0.092809f);
        // Bounds are the first and last pixel whose centre lies inside: for the letterbox
        // ceil(1920 - 1920 - 0.5) = 0 and floor(3840 - 0.5) = 3839, both inclusive.
        EXPECT_EQ(plan.fensterX1, int(std::ceil(f.breite / 2.0 - f.hx - 0.5)));
        EXPECT_EQ(plan.fensterX2, int(std::floor(f.breite / 2.0 + f.hx - 0.5)));
        EXPECT_EQ(plan.fensterY2 - plan.fensterY1 + 1, int(std::floor(f.hoehe / 2.0 + f.hy - 0.5)) -
                                                           int(std::ceil(f.hoehe / 2.0 - f.hy - 0.5)) + 1);
    }
    // A soft edge under a quarter render pixel counts as hard.
    Params p = nurKorn();
    p.bildfenster = 5;
    p.bildfenster_weich = 0.05;  // 0.05 * 0.004 * 1607 = 0.32 full-resolution pixels
    EXPECT_GT(planen(Rect{0, 0, 8, 8}, clamped(p), rahmen(3840, 2160)).fensterW, 0.0);
    // At scale 0.5 the 0.32 full-resolution pixels are 0.16 render pixels, under the quarter, so
    // the edge is hard.
    EXPECT_EQ(planen(Rect{0, 0, 8, 8}, clamped(p), rahmen(3840, 2160, 0.5)).fensterW, 0.0);
}

TEST(Plan, GrainCellIsPhysicalButAtLeastOnePixel) {
    Params p;
    p.material = Material::TageslichtMittel;
    const struct {
        double skala, zelle;
    } faelle[] = {{1, 2}, {0.5, 2}, {0.25, 4}};
    // kornZelle is in full-resolution pixels: 2 at scale 1 and 0.5, but at 0.25 two full pixels
    // are half a render pixel, so it is raised to one render pixel, 4 full pixels.
    for (const auto& f : faelle) {
        FrameInfo fi = rahmen(3840, 2160, f.skala);
        fi.frame = -3;
        p.korn_seed = 5;
        const Plan plan = planen(Rect{0, 0, 8, 8}, clamped(p), fi);
        EXPECT_EQ(plan.kornZelle, f.zelle) << f.skala;
        // Frame -3 is kept as its unsigned two's-complement bits, 0xFFFFFFFD.
        EXPECT_EQ(plan.frameKey, 0xFFFFFFFDu);
        EXPECT_EQ(plan.seedKey, 20u);
        EXPECT_EQ(plan.kornSigma2, 0.042f);
        EXPECT_EQ(plan.kornSchatten, 1.25f);
    }
}

TEST(Plan, StageConstantsFollowMaterialAndTone) {
    Params p;
    p.material = Material(7);  // reads as the last class
    p.halation = 1;
    p.filmcharakter = 0.5;
    p.streifen_laenge = 0.1;
    p.streifen_ton = StreifenTon::Bernstein;
    p.eingangsraum = InputSpace::Rec709;
    p.diffusion = 0.5;
    p.objektiv_menge = 0.5;
    const Plan plan = planen(Rect{0, 0, 8, 8}, clamped(p), rahmen(1920, 1080));
    // Exact float compares, so any change to the stage formulas must update these constants.
    EXPECT_EQ(plan.haloMenge, 1.2f);
    EXPECT_EQ(plan.streifenSchwelle, 0.9f);
    EXPECT_EQ(plan.streifenMenge, 0.25f);
    EXPECT_EQ(plan.streifenTon0, 1.65f);
    EXPECT_EQ(plan.diffusionMenge, 0.125f);
    EXPECT_TRUE(plan.film);
    EXPECT_EQ(plan.filmMenge, 0.5f);
    EXPECT_EQ(plan.filmG, 1.32f);
    EXPECT_EQ(plan.filmM8, 1.151448f);
    EXPECT_EQ(plan.kornSigma0, 0.06f);
}

TEST(FilmKennlinie, LinearSlopeJoinsTheCurve) {
    const double erwartet[4] = {6.2087, 7.3484, 9.5853, 12.6419};
    for (int m = 0; m < 4; ++m) {
        const FilmKennlinie k = filmKennlinie(Material(m));
        EXPECT_NEAR(k.kLin, erwartet[m], 1e-4) << m;
        // Each row of the 3x3 matrix sums to 1, so a grey input (v, v, v) comes out unchanged.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(k.m[3 * i] + k.m[3 * i + 1] + k.m[3 * i + 2], 1.0f, 1e-6);
    }
    // A negative material still yields a defined curve.
    EXPECT_EQ(filmKennlinie(Material(-4)).g, 1.08f);
}

TEST(Plan, AbsurdHostValuesStayDefined) {
    Params p;
    p.bildstand = 1;
    p.verzeichnung_k1 = -0.3;
    p.bildfenster = 2;
    // Scales of 1e-9 and 1e12 combined with weave, distortion and window must still give non-empty
    // regions.
    for (double skala : {1e-9, 1e12}) {
        FrameInfo f = rahmen(1920, 1080, skala);
        f.bild = Rect{0, 0, 64, 64};
        const Plan plan = planen(Rect{0, 0, 64, 64}, clamped(p), f);
        EXPECT_FALSE(plan.w.empty());
        EXPECT_FALSE(plan.quelle.empty());
    }
    FrameInfo leer = rahmen(0, 0);
    leer.bild = Rect{0, 0, 4, 4};
    const Plan plan = planen(Rect{0, 0, 4, 4}, clamped(p), leer);
    EXPECT_EQ(plan.bildstandZoom, 1.0);
}

}  // namespace
}  // namespace zevuva::detail
