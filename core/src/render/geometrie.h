// Lens geometry shared by stage A, stage B and the source-region walk.
#pragma once

#include "render/plan.h"

#include <cmath>

namespace zevuva::detail {

struct Punkt {
    double x;
    double y;
};

// Source position of channel k for render pixel (x, y): distortion measured
// in the squeezed frame, chromatic aberration as a per-channel scale, then the
// fill zoom.
inline Punkt samplePosition(const Geometry& g, double k1, int x, int y, int k) {
    const double dx = (x + 0.5) * g.sx - g.cx;
    const double dy = (y + 0.5) * g.sy - g.cy;
    const double r = std::hypot(dx / g.squeeze, dy) / g.rNorm;
    double fak = 1.0 - k1 * (r * r);
    if (g.caFaktor != 0.0) {
        if (k == 0) fak = fak * (1.0 - g.caFaktor);
        if (k == 2) fak = fak * (1.0 + g.caFaktor);
    }
    fak = fak * g.zoom;
    return {(g.cx + dx * fak) / g.sx, (g.cy + dy * fak) / g.sy};
}

// Gate weave: content moves by +v and is magnified by 1 / z about the centre.
inline Punkt bildstandAbbilden(const Plan& plan, Punkt p, double vx, double vy) {
    const double mx = plan.geometrie.cx / plan.geometrie.sx;
    const double my = plan.geometrie.cy / plan.geometrie.sy;
    return {mx + (p.x - mx - vx) * plan.bildstandZoom, my + (p.y - my - vy) * plan.bildstandZoom};
}

inline Punkt bildstandAbbilden(const Plan& plan, Punkt p) {
    return bildstandAbbilden(plan, p, plan.bildstandX, plan.bildstandY);
}

}  // namespace zevuva::detail
