/*
 * Turns NAME=VALUE text from --set and parameter files into Settings, checks each against what the
 * loaded plug-in instance describes, and applies them; it also lists the parameters, applies a
 * lens set and builds the note for linear input. Each Setting carries an origin, an option name or
 * file:line, that starts every message about it. applySettings validates all settings before any
 * value reaches the plug-in, then sets them per parameter in order of first mention. printable
 * escapes user text before it goes into messages.
 */
#include "params.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>

#include "failure.h"
#include "ofxParam.h"

namespace zevuva::render {

namespace {

using ofxhost::Instance;
using ofxhost::Properties;
using ofxhost::Value;

// The plug-in's lens-set parameters: the id the companion application
// writes, the list a user picks from, and the button that re-reads the cache.
constexpr const char* kLensSetId = "lens_set_id";
constexpr const char* kLensSetChoice = "lens_set";
constexpr const char* kLensSetReload = "saetze_neu_laden";
constexpr const char* kLensCacheStatus = "cache_status";
// The input's encoding, and its option for scene-linear light.
constexpr const char* kInputSpace = "eingangsraum";
constexpr const char* kLinearOption = "Linear";

// Strips spaces, tabs and carriage returns only, so CRLF files parse like LF ones; an all-blank
// text gives an empty string.
std::string trim(std::string_view s) {
  const size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string_view::npos) return "";
  const size_t b = s.find_last_not_of(" \t\r");
  return std::string(s.substr(a, b - a + 1));
}

std::string number(double v) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, end) : "?";
}

// Sets v only when the whole text is the number: from_chars has already
// stored the leading digits of "99x" when the rest turns out not to fit.
template <class T>
bool parseWhole(const std::string& s, T& v) {
  T parsed{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), parsed);
  // Trailing text, overflow or an empty string return false and leave v as it was; "12 " fails
  // because the space is not consumed.
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return false;
  v = parsed;
  return true;
}

std::string paramType(const Instance& fx, const std::string& name) {
  return fx.paramProperties(name).getString(kOfxParamPropType);
}

bool holdsValue(const std::string& type) {
  return type == kOfxParamTypeDouble || type == kOfxParamTypeInteger || type == kOfxParamTypeChoice ||
         type == kOfxParamTypeString;
}

// Edit distance kept in one row of b.size()+1 cells: diagonal saves the previous row's value at
// j-1 before it is overwritten. "expsure" against "exposure" gives 1, one insertion.
size_t editDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

[[noreturn]] void unknownParameter(const Instance& fx, const Setting& s) {
  std::vector<std::string> candidates;
  size_t longest = 0;
  for (const auto& name : fx.paramNames())
    if (holdsValue(paramType(fx, name))) {
      candidates.push_back(name);
      longest = std::max(longest, name.size());
    }
  // A name over twice as long as every parameter's is further from each than
  // a suggestion may be; skipping it bounds the work for a pasted blob.
  std::string best;
  size_t bestDistance = SIZE_MAX;
  if (s.name.size() <= 2 * longest)
    for (const auto& name : candidates) {
      const size_t d = editDistance(s.name, name);
      // Only a strictly smaller distance replaces best, so a tie keeps the candidate that comes
      // first in paramNames.
      if (d < bestDistance) bestDistance = d, best = name;
    }
  std::string msg = s.origin + ": unknown parameter '" + printable(s.name) + "'";
  // The suggestion must be within max(2, length/3) edits: a 9-byte name may be off by 3, a 4-byte
  // one by 2; beyond that the message points to --list.
  if (!best.empty() && bestDistance <= std::max<size_t>(2, s.name.size() / 3))
    msg += "; did you mean '" + best + "'?";
  else
    msg += "; --list shows them all";
  throw Failure(Exit::Usage, msg);
}

