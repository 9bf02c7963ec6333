// How much memory the tool may use: the smaller of what the machine has
// available now, the process's cgroup limit and address-space limit, and
// --memory. Frames in flight and image buffers are bounded by it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zevuva::render {

// Bytes; `limit` is --memory in bytes, 0 when not given.
std::uint64_t speicherGrenze(std::uint64_t limit);

// "8G", "512M", "1.5g", "4096" (bytes); empty optional for anything else or 0.
std::optional<std::uint64_t> parseSpeicher(const std::string& text);

}  // namespace zevuva::render
