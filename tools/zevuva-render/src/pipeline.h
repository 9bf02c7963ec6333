// Renders a list of frames through one plug-in instance: frames are read and
// written on their own threads while others render, and several frames render
// at once, each whole in one call. A band costs the plug-in its margins (a
// UHD frame in two bands takes 9 % more CPU time with the default look, 66 %
// with every effect) and matches the whole frame only within float rounding,
// so frames are never cut: a frame's bits depend on nothing but the frame.
// How many frames are in flight follows the memory the run may use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "options.h"
#include "zevuva/ofxhost/host.h"

namespace zevuva::render {

struct Job {
  int64_t frame = 0;  // the plug-in's time
  std::string input;
  std::string output;
};

struct RunSettings {
  int threads = 1;
  double scale = 1.0;
  Depth depth = Depth::Keep;
  bool progress = false;  // a progress line on stderr
  std::uint64_t memory = 0;  // bytes the run may use; 0: no bound
};

// Seconds; reading, rendering and writing are summed over their threads.
struct Summary {
  size_t frames = 0;
  double seconds = 0;
  double reading = 0;
  double rendering = 0;
  double writing = 0;
};

// Stops at the first failure, leaving the frames written so far, and throws
// it as a Failure; a plug-in error becomes Failure(Exit::Plugin).
Summary renderJobs(ofxhost::Instance& fx, const std::vector<Job>& jobs, const RunSettings& settings);

}  // namespace zevuva::render
