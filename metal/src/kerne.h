// The kernel set: names in slot order and the embedded kernel source.
#pragma once

#include <array>
#include <cstddef>

namespace zevuva::metal {

// Slot order of the kernel set.
enum Slot : std::size_t {
    kDekodieren,
    kAbtasten,
    kBoxZeilen3,
    kBoxSpalten3,
    kBoxZeilen1,
    kBoxSpalten1,
    kBoxZeilen1Drei,
    kObjektiv,
    kMaske,
    kAbschluss,
    kKopieren,
    kDiffusionQuelle,
    kDiffusionDazu,
    kStreifenMaske,
    kMasken,
    kBoxZeilen4zu3,
    kBoxSpalten4zu3,
    kSlotAnzahl
};

inline constexpr std::array<const char*, kSlotAnzahl> kKernelNamen = {
    "dekodieren", "abtasten", "box_zeilen3", "box_spalten3", "box_zeilen1",      "box_spalten1",   "box_zeilen1_drei",
    "objektiv",   "maske",    "abschluss",   "kopieren",     "diffusion_quelle", "diffusion_dazu", "streifen_maske",
    "masken", "box_zeilen4zu3", "box_spalten4zu3"};

// The kernel source as the library resource is built from it, shared
// header included, NUL-terminated.
const char* kernelQuelltext();

}  // namespace zevuva::metal
