// Bounded whole-file reads for the cache and project files.
#pragma once

#include <cstddef>
#include <string>

namespace zevuva::huelle {

// True when something exists under `pfad` (a dangling link does not count).
bool existiert(const std::string& pfad);

// Reads the whole regular file into `inhalt` with one seek and one read.
// Returns null on success, otherwise the reason for the status text:
// "nicht lesbar", "zu groß" (more than `grenze` bytes) or
// "nicht vollständig lesbar". May throw std::bad_alloc.
const char* dateiLesen(const std::string& pfad, std::size_t grenze, std::string& inhalt);

}  // namespace zevuva::huelle
