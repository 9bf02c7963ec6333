#include "jobs.h"

#include <filesystem>

#include "failure.h"
#include "sequence.h"

namespace zevuva::render {

namespace fs = std::filesystem;

JobPlan planJobs(const Options& o) {
  const Pattern in(o.input), out(o.output);
  std::vector<int64_t> frames;
  if (!o.frames.empty()) {
    frames = parseFrames(o.frames);
  } else if (in.isSequence()) {
    frames = in.framesOnDisk();
    if (frames.empty()) throw Failure(Exit::Input, o.input + ": no files of this sequence found");
  } else if (out.isSequence()) {
    throw Failure(Exit::Usage, o.output + ": a still image as a sequence needs --frames");
  }
  if (frames.size() > 1 && !out.isSequence())
    throw Failure(Exit::Usage, o.output + ": " + std::to_string(frames.size()) +
                                   " frames need a frame pattern in the output name, such as out.####.exr");

  JobPlan plan;
  if (frames.empty()) frames.push_back(0);  // a still at time 0
  std::vector<int64_t> missing;
  std::error_code ec;
  for (int64_t f : frames) {
    Job j{f, in.path(f), out.path(f)};
    if (!fs::exists(j.input, ec)) {
      missing.push_back(f);
      continue;
    }
    if (fs::exists(j.output, ec) && fs::equivalent(j.input, j.output, ec))
      throw Failure(Exit::Usage, j.output + ": is the input file; refusing to overwrite it");
    if (o.skipExisting && fs::is_regular_file(j.output, ec) && fs::file_size(j.output, ec) > 0) {
      ++plan.skipped;
      continue;
    }
    plan.jobs.push_back(std::move(j));
  }
  if (!missing.empty()) {
    if (!in.isSequence()) throw Failure(Exit::Input, o.input + ": no such file");
    throw Failure(Exit::Input, o.input + ": missing frames " + describeFrames(missing));
  }
  return plan;
}

namespace {
bool sameLayout(const OIIO::ImageSpec& a, const OIIO::ImageSpec& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height && a.full_x == b.full_x &&
         a.full_y == b.full_y && a.full_width == b.full_width && a.full_height == b.full_height &&
         a.nchannels == b.nchannels;
}
}  // namespace

Frame checkInputs(const std::vector<Job>& jobs, double scale) {
  Frame first = readHeader(jobs.front().input, scale);
  for (size_t i = 1; i < jobs.size(); ++i) {
    const Frame f = readHeader(jobs[i].input, scale);
    if (!sameLayout(first.layout, f.layout))
      throw Failure(Exit::Input, jobs[i].input + ": " + describeLayout(f.layout) + " does not match " +
                                     jobs.front().input + ": " + describeLayout(first.layout));
  }
  return first;
}

}  // namespace zevuva::render
