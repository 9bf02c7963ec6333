// The effect's host parameters in one table, and their evaluation into the
// core's parameter record. Host values arrive only through a callback, so
// nothing here knows the host interface.
#pragma once

#include <zevuva/core.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace zevuva::huelle {

enum class ParamArt : int {
    Zahl = 0,      // double parameter
    Ganzzahl = 1,  // integer parameter
    Auswahl = 2,   // choice parameter
    Text = 3,      // single-line string parameter
    Knopf = 4,     // push button
};

// One host parameter. All texts are literals that live as long as the process.
struct ParamDef {
    const char* name = nullptr;    // host parameter name, unique
    const char* label = nullptr;   // label, short label and long label
    const char* gruppe = nullptr;  // label of the group it is shown in
    ParamArt art = ParamArt::Zahl;
    double min = 0.0;              // 0 for a choice
    double max = 0.0;              // for a choice: index of the last built-in option
    double standard = 0.0;
    int32_t stellen = 3;           // decimals shown for a Zahl row
    std::vector<const char*> optionen;  // option texts of a choice, in index order
    const char* textStandard = "";      // default of a Text row
    const char* hinweis = nullptr;
    // Writes the value into the row's own Params field; null when the row
    // is not a core parameter.
    void (*setzen)(Params&, double) = nullptr;
};

// The one immutable table, built on first use, in host definition order.
const std::vector<ParamDef>& parameterListe();

// True for the rows the per-frame evaluation reads: every row with a
// setter, and "ansicht".
bool wirdGelesen(const ParamDef& def);

// Version of this plug-in, "1.9.0".
const char* pluginVersionText();

// Check-view mode of an "ansicht" value: 0 "Alles", 1 "Nur Objektiv",
// 2 "Nur Film"; non-finite values give 0.
int ansichtAus(double wert);

// The record at one time: asks `wert` once per read row in table order and
// applies the check view. Exceptions from `wert` pass through; an empty
// callback throws std::bad_function_call.
Params ausWerten(const std::function<double(const ParamDef&)>& wert);

}  // namespace zevuva::huelle