std::string lower(std::string s) {
  // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A setting's text as the parameter's value, checked against what the
// plug-in described.
Value convert(const Instance& fx, const Setting& s) {
  const Properties p = fx.paramProperties(s.name);
  const std::string type = p.getString(kOfxParamPropType);
  const std::string what = s.origin + ": " + s.name + "=" + printable(s.value);
  if (type == kOfxParamTypeDouble) {
    double v = 0;
    // isfinite refuses "inf" and "nan", which from_chars does read.
    if (!parseWhole(s.value, v) || !std::isfinite(v)) throw Failure(Exit::Usage, what + " is not a number");
    const double lo = p.getDouble(kOfxParamPropMin), hi = p.getDouble(kOfxParamPropMax);
    // Bounds are the plug-in's Min and Max properties; a value equal to either is accepted.
    if (v < lo || v > hi) throw Failure(Exit::Usage, what + " is outside the range " + number(lo) + " to " + number(hi));
    return v;
  }
  if (type == kOfxParamTypeInteger) {
    int v = 0;
    if (!parseWhole(s.value, v)) throw Failure(Exit::Usage, what + " is not a whole number");
    const int lo = p.getInt(kOfxParamPropMin), hi = p.getInt(kOfxParamPropMax);
    if (v < lo || v > hi)
      throw Failure(Exit::Usage, what + " is outside the range " + std::to_string(lo) + " to " + std::to_string(hi));
    return v;
  }
  if (type == kOfxParamTypeChoice) {
    const std::vector<std::string> options = fx.choiceOptions(s.name);
    int index = -1;
    // Digits are always read as an index: when it is out of range the error follows, even if some
    // option's text is that number.
    if (parseWhole(s.value, index)) {
      if (index >= 0 && static_cast<size_t>(index) < options.size()) return index;
    } else {
      for (size_t i = 0; i < options.size() && index < 0; ++i)
        if (options[i] == s.value) index = static_cast<int>(i);
      // Case only: accepted when it names one option.
      for (size_t i = 0; i < options.size() && index < 0; ++i)
        if (lower(options[i]) == lower(s.value) &&
            std::count_if(options.begin(), options.end(), [&](const auto& o) { return lower(o) == lower(s.value); }) == 1)
          index = static_cast<int>(i);
      if (index >= 0) return index;
    }
    std::string list;
    // The error lists each option with its index, as in 0 "Off", 1 "On".
    for (size_t i = 0; i < options.size(); ++i) list += (i ? ", " : "") + std::to_string(i) + " \"" + options[i] + "\"";
    throw Failure(Exit::Usage, what + " is no option; the options are " + list);
  }
  if (type == kOfxParamTypeString) return s.value;
  throw Failure(Exit::Usage, what + ": " + s.name + " is a " + type + " and holds no value");
}

// Runs a host call; a plug-in failing the change it causes is a plug-in failure.
template <class F>
void pluginCall(const std::string& what, F&& f) {
  // Only ofxhost::Error becomes Exit::Plugin; any other exception passes through unchanged.
  try {
    f();
  } catch (const ofxhost::Error& e) {
    throw Failure(Exit::Plugin, what + ": the plug-in failed: " + e.what());
  }
}

// Per parameter, one plain value or keyframes by frame time, never both: a later plain setting
// clears the keys and a later keyframe drops the plain value.
struct Plan {
  std::optional<Setting> plain;
  std::map<double, Setting> keys;
};

}  // namespace

// Splits at the first '=', so a text value may itself hold '='; the name part may carry '@FRAME'.
// " mix @ 12 = 0.5 " gives name "mix", frame 12, value "0.5". The frame is a double, so 12.5 is
// kept; an empty value is allowed.
Setting parseSetting(const std::string& text, const std::string& origin) {
  const size_t eq = text.find('=');
  if (eq == std::string::npos) throw Failure(Exit::Usage, origin + ": '" + printable(text) + "' is not NAME=VALUE");
  Setting s;
  s.origin = origin;
  s.name = trim(std::string_view(text).substr(0, eq));
  s.value = trim(std::string_view(text).substr(eq + 1));
  if (const size_t at = s.name.find('@'); at != std::string::npos) {
    const std::string frame = trim(std::string_view(s.name).substr(at + 1));
    double f = 0;
    if (!parseWhole(frame, f) || !std::isfinite(f))
      throw Failure(Exit::Usage, origin + ": '" + printable(text) + "' needs a frame number after '@'");
    s.frame = f;
    s.name = trim(std::string_view(s.name).substr(0, at));
  }
  if (s.name.empty()) throw Failure(Exit::Usage, origin + ": '" + printable(text) + "' has no parameter name");
  return s;
}

