#include "jobs.h"

#include <sys/stat.h>

#include <filesystem>
#include <unordered_map>

#include "failure.h"
#include "sequence.h"
#include "temporaries.h"

namespace zevuva::render {

namespace fs = std::filesystem;

namespace {

// What makes two names one file: device and inode where the file can be
// looked at, else the name made absolute and normal.
std::string fileKey(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    // Appended piece by piece: GCC 12 warns falsely on one concatenation.
    std::string key = "@";
    key += std::to_string(st.st_dev);
    key += ':';
    key += std::to_string(st.st_ino);
    return key;
  }
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  return (ec ? fs::path(path) : absolute).lexically_normal().string();
}

// The rename would fail after the render: a name longer than the
// directory takes is a mistake in the command.
void checkNameLength(const std::string& output) {
  const fs::path p(output);
  const size_t limit = longestName(p.parent_path().empty() ? "." : p.parent_path().string());
  const size_t length = p.filename().string().size();
  if (length > limit)
    throw Failure(Exit::Usage, output + ": the file name has " + std::to_string(length) + " bytes, more than the " +
                                   std::to_string(limit) + " its directory takes");
}

// No output of the run may be an input of the run: a frame's output over
// a later frame's input would be read back as that frame.
void checkOverlap(const std::vector<Job>& all) {
  std::unordered_map<std::string, const Job*> inputs;
  inputs.reserve(all.size());
  for (const Job& j : all) inputs.emplace(fileKey(j.input), &j);
  for (const Job& j : all) {
    const auto hit = inputs.find(fileKey(j.output));
    if (hit == inputs.end()) continue;
    const Job& other = *hit->second;
    if (other.frame == j.frame)
      throw Failure(Exit::Usage, j.output + ": is the input file; refusing to overwrite it");
    throw Failure(Exit::Usage, j.output + ": the output of frame " + std::to_string(j.frame) +
                                   " is the input of frame " + std::to_string(other.frame) + " (" + other.input +
                                   "); refusing to overwrite it");
  }
}

}  // namespace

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
  std::vector<Job> all;
  all.reserve(frames.size());
  std::error_code ec;
  for (int64_t f : frames) {
    Job j{f, in.path(f), out.path(f)};
    if (!fs::exists(j.input, ec))
      missing.push_back(f);
    else
      all.push_back(std::move(j));
  }
  if (!missing.empty()) {
    if (!in.isSequence()) throw Failure(Exit::Input, o.input + ": no such file");
    throw Failure(Exit::Input, o.input + ": missing frames " + describeFrames(missing));
  }
  // Also with --skip-existing: an input under an output's name is no
  // finished frame.
  checkOverlap(all);
  for (Job& j : all) {
    // An existing output (also through a link) is a finished frame.
    if (o.skipExisting && fs::is_regular_file(j.output, ec) && fs::file_size(j.output, ec) > 0) {
      ++plan.skipped;
      continue;
    }
    // The finished frame is renamed over the name, whatever it is.
    if (const std::string why = notAFile(j.output); !why.empty())
      throw Failure(Exit::Usage, j.output + ": " + why + "; refusing to replace it");
    checkNameLength(j.output);
    plan.jobs.push_back(std::move(j));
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
