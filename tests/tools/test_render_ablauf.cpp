// zevuva-render's run as a whole: the same files whatever the thread count,
// the memory or where a resumed run starts; what it tells the user on the
// way (progress, the note on linear input); parameter files it must take.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "werkzeug.h"

namespace {

using namespace werkzeug;

std::string frameName(const std::string& stem, int f) { return stem + "." + std::to_string(f) + ".exr"; }

// The traits of a real HDR photograph read with the default encoding: a soft
// picture, and every few rows bright pixels with code values up to about 120
// (far above what the encoding decodes to finite light), scattered over the
// whole frame.
Picture highlights(int w, int h) {
  Picture p{layout(w, h, 3, OIIO::TypeDesc::FLOAT), {}};
  uint32_t state = 12345;
  auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / 16777216.0f;
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float base = 0.1f + 0.4f * static_cast<float>(x) / static_cast<float>(w);
      const bool bright = next() < 0.02f;
      // Log-uniform from 1 to 120.
      const float peak = bright ? std::exp(next() * std::log(120.0f)) : 0.0f;
      for (int c = 0; c < 3; ++c) p.pixels.push_back(bright ? peak * (0.8f + 0.1f * static_cast<float>(c)) : base);
    }
  return p;
}

// Every thread count, a tight memory bound, and a run killed part way and
// resumed with other threads give the same bits as one thread: no frame is
// ever rendered in pieces whose seams depend on the run.
TEST_F(ZevuvaRender, SameFilesForEveryThreadCountMemoryAndResume) {
  constexpr int kFrames = 8;
  save(at(frameName("in", 1)), highlights(1024, 512));
  for (int f = 2; f <= kFrames; ++f) fs::copy_file(at(frameName("in", 1)), at(frameName("in", f)));
  const std::string in = at("in.#.exr");
  auto render = [&](const std::string& out, std::vector<std::string> extra) {
    std::vector<std::string> args{"--plugin", kLook, "-q"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {in, at(out + ".#.exr")});
    const Result run = runTool(args);
    EXPECT_EQ(run.code, 0) << run.text;
  };
  render("t1", {"--threads", "1"});
  render("t3", {"--threads", "3"});
  render("t8", {"--threads", "8"});
  // What the process holds before any frame counts against --memory: a
  // bound of that and one frame and a half leaves room for one frame.
  const Result listed = runTool({"--plugin", kLook, "--list"});
  ASSERT_EQ(listed.code, 0) << listed.text;
  render("tight", {"--threads", "8", "--memory", std::to_string(listed.peakKiB / 1024 + 54) + "M"});

  // Interrupted once its first frame is in place; the last frames are taken
  // as not reached, so the resumed run has several frames left.
  const Child child = spawnTool({"--plugin", kLook, "-q", "--threads", "2", in, at("r.#.exr")});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(at(frameName("r", 1))) && !fs::exists(at(frameName("r", 2))) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  kill(child.pid, SIGTERM);
  finish(child);
  for (int f = kFrames - 2; f <= kFrames; ++f) fs::remove(at(frameName("r", f)));
  render("r", {"--threads", "8", "--skip-existing"});

  for (int f = 1; f <= kFrames; ++f) {
    const Picture one = load(at(frameName("t1", f)));
    float brightest = 0;
    for (float v : one.pixels) brightest = std::max(brightest, v);
    EXPECT_GT(brightest, 1.0f) << "frame " << f << ": the highlights are gone";
    for (const char* other : {"t3", "t8", "tight", "r"})
      EXPECT_TRUE(sameBits(one.pixels, load(at(frameName(other, f))).pixels)) << other << " frame " << f;
  }
}

// ---- memory bounds -------------------------------------------------------------------

struct MemoryCase {
  const char* name;
  int frames;  // enough for the bound to hold frames back
  std::vector<std::string> extra;
  const char* cgroupFile;  // in a fake cgroup tree: v2 "memory.max", v1 "memory.limit_in_bytes"
  uint64_t limit;          // bytes the peak must stay within
  rlim_t addressSpace = RLIM_INFINITY;
};

void PrintTo(const MemoryCase& c, std::ostream* os) { *os << c.name; }

class MemoryBound : public ZevuvaRender, public ::testing::WithParamInterface<MemoryCase> {};

