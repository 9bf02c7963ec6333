/*
 * Builds the uniform block the Metal kernels read for one frame, copying the plan's values and the
 * clamped parameters into it, mostly as floats. The static_asserts pin the byte layout of VlRect,
 * VlBox and VlUniforms. uniformsFuellen fills the block field by field. It calls abtastFuellen for
 * the stage-A sampling terms, which go in as value-plus-remainder float pairs to keep more than a
 * float's precision.
 */
#include "uniforms.h"

#include "farbraum/farbraum.h"
#include "render/geometrie.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

// The kernels read these records byte for byte.
static_assert(sizeof(VlRect) == 16);
static_assert(sizeof(VlBox) == 24);
static_assert(offsetof(VlBox, spiegel) == 16);
static_assert(offsetof(VlBox, knie) == 20);
// A field reordered, added or retyped in VlUniforms fails the build here, instead of shifting
// every later field the kernels read.
static_assert(sizeof(VlUniforms) == 564);
static_assert(offsetof(VlUniforms, quelle) == 0);
static_assert(offsetof(VlUniforms, e1) == 16);
static_assert(offsetof(VlUniforms, e2) == 32);
static_assert(offsetof(VlUniforms, w) == 48);
static_assert(offsetof(VlUniforms, fenster) == 64);
static_assert(offsetof(VlUniforms, srcBounds) == 80);
static_assert(offsetof(VlUniforms, dstBounds) == 96);
static_assert(offsetof(VlUniforms, srcKomponenten) == 112);
static_assert(offsetof(VlUniforms, dstKomponenten) == 116);
static_assert(offsetof(VlUniforms, srcZeileFloats) == 120);
static_assert(offsetof(VlUniforms, dstZeileFloats) == 124);
static_assert(offsetof(VlUniforms, raum) == 128);
static_assert(offsetof(VlUniforms, geo) == 132);
static_assert(offsetof(VlUniforms, scharf) == 136);
static_assert(offsetof(VlUniforms, halation) == 140);
static_assert(offsetof(VlUniforms, korn) == 144);
static_assert(offsetof(VlUniforms, kopieren) == 148);
static_assert(offsetof(VlUniforms, cx) == 152);
static_assert(offsetof(VlUniforms, sx) == 160);
static_assert(offsetof(VlUniforms, squeeze) == 168);
static_assert(offsetof(VlUniforms, rNorm) == 172);
static_assert(offsetof(VlUniforms, k1) == 176);
static_assert(offsetof(VlUniforms, caFaktor) == 180);
static_assert(offsetof(VlUniforms, zoomMinusEins) == 184);
static_assert(offsetof(VlUniforms, menge) == 188);
static_assert(offsetof(VlUniforms, schaerfeMitte) == 192);
static_assert(offsetof(VlUniforms, schaerfeRand) == 196);
static_assert(offsetof(VlUniforms, vignette) == 200);
static_assert(offsetof(VlUniforms, schleier) == 204);
static_assert(offsetof(VlUniforms, haloSchwelle) == 208);
static_assert(offsetof(VlUniforms, haloGewicht0) == 220);
static_assert(offsetof(VlUniforms, haloTon0) == 232);
static_assert(offsetof(VlUniforms, kornMenge) == 244);
static_assert(offsetof(VlUniforms, kornZelle) == 248);
static_assert(offsetof(VlUniforms, kornVerstaerkung) == 252);
static_assert(offsetof(VlUniforms, kornWurzelK) == 256);
static_assert(offsetof(VlUniforms, kornWurzelU) == 260);
static_assert(offsetof(VlUniforms, kornSigma0) == 264);
static_assert(offsetof(VlUniforms, frameKey) == 276);
static_assert(offsetof(VlUniforms, seedKey) == 280);
static_assert(offsetof(VlUniforms, mix) == 284);
static_assert(offsetof(VlUniforms, logC4a) == 288);
static_assert(offsetof(VlUniforms, logC4t) == 304);
static_assert(offsetof(VlUniforms, film) == 308);
static_assert(offsetof(VlUniforms, filmMenge) == 312);
static_assert(offsetof(VlUniforms, filmKLin) == 332);
static_assert(offsetof(VlUniforms, filmM0) == 336);
static_assert(offsetof(VlUniforms, filmM8) == 368);
static_assert(offsetof(VlUniforms, kornVerlauf) == 372);
static_assert(offsetof(VlUniforms, kornLichter) == 380);
static_assert(offsetof(VlUniforms, diffusionMenge) == 384);
static_assert(offsetof(VlUniforms, diffusionKnie) == 388);
static_assert(offsetof(VlUniforms, streifen) == 392);
static_assert(offsetof(VlUniforms, streifenMenge) == 396);
static_assert(offsetof(VlUniforms, streifenTon0) == 408);
static_assert(offsetof(VlUniforms, bildstand) == 420);
static_assert(offsetof(VlUniforms, bildstandMx) == 424);
static_assert(offsetof(VlUniforms, bildstandX) == 432);
static_assert(offsetof(VlUniforms, bildstandZoomMinusEins) == 440);
static_assert(offsetof(VlUniforms, flackern) == 444);
static_assert(offsetof(VlUniforms, flackernFaktor) == 448);
static_assert(offsetof(VlUniforms, bildfenster) == 452);
static_assert(offsetof(VlUniforms, fensterMx) == 456);
static_assert(offsetof(VlUniforms, fensterSchwarz) == 480);
static_assert(offsetof(VlUniforms, fensterX1) == 484);
static_assert(offsetof(VlUniforms, fensterY2) == 496);
static_assert(offsetof(VlUniforms, bildstandMxRest) == 500);
// 560 plus one 4-byte float ends the block at 564, the size asserted above.
static_assert(offsetof(VlUniforms, abtastVyRest) == 560);

