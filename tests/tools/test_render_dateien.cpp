// zevuva-render and its files: a full disk, quiet renders, output pixel
// types, output directories, crafted input headers and the temporaries of
// killed runs.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "werkzeug.h"

namespace {

using namespace werkzeug;

// Values no codec compresses much, so a small file size limit is reached.
Picture noise(const OIIO::ImageSpec& layout) {
  Picture p{layout, {}};
  unsigned h = 1;
  for (size_t i = 0; i < layout.image_pixels() * static_cast<size_t>(layout.nchannels); ++i) {
    h = h * 1103515245u + 12345u;
    p.pixels.push_back(static_cast<float>((h >> 8) % 1000) / 1000.0f);
  }
  return p;
}

std::string hostName() {
  char buf[256] = {};
  gethostname(buf, sizeof buf - 1);
  return buf;
}

// ---- every output format ------------------------------------------------------

struct Format {
  const char* ext;
  std::vector<std::string> options;
};

void PrintTo(const Format& f, std::ostream* os) { *os << f.ext; }

class EachFormat : public ZevuvaRender, public ::testing::WithParamInterface<Format> {
 protected:
  Result render(rlim_t fileSizeLimit = RLIM_INFINITY) {
    save(at("in.exr"), noise(layout(128, 96, 3, OIIO::TypeDesc::FLOAT)));
    std::vector<std::string> args{"--plugin", kGain, "--quiet"};
    args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
    args.push_back(at("in.exr"));
    args.push_back(at(std::string("out.") + GetParam().ext));
    return runTool(args, fileSizeLimit);
  }
};

// A farm log reads any line as a failure.
TEST_P(EachFormat, QuietRenderPrintsNothing) {
  const Result run = render();
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.text, "");
  EXPECT_TRUE(fs::exists(at(std::string("out.") + GetParam().ext)));
}

