// From INPUT, OUTPUT and --frames to the list of frames to render, checked
// before anything renders: inputs exist, no output overwrites its input,
// existing outputs are left when asked.
#pragma once

#include <vector>

#include "imageio.h"
#include "options.h"
#include "pipeline.h"

namespace zevuva::render {

struct JobPlan {
  std::vector<Job> jobs;
  size_t skipped = 0;  // outputs that exist, with --skip-existing
};

// Throws Failure(Exit::Usage) for names and ranges that do not fit together,
// Failure(Exit::Input) for missing input files.
JobPlan planJobs(const Options& options);

// Reads every input's header: all must be images the tool takes, with the
// same size, windows and channels. Throws Failure(Exit::Input). Returns the
// first frame's header.
Frame checkInputs(const std::vector<Job>& jobs, double scale);

}  // namespace zevuva::render
