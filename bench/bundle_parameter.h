// The effect's parameters by name, set on an instance of the bundle.
#pragma once

#include <zevuva/huelle/parameter.h>
#include <zevuva/ofxhost/host.h>

#include <cstring>
#include <utility>
#include <vector>

namespace benchhilfe {

using Werte = std::vector<std::pair<const char*, double>>;

// Calls f(row, value) for each value with the table row of its name.
template <class F>
void jeParameter(const Werte& werte, F&& f) {
    for (const auto& [name, wert] : werte)
        for (const zevuva::huelle::ParamDef& def : zevuva::huelle::parameterListe())
            if (std::strcmp(def.name, name) == 0) f(def, wert);
}

// Each value as a number, or as a whole number for choices and integers.
inline void setzen(zevuva::ofxhost::Instance& fx, const Werte& werte) {
    jeParameter(werte, [&](const zevuva::huelle::ParamDef& def, double wert) {
        if (def.art == zevuva::huelle::ParamArt::Zahl) {
            fx.setValue(def.name, wert);
        } else {
            fx.setValue(def.name, static_cast<int>(wert));
        }
    });
}

}  // namespace benchhilfe
