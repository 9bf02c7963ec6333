/*
 * Builds file paths from a frame-numbered name pattern (a run of '#' or %d / %0Nd), lists the
 * frame numbers a pattern's files have on disk, and parses and prints frame lists such as
 * 1-100,160. A Pattern is built once from its text; path() and framesOnDisk() use the prefix,
 * suffix and digit count it stores. framesOnDisk() checks each candidate name through path(), so
 * only names the pattern would itself write are counted. parseFrames() returns sorted, unique
 * frames, and describeFrames() turns such a list back into ranges.
 */
#include "sequence.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>

#include "failure.h"

namespace zevuva::render {

namespace fs = std::filesystem;

namespace {
// Largest frame number --frames accepts.
constexpr int64_t kMaxFrame = 999999999;
// Frames one run may take, counted over all ranges: each is a job.
constexpr int64_t kMaxFrames = 10000000;

[[noreturn]] void badPattern(const std::string& text, const std::string& why) {
  throw Failure(Exit::Usage, text + ": " + why);
}
}  // namespace

// The pattern is sought only in the last path component, so a '#' or '%' in a directory name stays
// literal. Text with neither is a single file, and path() returns it unchanged.
Pattern::Pattern(const std::string& text) : text_(text) {
  const size_t nameStart = text.find_last_of('/') == std::string::npos ? 0 : text.find_last_of('/') + 1;
  const size_t hash = text.find('#', nameStart);
  const size_t percent = text.find('%', nameStart);
  if (hash != std::string::npos && percent != std::string::npos) badPattern(text, "has both '#' and '%'");
  size_t begin = 0, end = 0;
  if (hash != std::string::npos) {
    begin = hash;
    end = text.find_first_not_of('#', hash);
    if (end == std::string::npos) end = text.size();
    // For "shot.####.exr", digits_ is 4, the prefix is "shot." and the suffix is ".exr".
    digits_ = static_cast<int>(end - begin);
  } else if (percent != std::string::npos) {
    // %d or %0Nd; anything else is a stray percent sign, which is an error
    // rather than a silently literal name.
    begin = percent;
    size_t i = percent + 1;
    if (i < text.size() && text[i] == '0') {
      size_t j = i + 1;
      while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
      // This parses the width after the leading zero, so "%04d" reads "4". "%0d" reads nothing and
      // is refused. "%4d" never reaches this branch: it keeps digits_ at 1 and then fails the 'd'
      // check.
      auto [p, ec] = std::from_chars(text.data() + i + 1, text.data() + j, digits_);
      if (ec != std::errc() || p == text.data() + i + 1 || digits_ < 1 || digits_ > 10)
        badPattern(text, "a frame pattern is %d or %0Nd with N from 1 to 10");
      i = j;
    } else {
      digits_ = 1;
    }
    if (i >= text.size() || text[i] != 'd') badPattern(text, "a frame pattern is %d or %0Nd with N from 1 to 10");
    end = i + 1;
  } else {
    return;
  }
  if (text.find_first_of("#%", end) != std::string::npos) badPattern(text, "has more than one frame pattern");
  // Only a run of more than ten '#' reaches this, because the percent forms are already held to 1
  // to 10.
  if (digits_ > 10) badPattern(text, "a frame pattern has at most 10 digits");
  sequence_ = true;
  prefix_ = text.substr(0, begin);
  suffix_ = text.substr(end);
}

std::string Pattern::path(int64_t frame) const {
  if (!sequence_) return text_;
  std::string number = std::to_string(frame);
  // Numbers wider than the pattern are not cut: with 4 digits, 7 gives "0007" and 12345 stays
  // "12345".
  if (static_cast<int>(number.size()) < digits_) number.insert(0, static_cast<size_t>(digits_) - number.size(), '0');
  return prefix_ + number + suffix_;
}

std::vector<int64_t> Pattern::framesOnDisk() const {
  std::vector<int64_t> frames;
  if (!sequence_) return frames;
  // The pattern sits in the last path component, so the prefix holds the
  // whole directory.
  const size_t slash = prefix_.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : prefix_.substr(0, slash);
  const std::string namePrefix = slash == std::string::npos ? prefix_ : prefix_.substr(slash + 1);
  std::error_code ec;
  // A missing or unreadable directory sets ec and yields no entries, so the result is an empty
  // list rather than an error.
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() <= namePrefix.size() + suffix_.size() || name.compare(0, namePrefix.size(), namePrefix) != 0 ||
        name.compare(name.size() - suffix_.size(), suffix_.size(), suffix_) != 0)
      continue;
    const std::string digits = name.substr(namePrefix.size(), name.size() - namePrefix.size() - suffix_.size());
    // The digits are limited to ten, so stoll below always fits in int64_t.
    if (digits.size() > 10 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    const int64_t frame = std::stoll(digits);
    // Only names this pattern would write: 7 is "0007" for ####, not "07".
    if (fs::path(path(frame)).filename() == entry.path().filename()) frames.push_back(frame);
  }
  std::sort(frames.begin(), frames.end());
  return frames;
}

std::vector<int64_t> parseFrames(const std::string& layout) {
  auto bad = [&] {
    throw Failure(Exit::Usage, "--frames wants frames like 1-100 or 101-150,160 (0 to " + std::to_string(kMaxFrame) +
                                   "), not '" + layout + "'");
  };
  auto number = [&](std::string_view s) {
    int64_t v = -1;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars takes a leading minus, so "-5" parses and is then refused by v < 0. "3--5" fails
    // the same way, since its second half is "-5".
    if (ec != std::errc() || p != s.data() + s.size() || s.empty() || v < 0 || v > kMaxFrame) bad();
    return v;
  };
  std::vector<int64_t> frames;
  std::string_view rest = layout;
  if (rest.empty()) bad();
  while (true) {
    const size_t comma = rest.find(',');
    const std::string_view item = rest.substr(0, comma);
    const size_t dash = item.find('-');
    const int64_t a = number(item.substr(0, dash));
    const int64_t b = dash == std::string_view::npos ? a : number(item.substr(dash + 1));
    if (b < a) bad();
    // Duplicates are counted here because they are removed only at the end, so "1-5,1-5" counts
    // ten frames. The check runs before the push, so the vector never grows past kMaxFrames.
    if (b - a + 1 > kMaxFrames - static_cast<int64_t>(frames.size()))
      throw Failure(Exit::Usage, "--frames takes at most " + std::to_string(kMaxFrames) + " frames in one run, not '" +
                                     layout + "'");
    for (int64_t f = a; f <= b; ++f) frames.push_back(f);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  // The result is sorted and unique whatever order the items came in: "5,1-3,2" gives 1,2,3,5.
  std::sort(frames.begin(), frames.end());
  frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
  return frames;
}

// Collapses runs of consecutive frames into ranges: 1,2,3,5 gives "1-3,5". With unsorted input, a
// range is formed only where neighbours happen to be consecutive.
std::string describeFrames(const std::vector<int64_t>& frames) {
  std::string s;
  for (size_t i = 0; i < frames.size();) {
    size_t j = i;
    while (j + 1 < frames.size() && frames[j + 1] == frames[j] + 1) ++j;
    if (!s.empty()) s += ',';
    s += std::to_string(frames[i]);
    if (j > i) s += '-' + std::to_string(frames[j]);
    i = j + 1;
  }
  return s;
}

}  // namespace zevuva::render
