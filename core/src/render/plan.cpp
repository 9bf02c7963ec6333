// Builds the per-frame plan: what to compute, over which regions, and every
// stage constant in the precision the stages use it.
#include "render/plan.h"

#include "farbraum/farbraum.h"
#include "farbraum/mathe.h"
#include "render/blur.h"
#include "render/film.h"
#include "render/geometrie.h"
#include "render/material.h"
#include "render/rauschen.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace zevuva::detail {
namespace {

constexpr double kFensterFormat[6] = {0.0, 1.3333333333333333, 1.375, 1.66, 1.85, 2.39};

// Rounds half away from zero into int range; NaN gives 0.
int32_t rundeInt(double v) {
    if (!(v == v)) return 0;
    const double r = std::round(v);
    return static_cast<int32_t>(std::clamp(r, double(INT32_MIN), double(INT32_MAX)));
}

// floor() into a range wide enough for any image yet safe to offset.
int64_t bodenInt(double v) {
    constexpr double grenze = 1e15;
    return static_cast<int64_t>(std::floor(std::clamp(v, -grenze, grenze)));
}

int32_t klemme32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// A host scale or pixel aspect that is not a finite positive number reads as
// 1; any other is held within 2^±32, so that no size or position derived
// from it over- or underflows.
double oderEins(double v) { return v > 0 && v < HUGE_VAL ? std::clamp(v, 0x1p-32, 0x1p32) : 1.0; }

// r grown by (mx, my) on each side, then intersected with b.
Rect erweitertIn(const Rect& r, int64_t mx, int64_t my, const Rect& b) {
    const Rect gross{klemme32(int64_t(r.x1) - mx), klemme32(int64_t(r.y1) - my),
                     klemme32(int64_t(r.x2) + mx), klemme32(int64_t(r.y2) + my)};
    return schnitt(gross, b);
}

// Longest border side that is walked pixel by pixel; only absurd scales or
// frame sizes give longer ones.
constexpr int64_t kGanzeSeite = int64_t(1) << 14;

// Calls besuche(i) for the pixels i of one border side [a, b) whose sample
// positions can be extreme. A side up to kGanzeSeite is walked in full. On a
// longer one the positions, smooth in i, take their extremes at the ends or
// beside the turning points (continuous pixel indices), so only those are
// visited and planning stays cheap for any frame.
template <class F>
void seiteAbgehen(int a, int b, const double (&wendungen)[3], F&& besuche) {
    if (int64_t(b) - a <= kGanzeSeite) {
        for (int i = a; i < b; ++i) besuche(i);
        return;
    }
    besuche(a);
    besuche(b - 1);
    for (double w : wendungen) {
        if (!(w > a - 2.0 && w < b + 1.0)) continue;  // also a NaN
        const int64_t i0 = static_cast<int64_t>(std::floor(w));
        for (int64_t i = std::max<int64_t>(i0 - 1, a); i <= std::min<int64_t>(i0 + 2, int64_t(b) - 1); ++i) {
            besuche(static_cast<int>(i));
        }
    }
}

// Bounding box of every source position that stages A and B sample for the
// pixels of e1; the extremes lie on the border of e1.
Rect abtastBereich(const Rect& e1, const Params& p, const Plan& plan) {
    const Geometry& g = plan.geometrie;
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    auto zaehle = [&](Punkt q) {
        if (q.x < minX) minX = q.x;
        if (q.x > maxX) maxX = q.x;
        if (q.y < minY) minY = q.y;
        if (q.y > maxY) maxY = q.y;
    };
    auto nimm = [&](Punkt q) {
        if (!plan.bildstand) {
            zaehle(q);
            return;
        }
        zaehle(bildstandAbbilden(plan, q, -plan.bildstandMaxX, -plan.bildstandMaxY));
        zaehle(bildstandAbbilden(plan, q, plan.bildstandMaxX, plan.bildstandMaxY));
    };
    auto pixel = [&](int x, int y) {
        if (plan.verzeichnen) {
            Punkt q[3];
            samplePositionen(g, p.verzeichnung_k1, x, y, q);
            for (const Punkt& k : q) nimm(k);
        }
        if (plan.bildstand) nimm({x + 0.5, y + 0.5});
    };
    // Turning points along a side at offset `quer` from the centre (physical
    // units): the centre line, where the offset across the side peaks, and
    // the two points where the offset along it peaks, t (a - b t²) having
    // its extremes at t² = a / 3b.
    const double k1 = plan.verzeichnen ? p.verzeichnung_k1 : 0.0;
    auto wendungen = [&](double quer, double querNorm, double laengsNorm, double mitte, double s,
                         double (&w)[3]) {
        const double a = 1.0 - k1 * (quer / querNorm) * (quer / querNorm);
        const double b = k1 / (laengsNorm * laengsNorm);
        const double t = k1 != 0 ? std::sqrt(a / (3.0 * b)) : HUGE_VAL;  // NaN or infinite: none
        w[0] = mitte / s - 0.5;
        w[1] = (mitte - t) / s - 0.5;
        w[2] = (mitte + t) / s - 0.5;
    };
    for (const int y : {e1.y1, e1.y2 - 1}) {
        double w[3];
        wendungen((y + 0.5) * g.sy - g.cy, g.rNorm, g.squeeze * g.rNorm, g.cx, g.sx, w);
        seiteAbgehen(e1.x1, e1.x2, w, [&](int x) { pixel(x, y); });
    }
    for (const int x : {e1.x1, e1.x2 - 1}) {
        double w[3];
        wendungen((x + 0.5) * g.sx - g.cx, g.squeeze * g.rNorm, g.rNorm, g.cy, g.sy, w);
        seiteAbgehen(e1.y1, e1.y2, w, [&](int y) { pixel(x, y); });
    }
    const int64_t ux = bodenInt(minX - 0.5);
    const int64_t uy = bodenInt(minY - 0.5);
    const int64_t x1 = ux - 1, y1 = uy - 1;
    const int64_t x2 = bodenInt(maxX - 0.5) + 3, y2 = bodenInt(maxY - 0.5) + 3;
    if (x2 < ux || y2 < uy) return e1;
    return {klemme32(std::min<int64_t>(x1, e1.x1)), klemme32(std::min<int64_t>(y1, e1.y1)),
            klemme32(std::max<int64_t>(x2, e1.x2)), klemme32(std::max<int64_t>(y2, e1.y2))};
}

// Film window geometry and its encoded black.
void fensterPlanen(Plan& plan, const Params& p) {
    const Geometry& g = plan.geometrie;
    const double V = kFensterFormat[p.bildfenster];
    const double W = g.bildBreite;
    const double H = 2.0 * g.cy;
    if (V >= W / H) {
        plan.fensterHx = W / 2.0;
        plan.fensterHy = W / (2.0 * V);
    } else {
        plan.fensterHx = V * H / 2.0;
        plan.fensterHy = H / 2.0;
    }
    plan.fensterMx = g.cx;
    plan.fensterMy = g.cy;
    if (plan.bildstand) {
        plan.fensterMx += plan.bildstandX * g.sx;
        plan.fensterMy += plan.bildstandY * g.sy;
    }
    plan.fensterR = std::min(p.bildfenster_rundung * 0.08 * 2.0 * plan.fensterHy,
                             std::min(plan.fensterHx, plan.fensterHy));
    const double ws = p.bildfenster_weich * 0.004 * 2.0 * plan.fensterHy;
    plan.fensterW = ws < 0.25 * std::min(g.sx, g.sy) ? 0.0 : ws;
    plan.fensterSchwarz = encode(p.eingangsraum, 0.0f);
    plan.fensterX1 = rundeInt(std::ceil((plan.fensterMx - plan.fensterHx) / g.sx - 0.5));
    plan.fensterX2 = rundeInt(std::floor((plan.fensterMx + plan.fensterHx) / g.sx - 0.5));
    plan.fensterY1 = rundeInt(std::ceil((plan.fensterMy - plan.fensterHy) / g.sy - 0.5));
    plan.fensterY2 = rundeInt(std::floor((plan.fensterMy + plan.fensterHy) / g.sy - 0.5));
}

void kornPlanen(Plan& plan, const Params& p, const FrameInfo& f) {
    const Geometry& g = plan.geometrie;
    const MaterialWerte& m = kMaterial[materialIndex(p.material)];
    plan.kornSigma0 = m.kornSigma[0];
    plan.kornSigma1 = m.kornSigma[1];
    plan.kornSigma2 = m.kornSigma[2];
    plan.kornGemeinsam = m.kornGemeinsam;
    plan.kornVerstaerkung = 3.0f;
    plan.kornZelle = std::max(g.sy, std::max(g.sx, p.korn_groesse * m.kornMassstab * g.bildBreite / 1920.0));
    plan.frameKey = static_cast<uint32_t>(f.frame);
    plan.seedKey = static_cast<uint32_t>(p.korn_seed) * 4u;
    plan.kornVerlauf = static_cast<float>(p.kornverlauf);
    plan.kornSchatten = m.kornSchatten;
    plan.kornLichter = m.kornLichter;
}

void filmPlanen(Plan& plan, const Params& p) {
    const FilmKennlinie k = filmKennlinie(p.material);
    plan.film = p.filmcharakter > 0;
    plan.filmMenge = static_cast<float>(p.filmcharakter);
    plan.filmG = k.g;
    plan.filmS = k.s;
    plan.filmT = k.t;
    float* m[9] = {&plan.filmM0, &plan.filmM1, &plan.filmM2, &plan.filmM3, &plan.filmM4,
                   &plan.filmM5, &plan.filmM6, &plan.filmM7, &plan.filmM8};
    for (int i = 0; i < 9; ++i) *m[i] = k.m[i];
    plan.filmD = k.d;
    plan.filmKLin = k.kLin;
}

}  // namespace

