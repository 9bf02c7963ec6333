// UHD sequence throughput of zevuva-render with 8 threads over 48 frames
// (reading, the plug-in through OpenFX, writing), against the core's own
// 8-thread render of the same frame and look, measured alternately in the
// same run. Counters, from the fastest of the iterations (the least disturbed
// by other load on the machine): milliseconds per frame of each and their
// ratio (tool / core), and CPU seconds per frame of each.
//
// BM_Threads: the tool alone on an 8-frame UHD half EXR sequence at 1, 2, 4
// and 8 threads, and at 8 within --memory 2G: frames per second and the
// process's peak resident memory.
// ZEVUVA_BENCH_TOOL names another zevuva-render binary to measure (an older
// build, for a comparison on the same machine in the same hour).
#include <zevuva/core.h>

#include <OpenImageIO/imageio.h>
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 3840, kHeight = 2160, kFrames = 48, kThreads = 8, kSweepFrames = 8;

struct Format {
  const char* name;
  const char* ext;
  int channels;
  OIIO::TypeDesc type;
  const char* compression;
  int bits;
};

const Format kFormats[] = {{"DPX 10-bit RGB", "dpx", 3, OIIO::TypeDesc::UINT16, "", 10},
                           {"EXR half RGBA PIZ", "exr", 4, OIIO::TypeDesc::HALF, "piz", 0},
                           {"EXR half RGBA uncompressed", "exr", 4, OIIO::TypeDesc::HALF, "none", 0}};

// A log-encoded looking frame: soft gradients and a grid of bright lights.
std::vector<float> picture(int channels) {
  std::vector<float> px(size_t(kWidth) * kHeight * size_t(channels));
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      float* p = &px[(size_t(y) * kWidth + size_t(x)) * size_t(channels)];
      const float u = float(x) / kWidth, v = float(y) / kHeight;
      const bool light = x % 211 < 4 && y % 173 < 4;
      p[0] = light ? 0.92f : 0.28f + 0.3f * u;
      p[1] = light ? 0.92f : 0.33f + 0.2f * v;
      p[2] = light ? 0.92f : 0.38f + 0.1f * std::sin(14.0f * u * v);
      if (channels == 4) p[3] = 1.0f;
    }
  return px;
}

struct Sequence {
  fs::path dir;
  explicit Sequence(const Format& f) {
    dir = fs::temp_directory_path() / ("zevuva-bench-" + std::to_string(getpid()) + "-" + f.ext + f.compression);
    fs::create_directories(dir);
    const std::vector<float> px = picture(f.channels);
    OIIO::ImageSpec layout(kWidth, kHeight, f.channels, f.type);
    if (*f.compression) layout.attribute("compression", f.compression);
    if (f.bits) layout.attribute("oiio:BitsPerSample", f.bits);
    const std::string first = input(f, 1);
    auto out = OIIO::ImageOutput::create(first);
    if (!out || !out->open(first, layout) || !out->write_image(OIIO::TypeDesc::FLOAT, px.data()) || !out->close())
      throw std::runtime_error("cannot write " + first);
    // The other frames are links to the first: each is read and decoded
    // anew, and the sequence costs one frame of disk.
    for (int i = 2; i <= kFrames; ++i) fs::create_symlink(first, input(f, i));
  }
  ~Sequence() { fs::remove_all(dir); }
  std::string input(const Format& f, int frame) const {
    return (dir / ("in." + std::to_string(1000 + frame) + "." + f.ext)).string();
  }
};

struct Timing {
  double wall = 0;  // seconds per frame
  double cpu = 0;   // CPU seconds per frame, all threads
  double peakMiB = 0;
};

double cpuSeconds(const rusage& r) {
  return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + 1e-6 * double(r.ru_utime.tv_usec + r.ru_stime.tv_usec);
}

std::string toolPath() {
  const char* other = std::getenv("ZEVUVA_BENCH_TOOL");
  return other && *other ? other : ZEVUVA_RENDER_TOOL;
}