std::vector<Setting> readParamsFile(const std::string& path) {
  // A look is a few hundred short lines; the bounds keep a wrong file
  // (/dev/zero, an image) from filling the memory.
  constexpr size_t kMaxFile = size_t(4) << 20, kMaxLine = size_t(64) << 10;
  const std::string shown = printable(path);
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure(Exit::Input, shown + ": cannot read the parameter file");
  std::string text;
  std::vector<char> chunk(kMaxLine);
  // Reads in chunks of the line bound; the loop stops at most one chunk past 4 MiB, so an oversize
  // file is caught without reading all of it.
  while (in && text.size() <= kMaxFile) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    text.append(chunk.data(), static_cast<size_t>(in.gcount()));
    // A first line without its end within the bound is a line too long.
    if (text.find('\n') == std::string::npos && text.size() > kMaxLine) break;
  }
  // Only bad() is a read error; the eof and fail bits from the last short read are the normal end.
  if (in.bad()) throw Failure(Exit::Input, shown + ": read error");
  if (text.size() > kMaxFile) throw Failure(Exit::Usage, shown + ": larger than 4 MiB; not a parameter file");
  std::string_view rest = text;
  if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);  // a byte-order mark some editors write
  std::vector<Setting> settings;
  // n counts blank and comment lines too, so each origin matches the line number an editor shows.
  for (int n = 1; !rest.empty(); ++n) {
    const size_t end = std::min(rest.find('\n'), rest.size());
    const std::string origin = shown + ":" + std::to_string(n);
    // A first line stopped by the early break above also ends here, since its end lies past the
    // bound.
    if (end > kMaxLine) throw Failure(Exit::Usage, origin + ": the line is longer than 64 KiB");
    const std::string t = trim(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
    // '#' starts a comment only as the first character after trimming; later in a line it is part
    // of the value.
    if (t.empty() || t[0] == '#') continue;
    settings.push_back(parseSetting(t, origin));
  }
  return settings;
}

// Copies valid UTF-8 sequences and writes every other byte as \xNN, then goes on at the next byte,
// so "a\tb" becomes "a\x09b". The lead byte gives the length (below 0x80 one, C2 to DF two, E0 to
// EF three, F0 to F4 four) and each following byte must start with bits 10. The 200 bound is
// tested before each piece, so the result may run a few bytes over; "..." marks text left out.
std::string printable(std::string_view text) {
  constexpr size_t kShown = 200;
  std::string out;
  size_t i = 0;
  while (i < text.size() && out.size() < kShown) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const unsigned char c = byte(0);
    size_t n = c < 0x80 ? 1 : c >= 0xC2 && c < 0xE0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : c >= 0xF0 && c < 0xF5 ? 4 : 0;
    bool ok = n > 0 && i + n <= text.size();
    for (size_t k = 1; ok && k < n; ++k) ok = (byte(k) & 0xC0) == 0x80;
    // C0 controls, DEL and the C1 controls (U+0080 to U+009F), which some
    // terminals obey as well.
    if (ok && n == 1 && (c < 0x20 || c == 0x7F)) ok = false;
    // U+0080 to U+009F are encoded as C2 followed by 80 to 9F, so this test catches just the C1
    // controls.
    if (ok && n == 2 && c == 0xC2 && byte(1) < 0xA0) ok = false;
    if (ok) {
      out.append(text.substr(i, n));
      i += n;
      continue;
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02x", c);
    out += hex;
    ++i;
  }
  if (i < text.size()) out += "...";
  return out;
}

void applySettings(Instance& fx, const std::vector<Setting>& settings) {
  const std::vector<std::string> names = fx.paramNames();
  std::vector<std::string> order;
  std::map<std::string, Plan> plans;
  for (const Setting& s : settings) {
    // Every check, the value conversion included, runs in this first loop, so one bad setting
    // anywhere leaves the plug-in untouched.
    if (std::find(names.begin(), names.end(), s.name) == names.end()) unknownParameter(fx, s);
    const std::string type = paramType(fx, s.name);
    if (!holdsValue(type)) throw Failure(Exit::Usage, s.origin + ": " + s.name + " is a " + type + " and holds no value");
    // What --list marks read-only: the plug-in writes these itself.
    if (fx.paramProperties(s.name).getInt(kOfxParamPropEnabled) == 0)
      throw Failure(Exit::Usage, s.origin + ": " + s.name + " is read-only" +
                                     (s.name == kLensSetId ? "; choose a lens set with --lens-set ID" : ""));
    if (s.frame && fx.paramProperties(s.name).getInt(kOfxParamPropAnimates) == 0)
      throw Failure(Exit::Usage, s.origin + ": " + s.name + " does not animate; give it without @FRAME");
    convert(fx, s);  // reject bad values before anything is applied
    // order keeps each parameter at its first mention; later settings of the name change its plan
    // but not its place.
    if (!plans.count(s.name)) order.push_back(s.name);
    Plan& plan = plans[s.name];
    // "--set mix=1 --set mix@10=0 --set mix@20=1" ends with keys at 10 and 20 and no plain value;
    // a later "--set mix=0.5" would clear both keys.
    if (s.frame) {
      plan.plain.reset();
      plan.keys.insert_or_assign(*s.frame, s);
    } else {
      plan.keys.clear();
      plan.plain = s;
    }
  }
  for (const auto& name : order) {
    const Plan& plan = plans[name];
    if (plan.plain) pluginCall(plan.plain->origin, [&] { fx.setValue(name, convert(fx, *plan.plain)); });
    // Named through init-captures: clang before 16 cannot capture a structured binding.
    for (const auto& [frame, s] : plan.keys)
      pluginCall(s.origin, [&, frame = frame, &s = s] { fx.setValueAtTime(name, frame, convert(fx, s)); });
  }
}