Geometry makeGeometry(const Params& p, const FrameInfo& f) {
    Geometry g;
    const double pa = oderEins(f.pixelAspekt);
    const double kx = oderEins(f.skalaX);
    g.sx = pa / kx;
    g.sy = 1.0 / oderEins(f.skalaY);
    const double W = f.vollBreite * pa;
    const double H = f.vollHoehe;
    g.bildBreite = W;
    g.cx = W * 0.5;
    g.cy = H * 0.5;
    g.squeeze = p.squeeze > 1 ? p.squeeze : 1.0;
    g.rNorm = mathe::hypot(g.cx / g.squeeze, g.cy);
    if (!(g.rNorm > 0)) g.rNorm = 1.0;
    double o = 1.0;
    // A frame without extent has no corner to measure the offset against.
    const double diagonale = mathe::hypot(W * 0.5, H * 0.5);
    if (p.ca_versatz != 0 && diagonale > 0) {
        g.caFaktor = W * p.ca_versatz / diagonale;
        o = 1.0 + g.caFaktor;
    }
    const double t = (1.0 - std::min(0.0, p.verzeichnung_k1)) * o;
    g.zoom = (p.auffuellen > 0 && t > 1) ? 1.0 + p.auffuellen * (1.0 / t - 1.0) : 1.0;
    return g;
}

