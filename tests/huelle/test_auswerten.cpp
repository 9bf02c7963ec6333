// Host values into Params: callback order, check views, bad host values.
#include <zevuva/huelle/parameter.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace zevuva::huelle {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Table defaults, with some rows overridden.
std::function<double(const ParamDef&)> werte(std::map<std::string, double> anders) {
    // The map moves into the lambda, so the returned callback owns its overrides; any row not in
    // the map answers with its table default.
    return [anders = std::move(anders)](const ParamDef& d) {
        const auto it = anders.find(d.name);
        return it == anders.end() ? d.standard : it->second;
    };
}

TEST(AusWerten, AsksEachReadRowOnceInTableOrder) {
    std::vector<std::string> gefragt;
    ausWerten([&](const ParamDef& d) {
        gefragt.push_back(d.name);
        return d.standard;
    });
    // Each name is searched forward from just past the previous match, so a repeated or
    // out-of-order name runs off the end of parameterListe and fails.
    ASSERT_EQ(gefragt.size(), 33u);
    EXPECT_EQ(gefragt.front(), "ansicht");
    EXPECT_EQ(gefragt.back(), "mix");
    size_t zuletzt = 0;
    const auto& liste = parameterListe();
    for (const std::string& name : gefragt) {
        size_t i = zuletzt;
        while (i < liste.size() && liste[i].name != name) ++i;
        ASSERT_LT(i, liste.size()) << name << " asked out of order or twice";
        zuletzt = i + 1;
    }
    // Hint, lens-set, search, status, reload and version rows are never asked for a value.
    for (const char* nie : {"ansicht_hinweis", "lens_set_id", "lens_set", "satz_suche", "cache_status",
                            "saetze_neu_laden", "plugin_version"}) {
        EXPECT_EQ(std::count(gefragt.begin(), gefragt.end(), nie), 0) << nie;
    }
}

TEST(AusWerten, UntouchedParametersGiveTheDefaultRecord) {
    // All rows at their defaults must give a record equal to a default-constructed Params.
    EXPECT_EQ(ausWerten(werte({})), Params{});
}

TEST(AusWerten, CheckViewsRewriteTheirFields) {
    const std::map<std::string, double> gelesen = {
        {"korn", 0.4},   {"halation", 0.3},    {"filmcharakter", 0.5}, {"bildstand", 1},
        {"flackern", 1}, {"bildfenster", 3},   {"objektiv_menge", 0.7}, {"mix", 0.8},
        {"material", 1}, {"korn_seed", 7},     {"verzeichnung_k1", -0.1}, {"halation_radius", 0.01},
    };
    // Each call copies the fixed readings, sets only ansicht, and evaluates every row again.
    auto mitAnsicht = [&](double ansicht) {
        auto m = gelesen;
        m["ansicht"] = ansicht;
        return ausWerten(werte(m));
    };
    const Params alles = mitAnsicht(0);
    ASSERT_EQ(alles.bildfenster, 3);
    ASSERT_EQ(alles.objektiv_menge, 0.7);

    // Expected result for mode 1: the lens fields stay and korn, halation, filmcharakter,
    // bildstand, flackern and bildfenster become 0. Mode 2 only zeroes objektiv_menge.
    Params nurObjektiv = alles;
    nurObjektiv.korn = 0;
    nurObjektiv.halation = 0;
    nurObjektiv.filmcharakter = 0;
    nurObjektiv.bildstand = 0;
    nurObjektiv.flackern = 0;
    nurObjektiv.bildfenster = 0;
    Params nurFilm = alles;
    nurFilm.objektiv_menge = 0;

    struct Fall {
        double ansicht;
        const Params& erwartet;
    };
    // The mode comes from ansichtAus: 1.5 and 7 act as 2, while -1, 0.4, NaN and infinity act as 0
    // and change nothing.
    const Fall faelle[] = {{0, alles},  {1, nurObjektiv}, {2, nurFilm}, {1.5, nurFilm}, {7, nurFilm},
                           {-1, alles}, {0.4, alles},     {nan, alles}, {inf, alles}};
    for (const Fall& f : faelle) {
        EXPECT_EQ(mitAnsicht(f.ansicht), f.erwartet) << "ansicht " << f.ansicht;
    }
}

TEST(AusWerten, NonFiniteHostValues) {
    // If every row answers NaN, the floating fields keep NaN, while the enum and integer fields
    // fall back to the values checked below.
    const Params p = ausWerten([](const ParamDef&) { return nan; });
    EXPECT_TRUE(std::isnan(p.korn));  // kept for the core's clamping, no check view
    EXPECT_TRUE(std::isnan(p.objektiv_menge));
    EXPECT_EQ(p.eingangsraum, InputSpace::DaVinciIntermediate);
    EXPECT_EQ(p.material, Material::TageslichtFein);
    EXPECT_EQ(p.bildfenster, 0);
    EXPECT_EQ(p.flackern_seed, 0);
}

TEST(AusWerten, CallbackErrorsReachTheCaller) {
    auto fehlt = [](const ParamDef& d) -> double {
        if (std::string(d.name) == "material") throw std::out_of_range("material");
        return d.standard;
    };
    // ausWerten does not catch a callback's exception. An empty std::function throws
    // bad_function_call on its first call.
    EXPECT_THROW(ausWerten(fehlt), std::out_of_range);
    EXPECT_THROW(ausWerten(std::function<double(const ParamDef&)>{}), std::bad_function_call);
}

TEST(AusWerten, CheckViewMode) {
    // 0.4 gives 0 and 0.5 gives 1, so values round to the nearest mode. The results clamp to 0..2:
    // 1e300 gives 2. NaN and both infinities give 0.
    const std::pair<double, int> faelle[] = {{0, 0}, {1, 1},  {2, 2},    {0.4, 0}, {0.5, 1},
                                             {1.5, 2}, {7, 2}, {1e300, 2}, {-1, 0},  {-1e300, 0},
                                             {nan, 0}, {inf, 0}, {-inf, 0}};
    for (const auto& [wert, modus] : faelle) EXPECT_EQ(ansichtAus(wert), modus) << wert;
}

}  // namespace
}  // namespace zevuva::huelle
