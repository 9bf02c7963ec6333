// The host parameter table against the core's parameter record.
#include <zevuva/huelle/parameter.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <latch>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace zevuva::huelle {
namespace {

// Every Params field by name, read as a double.
const std::map<std::string, std::function<double(const Params&)>>& felder() {
// Stringizes each field name as the key and reads the field through a cast to double, so whole
// numbers and choices compare as numbers too. Every entry needs a row with a setter, or the count
// check in EachSetterWritesOnlyItsOwnField fails.
#define FELD(f) {#f, [](const Params& p) { return static_cast<double>(p.f); }}
    // Built once, on the first call.
    static const std::map<std::string, std::function<double(const Params&)>> m = {
        FELD(eingangsraum),    FELD(brennweite_mm),       FELD(verzeichnung_k1),
        FELD(squeeze),         FELD(auffuellen),          FELD(ca_versatz),
        FELD(schaerfe_mitte),  FELD(schaerfe_rand),       FELD(vignette_blenden),
        FELD(schleier),        FELD(streifen_laenge),     FELD(streifen_staerke),
        FELD(streifen_ton),    FELD(objektiv_menge),      FELD(diffusion),
        FELD(diffusion_radius), FELD(material),           FELD(korn),
        FELD(korn_groesse),    FELD(korn_seed),           FELD(halation),
        FELD(halation_radius), FELD(filmcharakter),       FELD(kornverlauf),
        FELD(bildstand),       FELD(bildstand_seed),      FELD(flackern),
        FELD(flackern_seed),   FELD(bildfenster),         FELD(bildfenster_rundung),
        FELD(bildfenster_weich), FELD(mix),
    };
#undef FELD
    return m;
}

// Searches the table linearly by name. An unknown name throws std::out_of_range carrying the name,
// which fails the calling test.
const ParamDef& zeile(const std::string& name) {
    for (const ParamDef& d : parameterListe()) {
        if (d.name == name) return d;
    }
    throw std::out_of_range(name);
}

// Applies one row's setter to default Params and reads back the field of the same name. The result
// is what the setter stored, before any core clamping.
double gesetzt(const std::string& name, double x) {
    Params p;
    zeile(name).setzen(p, x);
    return felder().at(name)(p);
}

TEST(ParameterTabelle, NamesAndKindsInHostOrder) {
    // The names are the saved state of every project; their order is the
    // order the host shows them in.
    const std::vector<std::pair<const char*, char>> erwartet = {
        {"ansicht", 'A'},          {"ansicht_hinweis", 'T'},   {"eingangsraum", 'A'},
        {"lens_set_id", 'T'},      {"lens_set", 'A'},          {"satz_suche", 'T'},
        {"brennweite_mm", 'Z'},    {"verzeichnung_k1", 'Z'},   {"squeeze", 'Z'},
        {"auffuellen", 'Z'},       {"ca_versatz", 'Z'},        {"schaerfe_mitte", 'Z'},
        {"schaerfe_rand", 'Z'},    {"vignette_blenden", 'Z'},  {"schleier", 'Z'},
        {"diffusion", 'Z'},        {"diffusion_radius", 'Z'},  {"streifen_laenge", 'Z'},
        {"streifen_staerke", 'Z'}, {"streifen_ton", 'A'},      {"objektiv_menge", 'Z'},
        {"material", 'A'},         {"filmcharakter", 'Z'},     {"korn", 'Z'},
        {"korn_groesse", 'Z'},     {"kornverlauf", 'Z'},       {"korn_seed", 'G'},
        {"halation", 'Z'},         {"halation_radius", 'Z'},   {"bildstand", 'Z'},
        {"bildstand_seed", 'G'},   {"flackern", 'Z'},          {"flackern_seed", 'G'},
        {"bildfenster", 'A'},      {"bildfenster_rundung", 'Z'}, {"bildfenster_weich", 'Z'},
        {"mix", 'Z'},              {"cache_status", 'T'},      {"saetze_neu_laden", 'K'},
        {"plugin_version", 'T'},
    };
    // The letters in erwartet stand for these kinds: Z number, G whole number, A choice, T text, K
    // button.
    const std::map<ParamArt, char> kuerzel = {{ParamArt::Zahl, 'Z'}, {ParamArt::Ganzzahl, 'G'},
                                              {ParamArt::Auswahl, 'A'}, {ParamArt::Text, 'T'},
                                              {ParamArt::Knopf, 'K'}};
    const auto& liste = parameterListe();
    // The size is asserted first, so the index loop below cannot read past erwartet.
    ASSERT_EQ(liste.size(), erwartet.size());
    for (size_t i = 0; i < liste.size(); ++i) {
        EXPECT_STREQ(liste[i].name, erwartet[i].first) << "row " << i;
        EXPECT_EQ(kuerzel.at(liste[i].art), erwartet[i].second) << liste[i].name;
        // Label, group and hint must be non-null and non-empty for every row.
        EXPECT_TRUE(liste[i].label && *liste[i].label) << liste[i].name;
        EXPECT_TRUE(liste[i].gruppe && *liste[i].gruppe) << liste[i].name;
        EXPECT_TRUE(liste[i].hinweis && *liste[i].hinweis) << liste[i].name;
    }
}

TEST(ParameterTabelle, SettersExactlyWhereTheCoreReads) {
    const std::set<std::string> auswahlMitSetzer = {"eingangsraum", "streifen_ton", "material",
                                                    "bildfenster"};
    const std::set<std::string> ungelesen = {"ansicht_hinweis", "lens_set_id",  "lens_set",
                                             "satz_suche",      "cache_status", "saetze_neu_laden",
                                             "plugin_version"};
    // Number and whole-number rows always have a setter, choices only for the four listed, and
    // texts and the button never. wirdGelesen must be false for exactly the seven host-only rows.
    for (const ParamDef& d : parameterListe()) {
        SCOPED_TRACE(d.name);
        bool setzer = false;
        switch (d.art) {
            case ParamArt::Zahl:
            case ParamArt::Ganzzahl: setzer = true; break;
            case ParamArt::Auswahl: setzer = auswahlMitSetzer.count(d.name) > 0; break;
            case ParamArt::Text:
            case ParamArt::Knopf: setzer = false; break;
        }
        EXPECT_EQ(d.setzen != nullptr, setzer);
        EXPECT_EQ(wirdGelesen(d), ungelesen.count(d.name) == 0);
    }
}

TEST(ParameterTabelle, EachSetterWritesOnlyItsOwnField) {
    std::set<std::string> geschrieben;
    for (const ParamDef& d : parameterListe()) {
        if (!d.setzen) continue;
        SCOPED_TRACE(d.name);
        ASSERT_EQ(felder().count(d.name), 1u) << "no Params field of this name";
        // Picks a value away from the default: the minimum, or the maximum when the default is the
        // minimum.
        const double wert = d.standard == d.min ? d.max : d.min;
        Params p;
        d.setzen(p, wert);
        for (const auto& [feld, lesen] : felder()) {
            if (feld == d.name) {
                EXPECT_EQ(lesen(p), wert);
            } else {
                // Every other field must still match a default Params, so a setter that also
                // writes a neighbouring field fails here.
                EXPECT_EQ(lesen(p), lesen(Params{})) << feld << " changed too";
            }
        }
        geschrieben.insert(d.name);
    }
    // geschrieben collects names that each passed the field check above. Equal sizes therefore
    // mean that every field listed in felder has a row.
    EXPECT_EQ(geschrieben.size(), felder().size()) << "some Params field has no row";
}

TEST(ParameterTabelle, DefaultsAndRangesMatchTheCore) {
    for (const ParamDef& d : parameterListe()) {
        if (!d.setzen) continue;
        SCOPED_TRACE(d.name);
        const auto& lesen = felder().at(d.name);
        EXPECT_EQ(d.standard, lesen(Params{}));
        // Far outside the range, the setter (choices, seeds) or the core's
        // clamping (numbers) lands on the row's bounds.
        Params unten, oben;
        d.setzen(unten, -1e9);
        d.setzen(oben, 1e9);
        // Both extremes go through clamped, so a row whose bounds differ from the core's clamping
        // range fails here.
        EXPECT_EQ(lesen(clamped(unten)), d.min);
        EXPECT_EQ(lesen(clamped(oben)), d.max);
    }
}

TEST(ParameterTabelle, DisplayedDecimals) {
    const std::map<std::string, int> sonder = {
        {"brennweite_mm", 1},   {"ca_versatz", 4}, {"halation_radius", 4},      {"verzeichnung_k1", 3},
        {"schleier", 3},        {"diffusion_radius", 3}, {"streifen_laenge", 3},
    };
    for (const ParamDef& d : parameterListe()) {
        if (d.art != ParamArt::Zahl) continue;
        const auto it = sonder.find(d.name);
        // Number rows show 2 decimals unless sonder lists them. Whole numbers and choices are not
        // checked.
        EXPECT_EQ(d.stellen, it == sonder.end() ? 2 : it->second) << d.name;
    }
}

TEST(ParameterTabelle, OptionsAndTextDefaults) {
    for (const ParamDef& d : parameterListe()) {
        SCOPED_TRACE(d.name);
        if (d.art == ParamArt::Auswahl) {
            EXPECT_EQ(d.min, 0.0);
            // Choices index their options from 0, so max is the last index: 14 options for
            // eingangsraum give max 13.
            EXPECT_EQ(d.max + 1, static_cast<double>(d.optionen.size()));
        } else {
            EXPECT_TRUE(d.optionen.empty());
        }
        if (d.art != ParamArt::Text) {
            EXPECT_STREQ(d.textStandard, "");
        }
    }
    EXPECT_EQ(zeile("eingangsraum").optionen.size(), 14u);
    EXPECT_STREQ(zeile("eingangsraum").optionen[13], "Blackmagic Film Gen 5");
    const ParamDef& material = zeile("material");
    // A choice's default is an index into optionen.
    EXPECT_STREQ(material.optionen.at(static_cast<size_t>(material.standard)), "Kunstlicht mittel");
    const ParamDef& satz = zeile("lens_set");
    ASSERT_EQ(satz.optionen.size(), 1u);
    EXPECT_STREQ(satz.optionen[0], "— manuell —");
    // lens_set has only its manual entry, so its range is the single index 0.
    EXPECT_EQ(satz.max, 0.0);
    EXPECT_STREQ(zeile("cache_status").textStandard, "Cache fehlt");
    EXPECT_STREQ(pluginVersionText(), "1.9.0");
    EXPECT_STREQ(zeile("plugin_version").textStandard, pluginVersionText());
    EXPECT_STREQ(zeile("ansicht_hinweis").textStandard, "");
}

TEST(ParameterTabelle, ChoiceAndSeedSettersRoundAndClamp) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Fall {
        const char* name;
        double x;
        double erwartet;
    };
    // Choices and seeds round halves upward (2.5 gives 3, 12.5 gives 13) and clamp to their range.
    // NaN and both infinities give 0, even +inf, while the finite 1e300 gives the maximum, 13 or
    // 65535.
    const Fall faelle[] = {
        {"eingangsraum", 12.4, 12},   {"eingangsraum", 12.5, 13},   {"eingangsraum", 13.6, 13},
        {"eingangsraum", -0.4, 0},    {"eingangsraum", -2, 0},      {"eingangsraum", nan, 0},
        {"eingangsraum", inf, 0},     {"eingangsraum", -inf, 0},    {"eingangsraum", 1e300, 13},
        {"streifen_ton", 2.49, 2},    {"material", -inf, 0},        {"bildfenster", 4.5, 5},
        {"korn_seed", 65535.4, 65535}, {"korn_seed", 70000, 65535}, {"korn_seed", -1, 0},
        {"korn_seed", 1e12, 65535},   {"korn_seed", nan, 0},        {"korn_seed", 2.5, 3},
        {"bildstand_seed", -0.5, 0},  {"flackern_seed", 1e300, 65535}, {"flackern_seed", inf, 0},
    };
    for (const Fall& f : faelle) {
        EXPECT_EQ(gesetzt(f.name, f.x), f.erwartet) << f.name << " set to " << f.x;
    }
    // Numbers pass unchanged, NaN included: the core's clamping handles them.
    EXPECT_EQ(gesetzt("squeeze", 7.25), 7.25);
    EXPECT_TRUE(std::isnan(gesetzt("mix", nan)));
}

TEST(ParameterTabelle, FirstUseFromManyThreadsBuildsOneTable) {
    constexpr int anzahl = 8;
    // The latch releases all eight threads at once, so their first calls to parameterListe race.
    std::latch start(anzahl);
    std::vector<const std::vector<ParamDef>*> gesehen(anzahl);
    std::vector<std::thread> threads;
    for (int i = 0; i < anzahl; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            gesehen[i] = &parameterListe();
        });
    }
    for (std::thread& t : threads) t.join();
    for (const auto* t : gesehen) {
        // Each thread must have seen the address the main thread sees, with all 40 rows: one
        // table, built once.
        EXPECT_EQ(t, &parameterListe());
        EXPECT_EQ(t->size(), 40u);
    }
}

}  // namespace
}  // namespace zevuva::huelle
