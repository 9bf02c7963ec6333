// What went wrong and which exit code says so. Farms branch on the codes, so
// each class of failure keeps its own.
#pragma once

#include <stdexcept>
#include <string>

namespace zevuva::render {

enum class Exit : int {
  Ok = 0,
  Memory = 1,   // memory ran out: more memory or fewer threads may do
  Usage = 2,    // bad arguments, parameters or output name: fix the command
  Input = 3,    // missing, unreadable, unsupported or mismatched input file
  Plugin = 4,   // the plug-in failed to load or failed an action
  Output = 5,   // an output file could not be written (disk, permissions)
  Interrupted = 130,
};

class Failure : public std::runtime_error {
 public:
  Failure(Exit code, const std::string& what) : std::runtime_error(what), code_(code) {}
  Exit code() const { return code_; }

 private:
  Exit code_;
};

}  // namespace zevuva::render
