// The looks the frame benchmarks render, as host parameter values: the
// standard look (grain and halation by default) and every effect at work.
#pragma once

#include <zevuva/core.h>
#include <zevuva/huelle/parameter.h>

#include <cstring>
#include <utility>
#include <vector>

namespace voreinstellungen {

using Werte = std::vector<std::pair<const char*, double>>;

inline const Werte kStandard = {{"eingangsraum", 1}};
inline const Werte kVoll = {{"eingangsraum", 1},     {"verzeichnung_k1", -0.1}, {"ca_versatz", 0.001},
                            {"schaerfe_mitte", 0.6}, {"schaerfe_rand", 0.3},    {"vignette_blenden", 1},
                            {"schleier", 0.01},      {"diffusion", 0.5},        {"streifen_laenge", 0.2},
                            {"streifen_staerke", 0.6}, {"halation", 0.6},       {"korn", 0.5},
                            {"kornverlauf", 1},      {"filmcharakter", 1},      {"bildstand", 1},
                            {"flackern", 1},         {"bildfenster", 5}};

// Calls f(definition, value) for each value of the look.
template <class F>
void jedeZeile(const Werte& werte, F f) {
    for (const auto& [name, wert] : werte)
        for (const zevuva::huelle::ParamDef& def : zevuva::huelle::parameterListe())
            if (std::strcmp(def.name, name) == 0) f(def, wert);
}

// The core's parameters of the look.
inline zevuva::Params parameter(const Werte& werte) {
    zevuva::Params p;
    jedeZeile(werte, [&](const zevuva::huelle::ParamDef& def, double wert) { def.setzen(p, wert); });
    return p;
}

// Sets the look's values on an effect instance of the host library.
template <class Instanz>
void setzen(Instanz& fx, const Werte& werte) {
    jedeZeile(werte, [&](const zevuva::huelle::ParamDef& def, double wert) {
        if (def.art == zevuva::huelle::ParamArt::Zahl) {
            fx.setValue(def.name, wert);
        } else {
            fx.setValue(def.name, static_cast<int>(wert));
        }
    });
}

}  // namespace voreinstellungen
