// The guide's tables of controls, written from the host parameter table so
// labels, ranges, defaults and hints are the ones the host shows.
#pragma once

#include <string>

namespace zevuva::guide {

// Replaces every block between "<!-- parameter GROUP -->" and
// "<!-- /parameter -->" in the Markdown file by the table of that group.
// With nurPruefen the file stays as it is; the result says whether it was
// (already) current.
bool tabellenSchreiben(const std::string& pfad, bool nurPruefen);

}  // namespace zevuva::guide
