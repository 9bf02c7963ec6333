// zevuva-render and its files: a full disk, quiet renders, output pixel
// types, output directories and names, crafted and incomplete input files
// and the temporaries of killed runs.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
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
// the file and the cause, and nothing left behind; also when the very first
// write fails, as on a disk that is already full.
TEST_P(EachFormat, FullDiskLeavesNothing) {
  for (const rlim_t limit : {rlim_t{16 * 1024}, rlim_t{0}}) {
    const Result run = render(limit);
    EXPECT_EQ(run.code, 5) << limit << ": " << run.text;
    EXPECT_NE(run.text.find(at(std::string("out.") + GetParam().ext) + ": cannot write: File too large"),
              std::string::npos)
        << limit << ": " << run.text;
    EXPECT_EQ(filesStartingWith("out"), std::vector<std::string>{}) << limit;
  }
}

// A small tmpfs (root only) in the test directory, unmounted at the end.
class SmallFileSystem {
 public:
  SmallFileSystem(const fs::path& where, const char* size) : where_(where) {
    fs::create_directories(where);
    const std::string options = std::string("size=") + size;
    if (mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) != 0) error_ = std::strerror(errno);
  }
  ~SmallFileSystem() {
    if (error_.empty()) umount(where_.c_str());
  }
  const std::string& error() const { return error_; }

 private:
  fs::path where_;
  std::string error_;
};

