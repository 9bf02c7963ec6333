// The guide's plots, written as SVG from the core's own functions.
#pragma once

#include <string>

namespace zevuva::guide {

// Writes eingangsraum.svg, material-kennlinie.svg, material-farben.svg and
// lauf.svg into the directory.
void kurvenSchreiben(const std::string& verzeichnis);

}  // namespace zevuva::guide
