// Deterministic noise: the integer hash behind grain, gate weave and flicker.
#pragma once

#include <cstdint>

namespace zevuva::detail {

// 32-bit PCG hash (RXS-M-XS output permutation).
constexpr uint32_t pcg(uint32_t v) {
    const uint32_t state = v * 747796405u + 2891336453u;
    const uint32_t word = ((state >> ((state >> 28u) + 4u)) ^ state) * 277803737u;
    return (word >> 22u) ^ word;
}

constexpr uint32_t hash4(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return pcg(pcg(pcg(pcg(a) ^ b) ^ c) ^ d);
}

// Per-frame noise with standard deviation 1, limited to [-3, 3].
double bildstandRauschen(int frame, int seed, int achse);
double flackernRauschen(int frame, int seed);

}  // namespace zevuva::detail
