// Shared between the cache parser and the project file reader.
#pragma once

#include "json_leser.h"

#include <string>
#include <vector>

namespace zevuva::huelle {

// Appends every non-empty string element of the array `liste` to `ids`.
void projektIdsAnhaengen(const Wert& liste, std::vector<std::string>& ids);

}  // namespace zevuva::huelle