// A real full file system: the writes fail with ENOSPC part way, or at
// once when it was full before; the message names the cause.
TEST_P(EachFormat, FullFileSystemLeavesNothing) {
  save(at("in.exr"), noise(layout(256, 192, 3, OIIO::TypeDesc::FLOAT)));
  const SmallFileSystem small(dir / "klein", "32k");
  if (!small.error().empty()) GTEST_SKIP() << "mounting a 32 KiB tmpfs needs root: " << small.error();
  const std::string out = at(std::string("klein/out.") + GetParam().ext);
  std::vector<std::string> args{"--plugin", kGain, "--quiet"};
  args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
  args.insert(args.end(), {at("in.exr"), out});
  for (const bool fullBefore : {false, true}) {
    if (fullBefore) {
      std::ofstream filler(at("klein/filler"), std::ios::binary);
      const std::string block(4096, 'x');
      for (int i = 0; i < 64 && filler.write(block.data(), block.size()); ++i) {
      }
    }
    const Result run = runTool(args);
    EXPECT_EQ(run.code, 5) << run.text;
    EXPECT_NE(run.text.find(out + ": cannot write: No space left on device"), std::string::npos) << run.text;
    for (const auto& e : fs::directory_iterator(dir / "klein"))
      EXPECT_EQ(e.path().filename(), "filler") << "left behind: " << e.path();
  }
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

// ---- output names --------------------------------------------------------------------

struct NameCase {
  const char* name;
  // Makes the output's name something else than a file; an empty result
  // when it can, else why not.
  std::function<std::string(const fs::path& out, const fs::path& dir)> make;
  const char* message;  // after "OUTPUT: "
  fs::file_type kept;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class OutputNames : public ZevuvaRender, public ::testing::WithParamInterface<NameCase> {};

// The finished frame is renamed over the output's name: whatever is not a
// file there is refused before the render and left as it was. A link is
// not followed: its target is named instead (or the link removed).
TEST_P(OutputNames, ThatAreNoFilesAreRefused) {
  const NameCase c = GetParam();
  save(at("in.exr"), pattern(layout(8, 6, 3, OIIO::TypeDesc::FLOAT)));
  save(at("target.exr"), pattern(layout(4, 4, 3, OIIO::TypeDesc::FLOAT)));
  const fs::path out = dir / "out.exr";
  if (const std::string why = c.make(out, dir); !why.empty()) GTEST_SKIP() << why;
  const Result run = runTool({"--plugin", kGain, "-q", at("in.exr"), out.string()});
  EXPECT_EQ(run.code, 2) << run.text;
  EXPECT_NE(run.text.find(out.string() + ": " + c.message + "; refusing to replace it"), std::string::npos)
      << run.text;
  EXPECT_EQ(fs::symlink_status(out).type(), c.kept);
  EXPECT_TRUE(sameBits(load(at("target.exr")).pixels, pattern(layout(4, 4, 3, OIIO::TypeDesc::FLOAT)).pixels));
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputNames,
    ::testing::Values(
        // A copy of /dev/null, which a root run must never replace.
        NameCase{"device",
                 [](const fs::path& out, const fs::path&) -> std::string {
                   if (mknod(out.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
                     return std::string("mknod needs root: ") + std::strerror(errno);
                   return "";
                 },
                 "is a device", fs::file_type::character},
        NameCase{"named_pipe",
                 [](const fs::path& out, const fs::path&) -> std::string {
                   return mkfifo(out.c_str(), 0666) == 0 ? "" : std::strerror(errno);
                 },
                 "is a named pipe", fs::file_type::fifo},
        NameCase{"symbolic_link",
                 [](const fs::path& out, const fs::path& dir) -> std::string {
                   fs::create_symlink(dir / "target.exr", out);
                   return "";
                 },
                 "is a symbolic link; give the file it points to, or remove the link", fs::file_type::symlink},
        NameCase{"directory",
                 [](const fs::path& out, const fs::path&) -> std::string {
                   fs::create_directory(out);
                   return "";
                 },
                 "is a directory", fs::file_type::directory}),
    [](const auto& info) { return std::string(info.param.name); });

// One frame's output over another frame's input: refused before anything
// is written, whichever frame would come first.
TEST_F(ZevuvaRender, OutputsOverInputsOfOtherFramesAreRefused) {
  fs::create_directory(at("sq"));
  for (int f = 1; f <= 20; ++f)
    save(at("sq/s." + std::to_string(f) + ".exr"), pattern(layout(4, 4, 3, OIIO::TypeDesc::FLOAT), f / 20.0f));
  const Result run = runTool({"--plugin", kGain, "-q", "--set", "gain=2", "--frames", "1-20", at("sq/s.%d.exr"),
                              at("sq/s.1%d.exr")});
  EXPECT_EQ(run.code, 2) << run.text;
  EXPECT_NE(run.text.find(at("sq/s.11.exr") + ": the output of frame 1 is the input of frame 11 (" +
                          at("sq/s.11.exr") + "); refusing to overwrite it"),
            std::string::npos)
      << run.text;
  for (int f = 1; f <= 20; ++f)
    EXPECT_TRUE(sameBits(load(at("sq/s." + std::to_string(f) + ".exr")).pixels,
                         pattern(layout(4, 4, 3, OIIO::TypeDesc::FLOAT), f / 20.0f).pixels))
        << f;
  EXPECT_FALSE(fs::exists(at("sq/s.110.exr")));
}

// A name as long as the directory takes renders (the temporary's name
// gives way); a longer one is the command's mistake, not a failed write a
// farm would retry.
TEST_F(ZevuvaRender, LongOutputNames) {
  save(at("in.exr"), pattern(layout(8, 6, 3, OIIO::TypeDesc::FLOAT)));
  const std::string longest = at(std::string(251, 'a') + ".exr"), tooLong = at(std::string(252, 'a') + ".exr");
  const Result fits = runTool({"--plugin", kGain, "-q", at("in.exr"), longest});
  ASSERT_EQ(fits.code, 0) << fits.text;
  EXPECT_TRUE(sameBits(load(longest).pixels, load(at("in.exr")).pixels));
  const Result over = runTool({"--plugin", kGain, "-q", at("in.exr"), tooLong});
  EXPECT_EQ(over.code, 2) << over.text;
  EXPECT_NE(over.text.find(tooLong + ": the file name has 256 bytes, more than the 255 its directory takes"),
            std::string::npos)
      << over.text;
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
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

// ---- incomplete and lying input files ----------------------------------------------------

std::string bytesOf(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A number of `size` bytes at `at`, in the byte order `big` says.
uint32_t getNumber(const std::string& b, size_t at, size_t size, bool big) {
  uint32_t v = 0;
  for (size_t i = 0; i < size; ++i)
    v |= uint32_t{static_cast<unsigned char>(b[at + i])} << (8 * (big ? size - 1 - i : i));
  return v;
}
void putNumber(std::string& b, size_t at, size_t size, bool big, uint32_t v) {
  for (size_t i = 0; i < size; ++i) b[at + i] = static_cast<char>(v >> (8 * (big ? size - 1 - i : i)));
}

bool dpxBigEndian(const std::string& b) { return b.compare(0, 4, "SDPX") == 0; }
constexpr size_t kDpxDataOffset = 808, kDpxBitSize = 803;

// A valid file of the format its name ends in, with values no codec packs
// much; TIFF compressed with zip in strips.
void saveNoise(const fs::path& path, int w, int h, OIIO::TypeDesc type, int bits, const char* compression) {
  OIIO::ImageSpec s = layout(w, h, 3, type);
  if (bits) s.attribute("oiio:BitsPerSample", bits);
  if (compression) s.attribute("compression", compression);
  save(path, noise(s));
}

struct BrokenCase {
  const char* name;
  const char* file;
  std::function<void(std::string&)> damage;
  const char* message;  // after "FILE: "
};

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class BrokenInputs : public ZevuvaRender, public ::testing::WithParamInterface<BrokenCase> {};

// A file whose pixels are cut short or cannot be where its header says is
// bad input, in one line naming the file, and leaves no output that
// --skip-existing would take for a finished frame.
TEST_P(BrokenInputs, AreRefusedNotRenderedBlack) {
  const BrokenCase c = GetParam();
  const std::string in = at(c.file);
  const std::string ext = fs::path(in).extension().string();
  if (ext == ".dpx") saveNoise(in, 128, 96, OIIO::TypeDesc::UINT16, 10, nullptr);
  if (ext == ".tif") saveNoise(in, 128, 96, OIIO::TypeDesc::UINT8, 0, "zip");
  if (ext == ".jpg") saveNoise(in, 128, 96, OIIO::TypeDesc::UINT8, 0, nullptr);
  std::string bytes = bytesOf(in);
  c.damage(bytes);
  writeBytes(in, bytes);
  const Result run = runTool({"--plugin", kGain, "-q", in, at("out" + ext)});
  EXPECT_EQ(run.code, 3) << run.text;
  EXPECT_NE(run.text.find(in + ": " + c.message), std::string::npos) << run.text;
  EXPECT_EQ(std::count(run.text.begin(), run.text.end(), '\n'), 1) << run.text;
  EXPECT_EQ(filesStartingWith("out"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenInputs,
    ::testing::Values(
        BrokenCase{"dpx_cut_after_header", "in.dpx",
                   [](std::string& b) { b.resize(getNumber(b, kDpxDataOffset, 4, dpxBigEndian(b))); },
                   "incomplete or inconsistent: the DPX pixel data offset"},
        BrokenCase{"dpx_cut_in_half", "in.dpx",
                   [](std::string& b) {
                     const size_t offset = getNumber(b, kDpxDataOffset, 4, dpxBigEndian(b));
                     b.resize(offset + (b.size() - offset) / 2);
                   },
                   "incomplete or inconsistent: its 128x96 10-bit pixels need 49152 bytes"},
        BrokenCase{"dpx_offset_past_the_end", "in.dpx",
                   [](std::string& b) {
                     putNumber(b, kDpxDataOffset, 4, dpxBigEndian(b), static_cast<uint32_t>(b.size() + 4096));
                   },
                   "incomplete or inconsistent: the DPX pixel data offset"},
        BrokenCase{"dpx_bit_depth_0", "in.dpx", [](std::string& b) { b[kDpxBitSize] = 0; },
                   "incomplete or inconsistent: the DPX bit depth 0 is not 1, 8, 10, 12, 16, 32 or 64"},
        BrokenCase{"tiff_cut_at_60_percent", "in.tif", [](std::string& b) { b.resize(b.size() * 6 / 10); },
                   "cannot read: "},
        BrokenCase{"jpeg_cut_at_95_percent", "in.jpg", [](std::string& b) { b.resize(b.size() * 95 / 100); },
                   "cannot read: JPEG error: Premature end of JPEG file"}),
    [](const auto& info) { return std::string(info.param.name); });

// The first entry of a TIFF's first directory with this tag: where its
// value is and how many bytes it has.
std::pair<size_t, size_t> tiffEntry(const std::string& b, uint16_t tag) {
  const bool big = b[0] == 'M';
  const size_t ifd = getNumber(b, 4, 4, big);
  const size_t count = getNumber(b, ifd, 2, big);
  for (size_t i = 0; i < count; ++i) {
    const size_t at = ifd + 2 + 12 * i;
    if (getNumber(b, at, 2, big) == tag) return {at + 8, getNumber(b, at + 2, 2, big) == 3 ? 2 : 4};
  }
  ADD_FAILURE() << "no TIFF tag " << tag;
  return {0, 0};
}

uint32_t crc32(const std::string& data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : data) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

constexpr uint32_t kClaimed = 8192;  // a 768 MiB float RGB frame

struct ClaimCase {
  const char* name;
  const char* file;
  std::function<void(const fs::path&)> craft;
};

void PrintTo(const ClaimCase& c, std::ostream* os) { *os << c.name; }

class HugeClaims : public ZevuvaRender, public ::testing::WithParamInterface<ClaimCase> {};

// A small file whose header claims a huge frame that still fits the memory
// is refused before the frame's memory is spent: the run's peak stays far
// below the claimed frame.
TEST_P(HugeClaims, CostLittleMemory) {
  const ClaimCase c = GetParam();
  const std::string in = at(c.file);
  c.craft(in);
  ASSERT_LT(fs::file_size(in), 64u * 1024);
  const Result run = runTool({"--plugin", kGain, "-q", in, at("out.exr")});
  EXPECT_EQ(run.code, 3) << run.text;
  EXPECT_NE(run.text.find(in + ": "), std::string::npos) << run.text;
  // A child's peak counts the pages of the test process it was forked
  // from: what a run that does nothing reaches is the base.
  const long base = runTool({"--version"}).peakKiB;
  const double claimed = double{kClaimed} * kClaimed * 3 * sizeof(float);
  EXPECT_LT(static_cast<double>(run.peakKiB - base) * 1024.0, claimed / 4) << run.peakKiB << " KiB over " << base;
  EXPECT_EQ(filesStartingWith("out"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HugeClaims,
    ::testing::Values(
        ClaimCase{"dpx", "in.dpx", [](const fs::path& p) { dpxClaiming(p, kClaimed, kClaimed); }},
        ClaimCase{"tiff_uncompressed", "in.tif",
                  [](const fs::path& p) {
                    saveNoise(p, 16, 16, OIIO::TypeDesc::UINT8, 0, "none");
                    std::string b = bytesOf(p);
                    const bool big = b[0] == 'M';
                    for (uint16_t tag : {256, 257, 278}) {  // width, height, rows per strip
                      const auto [at, size] = tiffEntry(b, tag);
                      putNumber(b, at, size, big, kClaimed);
                    }
                    const auto [at, size] = tiffEntry(b, 279);  // the strip's bytes
                    putNumber(b, at, size, big, size == 2 ? 0xFFFF : kClaimed * kClaimed * 3);
                    writeBytes(p, b);
                  }},
        ClaimCase{"jpeg", "in.jpg",
                  [](const fs::path& p) {
                    saveNoise(p, 64, 64, OIIO::TypeDesc::UINT8, 0, nullptr);
                    std::string b = bytesOf(p);
                    const size_t sof = b.find("\xFF\xC0");
                    ASSERT_NE(sof, std::string::npos);
                    putNumber(b, sof + 5, 2, true, kClaimed);  // height
                    putNumber(b, sof + 7, 2, true, kClaimed);  // width
                    writeBytes(p, b);
                  }},
        ClaimCase{"png", "in.png",
                  [](const fs::path& p) {
                    saveNoise(p, 16, 16, OIIO::TypeDesc::UINT8, 0, nullptr);
                    std::string b = bytesOf(p);
                    putNumber(b, 16, 4, true, kClaimed);  // IHDR width
                    putNumber(b, 20, 4, true, kClaimed);  // and height
                    putNumber(b, 29, 4, true, crc32(b.substr(12, 17)));
                    writeBytes(p, b);
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

// Files that pack their pixels as tightly as a format allows are footage,
// not lies: a flat PNG near deflate's limit and a flat zip EXR render, read
// once through a band and then into the frame.
TEST_F(ZevuvaRender, TightlyPackedFilesRender) {
  for (const char* name : {"flat.png", "flat.exr"}) {
    const bool png = std::string(name).ends_with(".png");
    OIIO::ImageSpec s = layout(2048, 1536, 3, png ? OIIO::TypeDesc::UINT8 : OIIO::TypeDesc::HALF);
    if (!png) s.attribute("compression", "zip");
    save(at(name), Picture{s, std::vector<float>(s.image_pixels() * 3, 0.25f)});
    const double floats = 2048.0 * 1536 * 3 * sizeof(float);
    EXPECT_GT(floats / static_cast<double>(fs::file_size(at(name))), 64) << name << " packs too little to test";
    const std::string out = at(std::string("out_") + name);
    const Result run = runTool({"--plugin", kGain, "-q", at(name), out});
    ASSERT_EQ(run.code, 0) << name << ": " << run.text;
    EXPECT_TRUE(sameBits(load(out).pixels, load(at(name)).pixels)) << name;
  }
}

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
