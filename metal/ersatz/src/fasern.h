// The threads of one threadgroup as fibers on one host thread, for kernels
// with threadgroup memory: each runs until threadgroup_barrier or its end,
// and once every thread of the group waits at the barrier they all go on.
#pragma once

#include "zevuva/metal/ersatz_kernel.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zevuva::metal::ersatz {

class Fasergruppe {
public:
    // The fibers of the calling host thread, at least `anzahl` of them. They
    // stay with the thread for its next dispatches.
    static Fasergruppe& diesesFadens(std::uint64_t anzahl);
    ~Fasergruppe();

    // The record of thread i; the caller fills it before lauf().
    Faden& faden(std::uint64_t i);
    // Runs k as threads 0 .. alle - 1. Throws when some threads end while
    // others wait at a barrier, else rethrows the first exception a thread
    // threw.
    void lauf(const KernelEintrag& k, std::uint64_t alle);

    struct Faser;
    struct Planer;

private:
    Fasergruppe();
    void dazu(std::uint64_t anzahl);
    std::vector<std::unique_ptr<Faser>> fasern_;
    std::unique_ptr<Planer> planer_;
};

}  // namespace zevuva::metal::ersatz
