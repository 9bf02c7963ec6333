// zevuva-guide: writes the pictures and plots of docs/guide.md; scripts/guide
// drives it together with zevuva-render.
#include <cinttypes>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "bilder.h"
#include "kurven.h"
#include "tabellen.h"

namespace {

// The usage text, printed when a command word or its argument count matches no branch.
constexpr const char* kHilfe =
    "usage: zevuva-guide kurven DIR\n"
    "       zevuva-guide rahmen IN OUT X Y W H WIDTH\n"
    "       zevuva-guide ausschnitt IN OUT X Y W H [DIVISOR]\n"
    "       zevuva-guide kodieren IN OUT EINGANGSRAUM-INDEX\n"
    "       zevuva-guide pruefsumme FILE...\n"
    "       zevuva-guide tafel OUT MARGIN ZOOM EINGANGSRAUM-INDEX FONT LABEL=FILE...\n"
    "       zevuva-guide tabellen GUIDE.md [--pruefen]\n";

// Dispatches on the first argument together with the argument count. Anything unmatched prints the
// usage and returns 2. Stale tables under --pruefen return 1, and every other failure leaves as an
// exception that main turns into 1.
int ausfuehren(const std::vector<std::string>& a) {
    using namespace zevuva::guide;
    // Each branch checks the argument count before it calls zahl, so the at() index is within
    // range there.
    auto zahl = [&](std::size_t i) { return ganzeZahl(a.at(i).c_str()); };
    // An empty argument list becomes an empty command, which matches no branch and leads to the
    // usage text.
    const std::string befehl = a.empty() ? std::string() : a[0];
    if (befehl == "kurven" && a.size() == 2) {
        kurvenSchreiben(a[1]);
    } else if (befehl == "tabellen" && (a.size() == 2 || (a.size() == 3 && a[2] == "--pruefen"))) {
        // The flag is true only when "--pruefen" was given, since the branch accepts a third
        // argument only if it is that word.
        if (!tabellenSchreiben(a[1], a.size() == 3)) {
            std::fprintf(stderr, "zevuva-guide: the tables of controls in %s are not current\n", a[1].c_str());
            return 1;
        }
    } else if (befehl == "rahmen" && a.size() == 8) {
        rahmen(a[1], a[2], zahl(3), zahl(4), zahl(5), zahl(6), zahl(7));
    } else if (befehl == "ausschnitt" && (a.size() == 7 || a.size() == 8)) {
        // Without the eighth argument the divisor is 1.
        ausschnitt(a[1], a[2], zahl(3), zahl(4), zahl(5), zahl(6), a.size() == 8 ? zahl(7) : 1);
    } else if (befehl == "kodieren" && a.size() == 4) {
        kodieren(a[1], a[2], zahl(3));
    } else if (befehl == "pruefsumme" && a.size() >= 2) {
        // Prints each checksum as 16 zero-padded hex digits, two spaces, then the file name.
        for (std::size_t i = 1; i < a.size(); ++i) std::printf("%016" PRIx64 "  %s\n", pruefsumme(a[i]), a[i].c_str());
    } else if (befehl == "tafel" && a.size() >= 7) {
        std::vector<std::pair<std::string, std::string>> kacheln;
        // Tiles start at index 6, after OUT, MARGIN, ZOOM, the index and the font. A size of at
        // least 7 guarantees at least one tile.
        for (std::size_t i = 6; i < a.size(); ++i) {
            // Splitting at the last '=' lets a label contain '=': "a=b=c.png" gives the label
            // "a=b" and the file "c.png".
            const auto gleich = a[i].rfind('=');
            if (gleich == std::string::npos) throw std::runtime_error("tile without LABEL=FILE: " + a[i]);
            kacheln.emplace_back(a[i].substr(0, gleich), a[i].substr(gleich + 1));
        }
        tafel(a[1], kacheln, zahl(2), zahl(3), zahl(4), a[5]);
    } else {
        std::fputs(kHilfe, stderr);
        return 2;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return ausfuehren(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zevuva-guide: %s\n", e.what());
        return 1;
    }
}
