// How the stand-in device calls a kernel compiled as C++: one call per GPU
// thread, with the thread's position and the command's bindings.
#pragma once

#include <cstdint>

namespace zevuva::metal::ersatz {

// What one kernel invocation sees.
struct Faden {
    std::uint32_t positionImRaster[3];  // thread_position_in_grid
    std::uint32_t gruppeImRaster[3];    // threadgroup_position_in_grid
    std::uint32_t positionInGruppe[3];  // thread_position_in_threadgroup
    std::uint32_t gruppenGroesse[3];    // threads_per_threadgroup
    void* const* puffer;                // buffer argument table: buffers and setBytes copies
    void* const* gruppenSpeicher;       // threadgroup memory by index
};

using KernelFunktion = void (*)(const Faden&);

// A compiled kernel: its name and the argument-table slots it reads.
struct KernelEintrag {
    const char* name;
    KernelFunktion funktion;
    std::uint32_t pufferMaske;           // bit i: buffer index i must be bound
    std::uint32_t gruppenSpeicherMaske;  // bit i: threadgroup memory index i must be set
};

// threadgroup_barrier for kernels running on the stand-in device. Fails the
// command buffer when the group's threads do not run side by side.
void threadgroupBarriere();

}  // namespace zevuva::metal::ersatz
