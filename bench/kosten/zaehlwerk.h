// What the counting kernels record per GPU thread (a lane): operations by
// class, device and threadgroup accesses, uniform reads, and the bytes moved
// per buffer slot. Shared by the counting <metal_stdlib> and the benchmark.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zevuva::kosten {

enum Art : int {
    FAdd,       // float add, subtract, negate
    FMul,       // float multiply
    FDiv,       // float divide
    FVergleich, // float compare, min, max, abs, floor, isfinite
    IAdd,       // integer add, subtract, logic, shift, compare, min, max
    IMul,       // integer multiply
    IDivK,      // integer divide or remainder by a constant
    IDiv,       // integer divide or remainder by a variable
    Konv,       // integer <-> float
    Exp,        // exp, exp2, exp10
    Log,        // log, log2, log10
    Pow,
    Wurzel,     // sqrt
    Asinh,
    GeraetLesen,
    GeraetSchreiben,
    GruppeLesen,
    GruppeSchreiben,
    Uniform,
    Barriere,
    kArten
};

inline constexpr int kSlots = 8;

struct Zaehler {
    std::uint64_t n[kArten] = {};
    std::uint64_t gelesen[kSlots] = {};      // device bytes read per buffer slot
    std::uint64_t geschrieben[kSlots] = {};  // device bytes written per buffer slot
    std::uint64_t gruppenBytes = 0;          // threadgroup bytes read and written

    Zaehler& operator+=(const Zaehler& o) {
        for (int i = 0; i < kArten; ++i) n[i] += o.n[i];
        for (int i = 0; i < kSlots; ++i) {
            gelesen[i] += o.gelesen[i];
            geschrieben[i] += o.geschrieben[i];
        }
        gruppenBytes += o.gruppenBytes;
        return *this;
    }
};

// The lane that runs on this CPU thread (or fiber): its counter and where
// its buffers lie. An access inside a bound buffer is a device access, one
// inside a setBytes copy a uniform read; everything else is the lane's own.
struct Spur {
    Zaehler z;
    const std::byte* von[kSlots] = {};
    const std::byte* bis[kSlots] = {};
    bool uniform[kSlots] = {};

    void zugriff(const void* p, unsigned bytes, bool schreiben) {
        const auto* a = static_cast<const std::byte*>(p);
        for (int i = 0; i < kSlots; ++i) {
            if (a < von[i] || a >= bis[i]) continue;
            if (uniform[i]) {
                ++z.n[Uniform];
            } else if (schreiben) {
                ++z.n[GeraetSchreiben];
                z.geschrieben[i] += bytes;
            } else {
                ++z.n[GeraetLesen];
                z.gelesen[i] += bytes;
            }
            return;
        }
    }
};

inline thread_local Spur* tSpur = nullptr;

inline void zaehle(Art a, std::uint64_t n = 1) {
    if (Spur* s = tSpur) s->z.n[a] += n;
}
inline void gelesen(const void* p, unsigned bytes) {
    if (Spur* s = tSpur) s->zugriff(p, bytes, false);
}
inline void geschrieben(const void* p, unsigned bytes) {
    if (Spur* s = tSpur) s->zugriff(p, bytes, true);
}
inline void gruppe(Art a, unsigned bytes) {
    if (Spur* s = tSpur) {
        ++s->z.n[a];
        s->z.gruppenBytes += bytes;
    }
}

}  // namespace zevuva::kosten
