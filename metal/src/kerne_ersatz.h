// The kernels compiled as C++ for the stand-in device.
#pragma once

#include "zevuva/metal/ersatz.h"

#include <cstdint>
#include <span>

namespace zevuva::metal {

// Every kernel of the source, with the argument-table slots it reads.
std::span<const ersatz::KernelEintrag> ersatzKernels();

// What the stand-in compiles: the embedded source and these kernels.
ersatz::Programm ersatzProgramm();

// The kernels' integer hash, for comparing it with the CPU's.
std::uint32_t kernelPcg(std::uint32_t v);

}  // namespace zevuva::metal
