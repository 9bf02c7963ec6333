// The time model of a dispatch on an Apple GPU class, with its constants.
// See docs/metal.md, "Cost model".
#pragma once

#include "zaehlwerk.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace zevuva::kosten {

// Issue cycles of one SIMD instruction per operation class. Assumed after
// public M1 GPU microbenchmark figures: float and integer add, multiply-add,
// compare and select issue every cycle; 32-bit integer multiply takes four;
// conversions four; exp2 and log2 four (exp, log, exp10, log10 one
// multiply more); a precise float divide a reciprocal with refinement (8);
// sqrt 8; pow log2, multiply, exp2 and the sign and special cases (14);
// asinh log, sqrt and a few operations (18). Integer division by a variable
// has no hardware unit and is a sequence of about 40 instructions; by a
// constant it is a multiply and shifts (6). Every device or threadgroup
// access issues one load or store; uniforms sit in registers (0).
inline constexpr std::array<double, kArten> kZyklen = {
    1,   // FAdd
    1,   // FMul
    8,   // FDiv
    1,   // FVergleich
    1,   // IAdd
    4,   // IMul
    6,   // IDivK
    40,  // IDiv
    4,   // Konv
    5,   // Exp
    5,   // Log
    14,  // Pow
    8,   // Wurzel
    18,  // Asinh
    1,   // GeraetLesen
    1,   // GeraetSchreiben
    1,   // GruppeLesen
    1,   // GruppeSchreiben
    0,   // Uniform
    1,   // Barriere
};

inline constexpr const char* kArtNamen[kArten] = {
    "fadd", "fmul", "fdiv", "fvgl", "iadd", "imul", "idivk", "idiv", "konv", "exp",
    "log",  "pow",  "sqrt", "asinh", "dev_r", "dev_w", "tg_r", "tg_w", "uni", "barr"};

inline double zyklen(const Zaehler& z) {
    double s = 0;
    for (int i = 0; i < kArten; ++i) s += kZyklen[i] * double(z.n[i]);
    return s;
}

// An Apple GPU class: memory bandwidth, GPU cores and clock. Each core
// issues four SIMD instructions (of 32 lanes) per cycle and moves 128
// bytes of threadgroup memory per cycle.
struct Klasse {
    const char* name;
    double bandbreite;  // bytes per second
    int kerne;
    double takt;        // Hz
};

inline constexpr Klasse kKlassen[] = {
    {"M1", 68.25e9, 8, 1.278e9},
    {"M2 Pro", 200e9, 19, 1.398e9},
    {"M3 Max", 400e9, 40, 1.38e9},
};

inline constexpr double kSimdProKernTakt = 4;
inline constexpr double kGruppenBytesProKernTakt = 128;
inline constexpr double kSekundenProDispatch = 7.5e-6;

// What one dispatch costs, whatever the class.
struct Last {
    double bytes = 0;        // device memory traffic
    double simdZyklen = 0;   // issue cycles summed over SIMD groups
    double gruppenBytes = 0; // threadgroup memory traffic
};

inline double sekunden(const Last& l, const Klasse& k) {
    const double speicher = l.bytes / k.bandbreite;
    const double rechnen = l.simdZyklen / (k.kerne * kSimdProKernTakt * k.takt);
    const double gruppe = l.gruppenBytes / (k.kerne * kGruppenBytesProKernTakt * k.takt);
    return std::max({speicher, rechnen, gruppe}) + kSekundenProDispatch;
}

}  // namespace zevuva::kosten