namespace zevuva::metal {

namespace {

float f(double v) { return static_cast<float>(v); }

// v as a float and the float nearest to what that float lacks of v.
void zweiFloats(double v, float& wert, float& rest) {
    wert = f(v);
    rest = f(v - double(wert));
}

// Stage A's positions in two floats each, from the doubles the CPU stage
// computes them with: the sample of render pixel centre c lies at
// m + (e * fak - v) * z for e = c - m, fak = (1 - k1 r^2) * s_k * zoom and
// r^2 = ((e.x sx / squeeze)^2 + (e.y sy)^2) / rNorm^2, so it moves by
// e * (P_k + A + A P_k) - v z with P_k = s_k zoom z - 1 and A = -k1 r^2.
void abtastFuellen(const detail::Plan& plan, const Params& cp, VlUniforms& u) {
    const detail::Geometry& g = plan.geometrie;
    zweiFloats(g.cx / g.sx, u.bildstandMx, u.bildstandMxRest);
    zweiFloats(g.cy / g.sy, u.bildstandMy, u.bildstandMyRest);
    const double z = plan.bildstand ? plan.bildstandZoom : 1.0;
    const double k1 = plan.verzeichnen ? cp.verzeichnung_k1 : 0.0;
    // ax and ay scale e.x and e.y so that Bx e.x^2 + By e.y^2 equals -k1 r^2, the A of the formula
    // above. Without distortion, k1 is 0 and both are 0.
    const double ax = g.sx / g.squeeze / g.rNorm, ay = g.sy / g.rNorm;
    zweiFloats(-k1 * (ax * ax), u.abtastBx, u.abtastBxRest);
    zweiFloats(-k1 * (ay * ay), u.abtastBy, u.abtastByRest);
    float* p[3][2] = {{&u.abtastP0, &u.abtastP0Rest}, {&u.abtastP1, &u.abtastP1Rest}, {&u.abtastP2, &u.abtastP2Rest}};
    for (int k = 0; k < 3; ++k) {
        // Without distortion the CPU samples the pixel centre itself.
        const double skala = plan.verzeichnen ? detail::kanalSkala(g, k) * g.zoom : 1.0;
        // Storing P_k = s_k zoom z - 1 rather than the factor itself keeps its small part precise.
        // With no distortion and no bildstand it is exactly 0; s_k zoom = 1.002 with z = 1.01
        // gives 0.01202.
        zweiFloats(skala * z - 1.0, *p[k][0], *p[k][1]);
    }
    // v z is 0 without bildstand, so the sample then moves only by e times the factors.
    zweiFloats(plan.bildstand ? plan.bildstandX * z : 0.0, u.abtastVx, u.abtastVxRest);
    zweiFloats(plan.bildstand ? plan.bildstandY * z : 0.0, u.abtastVy, u.abtastVyRest);
}

}  // namespace

VlUniforms uniformsFuellen(const detail::Plan& plan, const Params& cp, const GpuBild& src, const GpuBild& dst,
                           const Rect& fenster) {
    VlUniforms u{};
    // The plan's source region, each edge clamped into the source bounds: the
    // region the decoder fills, never empty.
    const Rect& q = plan.quelle;
    const Rect& s = src.bounds;
    // With source bounds 0 to 100 in x, x1 = -20 becomes 0 and x2 = 150 becomes 100. x1 = 120
    // becomes 99 and x2 = 120 becomes 100, leaving one column at the edge.
    u.quelle = {std::clamp(q.x1, s.x1, s.x2 - 1), std::clamp(q.y1, s.y1, s.y2 - 1), std::clamp(q.x2, s.x1 + 1, s.x2),
                std::clamp(q.y2, s.y1 + 1, s.y2)};
    u.e1 = vl(plan.e1);
    u.e2 = vl(plan.e2);
    u.w = vl(plan.w);
    u.fenster = vl(fenster);
    u.srcBounds = vl(src.bounds);
    u.dstBounds = vl(dst.bounds);
    u.srcKomponenten = src.komponenten;
    u.dstKomponenten = dst.komponenten;
    // Row pitch in floats. render checks with pruefe first, which requires rowBytes to be a
    // multiple of 4, so 1600 bytes give exactly 400.
    u.srcZeileFloats = static_cast<int32_t>(src.rowBytes / 4);
    u.dstZeileFloats = static_cast<int32_t>(dst.rowBytes / 4);
    u.raum = static_cast<int32_t>(cp.eingangsraum);
    u.geo = plan.geo;
    u.scharf = plan.scharf;
    u.halation = plan.halation;
    // Grain is on whenever the clamped amount is positive; the plan is not asked.
    u.korn = cp.korn > 0;
    // An empty w also selects the copy path.
    u.kopieren = plan.kopieren || plan.w.empty();

    const detail::Geometry& g = plan.geometrie;
    u.cx = f(g.cx);
    u.cy = f(g.cy);
    u.sx = f(g.sx);
    u.sy = f(g.sy);
    u.squeeze = f(g.squeeze);
    u.rNorm = f(g.rNorm);
    // Without distortion, k1, caFaktor and zoomMinusEins keep the zero of u{}.
    if (plan.verzeichnen) {
        u.k1 = f(cp.verzeichnung_k1);
        u.caFaktor = f(plan.caFaktor);
        u.zoomMinusEins = f(plan.zoom - 1.0);
    }
    u.menge = f(cp.objektiv_menge);
    u.schaerfeMitte = f(cp.schaerfe_mitte);
    u.schaerfeRand = f(cp.schaerfe_rand);
    u.vignette = f(cp.vignette_blenden);
    u.schleier = f(cp.schleier);

    u.haloSchwelle = plan.haloSchwelle;
    u.haloKnie = plan.haloKnie;
    u.haloMenge = plan.haloMenge;
    u.haloGewicht0 = plan.haloGewicht0;
    u.haloGewicht1 = plan.haloGewicht1;
    u.haloGewicht2 = plan.haloGewicht2;
    u.haloTon0 = plan.haloTon0;
    u.haloTon1 = plan.haloTon1;
    u.haloTon2 = plan.haloTon2;

    u.kornMenge = f(cp.korn);
    u.kornZelle = f(plan.kornZelle);
    u.kornVerstaerkung = plan.kornVerstaerkung;
    // The two roots have squares that sum to 1: kornGemeinsam 0.36 gives 0.6 and 0.8. Outside [0,
    // 1], one of them is NaN.
    u.kornWurzelK = std::sqrt(plan.kornGemeinsam);
    u.kornWurzelU = std::sqrt(1.0f - plan.kornGemeinsam);
    u.kornSigma0 = plan.kornSigma0;
    u.kornSigma1 = plan.kornSigma1;
    u.kornSigma2 = plan.kornSigma2;
    u.frameKey = plan.frameKey;
    u.seedKey = plan.seedKey;
    u.mix = f(cp.mix);

    // The LogC4 constants are copied from the shared constant set and narrowed to float.
    const detail::LogC4Konstanten& c4 = detail::logC4Konstanten();
    u.logC4a = f(c4.a);
    u.logC4b = f(c4.b);
    u.logC4c = f(c4.c);
    u.logC4s = f(c4.s);
    u.logC4t = f(c4.t);

    u.film = plan.film;
    u.filmMenge = plan.filmMenge;
    u.filmG = plan.filmG;
    u.filmS = plan.filmS;
    u.filmT = plan.filmT;
    u.filmD = plan.filmD;
    u.filmKLin = plan.filmKLin;
    u.filmM0 = plan.filmM0;
    u.filmM1 = plan.filmM1;
    u.filmM2 = plan.filmM2;
    u.filmM3 = plan.filmM3;
    u.filmM4 = plan.filmM4;
    u.filmM5 = plan.filmM5;
    u.filmM6 = plan.filmM6;
    u.filmM7 = plan.filmM7;
    u.filmM8 = plan.filmM8;
    u.kornVerlauf = plan.kornVerlauf;
    u.kornSchatten = plan.kornSchatten;
    u.kornLichter = plan.kornLichter;

    u.diffusionMenge = plan.diffusionMenge;
    u.diffusionKnie = plan.diffusionKnie;
    u.streifen = plan.streifen;
    u.streifenMenge = plan.streifenMenge;
    u.streifenSchwelle = plan.streifenSchwelle;
    u.streifenKnie = plan.streifenKnie;
    u.streifenTon0 = plan.streifenTon0;
    u.streifenTon1 = plan.streifenTon1;
    u.streifenTon2 = plan.streifenTon2;

    u.bildstand = plan.bildstand;
    // Fills the stage-A pairs. bildstandX and bildstandY also go in plainly below, while the pairs
    // carry them multiplied by the bildstand zoom.
    abtastFuellen(plan, cp, u);
    u.bildstandX = f(plan.bildstandX);
    u.bildstandY = f(plan.bildstandY);
    // zoom - 1 is formed in double before narrowing. For a zoom of 1.0001, the float of 1.0001
    // itself can be off by about 6e-8, while 1e-4 stored directly keeps about seven significant
    // digits.
    u.bildstandZoomMinusEins = f(plan.bildstandZoom - 1.0);
    u.flackern = plan.flackern;
    u.flackernFaktor = plan.flackernFaktor;

    u.bildfenster = plan.bildfenster;
    // The window's geometry is narrowed to float, while fensterSchwarz and fensterX1 to fensterY2
    // are copied as they are.
    u.fensterMx = f(plan.fensterMx);
    u.fensterMy = f(plan.fensterMy);
    u.fensterHx = f(plan.fensterHx);
    u.fensterHy = f(plan.fensterHy);
    u.fensterR = f(plan.fensterR);
    u.fensterW = f(plan.fensterW);
    u.fensterSchwarz = plan.fensterSchwarz;
    u.fensterX1 = plan.fensterX1;
    u.fensterX2 = plan.fensterX2;
    u.fensterY1 = plan.fensterY1;
    u.fensterY2 = plan.fensterY2;
    return u;
}

}  // namespace zevuva::metal
