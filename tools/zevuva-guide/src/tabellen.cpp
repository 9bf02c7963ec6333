/*
 * Rebuilds the Markdown tables of the host's parameters inside marked blocks of a guide file.
 * tabellenSchreiben keeps all text outside the blocks and each opening marker, and fills every
 * block with tabelle for the group the marker names. tabelle walks huelle::parameterListe in its
 * order, and bereich, standard and zelle turn each ParamDef into escaped cells. The file is
 * written only when its content changes and check mode is off.
 */
#include "tabellen.h"

#include <zevuva/huelle/parameter.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zevuva::guide {
namespace {

using huelle::ParamArt;
using huelle::ParamDef;

std::string kurz(double v) {
    char t[32];
    // %g keeps at most six significant digits and drops trailing zeros, e.g. 0.5 gives "0.5" and
    // 1e-7 gives "1e-07".
    std::snprintf(t, sizeof t, "%g", v);
    return t;
}

// A table cell: a pipe would end it.
std::string zelle(std::string_view s) {
    std::string r;
    for (char c : s) r += c == '|' ? std::string("\\|") : std::string(1, c);
    return r;
}

std::string bereich(const ParamDef& d) {
    switch (d.art) {
    case ParamArt::Zahl:
    case ParamArt::Ganzzahl:
        return kurz(d.min) + " to " + kurz(d.max);
    case ParamArt::Auswahl: {
        std::string r;
        for (std::size_t i = 0; i < d.optionen.size(); ++i)
            r += (i ? ", " : "") + std::to_string(i) + " “" + d.optionen[i] + "”";
        return std::string(d.name) == "lens_set" ? r + ", then the cache's sets" : r;
    }
    case ParamArt::Text:
        return "text";
    case ParamArt::Knopf:
        return "button";
    }
    // Reached only when art holds a value that none of the cases name.
    return "";
}

std::string standard(const ParamDef& d) {
    switch (d.art) {
    case ParamArt::Zahl:
    case ParamArt::Ganzzahl:
        return kurz(d.standard);
    case ParamArt::Auswahl:
        // The default of a choice is the option's index, stored in the double; at() throws when it
        // lies outside the options.
        return std::string("“") + d.optionen.at(static_cast<std::size_t>(d.standard)) + "”";
    case ParamArt::Text:
        return *d.textStandard ? std::string("“") + d.textStandard + "”" : "empty";
    case ParamArt::Knopf:
        return "";
    }
    return "";
}

std::string tabelle(std::string_view gruppe) {
    std::string r = "| Label | Name | Range | Default | Hint in the host |\n|---|---|---|---|---|\n";
    bool leer = true;
    for (const ParamDef& d : huelle::parameterListe()) {
        if (gruppe != d.gruppe) continue;
        leer = false;
        r += "| " + zelle(d.label) + " | `" + d.name + "` | " + zelle(bereich(d)) + " | " + zelle(standard(d)) + " | " +
             zelle(d.hinweis) + " |\n";
    }
    // A group with no parameters is an error rather than an empty table, so a misspelt group name
    // in a marker stops the run.
    if (leer) throw std::runtime_error("no parameter group " + std::string(gruppe));
    return r;
}

}  // namespace

bool tabellenSchreiben(const std::string& pfad, bool nurPruefen) {
    std::ifstream ein(pfad, std::ios::binary);
    if (!ein) throw std::runtime_error(pfad + ": cannot read");
    std::stringstream puffer;
    puffer << ein.rdbuf();
    const std::string alt = puffer.str();
    constexpr std::string_view anfang = "<!-- parameter ", ende = "<!-- /parameter -->";
    std::string neu;
    std::size_t pos = 0;
    while (true) {
        const std::size_t a = alt.find(anfang, pos);
        if (a == std::string::npos) break;
        // The opening marker has to end with " -->" directly followed by a newline.
        const std::size_t kopfEnde = alt.find(" -->\n", a);
        const std::size_t e = alt.find(ende, a);
        // e < kopfEnde means the closing marker comes before the opening marker's end.
        if (kopfEnde == std::string::npos || e == std::string::npos || e < kopfEnde)
            throw std::runtime_error(pfad + ": a parameter block without its end");
        // Copies the text before the block and the opening marker through its " -->\n", which is 5
        // characters.
        neu += alt.substr(pos, kopfEnde + 5 - pos);
        // The group name lies between "<!-- parameter " and " -->": "<!-- parameter Linse -->\n"
        // gives "Linse".
        neu += tabelle(std::string_view(alt).substr(a + anfang.size(), kopfEnde - a - anfang.size()));
        // Resuming at the closing marker drops the old table and keeps the marker. "<!--
        // /parameter" does not match the opening pattern, so the next search moves on past it.
        pos = e;
    }
    neu += alt.substr(pos);
    // An unchanged file reports current in both modes without being written.
    if (neu == alt) return true;
    if (nurPruefen) return false;
    std::ofstream aus(pfad, std::ios::binary | std::ios::trunc);
    aus << neu;
    if (!aus.flush()) throw std::runtime_error(pfad + ": cannot write");
    return true;
}

}  // namespace zevuva::guide
