// Non-finite and huge input values, and the hash that pins output bits;
// shared by the core's and the bundle's bit tests.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace zevuva::testhilfe {

// Infinities, NaNs (with payloads, negative, signalling) and the float
// limit, as bits. Where the final mix meets an infinite source it computes
// inf - inf or inf * 0.
inline constexpr uint32_t kSonderwerte[] = {0x7f800000u, 0xff800000u, 0x7fc00000u, 0xffc00000u, 0x7fc0beefu,
                                            0x7f800001u, 0xffa0deadu, 0x7f7fffffu, 0xff7fffffu, 0x7149f2cau};

// Spreads the values over 60 pixels of a breite x hoehe picture and over
// its k channels, alpha included: setze(x, y, kanal, wert).
template <class Setzen>
void sonderwerteVerteilen(int breite, int hoehe, int k, Setzen setze) {
    for (int i = 0; i < 60; ++i) {
        setze((37 * i + 11) % breite, (23 * i + 5) % hoehe, i % k,
              std::bit_cast<float>(kSonderwerte[size_t(i) % std::size(kSonderwerte)]));
    }
}

inline uint64_t fnv1a(const float* d, size_t n, uint64_t h = 1469598103934665603ull) {
    const auto* b = reinterpret_cast<const unsigned char*>(d);
    for (size_t i = 0; i < n * sizeof(float); ++i) h = (h ^ b[i]) * 1099511628211ull;
    return h;
}

}  // namespace zevuva::testhilfe
