// Converts a parsed cache document into LensCache, following the file format
// the companion application writes. Malformed sets and members are skipped.
#include <zevuva/huelle/linsen_cache.h>

#include "json_leser.h"
#include "modell_intern.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <locale.h>
#include <stdexcept>
#include <unordered_set>

namespace zevuva::huelle {
namespace {

// Focal-length keys are decimal text with a point, whatever the process locale.
locale_t cLocale() {
    // The function-local static is created once on the first call, and the same locale is then
    // reused for the rest of the process.
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t{});
    return loc;
}

// Continuation bytes have the form 10xxxxxx.
bool folge(unsigned char b) { return b >= 0x80 && b <= 0xBF; }

// Control bytes become spaces, broken UTF-8 becomes '?' byte by byte, so the
// name is safe to show in the host's choice list.
std::string nameReinigen(const std::string& roh) {
    std::string aus;
    aus.reserve(roh.size());
    const std::size_t n = roh.size();
    std::size_t i = 0;
    while (i < n) {
        const auto b = static_cast<unsigned char>(roh[i]);
        // C0 control bytes and DEL become spaces.
        if (b < 0x20 || b == 0x7F) {
            aus += ' ';
            ++i;
            continue;
        }
        if (b < 0x80) {
            aus += static_cast<char>(b);
            ++i;
            continue;
        }
        std::size_t laenge = 0;
        // Only the lead byte's range and the form of the following bytes are checked. Leads
        // 0x80–0xC1 and 0xF8–0xFF get length 0 and become '?'.
        if (b >= 0xC2 && b <= 0xDF) {
            laenge = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            laenge = 3;
        } else if (b >= 0xF0 && b <= 0xF7) {
            laenge = 4;
        }
        bool gut = laenge != 0 && n - i >= laenge;
        for (std::size_t k = 1; gut && k < laenge; ++k) {
            gut = folge(static_cast<unsigned char>(roh[i + k]));
        }
        if (gut) {
            aus.append(roh, i, laenge);
            i += laenge;
        } else {
            aus += '?';
            ++i;
        }
    }
    return aus;
}

// Number members of an object; later duplicate keys overwrite earlier ones.
LinsenWerte zahlenFelder(const Wert& objekt) {
    LinsenWerte werte;
    // Members that are not numbers, such as texts, lists and objects, are dropped.
    for (const auto& [schluessel, wert] : objekt.felder) {
        if (wert.art == WertArt::Zahl) werte[schluessel] = wert.zahlWert;
    }
    return werte;
}

// The whole key must be a finite focal length above zero.
bool brennweiteAusText(const std::string& text, double& mm) {
    char* ende = nullptr;
    const double v = strtod_l(text.c_str(), &ende, cLocale());
    // The whole key must be consumed, so "50mm" and "50 " are rejected. An empty key reaches the
    // end at once but gives 0, which the > 0 test rejects, as it does "-35". "nan" and "inf" fail
    // the finite test.
    if (ende != text.c_str() + text.size() || !std::isfinite(v) || !(v > 0.0)) return false;
    mm = v;
    return true;
}

LensSatz satzAus(const Wert& element, const std::string& id) {
    LensSatz satz;
    satz.id = id;
    const Wert* name = element.feld("name");
    // An absent, non-text or empty name falls back to the id, which is cleaned the same way.
    const bool eigenerName = name && name->art == WertArt::Text && !name->textWert.empty();
    satz.name = nameReinigen(eigenerName ? name->textWert : id);

    if (const Wert* p = element.feld("parameter"); p && p->art == WertArt::Objekt) {
        satz.parameter = zahlenFelder(*p);
    }
    if (const Wert* jb = element.feld("parameter_je_brennweite"); jb && jb->art == WertArt::Objekt) {
        for (const auto& [schluessel, wert] : jb->felder) {
            double mm = 0.0;
            if (wert.art != WertArt::Objekt || !brennweiteAusText(schluessel, mm)) continue;
            satz.jeBrennweite.emplace_back(mm, zahlenFelder(wert));
        }
        // The stable sort keeps document order among equal focal lengths; for example, "50" and
        // "50.0" both give 50, and linseFuer then picks the first of them.
        std::stable_sort(satz.jeBrennweite.begin(), satz.jeBrennweite.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    return satz;
}

LensCache modellAus(const Wert& wurzel, const std::string& pfad) {
    LensCache cache;
    cache.pfad = pfad;
    // Errors thrown here are caught in cacheAusText and turned into a "Cache ungültig: " status.
    if (wurzel.art != WertArt::Objekt) throw std::runtime_error("kein Objekt");

    const Wert* schema = wurzel.feld("schema");
    // Only the number 1 passes; the text "1" or the number 1.5 rejects the whole document.
    if (!schema || schema->art != WertArt::Zahl || schema->zahlWert != 1.0) {
        throw std::runtime_error("schema ist nicht 1");
    }
    if (const Wert* v = wurzel.feld("abbildung_version"); v && v->art == WertArt::Zahl) {
        // Clamping before the cast keeps the value inside the int range; for example, 3e9 is
        // stored as 1000000.
        cache.abbildungVersion = static_cast<int>(std::clamp(v->zahlWert, -1e6, 1e6));
    }
    const Wert* saetze = wurzel.feld("saetze");
    if (!saetze || saetze->art != WertArt::Liste) throw std::runtime_error("saetze fehlt");

    std::unordered_set<std::string> genommen;
    for (const Wert& element : saetze->liste) {
        // Elements that are not objects, or whose id is missing, not text or empty, are skipped
        // without an error.
        if (element.art != WertArt::Objekt) continue;
        const Wert* id = element.feld("id");
        if (!id || id->art != WertArt::Text || id->textWert.empty()) continue;
        if (!genommen.insert(id->textWert).second) continue;  // first occurrence wins
        cache.saetze.push_back(satzAus(element, id->textWert));
    }
    // A missing member leaves the list empty; a member that is not a list adds nothing.
    if (const Wert* projekt = wurzel.feld("projekt_saetze")) {
        projektIdsAnhaengen(*projekt, cache.projektSaetze);
    }
    return cache;
}

}  // namespace

// Appends without clearing the list. Empty strings and non-text entries are skipped, while
// duplicate ids are kept.
void projektIdsAnhaengen(const Wert& liste, std::vector<std::string>& ids) {
    if (liste.art != WertArt::Liste) return;
    for (const Wert& w : liste.liste) {
        if (w.art == WertArt::Text && !w.textWert.empty()) ids.push_back(w.textWert);
    }
}

// This is a linear scan in document order that returns the first match.
const LensSatz* LensCache::finde(const std::string& gesucht) const {
    for (const LensSatz& s : saetze) {
        if (s.id == gesucht) return &s;
    }
    return nullptr;
}

LensCache cacheAusText(const std::string& text, const std::string& pfad) {
    try {
        Leser leser(text);
        const Wert wurzel = leser.dokument();
        LensCache cache = modellAus(wurzel, pfad);
        // ok is set only after the whole model has been built, so any throw above leaves it false.
        cache.ok = true;
        // For example: "Cache ok (3 Sätze, Abbildung v2)".
        cache.status = "Cache ok (" + std::to_string(cache.saetze.size()) + " Sätze, Abbildung v" +
                       std::to_string(cache.abbildungVersion) + ")";
        return cache;
    } catch (const std::exception& e) {
        LensCache kaputt;
        kaputt.pfad = pfad;
        kaputt.status = std::string("Cache ungültig: ") + e.what();
        return kaputt;
    }
}

}  // namespace zevuva::huelle
