// Reads the cache from the first usable candidate path and, next to it, the
// project file. Every failure becomes a status text; nothing is thrown.
#include <zevuva/huelle/linsen_cache.h>

#include "datei.h"
#include "json_leser.h"
#include "modell_intern.h"

#include <exception>
#include <optional>

namespace zevuva::huelle {
namespace {

constexpr std::size_t cacheGrenze = 4u * 1024 * 1024;
constexpr std::size_t projektGrenze = 64u * 1024;

// The project's set list replaces the cache's own when the project file
// next to the cache has one; any problem with it is silently ignored.
void projektLesen(LensCache& cache) {
    const auto schnitt = cache.pfad.rfind('/');
    if (schnitt == std::string::npos) return;
    const std::string pfad = cache.pfad.substr(0, schnitt + 1) + "rudazi-projekt.json";
    try {
        std::string text;
        if (!existiert(pfad) || dateiLesen(pfad, projektGrenze, text) != nullptr) return;
        Leser leser(text);
        const Wert wurzel = leser.dokument();
        const Wert* liste = wurzel.feld("projekt_saetze");
        if (!liste || liste->art != WertArt::Liste) return;
        std::vector<std::string> ids;
        projektIdsAnhaengen(*liste, ids);
        cache.projektSaetze = std::move(ids);
    } catch (const std::exception&) {
    }
}

// Reads and parses one path; a failure comes back as a not-ok result.
LensCache einLesen(const std::string& pfad) {
    try {
        std::string text;
        if (const char* grund = dateiLesen(pfad, cacheGrenze, text)) {
            LensCache kaputt;
            kaputt.pfad = pfad;
            kaputt.status = std::string("Cache ungültig: ") + grund;
            return kaputt;
        }
        return cacheAusText(text, pfad);
    } catch (const std::exception& e) {
        LensCache kaputt;
        kaputt.pfad = pfad;
        kaputt.status = std::string("Cache ungültig: ") + e.what();
        return kaputt;
    }
}

}  // namespace

LensCache cacheLesen(const std::vector<std::string>& pfade) {
    std::optional<LensCache> ersterFehler;
    for (const std::string& pfad : pfade) {
        if (pfad.empty() || !existiert(pfad)) continue;
        LensCache ergebnis = einLesen(pfad);
        if (ergebnis.ok) {
            projektLesen(ergebnis);
            return ergebnis;
        }
        if (!ersterFehler) ersterFehler = std::move(ergebnis);
    }
    if (ersterFehler) return std::move(*ersterFehler);
    LensCache fehlt;
    fehlt.status = "Cache fehlt";
    return fehlt;
}

LensCache cacheLesen() {
    try {
        return cacheLesen(cachePfade());
    } catch (const std::exception& e) {
        LensCache kaputt;
        kaputt.status = std::string("Cache ungültig: ") + e.what();
        return kaputt;
    }
}

}  // namespace zevuva::huelle