Rect bildBereich(const FrameInfo& f) {
    if (!f.bild.empty()) return f.bild;
    return {0, 0, rundeInt(f.vollBreite * oderEins(f.skalaX)), rundeInt(f.vollHoehe * oderEins(f.skalaY))};
}

Plan planen(const Rect& fenster, const Params& p, const FrameInfo& f) {
    Plan plan;
    if (isNeutral(p)) {
        plan.kopieren = true;
        plan.w = fenster;
        return plan;
    }
    const Geometry g = makeGeometry(p, f);
    plan.geometrie = g;
    const double W = g.bildBreite;
    const double H = 2.0 * g.cy;
    const double m = p.objektiv_menge;

    // Blur radii: sigmas in physical units, divided per axis.
    if (m > 0 && (p.schaerfe_mitte < 1 || p.schaerfe_rand < 1)) {
        const double sigma = 0.0012 * W;
        plan.scharfRx = boxRadius(sigma / g.sx);
        plan.scharfRy = boxRadius(sigma / g.sy);
    }
    plan.scharf = plan.scharfRx > 0 || plan.scharfRy != 0;
    if (p.halation > 0) {
        for (int k = 0; k < 3; ++k) {
            const double sigma = p.halation_radius * W * double(1 << k);
            plan.haloRx[k] = boxRadius(sigma / g.sx);
            plan.haloRy[k] = boxRadius(sigma / g.sy);
        }
    }
    if (m > 0 && p.diffusion > 0) {
        const double sigma = p.diffusion_radius * W;
        plan.diffusionRx = boxRadius(sigma / g.sx);
        plan.diffusionRy = boxRadius(sigma / g.sy);
    }
    if (m > 0 && p.streifen_laenge > 0 && p.streifen_staerke > 0) {
        plan.streifenRx = boxRadius(((p.streifen_laenge * p.squeeze) * W) / 3.0 / g.sx);
    }

    // Frame contexts whose sizes contradict each other (a small image in a
    // huge frame) give radii far beyond the image, and the blur work grows
    // with the radius. Past a few image widths a wider box only adds repeated
    // edge samples, so the radii stop there; no consistent frame gets near.
    const Rect b = bildBereich(f);
    if (!b.empty()) {
        const int64_t seite = std::max(int64_t(b.x2) - b.x1, int64_t(b.y2) - b.y1);
        const int grenze = static_cast<int>(std::min<int64_t>(4 * seite, kMaxBoxRadius));
        for (int* r : {&plan.scharfRx, &plan.scharfRy, &plan.haloRx[0], &plan.haloRx[1], &plan.haloRx[2],
                       &plan.haloRy[0], &plan.haloRy[1], &plan.haloRy[2], &plan.diffusionRx, &plan.diffusionRy,
                       &plan.streifenRx}) {
            *r = std::min(*r, grenze);
        }
    }

    // Regions: w, then the margins every later blur reads.
    plan.w = schnitt(fenster, b);
    if (!plan.w.empty()) {
        const int64_t haloX = std::max({plan.haloRx[0], plan.haloRx[1], plan.haloRx[2]});
        const int64_t haloY = std::max({plan.haloRy[0], plan.haloRy[1], plan.haloRy[2]});
        const int64_t mx = 3 * int64_t(plan.diffusionRx) + std::max(3 * haloX, 3 * int64_t(plan.streifenRx));
        const int64_t my = 3 * (haloY + plan.diffusionRy);
        plan.e2 = erweitertIn(plan.w, mx, my, b);
        plan.e1 = erweitertIn(plan.e2, 3 * int64_t(plan.scharfRx), 3 * int64_t(plan.scharfRy), b);
    }

    plan.verzeichnen = m > 0 && (p.verzeichnung_k1 != 0 || p.ca_versatz != 0);
    plan.geo = plan.verzeichnen;

    if (p.bildstand > 0) {
        plan.bildstand = true;
        plan.geo = true;
        const double ax = W * 0.0005 * p.bildstand;
        const double ay = H * 0.001 * p.bildstand;
        const double nx = bildstandRauschen(f.frame, p.bildstand_seed, 0);
        const double ny = bildstandRauschen(f.frame, p.bildstand_seed, 1);
        plan.bildstandX = nx * ax / g.sx;
        plan.bildstandY = ny * ay / g.sy;
        plan.bildstandMaxX = 3.0 * ax / g.sx;
        plan.bildstandMaxY = 3.0 * ay / g.sy;
        // A zero-sized frame has no centre to zoom about.
        const double rx = g.cx > 0 ? ax / g.cx : 0.0;
        const double ry = g.cy > 0 ? ay / g.cy : 0.0;
        plan.bildstandZoom = 1.0 + p.auffuellen * (1.0 / (1.0 + 3.0 * std::max(rx, ry)) - 1.0);
    }

    if (!plan.e1.empty()) plan.quelle = plan.geo ? abtastBereich(plan.e1, p, plan) : plan.e1;

    plan.flackern = p.flackern > 0;
    if (plan.flackern) {
        const double n = flackernRauschen(f.frame, p.flackern_seed);
        plan.flackernFaktor = static_cast<float>(mathe::exp2(n * p.flackern * 0.08));
    }

    plan.bildfenster = p.bildfenster != 0;
    if (plan.bildfenster) fensterPlanen(plan, p);

    plan.halation = p.halation > 0;
    plan.diffusion = m > 0 && p.diffusion > 0;
    plan.streifen = p.streifen_laenge > 0 && m > 0 && p.streifen_staerke > 0;
    plan.caFaktor = g.caFaktor;
    plan.zoom = g.zoom;

    if (plan.diffusion) {
        plan.diffusionMenge = static_cast<float>(p.diffusion * p.objektiv_menge) * 0.5f;
        plan.diffusionKnie = 0.6f;
    }
    if (plan.halation) {
        plan.haloSchwelle = 0.9f;
        plan.haloKnie = 0.25f;
        plan.haloGewicht0 = 0.5f;
        plan.haloGewicht1 = 0.3f;
        plan.haloGewicht2 = 0.2f;
        plan.haloTon0 = 1.0f;
        plan.haloTon1 = 0.42f;
        plan.haloTon2 = 0.18f;
        plan.haloMenge = static_cast<float>(p.halation) * kMaterial[materialIndex(p.material)].haloFaktor;
    }
    if (plan.streifen) {
        plan.streifenMenge = static_cast<float>(p.objektiv_menge * p.streifen_staerke);
        plan.streifenSchwelle = p.eingangsraum == InputSpace::Rec709 ? 0.9f : 2.0f;
        plan.streifenKnie = 1.0f;
        float ton[3];
        streifenFarbe(p.streifen_ton, ton);
        plan.streifenTon0 = ton[0];
        plan.streifenTon1 = ton[1];
        plan.streifenTon2 = ton[2];
    }
    kornPlanen(plan, p, f);
    filmPlanen(plan, p);
    return plan;
}

}  // namespace zevuva::detail

namespace zevuva {

Rect requiredInput(const Rect& fenster, const Params& p, const FrameInfo& f) {
    const detail::Plan plan = detail::planen(fenster, clamped(p), f);
    if (plan.kopieren) return fenster;
    if (fenster.empty()) return plan.quelle;
    if (plan.quelle.empty()) return fenster;
    const Rect& q = plan.quelle;
    return {std::min(fenster.x1, q.x1), std::min(fenster.y1, q.y1), std::max(fenster.x2, q.x2),
            std::max(fenster.y2, q.y2)};
}

}  // namespace zevuva