// The process's own group in /proc/self/cgroup: v2's ("0::PATH") or the
// memory controller's of v1.
std::string ownCgroup(bool v1) {
  std::ifstream f("/proc/self/cgroup");
  std::string line;
  while (std::getline(f, line)) {
    const size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
    if (b == std::string::npos) continue;
    std::string controllers(",");
    controllers.append(line, a + 1, b - a - 1).push_back(',');
    if (v1 ? controllers.find(",memory,") != std::string::npos : controllers == ",,") return line.substr(b + 1);
  }
  return "/";
}

constexpr uint64_t kGiB = uint64_t(1) << 30;

// UHD frames with every effect: whatever bounds the memory (--memory, a
// cgroup limit of either version, an address-space limit), the whole
// process peaks within it, including what it holds before any frame, and
// the run completes.
TEST_P(MemoryBound, PeakStaysWithinTheLimit) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory and quarantine are no part of the tool's bound";
#endif
  const MemoryCase c = GetParam();
  const int frames = c.frames;
  save(at(frameName("in", 1)), pattern(layout(3840, 2160, 4, OIIO::TypeDesc::HALF), 0.9f));
  for (int f = 2; f <= frames; ++f) fs::copy_file(at(frameName("in", 1)), at(frameName("in", f)));
  if (c.cgroupFile) {
    const bool v1 = std::string(c.cgroupFile) == "memory.limit_in_bytes";
    const fs::path group = dir / "cgroup" / (v1 ? "memory" : "") / fs::path(ownCgroup(v1)).relative_path();
    fs::create_directories(group);
    std::ofstream(group / c.cgroupFile) << c.limit << "\n";
  }
  std::vector<std::string> args{"--plugin", kLook, "-q", "--set", "eingangsraum=1", "--set", "verzeichnung_k1=-0.1",
                                "--set", "ca_versatz=0.001", "--set", "schaerfe_mitte=0.6", "--set",
                                "schaerfe_rand=0.3", "--set", "vignette_blenden=1", "--set", "schleier=0.01", "--set",
                                "diffusion=0.5", "--set", "streifen_laenge=0.2", "--set", "streifen_staerke=0.6",
                                "--set", "halation=0.6", "--set", "korn=0.5", "--set", "kornverlauf=1", "--set",
                                "filmcharakter=1", "--set", "bildstand=1", "--set", "flackern=1", "--set",
                                "bildfenster=5"};
  args.insert(args.end(), c.extra.begin(), c.extra.end());
  args.insert(args.end(), {at("in.#.exr"), at("out.#.exr")});
  // The tool reads this tree instead of /sys/fs/cgroup; an empty one has no limits.
  ::setenv("ZEVUVA_CGROUP_ROOT", (dir / "cgroup").c_str(), 1);
  const Result run = runTool(args, RLIM_INFINITY, c.addressSpace);
  ::unsetenv("ZEVUVA_CGROUP_ROOT");
  ASSERT_EQ(run.code, 0) << run.text;
  for (int f = 1; f <= frames; ++f) EXPECT_TRUE(fs::exists(at(frameName("out", f)))) << f;
  EXPECT_LE(static_cast<uint64_t>(run.peakKiB) * 1024, c.limit)
      << "peak " << run.peakKiB / 1024 << " MiB against a limit of " << c.limit / (1 << 20) << " MiB";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MemoryBound,
    ::testing::Values(MemoryCase{"memory_2G_8_threads", 5, {"--threads", "8", "--memory", "2G"}, nullptr, 2 * kGiB},
                      MemoryCase{"cgroup_v1_1G", 2, {"--threads", "4"}, "memory.limit_in_bytes", kGiB},
                      MemoryCase{"cgroup_v2_1G", 2, {"--threads", "4"}, "memory.max", kGiB},
                      MemoryCase{"address_space_2G_2_threads", 2, {"--threads", "2"}, nullptr, 2 * kGiB, 2 * kGiB}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the note on linear input ------------------------------------------------------

struct LinearCase {
  const char* name;
  const char* input;               // generated as float EXR or 16-bit TIFF by its ending
  std::vector<std::string> extra;  // "@" stands for the test directory
  bool note;
};

void PrintTo(const LinearCase& c, std::ostream* os) { *os << c.name; }

class LinearInput : public ZevuvaRender, public ::testing::WithParamInterface<LinearCase> {};

// A linear file left at the default encoding gets one note naming the
// parameter and the value to give; a choice made anywhere silences it.
TEST_P(LinearInput, NoteOnlyWhenTheEncodingWasLeftAtItsDefault) {
  const LinearCase c = GetParam();
  const bool tiff = std::string(c.input).find(".tif") != std::string::npos;
  const Picture src = pattern(layout(32, 16, 3, tiff ? OIIO::TypeDesc::UINT16 : OIIO::TypeDesc::HALF));
  for (int f = 1; f <= 3; ++f) save(at(std::string("in.") + std::to_string(f) + (tiff ? ".tif" : ".exr")), src);
  std::ofstream(at("look.txt")) << "eingangsraum=DaVinci Intermediate\n";
  std::vector<std::string> args{"--plugin", kLook};
  for (std::string a : c.extra) args.push_back(a.rfind('@', 0) == 0 ? at(a.substr(1)) : a);
  args.insert(args.end(), {at(c.input), at(std::string("out.#") + (tiff ? ".tif" : ".exr"))});
  const Result run = runTool(args);
  ASSERT_EQ(run.code, 0) << run.text;
  const std::string note =
      "looks scene-linear (an OpenEXR file), but eingangsraum is left at the plug-in's default "
      "\"DaVinci Intermediate\"; for linear footage give --set eingangsraum=Linear";
  const size_t first = run.text.find(note);
  EXPECT_EQ(first != std::string::npos, c.note) << run.text;
  if (c.note) {
    EXPECT_EQ(run.text.find(note, first + 1), std::string::npos) << "said more than once:\n" << run.text;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinearInput,
    ::testing::Values(LinearCase{"exr_sequence_default", "in.#.exr", {}, true},
                      LinearCase{"exr_set_linear", "in.#.exr", {"--set", "eingangsraum=Linear"}, false},
                      LinearCase{"exr_default_chosen_in_a_look", "in.#.exr", {"--params", "@look.txt"}, false},
                      LinearCase{"exr_quiet", "in.#.exr", {"--quiet"}, false},
                      LinearCase{"tiff_16bit", "in.#.tif", {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- parameter files and progress ----------------------------------------------------

// A look saved by an editor that writes a byte-order mark reads as any other.
TEST_F(ZevuvaRender, ParamsFileWithByteOrderMark) {
  const Picture src = pattern(layout(8, 4, 3, OIIO::TypeDesc::FLOAT));
  save(at("in.exr"), src);
  std::ofstream(at("look.txt")) << "\xEF\xBB\xBFgain=2\n";
  const Result run = runTool({"--plugin", kGain, "-q", "--params", at("look.txt"), at("in.exr"), at("out.exr")});
  ASSERT_EQ(run.code, 0) << run.text;
  const Picture out = load(at("out.exr"));
  ASSERT_EQ(out.pixels.size(), src.pixels.size());
  for (size_t i = 0; i < src.pixels.size(); ++i) EXPECT_EQ(out.pixels[i], 2 * src.pixels[i]) << i;
}

// On a terminal the progress line is there from the start: before any frame
// is done it shows the frames in flight and the time so far.
TEST_F(ZevuvaRender, ProgressShowsFromTheStart) {
  const Picture src = pattern(layout(16, 8, 3, OIIO::TypeDesc::FLOAT));
  for (int f = 1; f <= 3; ++f) save(at(frameName("in", f)), src);
  const std::string in = at("in.#.exr"), out = at("out.#.exr");
  std::vector<char*> argv{const_cast<char*>(kTool.c_str()), const_cast<char*>("--plugin"),
                          const_cast<char*>(kGain.c_str()), const_cast<char*>(in.c_str()),
                          const_cast<char*>(out.c_str()), nullptr};
  int terminal = -1;
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    execv(kTool.c_str(), argv.data());
    _exit(127);
  }
  std::string text;
  char buf[4096];
  // A pty reports EIO once the child has closed it.
  for (ssize_t n; (n = read(terminal, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR);)
    if (n > 0) text.append(buf, static_cast<size_t>(n));
  close(terminal);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
  // "frame 0/3", perhaps "N in flight", then the time so far.
  bool shown = false;
  const std::string start = "frame 0/3  ";
  for (size_t at = text.find(start); at != std::string::npos && !shown; at = text.find(start, at + 1)) {
    std::string_view rest = std::string_view(text).substr(at + start.size());
    if (rest.substr(1, 12) == " in flight  ") rest.remove_prefix(13);
    shown = rest.size() >= 4 && rest.substr(0, 3) == "0:0" && std::isdigit(static_cast<unsigned char>(rest[3]));
  }
  EXPECT_TRUE(shown) << text;
  EXPECT_NE(text.find("3 frames in"), std::string::npos) << text;
}

}  // namespace
