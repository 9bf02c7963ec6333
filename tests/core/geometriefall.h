// One geometry case of the per-pixel stage tests, and the plan it gives.
#pragma once

#include "render/plan.h"
#include "voreinstellungen.h"

#include <zevuva/core.h>

#include <functional>

namespace zevuva::testhilfe {

struct GeometrieFall {
    const char* name;
    std::function<void(Params&)> setzen;
    int breite = 67, hoehe = 41;  // full-resolution frame
    double skala = 1.0, aspekt = 1.0;
    Rect fenster{0, 0, 0, 0};  // empty: the whole image
    Rect quelle{0, 0, 0, 0};   // source bounds; empty: the whole image

    Rect bild() const { return {0, 0, int(breite * skala), int(hoehe * skala)}; }
    Rect quellRect() const { return quelle.empty() ? bild() : quelle; }
};

// The case's clamped parameters (linear input) and its plan at frame 9.
struct Aufbau {
    Params q;
    detail::Plan plan;
};

inline Aufbau aufbauen(const GeometrieFall& f) {
    Params p;
    p.eingangsraum = InputSpace::Linear;
    f.setzen(p);
    const Params q = clamped(p);
    const Rect b = f.bild();
    return {q, detail::planen(f.fenster.empty() ? b : f.fenster, q, bildInfo(f.breite, f.hoehe, f.skala, f.aspekt, 9))};
}

}  // namespace zevuva::testhilfe
