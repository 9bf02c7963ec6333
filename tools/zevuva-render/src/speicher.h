// How much memory the frames of a run may use: the smallest of what the
// machine has available now, the process's cgroup limits (v1 and v2), its
// address-space limit and --memory, less what the process already holds.
// Frames in flight and image buffers are bounded by it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zevuva::render {

// What the process may hold in all and what it holds now, in bytes; frames
// get the difference. `limit` is --memory in bytes, 0 when not given;
// `threads` the threads the run will start, each of which reserves address
// space. Asked again once the plug-in is loaded, its code and tables count.
// ZEVUVA_CGROUP_ROOT, when set, stands for /sys/fs/cgroup (for tests).
struct Speicher {
  std::uint64_t grenze = 0;
  std::uint64_t belegt = 0;
  std::uint64_t frei() const { return grenze > belegt ? grenze - belegt : 0; }
};
Speicher speicherGrenze(std::uint64_t limit, int threads);

// "8G", "512M", "1.5g", "4096" (bytes); empty optional for anything else or 0.
std::optional<std::uint64_t> parseSpeicher(const std::string& text);

}  // namespace zevuva::render
