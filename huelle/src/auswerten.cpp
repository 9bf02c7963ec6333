// Host values into one Params record, with the check view applied.
#include <zevuva/huelle/parameter.h>

#include "runden.h"

namespace zevuva::huelle {
namespace {

constexpr int nurObjektiv = 1;
constexpr int nurFilm = 2;

// The check view rewrites the finished record, so it also holds in exports.
void pruefansicht(Params& p, int modus) {
    if (modus == nurObjektiv) {
        p.korn = 0.0;
        p.halation = 0.0;
        p.filmcharakter = 0.0;
        p.bildstand = 0.0;
        p.flackern = 0.0;
        p.bildfenster = 0;
    } else if (modus == nurFilm) {
        p.objektiv_menge = 0.0;
    }
}

}  // namespace

int ansichtAus(double wert) { return detail::gerundetIn(wert, nurFilm); }

Params ausWerten(const std::function<double(const ParamDef&)>& wert) {
    Params p;
    int modus = 0;
    for (const ParamDef& def : parameterListe()) {
        if (def.setzen) {
            def.setzen(p, wert(def));
        } else if (wirdGelesen(def)) {
            modus = ansichtAus(wert(def));
        }
    }
    pruefansicht(p, modus);
    return p;
}

}  // namespace zevuva::huelle
