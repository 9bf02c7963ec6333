/*
 * Builds a synthetic 1920×1080 scene, sets a strong lens-and-film look on a plug-in instance and
 * turns the render into a side-by-side preview. prepareDemo writes before.exr and returns one job
 * that renders it to after.exr at frame 1. applyDemoLook sets the look's parameters. finishDemo
 * needs both EXRs in the same directory and writes a half-size PNG with the scene before on the
 * left and after on the right.
 */
#include "demo.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "anzeige.h"
#include "failure.h"
#include "imageio.h"
#include "params.h"

namespace zevuva::render {

namespace fs = std::filesystem;
using ofxhost::Image;

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
constexpr int64_t kFrame = 1;

using Rgb = std::array<float, 3>;

// Scene-linear light; rows counted from the top, u and v in 0..1.
Rgb scene(double u, double v) {
  // The rectangle is half-open: u1 and v1 lie inside it, u2 and v2 do not.
  auto inside = [&](double u1, double v1, double u2, double v2) { return u >= u1 && u < u2 && v >= v1 && v < v2; };
  // A smooth grey ramp from 7 stops under to 3 over middle grey, and below
  // it the same in whole stops.
  if (inside(0.04, 0.05, 0.96, 0.15)) {
    const double t = (u - 0.04) / 0.92;
    // t runs from 0 to 1 across the ramp, so the grey goes from 0.18·2^-7 ≈ 0.0014 at the left to
    // 0.18·2^3 = 1.44 at the right.
    const float g = static_cast<float>(0.18 * std::exp2(-7.0 + 10.0 * t));
    return {g, g, g};
  }
  if (inside(0.04, 0.16, 0.96, 0.24)) {
    // step runs from 0 to 10, because (u - 0.04) / 0.92 * 11 stays below 11 while u < 0.96, giving
    // eleven patches one stop apart.
    const double step = std::floor((u - 0.04) / 0.92 * 11.0);
    const float g = static_cast<float>(0.18 * std::exp2(-7.0 + step));
    return {g, g, g};
  }
  // Patches: two skin tones, sky, foliage and the primaries and yellow of a
  // common chart, as linear values.
  static const Rgb patches[] = {{0.171f, 0.084f, 0.058f}, {0.539f, 0.305f, 0.223f}, {0.122f, 0.195f, 0.337f},
                                {0.095f, 0.150f, 0.056f}, {0.429f, 0.037f, 0.045f}, {0.061f, 0.296f, 0.067f},
                                {0.040f, 0.047f, 0.305f}, {0.799f, 0.571f, 0.014f}};
  if (inside(0.04, 0.30, 0.96, 0.52)) {
    const double cell = (u - 0.04) / 0.92 * 8.0;
    // The last 12% of each of the eight cells is a dark gap. The cell index stays in 0..7 because
    // u < 0.96.
    if (cell - std::floor(cell) < 0.88) return patches[static_cast<int>(cell)];
    return {0.03f, 0.03f, 0.03f};
  }
  if (v >= 0.58 && u < 0.5) {
    // A dark room: deep shadows with a faint shape, where grain shows.
    const double dx = (u - 0.25) / 0.12, dy = (v - 0.79) / 0.14;
    const float shape = dx * dx + dy * dy < 1 ? 0.035f : 0.0f;
    // The base rises from 0.004 at v = 0.58 to 0.016 at the bottom.
    const float base = static_cast<float>(0.004 + 0.012 * (v - 0.58) / 0.42);
    return {base + shape, base + shape * 0.9f, base + shape * 0.8f};
  }
  if (v >= 0.58) {
    // Night: lights far above white, a lit window and a thin bright line.
    struct Light {
      double u, v, r;
      Rgb c;
    };
    static const Light lights[] = {{0.60, 0.70, 0.006, {60, 28, 7}},  {0.72, 0.66, 0.005, {40, 40, 40}},
                                   {0.84, 0.74, 0.007, {18, 24, 42}}, {0.66, 0.86, 0.004, {50, 46, 30}},
                                   {0.90, 0.88, 0.005, {30, 12, 4}}};
    for (const auto& l : lights) {
      // dx is scaled by the aspect ratio so that the lights are round in pixels. r is in v units,
      // so 0.006 is about 6.5 pixels.
      const double dx = (u - l.u) * kWidth / kHeight, dy = v - l.v;
      if (dx * dx + dy * dy < l.r * l.r) return l.c;
    }
    if (inside(0.76, 0.82, 0.82, 0.92)) return {6.0f, 4.5f, 2.5f};
    // The line is 0.003 of the height, about 3 pixels.
    if (inside(0.55, 0.955, 0.95, 0.958)) return {12.0f, 12.0f, 12.0f};
    return {0.008f, 0.009f, 0.012f};
  }
  // Everything else, including the band between v 0.52 and 0.58, is a dark grey.
  return {0.05f, 0.05f, 0.05f};
}

Frame demoFrame() {
  Frame f;
  f.format = "openexr";
  f.layout = OIIO::ImageSpec(kWidth, kHeight, 4, OIIO::TypeDesc::HALF);
  f.layout.attribute("compression", "zip");
  f.image = std::make_shared<Image>(OfxRectI{0, 0, kWidth, kHeight}, ofxhost::Components::RGBA);
  for (int row = 0; row < kHeight; ++row)
    for (int x = 0; x < kWidth; ++x) {
      const Rgb c = scene((x + 0.5) / kWidth, (row + 0.5) / kHeight);
      // Image rows count from the bottom, so scene row 0, the top, goes to y = kHeight - 1.
      float* p = f.image->pixel(x, kHeight - 1 - row);
      p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 1.0f;
    }
  return f;
}

// Display values for the preview: a soft shoulder that keeps some detail up
// to about 8, then a 2.2 gamma.
float display(float linear) {
  const float x = std::max(0.0f, linear) * 1.5f;
  // At linear 1, x = 1.5 and mapped ≈ 0.614. mapped reaches 1 where x² / 64 = 1, i.e. x = 8, about
  // linear 5.3, and the min clamps anything above.
  const float mapped = x * (1.0f + x / 64.0f) / (1.0f + x);
  return std::pow(std::min(mapped, 1.0f), 1.0f / 2.2f);
}

std::string inDir(const std::string& dir, const char* name) { return (fs::path(dir) / name).string(); }

}  // namespace

