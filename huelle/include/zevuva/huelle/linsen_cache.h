// Lens cache written by the companion application: locating and reading the
// cache and project files into an immutable model. Reading never throws;
// every failure ends up in `LensCache::status`.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zevuva::huelle {

// Lens parameter values keyed by the plug-in's parameter names.
using LinsenWerte = std::map<std::string, double>;

struct LensSatz {
    std::string id;                                          // unique, never empty
    std::string name;                                        // display name, cleaned
    LinsenWerte parameter;                                   // base values
    std::vector<std::pair<double, LinsenWerte>> jeBrennweite;  // ascending focal length in mm
};

struct LensCache {
    bool ok = false;
    std::string pfad;
    std::string status;
    int abbildungVersion = 0;
    std::vector<LensSatz> saetze;          // document order
    std::vector<std::string> projektSaetze;  // set ids of the current project

    // First set with exactly this id, or null.
    const LensSatz* finde(const std::string& id) const;
};

// Candidate cache file paths in search order.
std::vector<std::string> cachePfade();

// Parses a cache document; `pfad` is only recorded. Never throws.
LensCache cacheAusText(const std::string& text, const std::string& pfad);

// Reads the first usable file of `pfade` together with its project file.
LensCache cacheLesen(const std::vector<std::string>& pfade);
LensCache cacheLesen();

}  // namespace zevuva::huelle