// A file size limit fails the writes as a full disk does: the output code,
// the file and the cause, and nothing left behind.
TEST_P(EachFormat, FullDiskLeavesNothing) {
  const Result run = render(16 * 1024);
  EXPECT_EQ(run.code, 5) << run.text;
  EXPECT_NE(run.text.find(at(std::string("out.") + GetParam().ext) + ": cannot write: File too large"),
            std::string::npos)
      << run.text;
  EXPECT_EQ(filesStartingWith("out"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Formats, EachFormat,
                         ::testing::Values(Format{"exr", {}}, Format{"dpx", {}}, Format{"tif", {}},
                                           Format{"png", {"--depth", "8"}}, Format{"jpg", {"--depth", "8"}}),
                         [](const auto& info) { return std::string(info.param.ext); });

// ---- output pixel types ---------------------------------------------------------

struct TypeCase {
  const char* name;
  const char* in;  // file name, its format by the ending
  OIIO::TypeDesc inType;
  int inBits;  // 0 for the type's own
  const char* out;
  OIIO::TypeDesc outType;  // UNKNOWN: refused
  int outBits;
};

void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.name; }

class PixelTypes : public ZevuvaRender, public ::testing::WithParamInterface<TypeCase> {};

// Without --depth the output keeps the input's type where the format stores
// it, else takes the narrowest wider one, and refuses a loss. Every value
// comes back as the input had it.
TEST_P(PixelTypes, KeepWidenOrRefuse) {
  const TypeCase c = GetParam();
  OIIO::ImageSpec s = layout(12, 8, 3, c.inType);
  if (c.inBits) s.attribute("oiio:BitsPerSample", c.inBits);
  save(at(c.in), pattern(s));
  const Result run = runTool({"--plugin", kGain, "-q", at(c.in), at(c.out)});
  if (c.outType == OIIO::TypeDesc::UNKNOWN) {
    EXPECT_EQ(run.code, 2) << run.text;
    EXPECT_NE(run.text.find("would lose the input's"), std::string::npos) << run.text;
    EXPECT_NE(run.text.find("--depth"), std::string::npos) << run.text;
    EXPECT_EQ(filesStartingWith("out"), std::vector<std::string>{});
    return;
  }
  ASSERT_EQ(run.code, 0) << run.text;
  const Picture in = load(at(c.in)), out = load(at(c.out));
  EXPECT_EQ(out.layout.format, c.outType);
  EXPECT_EQ(out.layout.get_int_attribute("oiio:BitsPerSample", static_cast<int>(c.outType.size() * 8)), c.outBits);
  if (fs::path(c.out).extension() == ".jpg") return;  // a lossy codec
  // An integer input's values, requantised, or a float input's bits.
  const int bits = c.inBits ? c.inBits : static_cast<int>(c.inType.size() * 8);
  const double steps = c.inType.is_floating_point() ? 0 : std::ldexp(1.0, bits) - 1;
  ASSERT_EQ(in.pixels.size(), out.pixels.size());
  for (size_t i = 0; i < in.pixels.size(); ++i) {
    if (steps > 0)
      ASSERT_EQ(std::lround(out.pixels[i] * steps), std::lround(in.pixels[i] * steps)) << i;
    else
      ASSERT_EQ(out.pixels[i], in.pixels[i]) << i;
  }
}

constexpr OIIO::TypeDesc::BASETYPE kRefused = OIIO::TypeDesc::UNKNOWN;

INSTANTIATE_TEST_SUITE_P(
    Cases, PixelTypes,
    ::testing::Values(
        TypeCase{"half_exr_to_dpx_float", "in.exr", OIIO::TypeDesc::HALF, 0, "out.dpx", OIIO::TypeDesc::FLOAT, 32},
        TypeCase{"half_exr_to_tiff_float", "in.exr", OIIO::TypeDesc::HALF, 0, "out.tif", OIIO::TypeDesc::FLOAT, 32},
        TypeCase{"dpx_10bit_to_exr_half", "in.dpx", OIIO::TypeDesc::UINT16, 10, "out.exr", OIIO::TypeDesc::HALF, 16},
        TypeCase{"dpx_12bit_to_exr_float", "in.dpx", OIIO::TypeDesc::UINT16, 12, "out.exr", OIIO::TypeDesc::FLOAT, 32},
        TypeCase{"dpx_10bit_to_png_16bit", "in.dpx", OIIO::TypeDesc::UINT16, 10, "out.png", OIIO::TypeDesc::UINT16, 16},
        TypeCase{"dpx_10bit_to_dpx_10bit", "in.dpx", OIIO::TypeDesc::UINT16, 10, "out.dpx", OIIO::TypeDesc::UINT16, 10},
        TypeCase{"tiff_16bit_to_exr_float", "in.tif", OIIO::TypeDesc::UINT16, 0, "out.exr", OIIO::TypeDesc::FLOAT, 32},
        TypeCase{"png_8bit_to_exr_half", "in.png", OIIO::TypeDesc::UINT8, 0, "out.exr", OIIO::TypeDesc::HALF, 16},
        TypeCase{"png_8bit_to_jpeg_8bit", "in.png", OIIO::TypeDesc::UINT8, 0, "out.jpg", OIIO::TypeDesc::UINT8, 8},
        TypeCase{"half_exr_to_png_refused", "in.exr", OIIO::TypeDesc::HALF, 0, "out.png", kRefused, 0},
        TypeCase{"tiff_16bit_to_jpeg_refused", "in.tif", OIIO::TypeDesc::UINT16, 0, "out.jpg", kRefused, 0},
        TypeCase{"dpx_10bit_to_jpeg_refused", "in.dpx", OIIO::TypeDesc::UINT16, 10, "out.jpg", kRefused, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- output directories -----------------------------------------------------------

// A missing directory is the command's mistake, named by the user's path;
// --mkdir creates it, but not through a file.
TEST_F(ZevuvaRender, MkdirCreatesTheOutputDirectory) {
  save(at("in.exr"), pattern(layout(8, 6, 3, OIIO::TypeDesc::FLOAT)));
  const Result missing = runTool({"--plugin", kGain, "-q", at("in.exr"), at("neu/tief/out.exr")});
  EXPECT_EQ(missing.code, 2);
  EXPECT_NE(missing.text.find(at("neu/tief/out.exr") + ": the directory " + at("neu/tief") + " does not exist"),
            std::string::npos)
      << missing.text;
  EXPECT_FALSE(fs::exists(at("neu")));

  const Result made = runTool({"--plugin", kGain, "-q", "--mkdir", at("in.exr"), at("neu/tief/out.exr")});
  ASSERT_EQ(made.code, 0) << made.text;
  EXPECT_TRUE(sameBits(load(at("neu/tief/out.exr")).pixels, load(at("in.exr")).pixels));

  const Result throughFile = runTool({"--plugin", kGain, "-q", "--mkdir", at("in.exr"), at("in.exr/out.exr")});
  EXPECT_EQ(throughFile.code, 2) << throughFile.text;
  EXPECT_NE(throughFile.text.find(at("in.exr/out.exr") + ": cannot create the directory"), std::string::npos)
      << throughFile.text;
}

// ---- crafted input headers ---------------------------------------------------------

// A valid 10-bit DPX with its width and height fields replaced.
void dpxClaiming(const fs::path& path, uint32_t width, uint32_t height) {
  save(path, pattern(layout(8, 8, 3, OIIO::TypeDesc::UINT16)));
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  char magic[4];
  f.read(magic, 4);
  const bool bigEndian = std::string(magic, 4) == "SDPX";
  auto put = [&](std::streamoff at, uint32_t v) {
    char b[4];
    for (int i = 0; i < 4; ++i) b[bigEndian ? 3 - i : i] = static_cast<char>(v >> (8 * i));
    f.seekp(at);
    f.write(b, 4);
  };
  put(772, width);  // pixels per line
  put(776, height);  // lines per image element
  ASSERT_TRUE(f.good()) << path;
}

struct CraftedCase {
  const char* name;
  std::vector<std::string> options;
  const char* message;  // after "FILE: "
};

void PrintTo(const CraftedCase& c, std::ostream* os) { *os << c.name; }

class CraftedHeaders : public ZevuvaRender, public ::testing::WithParamInterface<CraftedCase> {};

// Refused as bad input before any buffer is allocated, naming the file and
// the size; the machine's memory does not matter.
TEST_P(CraftedHeaders, AreBadInput) {
  const CraftedCase c = GetParam();
  const std::string name = c.name;
  std::string in = at(name + ".dpx");
  if (name == "dpx_2pow30_square") dpxClaiming(in, 1u << 30, 1u << 30);
  if (name == "dpx_40000_square") dpxClaiming(in, 40000, 40000);
  if (name == "dpx_negative_width") dpxClaiming(in, 0xffffffffu, 8);
  if (name == "dpx_zero_height") dpxClaiming(in, 8, 0);
  if (name == "exr_huge_display_window") {
    in = at(name + ".exr");
    OIIO::ImageSpec s = layout(64, 36, 4, OIIO::TypeDesc::HALF);
    s.x = 100, s.y = 100, s.full_width = s.full_height = 20000;
    save(in, pattern(s));
  }
  std::vector<std::string> args{"--plugin", kGain};
  args.insert(args.end(), c.options.begin(), c.options.end());
  args.push_back(in);
  args.push_back(at("out.exr"));
  const Result run = runTool(args);
  EXPECT_EQ(run.code, 3) << run.text;
  EXPECT_NE(run.text.find(in + ": " + c.message), std::string::npos) << run.text;
  if (!c.options.empty()) {
    EXPECT_NE(run.text.find(" to render, more than the 1.0 GiB the tool may use (--memory)"), std::string::npos)
        << run.text;
  }
  EXPECT_EQ(filesStartingWith("out"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CraftedHeaders,
    ::testing::Values(
        CraftedCase{"dpx_2pow30_square", {}, "the header's image size makes no sense: 1073741824x1073741824"},
        CraftedCase{"dpx_40000_square", {"--memory", "1G"}, "a 40000x40000 RGB uint16 "},
        CraftedCase{"dpx_negative_width", {}, "the header's image size makes no sense: -1x8"},
        CraftedCase{"dpx_zero_height", {}, "the header's image size makes no sense: 8x0"},
        CraftedCase{"exr_huge_display_window",
                    {"--memory", "1G"},
                    "a 64x36 RGBA half (data window 100,100 in 20000x20000) frame needs "}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- temporaries of killed runs ---------------------------------------------------------

// A run removes the temporaries this host's killed runs left in its output
// directory; those of live processes, other hosts and unknown names stay.
TEST_F(ZevuvaRender, StaleTemporariesOfThisHostAreRemoved) {
  const pid_t dead = fork();
  if (dead == 0) _exit(0);
  waitpid(dead, nullptr, 0);
  const std::string host = hostName(), gone = std::to_string(dead);
  const std::vector<std::string> removed{".out.exr.zevuva-" + host + "-" + gone + "-0.tmp",
                                         ".other.exr.zevuva-" + host + "-" + gone + "-7.tmp"};
  const std::vector<std::string> kept{".out.exr.zevuva-" + host + "-" + std::to_string(getpid()) + "-0.tmp",
                                      ".out.exr.zevuva-anderer-rechner-" + gone + "-0.tmp",
                                      ".out.exr.zevuva-" + gone + "-0.tmp", ".out.exr.zevuva-" + host + "-x-0.tmp"};
  for (const auto& n : removed) std::ofstream(at(n)) << "partial";
  for (const auto& n : kept) std::ofstream(at(n)) << "partial";
  save(at("in.exr"), pattern(layout(8, 6, 3, OIIO::TypeDesc::FLOAT)));

  const Result run = runTool({"--plugin", kGain, "-q", at("in.exr"), at("out.exr")});
  ASSERT_EQ(run.code, 0) << run.text;
  for (const auto& n : removed) EXPECT_FALSE(fs::exists(at(n))) << n;
  for (const auto& n : kept) EXPECT_TRUE(fs::exists(at(n))) << n;
}

// A real kill: the frozen run's temporary carries this host and its process;
// the next run over the same outputs removes it.
TEST_F(ZevuvaRender, KilledRunsTemporaryIsRemovedByTheNextRun) {
  OIIO::ImageSpec s = layout(512, 512, 4, OIIO::TypeDesc::FLOAT);
  save(at("in.01.exr"), noise(s));
  for (int f = 2; f <= 30; ++f) fs::copy_file(at("in.01.exr"), at("in." + std::to_string(100 + f).substr(1) + ".exr"));
  const Child child = spawnTool({"--plugin", kGain, "-q", "--threads", "2", at("in.##.exr"), at("out.##.exr")});
  const std::string mark = ".zevuva-" + hostName() + "-" + std::to_string(child.pid) + "-";
  auto temporaries = [&] {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename().string().find(mark) != std::string::npos) found.push_back(e.path().filename().string());
    return found;
  };
  // Freeze the run while a temporary exists, then kill it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::vector<std::string> left;
  while (left.empty() && std::chrono::steady_clock::now() < deadline) {
    if (temporaries().empty()) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      continue;
    }
    kill(child.pid, SIGSTOP);
    left = temporaries();
    if (left.empty()) kill(child.pid, SIGCONT);
  }
  kill(child.pid, SIGKILL);
  const Result killed = finish(child);
  ASSERT_EQ(killed.code, 128 + SIGKILL) << killed.text;
  ASSERT_FALSE(left.empty()) << "no temporary seen";
  for (const auto& n : left) EXPECT_TRUE(fs::exists(dir / n)) << n;

  const Result again = runTool({"--plugin", kGain, "-q", "--skip-existing", at("in.##.exr"), at("out.##.exr")});
  ASSERT_EQ(again.code, 0) << again.text;
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
  for (int f = 1; f <= 30; ++f) EXPECT_TRUE(fs::exists(at("out." + std::to_string(100 + f).substr(1) + ".exr"))) << f;
}

}  // namespace
