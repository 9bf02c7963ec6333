// Order, search filter and focal-length lookup for the lens-set choice.
#include <zevuva/huelle/linsen_auswahl.h>

#include <cmath>
#include <unordered_map>

namespace zevuva::huelle {
namespace {

// Only ASCII letters fold, so letters beyond ASCII match in their own case only.
std::string klein(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

// Splits the folded text on spaces and tabs only, so runs of separators give no empty words; for
// example "  Zeiss\tCP " gives {"zeiss", "cp"}.
std::vector<std::string> woerter(const std::string& suche) {
    std::vector<std::string> aus;
    std::string wort;
    for (const char c : klein(suche)) {
        if (c == ' ' || c == '\t') {
            // The clear is needed because a moved-from string has an unspecified value, and the
            // next word must start empty.
            if (!wort.empty()) aus.push_back(std::move(wort));
            wort.clear();
        } else {
            wort += c;
        }
    }
    if (!wort.empty()) aus.push_back(std::move(wort));
    return aus;
}

// Every word must appear somewhere in the folded name as a substring, in any order; for example
// "cp zei" matches "Zeiss CP.2".
bool passt(const LensSatz& satz, const std::vector<std::string>& gesucht) {
    const std::string name = klein(satz.name);
    for (const std::string& w : gesucht) {
        if (name.find(w) == std::string::npos) return false;
    }
    return true;
}

}  // namespace

// The result holds each set at most once, and with an empty search it holds every set.
std::vector<const LensSatz*> auswahlListe(const LensCache& cache, const std::string& suche) {
    // Index by id so a long project list stays linear.
    std::unordered_map<std::string, std::size_t> nachId;
    nachId.reserve(cache.saetze.size());
    for (std::size_t i = 0; i < cache.saetze.size(); ++i) nachId.emplace(cache.saetze[i].id, i);

    std::vector<bool> gelistet(cache.saetze.size(), false);
    std::vector<const LensSatz*> reihe;
    reihe.reserve(cache.saetze.size());
    for (const std::string& id : cache.projektSaetze) {
        const auto it = nachId.find(id);
        // Sets already placed are marked, so an id named twice in projektSaetze, or one absent
        // from the cache, adds nothing.
        if (it == nachId.end() || gelistet[it->second]) continue;
        gelistet[it->second] = true;
        reihe.push_back(&cache.saetze[it->second]);
    }
    for (std::size_t i = 0; i < cache.saetze.size(); ++i) {
        if (!gelistet[i]) reihe.push_back(&cache.saetze[i]);
    }

    const std::vector<std::string> gesucht = woerter(suche);
    // A search of only spaces and tabs gives no words and returns the whole ordered list
    // unfiltered.
    if (gesucht.empty()) return reihe;
    std::vector<const LensSatz*> treffer;
    for (const LensSatz* s : reihe) {
        if (passt(*s, gesucht)) treffer.push_back(s);
    }
    return treffer;
}

// Returns null and leaves `gewaehlt` untouched for a non-finite focal length or a set with no
// entries.
const LinsenWerte* linseFuer(const LensSatz& satz, double brennweite, double* gewaehlt) {
    if (!std::isfinite(brennweite) || satz.jeBrennweite.empty()) return nullptr;
    const auto* beste = &satz.jeBrennweite.front();
    for (const auto& eintrag : satz.jeBrennweite) {
        // The strict < keeps the earlier entry on ties; for example, entries 35 and 65 with a
        // focal length of 50 are both 15 away, so 35 is chosen.
        if (std::fabs(eintrag.first - brennweite) < std::fabs(beste->first - brennweite)) beste = &eintrag;
    }
    if (gewaehlt) *gewaehlt = beste->first;
    return &beste->second;
}

}  // namespace zevuva::huelle
