// Lookups over a finished LensCache for the lens-set choice. The returned
// pointers point into the cache and live as long as it does.
#pragma once

#include <zevuva/huelle/linsen_cache.h>

#include <string>
#include <vector>

namespace zevuva::huelle {

// Sets to offer: the project's sets first, then the rest in file order, kept
// only when the name contains every word of `suche` (ASCII case folded).
std::vector<const LensSatz*> auswahlListe(const LensCache& cache, const std::string& suche);

// Values of the focal-length entry nearest to `brennweite` (ties go to the
// earlier entry), or null. The chosen focal length goes to `gewaehlt`.
const LinsenWerte* linseFuer(const LensSatz& satz, double brennweite, double* gewaehlt);

}  // namespace zevuva::huelle
