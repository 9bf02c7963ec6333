// The kernel source compiled against the counting <metal_stdlib>, as the
// program of the stand-in device in place of the plain kernels, and how the
// benchmark tells it which lanes of the next dispatch to run and count.
#pragma once

#include "zaehlwerk.h"

#include <array>
#include <cstdint>
#include <vector>

namespace zevuva::kosten {

// The next dispatch as the counting kernels see it. The replay dispatches
// only the rows of threadgroups listed in `zeilen`; each lane runs as the
// lane of the real grid it stands for.
struct Probe {
    bool aktiv = false;  // false: the kernels do nothing (the frame's journal only)
    bool threads = true; // dispatchThreads; else dispatchThreadgroups
    std::array<std::uint64_t, 3> raster{};  // the real grid: threads, or groups
    std::array<std::uint64_t, 3> gruppe{};  // threads per threadgroup
    std::vector<std::uint64_t> zeilen;      // real group row of each replayed row
    std::array<std::uint64_t, kSlots> laenge{};  // bytes bound at each slot
    std::array<bool, kSlots> uniform{};          // slot holds a setBytes copy
    std::uint64_t simdBreite = 32;
};

struct ProbeErgebnis {
    Zaehler summe;               // over the lanes run
    std::uint64_t lanes = 0;
    std::uint64_t simdGruppen = 0;
    double simdZyklen = 0;       // per SIMD group its costliest lane, summed
};

// Set before the dispatch is committed, read after it completed.
void probeSetzen(Probe p);
ProbeErgebnis probeErgebnis();

}  // namespace zevuva::kosten