// Advice comes only when the input-space choice exists, no setting names it, its current value
// equals the described default and lies within the options, and a "Linear" option exists;
// otherwise nullopt, and no note is printed.
std::optional<std::string> linearInputAdvice(const Instance& fx, const std::vector<Setting>& settings) {
  const std::vector<std::string> names = fx.paramNames();
  if (std::find(names.begin(), names.end(), kInputSpace) == names.end() ||
      paramType(fx, kInputSpace) != kOfxParamTypeChoice)
    return std::nullopt;
  for (const Setting& s : settings)
    if (s.name == kInputSpace) return std::nullopt;
  const int value = fx.getInt(kInputSpace);
  const std::vector<std::string> options = fx.choiceOptions(kInputSpace);
  if (value != fx.paramProperties(kInputSpace).getInt(kOfxParamPropDefault) || value < 0 ||
      static_cast<size_t>(value) >= options.size() ||
      std::find(options.begin(), options.end(), kLinearOption) == options.end())
    return std::nullopt;
  return std::string(kInputSpace) + " is left at the plug-in's default \"" + options[static_cast<size_t>(value)] +
         "\"; for linear footage give --set " + kInputSpace + "=" + kLinearOption;
}

void applyLensSet(Instance& fx, const std::string& id) {
  const std::vector<std::string> names = fx.paramNames();
  // All three parameters must exist before any is touched, so a plug-in without lens sets fails as
  // a usage error with nothing changed.
  for (const char* needed : {kLensSetId, kLensSetChoice, kLensSetReload})
    if (std::find(names.begin(), names.end(), needed) == names.end())
      throw Failure(Exit::Usage, std::string("--lens-set: this plug-in has no lens sets (no parameter ") + needed + ")");
  int index = 0;
  pluginCall("--lens-set", [&] {
    // With the id in place, re-reading the cache selects its entry in the
    // list; picking that entry applies the set's values.
    fx.setValue(kLensSetId, id);
    fx.pressButton(kLensSetReload);
    index = fx.getInt(kLensSetChoice);
  });
  // An index of 0 or below counts as not found, so entry 0 of the list is never taken as a lens
  // set.
  if (index <= 0) {
    std::string status;
    if (std::find(names.begin(), names.end(), kLensCacheStatus) != names.end()) status = fx.getString(kLensCacheStatus);
    throw Failure(Exit::Usage, "--lens-set: no lens set with the id '" + printable(id) + "' in the lens cache" +
                                   (status.empty() ? "" : " (" + status + ")"));
  }
  // The choice is set in its own plug-in call, only once the id was found.
  pluginCall("--lens-set", [&] { fx.setValue(kLensSetChoice, index); });
}

