#include "speicher.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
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

std::filesystem::path cgroupWurzel() {
  const char* wurzel = std::getenv("ZEVUVA_CGROUP_ROOT");
  return wurzel && *wurzel ? wurzel : "/sys/fs/cgroup";
}

// The smallest limit in `datei` on the way from `gruppe` up to `wurzel`: a
// task's group may have none of its own where its job's has one. A group
// that is not there (a container sees its own group as the root) is passed
// on the way.
std::uint64_t kleinsteGrenze(const std::filesystem::path& wurzel, std::filesystem::path gruppe, const char* datei) {
  std::uint64_t g = kUnbegrenzt;
  for (int tiefe = 0; tiefe < 64; ++tiefe) {
    std::ifstream f(gruppe / datei);
    std::string text;
    // v2 writes "max" where none is set, v1 a number near 2^63.
    if (f >> text && text != "max") g = std::min(g, alsZahl(text));
    if (gruppe == wurzel || !gruppe.has_relative_path()) break;
    gruppe = gruppe.parent_path();
  }
  return g;
}

// cgroup v2 (memory.max, the line "0::PATH") and v1 (memory.limit_in_bytes
// under memory/, the line "N:...memory...:PATH", as on many farm nodes).
std::uint64_t cgroupGrenze() {
  const std::filesystem::path wurzel = cgroupWurzel();
  std::ifstream eigene("/proc/self/cgroup");
  std::string zeile, v2, v1 = "/";
  while (std::getline(eigene, zeile)) {
    const size_t a = zeile.find(':'), b = a == std::string::npos ? a : zeile.find(':', a + 1);
    if (b == std::string::npos) continue;
    const std::string controller = zeile.substr(a + 1, b - a - 1), pfad = zeile.substr(b + 1);
    if (controller.empty()) v2 = pfad;
    const std::string liste = "," + controller + ",";
    if (liste.find(",memory,") != std::string::npos) v1 = pfad;
  }
  const auto unter = [](const std::filesystem::path& w, const std::string& pfad) {
    return (w / std::filesystem::path(pfad).relative_path()).lexically_normal();
  };
  const std::filesystem::path v1Wurzel = wurzel / "memory";
  return std::min(kleinsteGrenze(wurzel, unter(wurzel, v2), "memory.max"),
                  kleinsteGrenze(v1Wurzel, unter(v1Wurzel, v1), "memory.limit_in_bytes"));
}

// Fields of /proc/self/statm in pages: size (0) and resident (1).
std::uint64_t statm(int feld) {
  std::ifstream f("/proc/self/statm");
  std::uint64_t v = 0;
  for (int i = 0; i <= feld; ++i) f >> v;
  const long seite = sysconf(_SC_PAGESIZE);
  return f ? v * static_cast<std::uint64_t>(seite > 0 ? seite : 4096) : 0;
}

// An address-space limit counts what is mapped, not what is resident: the
// libraries, and for each thread its stack and malloc's 64 MiB arena. What
// is left of it, beyond what is mapped now.
std::uint64_t adressraumRest(int threads) {
  rlimit lim{};
  if (getrlimit(RLIMIT_AS, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return kUnbegrenzt;
  const std::uint64_t belegt = statm(0) + static_cast<std::uint64_t>(std::max(threads, 1)) * (std::uint64_t(72) << 20);
  const auto g = static_cast<std::uint64_t>(lim.rlim_cur);
  return g > belegt ? g - belegt : 0;
}

std::uint64_t plus(std::uint64_t a, std::uint64_t b) { return a > kUnbegrenzt - b ? kUnbegrenzt : a + b; }

}  // namespace

Speicher speicherGrenze(std::uint64_t limit, int threads) {
  Speicher s;
  s.belegt = statm(1);
  // The memory available and the address space left come on top of what
  // the process holds; cgroup limits and --memory include it.
  s.grenze = std::min({plus(verfuegbar(), s.belegt), cgroupGrenze(), plus(adressraumRest(threads), s.belegt)});
  if (limit > 0) s.grenze = std::min(s.grenze, limit);
  return s;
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
