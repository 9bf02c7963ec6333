#include "anzeige.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zevuva::render {

namespace {

// Format characters a terminal shows as nothing, or obeys by reordering
// what follows (bidirectional overrides and isolates).
bool unsichtbar(std::uint32_t cp) {
  return cp == 0x00AD || cp == 0x061C || cp == 0x180E || (cp >= 0x200B && cp <= 0x200F) ||
         (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x206F) || cp == 0xFEFF ||
         (cp >= 0xFFF9 && cp <= 0xFFFB);
}

// Length of the UTF-8 sequence at `s` and its code point; 0 when it is none
// (a stray, overlong or surrogate sequence).
size_t zeichen(std::string_view s, std::uint32_t& cp) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(0);
  size_t n;
  if (c < 0x80) n = 1, cp = c;
  else if (c >= 0xC2 && c < 0xE0) n = 2, cp = c & 0x1Fu;
  else if (c >= 0xE0 && c < 0xF0) n = 3, cp = c & 0x0Fu;
  else if (c >= 0xF0 && c < 0xF5) n = 4, cp = c & 0x07u;
  else return 0;
  if (n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(k) & 0x3Fu);
  }
  const bool overlong = (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
  if (overlong || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return 0;
  return n;
}

}  // namespace

std::string anzeigbar(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  char buf[16];
  for (size_t i = 0; i < text.size();) {
    std::uint32_t cp = 0;
    const size_t n = zeichen(text.substr(i), cp);
    if (n == 0 || cp < 0x20 || cp == 0x7F) {
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(text[i]));
      out += buf;
      ++i;
    } else if ((cp >= 0x80 && cp < 0xA0) || unsichtbar(cp)) {
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(cp));
      out += buf;
      i += n;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string einzeilig(std::string_view text) {
  std::vector<std::string_view> zeilen;
  while (!text.empty()) {
    const size_t end = text.find_first_of("\r\n");
    std::string_view z = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    while (!z.empty() && (z.back() == ' ' || z.back() == '\t')) z.remove_suffix(1);
    while (!z.empty() && (z.front() == ' ' || z.front() == '\t')) z.remove_prefix(1);
    bool neu = !z.empty();
    for (std::string_view gesehen : zeilen) neu = neu && gesehen != z;
    if (neu) zeilen.push_back(z);
  }
  // A reader that fails on every strip says so for each: the first two
  // tell what happened.
  constexpr size_t kGezeigt = 2;
  std::string out;
  for (size_t i = 0; i < zeilen.size() && i < kGezeigt; ++i) {
    if (!out.empty()) out += "; ";
    out += zeilen[i];
  }
  if (zeilen.size() > kGezeigt) out += "; and " + std::to_string(zeilen.size() - kGezeigt) + " more";
  return out;
}

}  // namespace zevuva::render
