// Parameter rules: clamping into range and the neutrality test.
#include <zevuva/core.h>

#include <cmath>

namespace zevuva {
namespace {

// NaN becomes the default; the lower-bound test comes first.
void klemme(double& v, double lo, double hi, double standard) {
    // Any comparison with NaN is false, so without this test first a NaN would pass both bound
    // checks unchanged; infinities still clamp to lo or hi.
    if (std::isnan(v)) {
        v = standard;
    } else if (v < lo) {
        v = lo;
    } else if (v > hi) {
        v = hi;
    }
}

// Integer and enum fields go through int32_t and are clamped with no NaN rule; for example,
// streifen_ton 5 with range 0 to 3 becomes 3, and -2 becomes 0.
template <class T>
void klemmeGanz(T& v, int32_t lo, int32_t hi) {
    auto i = static_cast<int32_t>(v);
    v = static_cast<T>(i < lo ? lo : i > hi ? hi : i);
}

}  // namespace

Params clamped(const Params& eingabe) {
    Params p = eingabe;
    // A default-constructed Params supplies the value each field takes when it arrives as NaN.
    const Params d;
    klemme(p.brennweite_mm, 8.0, 300.0, d.brennweite_mm);
    klemme(p.verzeichnung_k1, -0.3, 0.3, d.verzeichnung_k1);
    klemme(p.squeeze, 1.0, 2.0, d.squeeze);
    klemme(p.auffuellen, 0.0, 1.0, d.auffuellen);
    klemme(p.ca_versatz, 0.0, 0.004, d.ca_versatz);
    klemme(p.schaerfe_mitte, 0.0, 1.0, d.schaerfe_mitte);
    klemme(p.schaerfe_rand, 0.0, 1.0, d.schaerfe_rand);
    klemme(p.vignette_blenden, 0.0, 3.0, d.vignette_blenden);
    klemme(p.schleier, 0.0, 0.05, d.schleier);
    klemme(p.streifen_laenge, 0.0, 0.5, d.streifen_laenge);
    klemme(p.streifen_staerke, 0.0, 1.0, d.streifen_staerke);
    klemmeGanz(p.streifen_ton, 0, 3);
    klemme(p.objektiv_menge, 0.0, 1.0, d.objektiv_menge);
    klemme(p.diffusion, 0.0, 1.0, d.diffusion);
    klemme(p.diffusion_radius, 0.005, 0.05, d.diffusion_radius);
    klemme(p.korn, 0.0, 1.0, d.korn);
    klemme(p.korn_groesse, 0.5, 2.0, d.korn_groesse);
    klemmeGanz(p.korn_seed, 0, 65535);
    klemme(p.halation, 0.0, 1.0, d.halation);
    klemme(p.halation_radius, 0.002, 0.03, d.halation_radius);
    klemme(p.filmcharakter, 0.0, 1.0, d.filmcharakter);
    klemme(p.kornverlauf, 0.0, 1.0, d.kornverlauf);
    klemme(p.bildstand, 0.0, 1.0, d.bildstand);
    klemmeGanz(p.bildstand_seed, 0, 65535);
    klemme(p.flackern, 0.0, 1.0, d.flackern);
    klemmeGanz(p.flackern_seed, 0, 65535);
    klemmeGanz(p.bildfenster, 0, 5);
    klemme(p.bildfenster_rundung, 0.0, 1.0, d.bildfenster_rundung);
    klemme(p.bildfenster_weich, 0.0, 1.0, d.bildfenster_weich);
    klemme(p.mix, 0.0, 1.0, d.mix);
    return p;
}

// Tests the clamped copy, so NaN takes its default and out-of-range values count at their clamped
// ends: a korn of -0.5 counts as 0 and stays neutral.
bool isNeutral(const Params& roh) {
    const Params p = clamped(roh);
    // With mix at 0 nothing else matters.
    if (p.mix <= 0) return true;
    // The lens stage is quiet when its amount is 0, or when every lens effect is off: full
    // sharpness at centre and rim, and streaks off when either their length or their strength is
    // 0.
    const bool objektivRuhig =
        p.objektiv_menge <= 0 ||
        (p.verzeichnung_k1 == 0 && p.ca_versatz == 0 && p.vignette_blenden == 0 &&
         p.schleier == 0 && p.schaerfe_mitte >= 1 && p.schaerfe_rand >= 1 && p.diffusion <= 0 &&
         (p.streifen_laenge <= 0 || p.streifen_staerke <= 0));
    if (!objektivRuhig) return false;
    // The film effects must all be off as well; bildfenster is an integer choice where 0 means
    // none.
    return p.korn <= 0 && p.halation <= 0 && p.filmcharakter <= 0 && p.bildstand <= 0 &&
           p.flackern <= 0 && p.bildfenster == 0;
}

}  // namespace zevuva
