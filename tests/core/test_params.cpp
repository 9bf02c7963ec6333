/*
 * Checks the public parameter rules. clamped must bring each field into its range, mapping NaN to
 * a fixed value and infinities to the nearer bound, and the defaults must pass through unchanged.
 * isNeutral must answer as expected for sets that differ from an effect-free base by one setting.
 * Each table case edits a Params through a lambda, and failures carry the case name.
 */
#include <zevuva/core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace zevuva {
namespace {

// NaN inputs expect a field-specific value such as squeeze 1 or korn 0.4 rather than a bound,
// while the infinities expect the bounds.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// A parameter set with every film and lens effect at rest.
Params ruhig() {
    // The defaults carry grain and halation, as the first Neutrality case expects, so both are
    // zeroed here.
    Params p;
    p.korn = 0;
    p.halation = 0;
    return p;
}

TEST(Params, ClampedBringsEveryFieldIntoRange) {
    struct Fall {
        const char* name;
        std::function<void(Params&)> setzen;
        // Integer and enum fields are read back through double(...), so EXPECT_EQ compares every
        // field exactly.
        std::function<double(const Params&)> lesen;
        double erwartet;
    };
    // A negative streifen_ton clamps to 0, but eingangsraum 20 and material -1 come back
    // unchanged.
    const Fall faelle[] = {
        {"squeeze below", [](Params& p) { p.squeeze = 0.5; }, [](const Params& p) { return p.squeeze; }, 1.0},
        {"squeeze NaN", [](Params& p) { p.squeeze = nan; }, [](const Params& p) { return p.squeeze; }, 1.0},
        {"ca above", [](Params& p) { p.ca_versatz = 0.01; }, [](const Params& p) { return p.ca_versatz; }, 0.004},
        {"k1 -inf", [](Params& p) { p.verzeichnung_k1 = -inf; }, [](const Params& p) { return p.verzeichnung_k1; }, -0.3},
        {"k1 +inf", [](Params& p) { p.verzeichnung_k1 = inf; }, [](const Params& p) { return p.verzeichnung_k1; }, 0.3},
        {"mix NaN", [](Params& p) { p.mix = nan; }, [](const Params& p) { return p.mix; }, 1.0},
        {"korn NaN", [](Params& p) { p.korn = nan; }, [](const Params& p) { return p.korn; }, 0.4},
        {"brennweite NaN", [](Params& p) { p.brennweite_mm = nan; }, [](const Params& p) { return p.brennweite_mm; }, 35.0},
        {"brennweite above", [](Params& p) { p.brennweite_mm = 1000; }, [](const Params& p) { return p.brennweite_mm; }, 300.0},
        {"diffusion_radius NaN", [](Params& p) { p.diffusion_radius = nan; }, [](const Params& p) { return p.diffusion_radius; }, 0.02},
        {"diffusion_radius below", [](Params& p) { p.diffusion_radius = 0; }, [](const Params& p) { return p.diffusion_radius; }, 0.005},
        {"halation_radius NaN", [](Params& p) { p.halation_radius = nan; }, [](const Params& p) { return p.halation_radius; }, 0.008},
        {"schleier above", [](Params& p) { p.schleier = 1; }, [](const Params& p) { return p.schleier; }, 0.05},
        {"korn_groesse below", [](Params& p) { p.korn_groesse = 0; }, [](const Params& p) { return p.korn_groesse; }, 0.5},
        {"korn_seed negative", [](Params& p) { p.korn_seed = -5; }, [](const Params& p) { return double(p.korn_seed); }, 0},
        {"flackern_seed above", [](Params& p) { p.flackern_seed = 70000; }, [](const Params& p) { return double(p.flackern_seed); }, 65535},
        {"bildfenster above", [](Params& p) { p.bildfenster = 9; }, [](const Params& p) { return double(p.bildfenster); }, 5},
        {"streifen_ton negative", [](Params& p) { p.streifen_ton = StreifenTon(-2); }, [](const Params& p) { return double(p.streifen_ton); }, 0},
        {"eingangsraum passes", [](Params& p) { p.eingangsraum = InputSpace(20); }, [](const Params& p) { return double(p.eingangsraum); }, 20},
        {"material passes", [](Params& p) { p.material = Material(-1); }, [](const Params& p) { return double(p.material); }, -1},
    };
    for (const auto& f : faelle) {
        // Each case starts from the defaults, so only the one field its setter touches is out of
        // range.
        Params p;
        f.setzen(p);
        EXPECT_EQ(f.lesen(clamped(p)), f.erwartet) << f.name;
    }
}

TEST(Params, DefaultsSurviveClamping) {
    const Params d;
    const Params c = clamped(d);
    // The defaults lie inside every range, so clamping must return a set equal under Params'
    // operator==.
    EXPECT_EQ(c, d);
}

TEST(Params, Neutrality) {
    struct Fall {
        const char* name;
        std::function<void(Params&)> setzen;
        bool neutral;
    };
    // Several answers match clamped values: mix NaN counts as 1 and is not neutral, while
    // bildfenster -3 counts as neutral and 3 does not. mix 0 or objektiv_menge 0 hides effects
    // that are set.
    const Fall faelle[] = {
        {"defaults have grain and halation", [](Params& p) { p = Params{}; }, false},
        {"at rest", [](Params&) {}, true},
        {"mix 0 beats everything", [](Params& p) { p = Params{}; p.diffusion = 1; p.mix = 0; }, true},
        {"mix -inf", [](Params& p) { p = Params{}; p.mix = -inf; }, true},
        {"mix NaN is 1", [](Params& p) { p = Params{}; p.mix = nan; }, false},
        {"squeeze alone", [](Params& p) { p.squeeze = 2; }, true},
        {"auffuellen alone", [](Params& p) { p.auffuellen = 0.5; }, true},
        {"streak without strength", [](Params& p) { p.streifen_laenge = 0.3; p.streifen_staerke = 0; }, true},
        {"streak with strength", [](Params& p) { p.streifen_laenge = 0.3; p.streifen_staerke = 0.5; }, false},
        {"lens amount 0 hides lens", [](Params& p) { p.objektiv_menge = 0; p.verzeichnung_k1 = -0.2; p.diffusion = 1; }, true},
        {"distortion", [](Params& p) { p.verzeichnung_k1 = -0.2; }, false},
        {"sharpness", [](Params& p) { p.schaerfe_rand = 0.9; }, false},
        {"vignette", [](Params& p) { p.vignette_blenden = 1; }, false},
        {"film character", [](Params& p) { p.filmcharakter = 0.1; }, false},
        {"gate weave", [](Params& p) { p.bildstand = 0.1; }, false},
        {"flicker", [](Params& p) { p.flackern = 0.1; }, false},
        {"film window", [](Params& p) { p.bildfenster = 3; }, false},
        {"out-of-range window clamps on", [](Params& p) { p.bildfenster = -3; }, true},
    };
    for (const auto& f : faelle) {
        // Each case starts from ruhig(); cases that need the defaults first assign Params{}
        // themselves.
        Params p = ruhig();
        f.setzen(p);
        EXPECT_EQ(isNeutral(p), f.neutral) << f.name;
    }
}

}  // namespace
}  // namespace zevuva
