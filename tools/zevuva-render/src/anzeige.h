// Text on its way to the terminal: a message names files, options and
// values the user or a file gave, and none of them may drive the terminal.
#pragma once

#include <string>
#include <string_view>

namespace zevuva::render {

// `text` with control characters (C0, DEL, C1), bytes that are no UTF-8 and
// the invisible characters that reorder or hide text (U+202E, U+FEFF and
// their kin) written as \xNN or \uNNNN; everything else as it is.
std::string anzeigbar(std::string_view text);

// A library's message in one line: its first two distinct lines joined by
// "; " and how many more there were.
std::string einzeilig(std::string_view text);

}  // namespace zevuva::render
