// zevuva-render: renders images and sequences through the Zevuva Look
// plug-in, loaded through OpenFX like in any host.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <set>

#include "anzeige.h"
#include "arbeitsspeicher.h"
#include "demo.h"
#include "effect.h"
#include "failure.h"
#include "imageio.h"
#include "jobs.h"
#include "options.h"
#include "params.h"
#include "pipeline.h"
#include "speicher.h"
#include "temporaries.h"

namespace zevuva::render {
namespace {

std::vector<Setting> collectSettings(const Options& o) {
  std::vector<Setting> settings;
  for (const auto& file : o.paramFiles) {
    auto more = readParamsFile(file);
    settings.insert(settings.end(), more.begin(), more.end());
  }
  for (const auto& s : o.sets) settings.push_back(parseSetting(s, "--set"));
  return settings;
}

// Why the input looks scene-linear: an OpenEXR file, or a colour space
// that says linear, with float pixels. Empty when it does not.
std::string sceneLinearReason(const Frame& f) {
  const OIIO::TypeDesc t = f.layout.format;
  if (t != OIIO::TypeDesc::FLOAT && t != OIIO::TypeDesc::HALF) return "";
  if (f.format == "openexr") return "an OpenEXR file";
  std::string space = f.layout.get_string_attribute("oiio:ColorSpace");
  for (char& c : space) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (space.find("linear") != std::string::npos || space.rfind("lin_", 0) == 0)
    return "colour space '" + printable(f.layout.get_string_attribute("oiio:ColorSpace")) + "'";
  return "";
}

// Linear footage read with the default encoding comes out blown out; the
// tool knows the file, so it says so. Not progress, but --quiet promises
// a silent stderr on success, which farms rely on.
void hintLinearInput(const ofxhost::Instance& fx, const std::vector<Setting>& settings, const std::string& input,
                     const Frame& first) {
  const std::string why = sceneLinearReason(first);
  if (why.empty()) return;
  if (const auto advice = linearInputAdvice(fx, settings))
    std::fprintf(stderr, "zevuva-render: note: %s looks scene-linear (%s), but %s\n",
                 anzeigbar(printable(input)).c_str(), anzeigbar(why).c_str(), advice->c_str());
}

// The look's working memory per pixel: the most of the first and the last
// frame, the times a look animated from or to is most likely set at.
double workingBytesPerPixel(const ofxhost::Instance& fx, const std::vector<Job>& jobs, double scale) {
  const Frame f = readHeader(jobs.front().input, scale);
  const OIIO::ImageSpec& s = f.layout;
  const double pixels = std::max(1.0, std::max(static_cast<double>(s.width) * s.height,
                                               static_cast<double>(s.full_width) * s.full_height));
  std::uint64_t bytes = 0;
  for (const Job* j : {&jobs.front(), &jobs.back()})
    bytes = std::max(bytes, look::arbeitsSpeicher(fx, s, scale, static_cast<double>(j->frame)));
  return static_cast<double>(bytes) / pixels;
}

void printSummary(const Summary& s, size_t skipped) {
  std::fprintf(stderr, "zevuva-render: %zu frame%s in %.1f s", s.frames, s.frames == 1 ? "" : "s", s.seconds);
  if (skipped) std::fprintf(stderr, " (%zu existing skipped)", skipped);
  std::fprintf(stderr, "; thread time reading %.1f s, rendering %.1f s, writing %.1f s\n", s.reading, s.rendering,
               s.writing);
}

int run(const std::vector<std::string>& args) {
  const Options o = parseOptions(args);
  if (o.help) {
    std::fputs(usageText(), stdout);
    return 0;
  }
  if (o.version) {
    std::puts("zevuva-render " ZEVUVA_VERSION);
    return 0;
  }
  removeTemporariesOnSignal();
  limitIoThreads(o.threads);
  // Each render thread has an I/O thread beside it; the main thread and the
  // plug-in's plane store have theirs.
  const int threads = 2 * o.threads + 2;
  const Speicher start = speicherGrenze(o.memory, threads);
  limitImageMemory(start.grenze, start.belegt);
  if (!o.lensCache.empty()) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(o.lensCache, ec))
      throw Failure(Exit::Input, o.lensCache + ": no such lens cache file");
    // The plug-in reads the lens cache when it is first described.
    ::setenv("ZEVUVA_RUDAZI_CACHE", std::filesystem::absolute(o.lensCache).c_str(), 1);
  }
  const std::vector<Setting> settings = collectSettings(o);

  JobPlan plan;
  Frame first;
  if (!o.demo && !o.list) {
    plan = planJobs(o);
    removeStaleTemporaries(o.output);
    if (plan.jobs.empty()) {
      if (!o.quiet) std::fprintf(stderr, "zevuva-render: nothing to do, all %zu outputs exist\n", plan.skipped);
      return 0;
    }
    first = checkInputs(plan.jobs, o.scale);
    if (o.mkdir) makeOutputDirectory(o.output);
    probeOutput(plan.jobs.front().output, first, o.depth);
  }

  Effect effect = loadEffect(findBundle(o.plugin));
  ofxhost::Instance& fx = *effect.instance;
  if (o.list) {
    listParameters(fx, std::cout);
    return 0;
  }
  std::set<std::string> shown;
  if (o.demo) applyDemoLook(fx);
  if (!o.lensSet.empty()) applyLensSet(fx, o.lensSet);
  applySettings(fx, settings);
  reportMessages(fx, o.quiet, shown);
  if (!o.demo && !o.quiet) hintLinearInput(fx, settings, o.input, first);
  if (o.demo) plan = prepareDemo(o.demoDir);  // the scene, once the look is known to be good
  // Once the plug-in is loaded, what the process holds before any frame
  // counts against the limit, and the look says what a frame costs.
  const Speicher memory = speicherGrenze(o.memory, threads);
  limitImageMemory(memory.grenze, memory.belegt);
  if (!plan.jobs.empty()) lookWorkingMemory(workingBytesPerPixel(fx, plan.jobs, o.scale));

  RunSettings run;
  run.threads = o.threads;
  run.scale = o.scale;
  run.depth = o.depth;
  run.progress = !o.quiet && ::isatty(STDERR_FILENO);
  run.memory = std::max<std::uint64_t>(memory.frei(), 1);
  Summary summary;
  try {
    summary = renderJobs(fx, plan.jobs, run);
  } catch (...) {
    reportMessages(fx, o.quiet, shown);
    throw;
  }
  reportMessages(fx, o.quiet, shown);
  if (o.demo) finishDemo(o.demoDir, o.quiet);
  if (!o.quiet) printSummary(summary, plan.skipped);
  return 0;
}

}  // namespace
}  // namespace zevuva::render

int main(int argc, char** argv) {
  using namespace zevuva::render;
  try {
    return run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const Failure& f) {
    // Messages name files and values as given: nothing in them may reach
    // the terminal raw.
    std::fprintf(stderr, "zevuva-render: %s\n", anzeigbar(f.what()).c_str());
    return static_cast<int>(f.code());
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "zevuva-render: out of memory\n");
    return static_cast<int>(Exit::Memory);
  } catch (const std::exception& e) {
    // A fault of the tool's own: no class a farm can act on.
    std::fprintf(stderr, "zevuva-render: %s\n", anzeigbar(einzeilig(e.what())).c_str());
    return 1;
  }
}