JobPlan prepareDemo(const std::string& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  // The error_code overload reports failure instead of throwing, and a directory that already
  // exists is no error.
  if (ec) throw Failure(Exit::Output, dir + ": cannot create the demo directory: " + ec.message());
  const Frame before = demoFrame();
  writeFrame(inDir(dir, "before.exr"), *before.image, before, Depth::Keep);
  JobPlan plan;
  plan.jobs.push_back({kFrame, inDir(dir, "before.exr"), inDir(dir, "after.exr")});
  return plan;
}

void applyDemoLook(ofxhost::Instance& fx) {
  // Lens and film together, strong enough to see at a glance.
  static const char* const look[] = {
      "eingangsraum=Linear", "verzeichnung_k1=-0.06", "ca_versatz=0.0012", "schaerfe_rand=0.6",
      "vignette_blenden=0.8", "schleier=0.004", "diffusion=0.35", "streifen_laenge=0.18",
      "streifen_staerke=0.7", "material=Kunstlicht grob", "filmcharakter=1", "korn=0.6",
      "kornverlauf=1", "halation=0.7", "halation_radius=0.01"};
  const auto names = fx.paramNames();
  std::vector<Setting> settings;
  for (const char* s : look) {
    Setting setting = parseSetting(s, "demo look");
    // Settings whose parameter the instance lacks are dropped, so the look also applies to a
    // plug-in with fewer parameters; the rest keep their order.
    if (std::find(names.begin(), names.end(), setting.name) != names.end()) settings.push_back(setting);
  }
  applySettings(fx, settings);
}

void finishDemo(const std::string& dir, bool quiet) {
  const Frame before = readFrame(inDir(dir, "before.exr"), 1.0);
  const Frame after = readFrame(inDir(dir, "after.exr"), 1.0);
  // Half size each, side by side with a dark seam.
  const OfxRectI b = after.image->bounds();
  // Integer halving drops the last column or row when a size is odd. Both sides are read with
  // after's bounds.
  const int w = (b.x2 - b.x1) / 2, h = (b.y2 - b.y1) / 2, seam = 4;
  Frame preview;
  preview.format = "png";
  preview.layout = OIIO::ImageSpec(2 * w + seam, h, 3, OIIO::TypeDesc::UINT8);
  preview.image = std::make_shared<Image>(OfxRectI{0, 0, 2 * w + seam, h}, ofxhost::Components::RGB);
  // The fill stays visible only in the seam between the halves.
  preview.image->fill({0.05f, 0.05f, 0.05f});
  for (int side = 0; side < 2; ++side) {
    const Image& src = *(side == 0 ? before : after).image;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        float* d = preview.image->pixel(side * (w + seam) + x, y);
        for (int c = 0; c < 3; ++c) {
          float sum = 0;
          // A 2×2 box average: k % 2 gives the x offset and k / 2 the y offset. Only the three
          // colour channels are read.
          for (int k = 0; k < 4; ++k) sum += src.pixel(b.x1 + 2 * x + k % 2, b.y1 + 2 * y + k / 2)[c];
          d[c] = display(sum / 4);
        }
      }
  }
  const std::string out = inDir(dir, "side-by-side.png");
  writeFrame(out, *preview.image, preview, Depth::Keep);
  // The paths go through anzeigbar, so control characters in the directory name reach the terminal
  // escaped.
  if (!quiet)
    std::fprintf(stderr,
                 "zevuva-render: demo written\n  before:        %s\n  after:         %s\n"
                 "  side by side:  %s (left before, right after)\n",
                 anzeigbar(inDir(dir, "before.exr")).c_str(), anzeigbar(inDir(dir, "after.exr")).c_str(),
                 anzeigbar(out).c_str());
}

}  // namespace zevuva::render