namespace {

// Joins items with `joint`, breaking lines between items only; widths
// count code points, for German texts.
std::vector<std::string> wrap(const std::vector<std::string>& items, const std::string& joint, size_t width) {
  auto codePoints = [](const std::string& w) {
    // Counts bytes that are not continuation bytes (10xxxxxx), that is code points: "Größe" has 7
    // bytes and 5 code points.
    return static_cast<size_t>(std::count_if(w.begin(), w.end(), [](char c) { return (c & 0xC0) != 0x80; }));
  };
  std::vector<std::string> lines;
  std::string line;
  size_t length = 0;
  for (const auto& item : items) {
    if (item.empty()) continue;
    const size_t n = codePoints(item);
    // With width 72 and joint " | ", a line of 70 code points plus a 5-point item would reach 78,
    // so the item opens a new line; an item wider than the width still gets a line of its own,
    // unsplit.
    if (length > 0 && length + codePoints(joint) + n > width) {
      lines.push_back(line);
      line.clear();
      length = 0;
    }
    if (length > 0) {
      line += joint;
      length += codePoints(joint);
    }
    line += item;
    length += n;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Splits at single spaces only: repeated spaces give empty words, which wrap drops, and an empty
// text gives one empty word.
std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> w;
  for (size_t pos = 0; pos <= text.size();) {
    const size_t space = std::min(text.find(' ', pos), text.size());
    w.push_back(text.substr(pos, space - pos));
    pos = space + 1;
  }
  return w;
}

// A double from 0 to 1 with default 0.5 reads "number 0 to 1, default 0.5"; an unknown type shows
// its type string. Read-only uses the same Enabled test that applySettings refuses on.
std::string describe(const Instance& fx, const std::string& name, const Properties& p) {
  const std::string type = p.getString(kOfxParamPropType);
  std::string d;
  if (type == kOfxParamTypeDouble) {
    d = "number " + number(p.getDouble(kOfxParamPropMin)) + " to " + number(p.getDouble(kOfxParamPropMax)) +
        ", default " + number(p.getDouble(kOfxParamPropDefault));
  } else if (type == kOfxParamTypeInteger) {
    d = "integer " + std::to_string(p.getInt(kOfxParamPropMin)) + " to " + std::to_string(p.getInt(kOfxParamPropMax)) +
        ", default " + std::to_string(p.getInt(kOfxParamPropDefault));
  } else if (type == kOfxParamTypeChoice) {
    const auto options = fx.choiceOptions(name);
    const int def = p.getInt(kOfxParamPropDefault);
    d = "choice, default " + std::to_string(def);
    if (def >= 0 && static_cast<size_t>(def) < options.size()) d += " \"" + options[static_cast<size_t>(def)] + "\"";
  } else if (type == kOfxParamTypeString) {
    d = "text, default \"" + p.getString(kOfxParamPropDefault) + "\"";
  } else if (type == kOfxParamTypePushButton) {
    d = "button";
  } else {
    d = type;
  }
  if (holdsValue(type) && p.getInt(kOfxParamPropAnimates) != 0) d += ", animates";
  if (p.getInt(kOfxParamPropEnabled) == 0) d += ", read-only";
  return d;
}

}  // namespace

void listParameters(const Instance& fx, std::ostream& out) {
  // Groups in order of first use; parameters without a group come first.
  std::vector<std::string> groups{""};
  std::map<std::string, std::vector<std::string>> members;
  for (const auto& name : fx.paramNames()) {
    const Properties p = fx.paramProperties(name);
    const std::string type = p.getString(kOfxParamPropType);
    // Groups and pages hold no value of their own and head the listing instead; secret parameters
    // are left out.
    if (type == kOfxParamTypeGroup || type == kOfxParamTypePage || p.getInt(kOfxParamPropSecret) != 0) continue;
    const std::string parent = p.getString(kOfxParamPropParent);
    // Each named parent is recorded once, at its first member; the empty parent is preset first.
    if (!members.count(parent) && !parent.empty()) groups.push_back(parent);
    members[parent].push_back(name);
  }
  bool first = true;
  for (const auto& group : groups) {
    if (!members.count(group)) continue;
    if (!first) out << '\n';
    first = false;
    if (!group.empty()) out << fx.paramProperties(group).getString(kOfxPropLabel) << '\n';
    for (const auto& name : members[group]) {
      const Properties p = fx.paramProperties(name);
      out << "  " << name << "  \"" << p.getString(kOfxPropLabel) << "\"  " << describe(fx, name, p) << '\n';
      if (p.getString(kOfxParamPropType) == kOfxParamTypeChoice) {
        std::vector<std::string> options = fx.choiceOptions(name);
        for (size_t i = 0; i < options.size(); ++i) options[i] = std::to_string(i) + " " + options[i];
        // Choices print as numbered options joined by " | ", wrapped to 72 code points under the
        // parameter.
        for (const auto& line : wrap(options, " | ", 72)) out << "      " << line << '\n';
      }
      for (const auto& line : wrap(words(p.getString(kOfxParamPropHint)), " ", 72)) out << "      " << line << '\n';
    }
  }
}

}  // namespace zevuva::render