Timing runTool(const Format& f, const Sequence& s, int threads = kThreads, const char* frames = nullptr,
               const std::string& memory = "") {
  const std::string in = (s.dir / (std::string("in.####.") + f.ext)).string();
  const std::string out = (s.dir / (std::string("out.####.") + f.ext)).string();
  std::vector<std::string> args{toolPath(), "--plugin", ZEVUVA_LOOK_BUNDLE, "--quiet", "--threads",
                                std::to_string(threads), "--set", "eingangsraum=LogC3 (EI 800)"};
  if (frames) args.insert(args.end(), {"--frames", frames});
  if (!memory.empty()) args.insert(args.end(), {"--memory", memory});
  args.insert(args.end(), {in, out});
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("zevuva-render failed");
  const int n = frames ? kSweepFrames : kFrames;
  return {std::chrono::duration<double>(Clock::now() - start).count() / n, cpuSeconds(usage) / n,
          double(usage.ru_maxrss) / 1024.0};
}

// The core alone on the same picture and look.
Timing runCore(const Format& f, int repeats) {
  static std::vector<float> src, dst;
  src = picture(f.channels);
  dst.assign(src.size(), 0.0f);
  const int64_t rowBytes = int64_t(kWidth) * f.channels * int64_t(sizeof(float));
  const zevuva::Rect all{0, 0, kWidth, kHeight};
  zevuva::Params p;
  p.eingangsraum = zevuva::InputSpace::LogC3;
  zevuva::FrameInfo info;
  info.vollBreite = kWidth;
  info.vollHoehe = kHeight;
  info.bild = all;
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  const auto start = Clock::now();
  for (int i = 0; i < repeats; ++i) {
    info.frame = 1001 + i;
    zevuva::render({src.data(), all, f.channels, rowBytes}, {dst.data(), all, f.channels, rowBytes}, all, p, info,
                   kThreads);
  }
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  getrusage(RUSAGE_SELF, &after);
  return {wall / repeats, (cpuSeconds(after) - cpuSeconds(before)) / repeats};
}

void BM_Sequence(benchmark::State& state) {
  const Format& f = kFormats[state.range(0)];
  const Sequence seq(f);
  Timing tool{1e9, 0}, core{1e9, 0};
  for (auto _ : state) {
    // Alternating in one iteration, so both see the same machine load.
    const Timing t = runTool(f, seq);
    const Timing c = runCore(f, 8);
    if (t.wall < tool.wall) tool = t;
    if (c.wall < core.wall) core = c;
    state.SetIterationTime(t.wall * kFrames);
  }
  state.counters["tool_ms_per_frame"] = 1e3 * tool.wall;
  state.counters["core_ms_per_frame"] = 1e3 * core.wall;
  state.counters["ratio"] = tool.wall / core.wall;
  state.counters["tool_cpu_s_per_frame"] = tool.cpu;
  state.counters["core_cpu_s_per_frame"] = core.cpu;
  state.SetLabel(f.name);
}

// Throughput and peak memory against the thread count, one run each, on the
// first 8 frames of the sequence; the second argument is --memory in MiB
// (0: none).
void BM_Threads(benchmark::State& state) {
  const Format& f = kFormats[1];
  const Sequence seq(f);
  const int threads = int(state.range(0));
  const std::string memory = state.range(1) ? std::to_string(state.range(1)) + "M" : "";
  const std::string frames = "1001-" + std::to_string(1000 + kSweepFrames);
  Timing t;
  for (auto _ : state) {
    t = runTool(f, seq, threads, frames.c_str(), memory);
    state.SetIterationTime(t.wall * kSweepFrames);
  }
  state.counters["frames_per_s"] = 1.0 / t.wall;
  state.counters["peak_rss_MiB"] = t.peakMiB;
  state.counters["cpu_s_per_frame"] = t.cpu;
  state.SetLabel(f.name);
}

BENCHMARK(BM_Threads)
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({4, 0})
    ->Args({8, 0})
    ->Args({8, 2048})
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK(BM_Sequence)->DenseRange(0, 2)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
