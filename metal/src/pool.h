// Per-device pool of private intermediate buffers, and the bound on the
// command buffers a device has in flight.
#pragma once

#include "mtl.h"

#include <zevuva/core.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace zevuva::metal {

// At most this many bytes of free buffers stay in a pool after a return.
inline constexpr std::uint64_t kPoolGrenze = 1ull << 30;

struct Pool {
    std::mutex m;
    std::vector<mtl::Ref<mtl::Buffer>> frei;  // sorted by length, ascending
    std::uint64_t freiBytes = 0;
    mtl::Ref<mtl::Semaphore> imFlug;  // two command buffers in flight
};

// The buffers a frame holds; a missing one stands as null.
using Pufferliste = std::vector<mtl::Ref<mtl::Buffer>>;

// The device's pool, created on first use and kept for the process.
std::shared_ptr<Pool> poolFuer(mtl::Device* device);

// Bytes a region of n floats per pixel needs, at least 16.
std::uint64_t pufferBedarf(const Rect& r, int n);

// The smallest free buffer within [need, 2 * need], else a new private one
// of exactly the need. The result, or the missing one, joins `liste`.
mtl::Buffer* erwerben(Pool& pool, mtl::Device* device, Pufferliste& liste, const Rect& r, int n);

// The frame's buffers go back to the pool; then the largest free ones go
// until at most kPoolGrenze bytes stay.
void zurueck(Pool& pool, const Pufferliste& liste);

}  // namespace zevuva::metal
