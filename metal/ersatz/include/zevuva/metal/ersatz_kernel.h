// How the stand-in device calls a kernel compiled as C++: one call per GPU
// thread, with the thread's position and the command's bindings.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <utility>

namespace zevuva::metal::ersatz {

// What one kernel invocation sees.
struct Faden {
    std::uint32_t positionImRaster[3];  // thread_position_in_grid
    std::uint32_t gruppeImRaster[3];    // threadgroup_position_in_grid
    std::uint32_t positionInGruppe[3];  // thread_position_in_threadgroup
    std::uint32_t gruppenGroesse[3];    // threads_per_threadgroup
    void* const* puffer;                // buffer argument table: buffers and setBytes copies
    void* const* gruppenSpeicher;       // threadgroup memory by index
    // Waits for the rest of the group; null when the group's threads run
    // one after another.
    void (*barriere)(void* kontext);
    void* barriereKontext;
};

using KernelFunktion = void (*)(const Faden&);

// A compiled kernel: its name and the argument-table slots it reads.
struct KernelEintrag {
    const char* name;
    KernelFunktion funktion;
    std::uint32_t pufferMaske;           // bit i: buffer index i must be bound
    std::uint32_t gruppenSpeicherMaske;  // bit i: threadgroup memory index i must be set
};

// The GPU thread the calling kernel code runs as. Kernels may sit in another
// copy of this library than the device that runs them (a plug-in carries
// its own), so the barrier goes through the thread's record and never
// through a global of the device's copy.
inline thread_local const Faden* tFaden = nullptr;

// A kernel entry that runs `Kernel` as thread f.
template <void (*Kernel)(const Faden&)>
void alsFaden(const Faden& f) {
    const Faden* vorher = std::exchange(tFaden, &f);
    Kernel(f);
    tFaden = vorher;
}

// threadgroup_barrier for kernels on the stand-in device. Fails the command
// buffer when the group's threads do not run side by side.
inline void threadgroupBarriere() {
    const Faden* f = tFaden;
    if (!f || !f->barriere) throw std::runtime_error("Ersatz-GPU: threadgroup_barrier ohne Threadgroup-Speicher");
    f->barriere(f->barriereKontext);
    tFaden = f;  // the group's other threads ran meanwhile
}

}  // namespace zevuva::metal::ersatz
