// Feeds arbitrary bytes to the JSON reader and the cache parser, and runs the
// lookups over whatever the parser accepted.
#include <zevuva/huelle/linsen_auswahl.h>
#include <zevuva/huelle/linsen_cache.h>

#include "json_leser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

using namespace zevuva::huelle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* daten, size_t groesse) {
    const std::string text(reinterpret_cast<const char*>(daten), groesse);

    try {
        Leser leser(text);
        leser.dokument();
        if (leser.pos != text.size()) std::abort();  // accepted documents are read to the end
    } catch (const std::runtime_error& e) {
        if (std::string(e.what()).find(" bei Zeichen ") == std::string::npos) std::abort();
    }

    const LensCache c = cacheAusText(text, "/f/rudazi-ofx.json");
    if (!c.ok) {
        if (!c.saetze.empty() || c.status.rfind("Cache ungültig: ", 0) != 0) std::abort();
        return 0;
    }
    for (const LensSatz& s : c.saetze) {
        if (s.id.empty() || c.finde(s.id) != &s) std::abort();
        for (std::size_t i = 1; i < s.jeBrennweite.size(); ++i) {
            if (s.jeBrennweite[i - 1].first > s.jeBrennweite[i].first) std::abort();
        }
        double gewaehlt = 0.0;
        linseFuer(s, 50.0, &gewaehlt);
    }
    // Search words from the input itself exercise the matching on odd bytes.
    const std::string suche = c.saetze.empty() ? text.substr(0, 8) : c.saetze.front().name;
    const auto alle = auswahlListe(c, "");
    const auto treffer = auswahlListe(c, suche);
    if (alle.size() != c.saetze.size() || treffer.size() > alle.size()) std::abort();
    return 0;
}
