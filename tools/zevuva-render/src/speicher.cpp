#include "speicher.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

namespace zevuva::render {

namespace {

constexpr std::uint64_t kUnbegrenzt = std::numeric_limits<std::uint64_t>::max();

// MemAvailable counts reclaimable page cache too, which is what a new
// allocation can get without swapping.
std::uint64_t verfuegbar() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::uint64_t kib = 0;
  std::string unit;
  while (meminfo >> key >> kib >> unit)
    if (key == "MemAvailable:") return kib * 1024;
  long pages = sysconf(_SC_AVPHYS_PAGES);
  long size = sysconf(_SC_PAGESIZE);
  if (pages > 0 && size > 0) return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size);
  return kUnbegrenzt;
}

std::uint64_t alsZahl(const std::string& text) {
  std::uint64_t bytes = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), bytes);
  return ec == std::errc() && end == text.data() + text.size() && bytes > 0 ? bytes : kUnbegrenzt;
}

// cgroup v2: the smallest memory.max on the way from the process's own group
// (a container's, or a farm task's) up to the root; "max" where none is set.
std::uint64_t cgroupGrenze() {
  std::ifstream eigene("/proc/self/cgroup");
  std::string zeile, pfad;
  while (std::getline(eigene, zeile))
    if (zeile.rfind("0::", 0) == 0) pfad = zeile.substr(3);
  std::uint64_t g = kUnbegrenzt;
  std::filesystem::path gruppe = std::filesystem::path("/sys/fs/cgroup") / std::filesystem::path(pfad).relative_path();
  for (int tiefe = 0; tiefe < 64; ++tiefe) {
    std::ifstream max(gruppe / "memory.max");
    std::string text;
    if (max >> text && text != "max") g = std::min(g, alsZahl(text));
    if (!gruppe.has_relative_path() || gruppe == "/sys/fs/cgroup") break;
    gruppe = gruppe.parent_path();
  }
  return g;
}

std::uint64_t adressraumGrenze() {
  rlimit lim{};
  if (getrlimit(RLIMIT_AS, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return kUnbegrenzt;
  return static_cast<std::uint64_t>(lim.rlim_cur);
}

}  // namespace

std::uint64_t speicherGrenze(std::uint64_t limit) {
  std::uint64_t g = std::min({verfuegbar(), cgroupGrenze(), adressraumGrenze()});
  if (limit > 0) g = std::min(g, limit);
  return g;
}

std::optional<std::uint64_t> parseSpeicher(const std::string& text) {
  double v = 0;
  const char* first = text.data();
  const char* last = first + text.size();
  auto [end, ec] = std::from_chars(first, last, v);
  if (ec != std::errc() || !(v > 0) || !std::isfinite(v)) return std::nullopt;
  double faktor = 1;
  std::string rest(end, last);
  if (rest == "k" || rest == "K") faktor = 1024.0;
  else if (rest == "m" || rest == "M") faktor = 1024.0 * 1024;
  else if (rest == "g" || rest == "G") faktor = 1024.0 * 1024 * 1024;
  else if (rest == "t" || rest == "T") faktor = 1024.0 * 1024 * 1024 * 1024;
  else if (!rest.empty()) return std::nullopt;
  double bytes = std::floor(v * faktor);
  if (bytes < 1 || bytes >= 1.8e19) return std::nullopt;
  return static_cast<std::uint64_t>(bytes);
}

}  // namespace zevuva::render
