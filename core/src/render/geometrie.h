// Lens geometry shared by stage A, stage B and the source-region walk.
#pragma once

#include "render/plan.h"

#include <cmath>

namespace zevuva::detail {

struct Punkt {
    double x;
    double y;
};

// Source positions of channels R, G, B for render pixel (x, y): distortion
// measured in the squeezed frame, chromatic aberration as a per-channel
// scale, then the fill zoom.
inline void samplePositionen(const Geometry& g, double k1, int x, int y, Punkt out[3]) {
    const double dx = (x + 0.5) * g.sx - g.cx;
    const double dy = (y + 0.5) * g.sy - g.cy;
    const double r = std::hypot(dx / g.squeeze, dy) / g.rNorm;
    const double basis = 1.0 - k1 * (r * r);
    for (int k = 0; k < 3; ++k) {
        double fak = basis;
        if (g.caFaktor != 0.0) {
            if (k == 0) fak = fak * (1.0 - g.caFaktor);
            if (k == 2) fak = fak * (1.0 + g.caFaktor);
        }
        fak = fak * g.zoom;
        out[k] = {(g.cx + dx * fak) / g.sx, (g.cy + dy * fak) / g.sy};
    }
}

// Normalised radius of render pixel (x, y): 1 at the corner of the squeezed frame.
inline double radius(const Geometry& g, int x, int y) {
    const double dx = (x + 0.5) * g.sx - g.cx;
    const double dy = (y + 0.5) * g.sy - g.cy;
    return std::hypot(dx / g.squeeze, dy) / g.rNorm;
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

// The same mapping over a run of positions, in place.
inline void bildstandFeld(const Plan& plan, double* px, double* py, int n) {
    const double mx = plan.geometrie.cx / plan.geometrie.sx;
    const double my = plan.geometrie.cy / plan.geometrie.sy;
    const double z = plan.bildstandZoom;
    for (int i = 0; i < n; ++i) {
        px[i] = mx + (px[i] - mx - plan.bildstandX) * z;
        py[i] = my + (py[i] - my - plan.bildstandY) * z;
    }
}

}  // namespace zevuva::detail
