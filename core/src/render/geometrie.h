// Lens geometry shared by stage A, stage B and the source-region walk.
#pragma once

#include "farbraum/mathe.h"
#include "render/plan.h"

#include <cmath>
#include <cstdint>

namespace zevuva::detail {

struct Punkt {
    double x;
    double y;
};

// Chromatic aberration scale of channel k (R, G, B). Without aberration it
// is exactly 1, and multiplying by 1 changes nothing.
inline double kanalSkala(const Geometry& g, int k) {
    return k == 0 ? 1.0 - g.caFaktor : k == 2 ? 1.0 + g.caFaktor : 1.0;
}

// Sampling scale at normalised radius r: distortion measured in the squeezed
// frame, the channel's aberration scale, then the fill zoom.
inline double kanalFaktor(const Geometry& g, double k1, double r, double skala) {
    return (1.0 - k1 * (r * r)) * skala * g.zoom;
}

// Source positions of channels R, G, B for render pixel (x, y).
inline void samplePositionen(const Geometry& g, double k1, int x, int y, Punkt out[3]) {
    const double dx = (x + 0.5) * g.sx - g.cx;
    const double dy = (y + 0.5) * g.sy - g.cy;
    const double r = mathe::hypot(dx / g.squeeze, dy) / g.rNorm;
    for (int k = 0; k < 3; ++k) {
        const double fak = kanalFaktor(g, k1, r, kanalSkala(g, k));
        out[k] = {(g.cx + dx * fak) / g.sx, (g.cy + dy * fak) / g.sy};
    }
}

// Pixels x and m - x along one axis, with centre c and scale s, lie
// mirrored about the frame centre when m = 2 c / s - 1 is a whole number;
// false when it is not. Their offsets are then of opposite sign, though
// rounding may still make them differ in magnitude, so users compare the
// offsets before sharing anything.
inline bool spiegelAchse(double c, double s, int64_t& m) {
    const double spiegel = 2.0 * c / s - 1.0;
    if (!(spiegel == std::floor(spiegel) && std::fabs(spiegel) < 1e9)) return false;
    m = static_cast<int64_t>(spiegel);
    return true;
}

// Gate weave: content moves by +v and is magnified by 1 / z about the centre.
inline Punkt bildstandAbbilden(const Plan& plan, Punkt p, double vx, double vy) {
    const double mx = plan.geometrie.cx / plan.geometrie.sx;
    const double my = plan.geometrie.cy / plan.geometrie.sy;
    return {mx + (p.x - mx - vx) * plan.bildstandZoom, my + (p.y - my - vy) * plan.bildstandZoom};
}

// This frame's gate weave over a run of positions, in place.
inline void bildstandFeld(const Plan& plan, double* px, double* py, int n) {
    for (int i = 0; i < n; ++i) {
        const Punkt q = bildstandAbbilden(plan, {px[i], py[i]}, plan.bildstandX, plan.bildstandY);
        px[i] = q.x;
        py[i] = q.y;
    }
}

}  // namespace zevuva::detail
