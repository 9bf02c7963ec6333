// Runs zevuva-render as a process on small generated images: what comes out,
// what a failure leaves behind, and the exit codes a farm branches on.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <thread>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "werkzeug.h"

namespace {

using namespace werkzeug;

// ---- round trips ----------------------------------------------------------------

struct RoundTrip {
  const char* name;
  const char* ext;
  int channels;
  OIIO::TypeDesc type;
  int bits;        // oiio:BitsPerSample, 0 for the type's own
  bool windowed;   // data window inside a larger display window
  float aspect;
};

void PrintTo(const RoundTrip& r, std::ostream* os) { *os << r.name; }

class RoundTrips : public ZevuvaRender, public ::testing::WithParamInterface<RoundTrip> {};

// The identity gain keeps every value, the pixel type, channels, windows,
// pixel aspect and the metadata the format carries.
TEST_P(RoundTrips, KeepValuesWindowsAndMetadata) {
  const RoundTrip r = GetParam();
  OIIO::ImageSpec s = layout(20, 12, r.channels, r.type);
  if (r.windowed) {
    // With windowed set, the 20x12 data window starts at (3,2) inside a 32x18 display window, so
    // it covers columns 3 to 22 and rows 2 to 13.
    s.x = 3, s.y = 2;
    s.full_x = 0, s.full_y = 0, s.full_width = 32, s.full_height = 18;
  }
  // Only the DPX case sets a depth: 10 bits held in a UINT16 buffer. A value of 0 leaves the
  // attribute unset.
  if (r.bits) s.attribute("oiio:BitsPerSample", r.bits);
  // PixelAspectRatio is written only when it differs from 1.0. Only the windowed float EXR case
  // uses 2.0.
  if (r.aspect != 1.0f) s.attribute("PixelAspectRatio", r.aspect);
  s.attribute("ImageDescription", "zevuva round trip");
  // Input and output share the extension, so only the identity gain stands between two files of
  // the same format.
  const std::string in = at(std::string("in.") + r.ext), out = at(std::string("out.") + r.ext);
  save(in, pattern(s));

  // --quiet keeps run.text short. It is printed only when the exit code is not 0.
  const Result run = runTool({"--plugin", kGain, "--quiet", in, out});
  ASSERT_EQ(run.code, 0) << run.text;
  // Both sides are read back through the same loader, so the test compares what the formats
  // stored, not the in-memory pattern.
  const Picture a = load(in), b = load(out);
  // A bitwise comparison, not a tolerance: any rounding on the way through the tool fails the
  // case.
  EXPECT_TRUE(sameBits(a.pixels, b.pixels));
  EXPECT_EQ(b.layout.format, a.layout.format);
  EXPECT_EQ(b.layout.nchannels, r.channels);
  EXPECT_EQ(b.layout.alpha_channel, a.layout.alpha_channel);
  // std::tie compares origin and size in one step and prints all four values if any of them
  // differs.
  EXPECT_EQ(std::tie(b.layout.x, b.layout.y, b.layout.width, b.layout.height), std::tie(a.layout.x, a.layout.y, a.layout.width, a.layout.height));
  EXPECT_EQ(std::tie(b.layout.full_x, b.layout.full_y, b.layout.full_width, b.layout.full_height),
            std::tie(a.layout.full_x, a.layout.full_y, a.layout.full_width, a.layout.full_height));
  // This compares against what the input file reports rather than against r.bits, so it also holds
  // in the cases where bits is 0.
  EXPECT_EQ(b.layout.get_int_attribute("oiio:BitsPerSample"), a.layout.get_int_attribute("oiio:BitsPerSample"));
  EXPECT_EQ(b.layout.get_float_attribute("PixelAspectRatio"), a.layout.get_float_attribute("PixelAspectRatio"));
  EXPECT_EQ(b.layout.get_string_attribute("ImageDescription"), "zevuva round trip");
}

// Six cases cover EXR, TIFF and DPX with float, half, 16-bit and 10-bit pixels. Three of them put
// the data window inside a larger display window.
INSTANTIATE_TEST_SUITE_P(
    Formats, RoundTrips,
    ::testing::Values(RoundTrip{"exr_float_rgba_windowed_aspect2", "exr", 4, OIIO::TypeDesc::FLOAT, 0, true, 2.0f},
                      RoundTrip{"exr_half_rgb", "exr", 3, OIIO::TypeDesc::HALF, 0, false, 1.0f},
                      RoundTrip{"tiff_float_rgba", "tif", 4, OIIO::TypeDesc::FLOAT, 0, false, 1.0f},
                      RoundTrip{"tiff_16bit_rgb_windowed", "tif", 3, OIIO::TypeDesc::UINT16, 0, true, 1.0f},
                      RoundTrip{"dpx_10bit_rgb", "dpx", 3, OIIO::TypeDesc::UINT16, 10, false, 1.0f},
                      RoundTrip{"dpx_float_rgba_windowed", "dpx", 4, OIIO::TypeDesc::FLOAT, 0, true, 1.0f}),
    [](const auto& info) { return std::string(info.param.name); });

// The output name's format and --depth change the file, not the picture.
TEST_F(ZevuvaRender, OutputFormatAndDepthFollowTheCommand) {
  // One float RGB source feeds three runs that differ only in --depth and in the output extension.
  save(at("in.exr"), pattern(layout(16, 8, 3, OIIO::TypeDesc::FLOAT)));
  ASSERT_EQ(runTool({"--plugin", kGain, "-q", "--depth", "16", at("in.exr"), at("out.tif")}).code, 0);
  ASSERT_EQ(runTool({"--plugin", kGain, "-q", "--depth", "8", at("in.exr"), at("out.png")}).code, 0);
  // "half" is accepted as a --depth value next to the bit counts.
  ASSERT_EQ(runTool({"--plugin", kGain, "-q", "--depth", "half", at("in.exr"), at("half.exr")}).code, 0);
  const Picture in = load(at("in.exr")), tif = load(at("out.tif")), png = load(at("out.png")), half = load(at("half.exr"));
  EXPECT_EQ(tif.layout.format, OIIO::TypeDesc::UINT16);
  EXPECT_EQ(png.layout.format, OIIO::TypeDesc::UINT8);
  EXPECT_EQ(half.layout.format, OIIO::TypeDesc::HALF);
  // Index i addresses the same sample in all four pictures, because every output keeps the 16x8
  // size and the three channels.
  for (size_t i = 0; i < in.pixels.size(); ++i) {
    // 0.51 of one code step: 16-bit output must round to the nearest of 65535 steps, with 0.01 of
    // a step as slack. The 8-bit check does the same with 255 steps, and the half check allows
    // 1e-3.
    EXPECT_NEAR(tif.pixels[i], in.pixels[i], 0.51 / 65535) << i;
    EXPECT_NEAR(png.pixels[i], in.pixels[i], 0.51 / 255) << i;
    EXPECT_NEAR(half.pixels[i], in.pixels[i], 1e-3) << i;
  }
}

// A proxy render: windows and size scaled, pixels averaged.
TEST_F(ZevuvaRender, ScaleRendersAProxy) {
  OIIO::ImageSpec s = layout(20, 12, 4, OIIO::TypeDesc::FLOAT);
  // Data window 20x12 at (4,2) inside a 32x16 display window. At scale 0.5 every one of these
  // numbers halves.
  s.x = 4, s.y = 2;
  s.full_x = 0, s.full_y = 0, s.full_width = 32, s.full_height = 16;
  save(at("in.exr"), pattern(s));
  const Result run = runTool({"--plugin", kGain, "-q", "--scale", "0.5", at("in.exr"), at("out.exr")});
  ASSERT_EQ(run.code, 0) << run.text;
  const Picture out = load(at("out.exr"));
  // Traced: x goes from 4 to 2, y from 2 to 1, width from 20 to 10 and height from 12 to 6. The
  // display window goes from 32x16 to 16x8.
  EXPECT_EQ(std::tie(out.layout.x, out.layout.y, out.layout.width, out.layout.height), std::make_tuple(2, 1, 10, 6));
  EXPECT_EQ(std::tie(out.layout.full_width, out.layout.full_height), std::make_tuple(16, 8));

  // A full-frame image stays full-frame, also where the sizes round
  // differently (20 rows at 0.37 are 7.4).
  save(at("full.exr"), pattern(layout(32, 20, 3, OIIO::TypeDesc::FLOAT)));
  // The width rounds the other way from the height: 32 x 0.37 = 11.84 becomes 12.
  const Result odd = runTool({"--plugin", kGain, "-q", "--scale", "0.37", at("full.exr"), at("odd.exr")});
  ASSERT_EQ(odd.code, 0) << odd.text;
  const Picture p = load(at("odd.exr"));
  // Data and display windows must stay identical after scaling, not just close.
  EXPECT_EQ(std::tie(p.layout.x, p.layout.y, p.layout.width, p.layout.height),
            std::tie(p.layout.full_x, p.layout.full_y, p.layout.full_width, p.layout.full_height));
  EXPECT_EQ(std::tie(p.layout.full_width, p.layout.full_height), std::make_tuple(12, 7));
}

// ---- sequences --------------------------------------------------------------------

// The frame number is the plug-in's time: a keyed gain gives each frame its
// interpolated value; any thread count gives the same bits.
TEST_F(ZevuvaRender, SequenceFramesAreTimesAndThreadsDoNotMatter) {
  // One 24x16 RGBA picture is saved as six frames, so any difference between the outputs comes
  // from the per-frame gain alone.
  const Picture src = pattern(layout(24, 16, 4, OIIO::TypeDesc::FLOAT));
  // to_string(10000 + f).substr(1) zero-pads to four digits: f = 1 gives "10001" and then "0001".
  // This matches the #### input and %04d output patterns.
  for (int f = 1; f <= 6; ++f) save(at("in." + std::to_string(10000 + f).substr(1) + ".exr"), src);
  // The look file holds a comment line and a blank line between two keys: gain is 1 at frame 1 and
  // 3 at frame 6. The parser must skip both kinds of line.
  std::ofstream(at("look.txt")) << "# saved look\ngain@1 = 1\n\ngain@6 = 3\n";
  // Each thread count writes its own sequence (out1, out3 and out8) so the three can be compared
  // afterwards.
  for (const char* threads : {"1", "3", "8"}) {
    // The input uses #### and the output %04d, so both pattern spellings run in one command.
    const Result run = runTool({"--plugin", kGain, "-q", "--params", at("look.txt"), "--threads", threads,
                                at("in.####.exr"), at(std::string("out") + threads + ".%04d.exr")});
    ASSERT_EQ(run.code, 0) << run.text;
  }
  // Every 37th sample must equal the product computed in double and rounded to float, so the
  // plug-in's result must round the same way.
  for (int f = 1; f <= 6; ++f) {
    const std::string n = std::to_string(10000 + f).substr(1);
    // The single-thread run is the reference. out3 and out8 must match it bit for bit.
    const Picture one = load(at("out1." + n + ".exr"));
    // Linear interpolation between the keys: frame 1 gives 1.0, frame 3 gives 1 + 2 x 2/5 = 1.8
    // and frame 6 gives 3.0.
    const double gain = 1.0 + (3.0 - 1.0) * ((f - 1.0) / 5.0);
    for (size_t i = 0; i < src.pixels.size(); i += 37)
      ASSERT_EQ(one.pixels[i], static_cast<float>(src.pixels[i] * gain)) << "frame " << f << " value " << i;
    EXPECT_TRUE(sameBits(one.pixels, load(at("out3." + n + ".exr")).pixels)) << "frame " << f;
    EXPECT_TRUE(sameBits(one.pixels, load(at("out8." + n + ".exr")).pixels)) << "frame " << f;
  }
}

// A farm's re-queued chunk: frames already there stay untouched, the
// missing ones render.
TEST_F(ZevuvaRender, SkipExistingRendersOnlyWhatIsMissing) {
  const Picture src = pattern(layout(8, 8, 3, OIIO::TypeDesc::FLOAT));
  // Frames 101 to 104 have three digits, matching the ### pattern.
  for (int f = 101; f <= 104; ++f) save(at("in." + std::to_string(f) + ".exr"), src);
  // The first run renders all four frames at gain 1, so out.101 to out.104 exist.
  ASSERT_EQ(runTool({"--plugin", kGain, "-q", "--frames", "101-104", at("in.###.exr"), at("out.###.exr")}).code, 0);
  // Removing out.102 and overwriting out.103 with a marker picture (pattern with 0.5f) leaves one
  // frame missing. It also leaves one existing frame whose content differs from a fresh render.
  fs::remove(at("out.102.exr"));
  const Picture marker = pattern(layout(8, 8, 3, OIIO::TypeDesc::FLOAT), 0.5f);
  save(at("out.103.exr"), marker);

  // This run uses gain=2 and no -q, so the summary can be checked and a re-rendered frame shows
  // doubled values.
  const Result run = runTool({"--plugin", kGain, "--skip-existing", "--set", "gain=2", "--frames", "101-104",
                              at("in.###.exr"), at("out.###.exr")});
  ASSERT_EQ(run.code, 0) << run.text;
  // Frames 101, 103 and 104 exist, which gives "3 existing skipped", and only 102 renders, which
  // gives "1 frame in".
  EXPECT_NE(run.text.find("1 frame in"), std::string::npos) << run.text;
  EXPECT_NE(run.text.find("3 existing skipped"), std::string::npos) << run.text;
  // Sample 5 of out.102 must be exactly twice the source value, proving it came from this run.
  EXPECT_EQ(load(at("out.102.exr")).pixels[5], 2 * src.pixels[5]);
  // out.103 still holds the marker and out.104 the gain-1 render, so existing files are left as
  // they were.
  EXPECT_TRUE(sameBits(load(at("out.103.exr")).pixels, marker.pixels));
  EXPECT_TRUE(sameBits(load(at("out.104.exr")).pixels, src.pixels));

  // All four outputs now exist, so the third run reports "nothing to do" and exits with 0.
  const Result again = runTool({"--plugin", kGain, "--skip-existing", "--frames", "101-104", at("in.###.exr"), at("out.###.exr")});
  EXPECT_EQ(again.code, 0);
  EXPECT_NE(again.text.find("nothing to do"), std::string::npos) << again.text;
}

// Killed in the middle of a sequence: every output name holds a complete
// frame, and no temporary file is left.
TEST_F(ZevuvaRender, InterruptLeavesOnlyCompleteFrames) {
  // Forty zip-compressed 1024x1024 RGBA float frames give the run enough work for a signal sent
  // after the first output to arrive before the last frame.
  OIIO::ImageSpec s = layout(1024, 1024, 4, OIIO::TypeDesc::FLOAT);
  s.attribute("compression", "zip");
  save(at("in.01.exr"), pattern(s));
  // Frame 1 is written once and copied to frames 2 to 40. to_string(100 + f).substr(1) gives "02"
  // to "40", two digits for the ## pattern.
  for (int f = 2; f <= 40; ++f) fs::copy_file(at("in.01.exr"), at("in." + std::to_string(100 + f).substr(1) + ".exr"));
  // The tool is started without waiting for it, so the test can signal it mid-run. There is no -q
  // here.
  const Child child = spawnTool({"--plugin", kGain, "--threads", "2", at("in.##.exr"), at("out.##.exr")});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Returns true once any entry in the directory begins with "out.", whether it is a finished
  // frame or a file still being written.
  auto anyOutput = [&] {
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename().string().rfind("out.", 0) == 0) return true;
    return false;
  };
  // Polls every 5 ms and gives up after 30 s. SIGTERM is sent either way.
  while (!anyOutput() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  kill(child.pid, SIGTERM);
  const Result run = finish(child);
  // With SIGTERM as 15, the expected code is 143, the usual 128-plus-signal form.
  EXPECT_EQ(run.code, 128 + SIGTERM) << run.text;
  int complete = 0;
  // Every file whose name begins with "out" must have no ".tmp" in its name. It must also load as
  // a full frame of 1024 x 1024 x 4 = 4194304 samples.
  for (const auto& name : filesStartingWith("out")) {
    ASSERT_EQ(name.find(".tmp"), std::string::npos) << name;
    const Picture p = load(at(name));
    EXPECT_EQ(p.pixels.size(), size_t(1024) * 1024 * 4) << name;
    ++complete;
  }
  // Together with the next check, this means at least one frame finished but not all 40 did.
  EXPECT_GE(complete, 1);
  EXPECT_LT(complete, 40);  // stopped before the end
}

// ---- failures ---------------------------------------------------------------------------

struct BadCase {
  // Becomes the test name suffix through the name generator, so it uses only letters, digits and
  // underscores.
  const char* name;
  std::vector<std::string> args;  // "@" stands for the test directory
  // The expected exit code. The table uses 2 for bad arguments and output choices, and 3 for
  // missing, unreadable or inconsistent input. It uses 4 for plug-in loading and render failures,
  // and 1 for the plug-in's out-of-memory status.
  int code;
  // Matched as a substring of the whole output, so it may be just a fragment of the message.
  const char* message;
};

// Prints only the case name, so a failing case does not dump its argument vector.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class Failures : public ZevuvaRender, public ::testing::WithParamInterface<BadCase> {};

// Each failure names what is wrong in one line that cannot drive the
// terminal, exits with its class's code and leaves no output file and no
// temporary behind.
TEST_P(Failures, SayWhatAndLeaveNoOutput) {
  const BadCase c = GetParam();
  // Every case gets the same fixture files and uses only those its arguments name.
  save(at("in.exr"), pattern(layout(8, 6, 4, OIIO::TypeDesc::FLOAT)));
  save(at("in.1.exr"), pattern(layout(8, 6, 4, OIIO::TypeDesc::FLOAT)));
  // in.2.exr is 9 pixels wide against 8 for frames 1 and 3, which mismatched_sequence relies on.
  // Frames 4 and 5 are absent for missing_frames.
  save(at("in.2.exr"), pattern(layout(9, 6, 4, OIIO::TypeDesc::FLOAT)));
  save(at("in.3.exr"), pattern(layout(8, 6, 4, OIIO::TypeDesc::FLOAT)));
  // Two channels, for two_channels.
  save(at("two.tif"), pattern(layout(8, 6, 2, OIIO::TypeDesc::FLOAT)));
  // Text instead of image data, for unreadable_input.
  std::ofstream(at("broken.exr")) << "not an image";
  // A line without '=', for bad_params_line.
  std::ofstream(at("bad.txt")) << "gain 2\n";
  // An ESC clear-screen sequence glued to a parameter name, for params_control_bytes_escaped.
  std::ofstream(at("escape.txt")) << "\x1b[2Jgain=2\n";
  // A bundle directory with nothing inside, for bundle_without_binary.
  fs::create_directory(at("Empty.ofx.bundle"));
  // The gain plug-in always comes first. Cases that need the look bundle append their own --plugin
  // after it.
  std::vector<std::string> args{"--plugin", kGain};
  for (std::string a : c.args) {
    // A leading "@" is replaced with a path in the test directory. Any other argument, such as
    // /dev/zero or the look bundle path, passes unchanged.
    if (a.find('@') == 0) a = at(a.substr(1));
    args.push_back(a);
  }
  const Result run = runTool(args);
  EXPECT_EQ(run.code, c.code) << run.text;
  EXPECT_NE(run.text.find(c.message), std::string::npos) << run.text;
  // Each byte must be 0x20 or above, or a newline. UTF-8 sequence bytes are above 0x7F and pass,
  // while tab, carriage return and ESC fail.
  for (const char ch : run.text)
    EXPECT_TRUE(static_cast<unsigned char>(ch) >= 0x20 || ch == '\n') << "raw control character in " << run.text;
  for (const char* invisible : {"\u202E", "\uFEFF"})
    EXPECT_EQ(run.text.find(invisible), std::string::npos) << "raw " << invisible << " in " << run.text;
  // After any failure, no file whose name begins with "out" may exist, not even a partly written
  // one.
  EXPECT_EQ(filesStartingWith("out"), std::vector<std::string>{});
  // The comparison is with a freshly generated pattern, so in.exr must still hold exactly what was
  // saved, including in overwrite_input.
  EXPECT_TRUE(sameBits(load(at("in.exr")).pixels, pattern(layout(8, 6, 4, OIIO::TypeDesc::FLOAT)).pixels));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Failures,
    ::testing::Values(
        BadCase{"missing_input", {"@nope.exr", "@out.exr"}, 3, "nope.exr: no such file"},
        BadCase{"unreadable_input", {"@broken.exr", "@out.exr"}, 3, "broken.exr: cannot read"},
        BadCase{"two_channels", {"@two.tif", "@out.tif"}, 3, "has 2 channels; needs RGB or RGBA"},
        BadCase{"missing_frames", {"--frames", "1-5", "@in.#.exr", "@out.#.exr"}, 3, "missing frames 4-5"},
        BadCase{"mismatched_sequence", {"@in.#.exr", "@out.#.exr"}, 3, "does not match"},
        BadCase{"unknown_parameter", {"--set", "gian=2", "@in.exr", "@out.exr"}, 2, "unknown parameter 'gian'; did you mean 'gain'?"},
        BadCase{"outside_range", {"--set", "gain=4.5", "@in.exr", "@out.exr"}, 2, "gain=4.5 is outside the range 0 to 4"},
        BadCase{"no_such_option", {"--set", "mode=Grau", "@in.exr", "@out.exr"}, 2, "0 \"Normal\", 1 \"Hell\", 2 \"Kaputt\""},
        BadCase{"choice_index_with_trailing_text", {"--plugin", ZEVUVA_LOOK_BUNDLE, "--set", "material=99x", "@in.exr", "@out.exr"}, 2,
                "material=99x is no option; the options are 0 \"Tageslicht fein\", 1 \"Tageslicht mittel\", 2 \"Kunstlicht mittel\", 3 \"Kunstlicht grob\""},
        BadCase{"choice_index_with_fraction", {"--plugin", ZEVUVA_LOOK_BUNDLE, "--set", "eingangsraum=2.9", "@in.exr", "@out.exr"}, 2,
                "eingangsraum=2.9 is no option; the options are 0 \"DaVinci Intermediate\", 1 \"LogC3 (EI 800)\""},
        BadCase{"choice_index_out_of_range", {"--set", "mode=4", "@in.exr", "@out.exr"}, 2, "mode=4 is no option"},
        BadCase{"key_on_a_still_parameter", {"--set", "mode@3=1", "@in.exr", "@out.exr"}, 2, "mode does not animate"},
        BadCase{"bad_params_line", {"--params", "@bad.txt", "@in.exr", "@out.exr"}, 2, "bad.txt:1: 'gain 2' is not NAME=VALUE"},
        BadCase{"params_without_line_ends", {"--params", "/dev/zero", "@in.exr", "@out.exr"}, 2, "/dev/zero:1: the line is longer than 64 KiB"},
        BadCase{"params_control_bytes_escaped", {"--params", "@escape.txt", "@in.exr", "@out.exr"}, 2, "unknown parameter '\\x1b[2Jgain'"},
        BadCase{"huge_unknown_name", {"--set", std::string(100000, 'a') + "=1", "@in.exr", "@out.exr"}, 2, "aaa...'; --list shows them all"},
        BadCase{"read_only_parameter", {"--plugin", ZEVUVA_LOOK_BUNDLE, "--set", "cache_status=x", "@in.exr", "@out.exr"}, 2, "--set: cache_status is read-only"},
        BadCase{"read_only_lens_set_id", {"--plugin", ZEVUVA_LOOK_BUNDLE, "--set", "lens_set_id=abc", "@in.exr", "@out.exr"}, 2, "lens_set_id is read-only; choose a lens set with --lens-set ID"},
        BadCase{"alpha_into_jpeg", {"@in.exr", "@out.jpg"}, 2, "cannot store the alpha channel"},
        BadCase{"half_into_png", {"--depth", "half", "@in.exr", "@out.png"}, 2, "png cannot store half pixels"},
        BadCase{"float_into_png_without_depth", {"@in.exr", "@out.png"}, 2,
                "out.png: png stores 8-bit or 16-bit pixels and would lose the input's float values; choose a type with --depth"},
        BadCase{"frame_over_memory", {"--memory", "2K", "@in.exr", "@out.exr"}, 3,
                "in.exr: a 8x6 RGBA float frame needs "},
        BadCase{"unknown_extension", {"@in.exr", "@out.xyz"}, 2, "no image format writes files ending in '.xyz'"},
        // Writers the tool has not tested through its own descriptor.
        BadCase{"sgi_not_written", {"@in.exr", "@out.sgi"}, 2,
                "out.sgi: zevuva-render does not write sgi files; it writes OpenEXR (.exr), TIFF (.tif, .tiff), DPX "
                "(.dpx), PNG (.png) or JPEG (.jpg, .jpeg)"},
        BadCase{"jpeg2000_not_written", {"@in.exr", "@out.jp2"}, 2, "does not write jpeg2000 files"},
        BadCase{"overwrite_input", {"@in.exr", "@in.exr"}, 2, "refusing to overwrite"},
        BadCase{"frames_into_one_file", {"--frames", "1-3", "@in.#.exr", "@out.exr"}, 2, "need a frame pattern"},
        BadCase{"bad_frames", {"--frames", "5-1", "@in.#.exr", "@out.#.exr"}, 2, "--frames wants"},
        BadCase{"frames_over_the_limit", {"--frames", "0-20000000", "@in.#.exr", "@out.#.exr"}, 2,
                "--frames takes at most 10000000 frames in one run, not '0-20000000'"},
        BadCase{"frames_control_characters", {"--frames", "1\x1b[2J", "@in.#.exr", "@out.#.exr"}, 2,
                "not '1\\x1b[2J'"},
        BadCase{"scale_control_characters", {"--scale", "0.5\r", "@in.exr", "@out.exr"}, 2, "not '0.5\\x0d'"},
        BadCase{"option_control_characters", {"--col\aour", "@in.exr", "@out.exr"}, 2, "unknown option --col\\x07our"},
        BadCase{"file_name_invisible_characters", {"@nope\u202E\uFEFF.exr", "@out.exr"}, 3,
                "nope\\u202E\\uFEFF.exr: no such file"},
        BadCase{"bad_scale", {"--scale", "2", "@in.exr", "@out.exr"}, 2, "--scale needs"},
        BadCase{"bad_memory", {"--memory", "8X", "@in.exr", "@out.exr"}, 2, "--memory needs a size"},
        BadCase{"zero_memory", {"--memory", "0", "@in.exr", "@out.exr"}, 2, "--memory needs a size"},
        BadCase{"unknown_option", {"--colour", "@in.exr", "@out.exr"}, 2, "unknown option --colour"},
        BadCase{"no_output_directory", {"@in.exr", "@out/x/out.exr"}, 2, "out/x/out.exr: the directory"},
        BadCase{"bundle_missing", {"--plugin", "@Nope.ofx.bundle", "@in.exr", "@out.exr"}, 4, "no such plug-in bundle"},
        BadCase{"bundle_without_binary", {"--plugin", "@Empty.ofx.bundle", "@in.exr", "@out.exr"}, 4, "cannot load"},
        BadCase{"plugin_fails_to_render", {"--set", "mode=Kaputt", "@in.exr", "@out.exr"}, 4, "the plug-in failed to render frame 0"},
        BadCase{"plugin_out_of_memory", {"--set", "mode=Speicher", "@in.exr", "@out.exr"}, 1, "kOfxStatErrMemory"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- listing and demo -------------------------------------------------------------------

TEST_F(ZevuvaRender, ListShowsWhatThePluginDescribes) {
  // --list needs no input or output file.
  const Result run = runTool({"--plugin", kGain, "--list"});
  ASSERT_EQ(run.code, 0) << run.text;
  // Each fragment pins the exact text, including the two spaces between fields and the " | "
  // between choice options.
  for (const char* want : {"gain  \"gain\"  number 0 to 4, default 1, animates", "0 Normal | 1 Hell | 2 Kaputt",
                           "mode  \"mode\"  choice, default 0 \"Normal\"", "note  \"note\"  text, default \"leer\"",
                           "margin  \"margin\"  integer 0 to 100, default 0"})
    EXPECT_NE(run.text.find(want), std::string::npos) << want << "\n" << run.text;
}

// --demo takes a directory and no input file. --set applies to the demo's render.
TEST_F(ZevuvaRender, DemoWritesBeforeAfterAndPreview) {
  const Result run = runTool({"--plugin", kGain, "--demo", at("demo"), "--set", "gain=0.5"});
  ASSERT_EQ(run.code, 0) << run.text;
  EXPECT_NE(run.text.find("side-by-side.png"), std::string::npos) << run.text;
  const Picture before = load(at("demo/before.exr")), after = load(at("demo/after.exr"));
  ASSERT_EQ(before.pixels.size(), after.pixels.size());
  float brightest = 0;
  // Visits every fourth sample. Each must be exactly half its before value, which an exact check
  // allows because scaling a float by 0.5 does not round.
  for (size_t i = 0; i < before.pixels.size(); i += 4) {
    brightest = std::max(brightest, before.pixels[i]);
    ASSERT_EQ(after.pixels[i], before.pixels[i] * 0.5f) << i;
  }
  // Among the checked samples, the demo scene must reach values above 20.
  EXPECT_GT(brightest, 20.0f);  // highlights far above 1
  const Picture preview = load(at("demo/side-by-side.png"));
  // For a before image 200 wide and 100 high, the preview must be 204 x 50.
  EXPECT_EQ(preview.layout.width, before.layout.width + 4);
  EXPECT_EQ(preview.layout.height, before.layout.height / 2);
}

// ---- through the Zevuva Look bundle ----------------------------------------------------


// Grain changes from frame to frame and repeats bit for bit on a second run
// and with other thread counts.
TEST_F(ZevuvaRender, GrainDiffersPerFrameAndRepeats) {
  OIIO::ImageSpec s = layout(96, 54, 4, OIIO::TypeDesc::FLOAT);
  // A flat 0.18 grey, 96x54 RGBA, so any variation in the output comes from the grain.
  Picture grey{s, std::vector<float>(size_t(96) * 54 * 4, 0.18f)};
  for (int f = 1; f <= 4; ++f) save(at("in." + std::to_string(f) + ".exr"), grey);
  // Thread counts 1, 8 and 3 write out1, out8 and out3. out1 is the reference.
  for (const char* threads : {"1", "8", "3"}) {
    const Result run = runTool({"--plugin", kLook, "-q", "--threads", threads, "--set", "eingangsraum=Linear",
                                "--set", "korn=1", at("in.#.exr"), at(std::string("out") + threads + ".#.exr")});
    ASSERT_EQ(run.code, 0) << run.text;
  }
  std::vector<Picture> frames;
  for (int f = 1; f <= 4; ++f) {
    const std::string n = std::to_string(f);
    frames.push_back(load(at("out1." + n + ".exr")));
    // Every frame must differ from the flat input.
    EXPECT_FALSE(sameBits(frames.back().pixels, grey.pixels)) << "frame " << f << " has no grain";
    EXPECT_TRUE(sameBits(frames.back().pixels, load(at("out8." + n + ".exr")).pixels)) << "frame " << f;
    EXPECT_TRUE(sameBits(frames.back().pixels, load(at("out3." + n + ".exr")).pixels)) << "frame " << f;
  }
  // Frames 2 to 4 must each differ from frame 1, so the grain depends on the frame number.
  for (int f = 1; f < 4; ++f) EXPECT_FALSE(sameBits(frames[0].pixels, frames[size_t(f)].pixels)) << "frame " << f + 1;
}

// Choosing a lens set applies its values: the same pixels as setting them
// by hand. An id the cache lacks is a bad argument.
TEST_F(ZevuvaRender, LensSetAppliesItsValues) {
  save(at("in.exr"), pattern(layout(64, 36, 3, OIIO::TypeDesc::FLOAT)));
  // Reads the set with id "kestrel-anamorph" from the cache at ZEVUVA_LENS_CACHE.
  const Result bySet = runTool({"--plugin", kLook, "-q", "--lens-cache", ZEVUVA_LENS_CACHE, "--lens-set",
                                "kestrel-anamorph", at("in.exr"), at("set.exr")});
  ASSERT_EQ(bySet.code, 0) << bySet.text;
  // These six --set values must give the same bits as the lens-set run, so together they reproduce
  // what that set applies.
  const Result byHand =
      runTool({"--plugin", kLook, "-q", "--set", "squeeze=2", "--set", "verzeichnung_k1=-0.08", "--set",
               "ca_versatz=0.0012", "--set", "vignette_blenden=1.2", "--set", "streifen_laenge=0.18", "--set",
               "streifen_staerke=0.35", at("in.exr"), at("hand.exr")});
  ASSERT_EQ(byHand.code, 0) << byHand.text;
  const Picture set = load(at("set.exr"));
  EXPECT_TRUE(sameBits(set.pixels, load(at("hand.exr")).pixels));
  // The result must also differ from the input, so the set's values changed the picture.
  EXPECT_FALSE(sameBits(set.pixels, load(at("in.exr")).pixels));

  const Result missing = runTool({"--plugin", kLook, "--lens-cache", ZEVUVA_LENS_CACHE, "--lens-set", "nope",
                                  at("in.exr"), at("out.exr")});
  // An id that is not in the cache is an argument error with code 2, and no output file appears.
  EXPECT_EQ(missing.code, 2);
  EXPECT_NE(missing.text.find("no lens set with the id 'nope'"), std::string::npos) << missing.text;
  EXPECT_FALSE(fs::exists(at("out.exr")));
}

// A check view renders, and the plug-in's warning reaches the user.
TEST_F(ZevuvaRender, CheckViewWarningIsShown) {
  save(at("in.exr"), pattern(layout(16, 9, 3, OIIO::TypeDesc::FLOAT)));
  // The choice is given by its option name, which contains a space, rather than by index.
  const Result run = runTool({"--plugin", kLook, "-q", "--set", "ansicht=Nur Film", at("in.exr"), at("out.exr")});
  ASSERT_EQ(run.code, 0) << run.text;
  // The plug-in's message arrives with the "plug-in warning: " prefix and its non-ASCII characters
  // intact, even under -q.
  EXPECT_NE(run.text.find("plug-in warning: Zevuva Look: Ansicht „Nur Film“ ist eine Prüfansicht"), std::string::npos)
      << run.text;
}

// The demo's look changes the scene, and the default bundle is found next
// to the tool.
TEST_F(ZevuvaRender, DemoRendersTheLook) {
  // No --plugin is given, so the run depends on the bundle the tool finds by default.
  const Result run = runTool({"--demo", at("demo"), "-q"});
  ASSERT_EQ(run.code, 0) << run.text;
  const Picture before = load(at("demo/before.exr")), after = load(at("demo/after.exr"));
  // The after image must differ from before in at least one bit.
  EXPECT_FALSE(sameBits(before.pixels, after.pixels));
  EXPECT_TRUE(fs::exists(at("demo/side-by-side.png")));
}
}  // namespace
