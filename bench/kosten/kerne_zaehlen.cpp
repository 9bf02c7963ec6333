// The kernels compiled against the counting <metal_stdlib>: the program of
// the stand-in device in the benchmark's copy of the GPU path.
#include "kerne_zaehlen.h"

#include "kerne.h"
#include "kerne_ersatz.h"
#include "modell.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <utility>

#include <metal_stdlib>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
namespace {
#include "ZevuvaLook.metal"
}  // namespace
#pragma GCC diagnostic pop

#undef kernel
#undef device
#undef threadgroup
#undef thread
#undef constant
#undef float
#undef int
#undef uint
#undef __METAL_VERSION__

namespace zevuva::kosten {
namespace {

using metal::ersatz::Faden;

struct Stand {
    std::mutex m;
    Probe probe;
    ProbeErgebnis ergebnis;
    std::unordered_map<std::uint64_t, double> simdMax;  // SIMD group -> costliest lane
};

Stand& stand() {
    static Stand s;
    return s;
}

// Runs lane f of the replay as the lane of the real grid it stands for, and
// adds its counts.
template <void (*Kernel)(const Faden&)>
void gezaehlt(const Faden& f) {
    Stand& st = stand();
    const Probe& p = st.probe;
    if (!p.aktiv) return;
    Faden g = f;
    const std::uint64_t zeile = p.zeilen[f.gruppeImRaster[1]];
    g.gruppeImRaster[1] = static_cast<std::uint32_t>(zeile);
    g.positionImRaster[1] = static_cast<std::uint32_t>(zeile * p.gruppe[1] + f.positionInGruppe[1]);
    if (p.threads) {
        // The last row of groups of the real grid is cut at its bounds.
        const std::uint64_t n = std::min(p.gruppe[1], p.raster[1] - zeile * p.gruppe[1]);
        if (f.positionInGruppe[1] >= n) return;
        g.gruppenGroesse[1] = static_cast<std::uint32_t>(n);
    }
    Spur spur;
    for (int i = 0; i < kSlots; ++i) {
        if (p.laenge[i] == 0 || !f.puffer[i]) continue;
        spur.von[i] = static_cast<const std::byte*>(f.puffer[i]);
        spur.bis[i] = spur.von[i] + p.laenge[i];
        spur.uniform[i] = p.uniform[i];
    }
    Spur* vorher = std::exchange(tSpur, &spur);
    metal::ersatz::alsFaden<Kernel>(g);
    tSpur = vorher;

    const std::uint64_t gruppenX = p.threads ? (p.raster[0] + p.gruppe[0] - 1) / p.gruppe[0] : p.raster[0];
    const std::uint64_t gruppeNr = zeile * gruppenX + g.gruppeImRaster[0];
    const std::uint64_t lokal = g.positionInGruppe[0] + std::uint64_t(g.positionInGruppe[1]) * g.gruppenGroesse[0];
    const std::uint64_t simd = gruppeNr * 1024 + lokal / p.simdBreite;
    const double z = zyklen(spur.z);
    std::lock_guard lock(st.m);
    st.ergebnis.summe += spur.z;
    ++st.ergebnis.lanes;
    double& m = st.simdMax[simd];
    m = std::max(m, z);
}

template <class T>
T* p(const Faden& f, int i) {
    return static_cast<T*>(f.puffer[i]);
}

template <class T>
const T& wert(const Faden& f, int i) {
    return *static_cast<const T*>(f.puffer[i]);
}

::metal::uint2 zwei(const std::uint32_t (&v)[3]) { return {v[0], v[1]}; }

using ::metal::float4;
using Fl = ::metal::ZFloat;

constexpr std::uint32_t bits(int n) { return (1u << n) - 1u; }

// The kernel table of the stand-in's program, each kernel counted.
const metal::ersatz::KernelEintrag kKernels[] = {
    {"dekodieren",
     gezaehlt<[](const Faden& f) {
         ::dekodieren(p<Fl>(f, 0), p<float4>(f, 1), wert<VlUniforms>(f, 2), zwei(f.positionImRaster));
     }>,
     bits(3), 0},
    {"abtasten",
     gezaehlt<[](const Faden& f) {
         ::abtasten(p<float4>(f, 0), p<float4>(f, 1), wert<VlUniforms>(f, 2), zwei(f.positionImRaster));
     }>,
     bits(3), 0},
    {"box_zeilen4",
     gezaehlt<[](const Faden& f) {
         ::box_zeilen4(p<float4>(f, 0), p<float4>(f, 1), wert<VlBox>(f, 2), zwei(f.positionImRaster));
     }>,
     bits(3), 0},
    {"box_spalten4",
     gezaehlt<[](const Faden& f) {
         ::box_spalten4(p<float4>(f, 0), p<float4>(f, 1), wert<VlBox>(f, 2), zwei(f.positionImRaster));
     }>,
     bits(3), 0},
    {"box_zeilen1",
     gezaehlt<[](const Faden& f) { ::box_zeilen1(p<Fl>(f, 0), p<Fl>(f, 1), wert<VlBox>(f, 2), zwei(f.positionImRaster)); }>,
     bits(3), 0},
    {"box_spalten1",
     gezaehlt<[](const Faden& f) { ::box_spalten1(p<Fl>(f, 0), p<Fl>(f, 1), wert<VlBox>(f, 2), zwei(f.positionImRaster)); }>,
     bits(3), 0},
    {"box_zeilen1_drei",
     gezaehlt<[](const Faden& f) {
         ::box_zeilen1_drei(p<Fl>(f, 0), p<Fl>(f, 1), wert<VlBox>(f, 2), static_cast<Fl*>(f.gruppenSpeicher[0]),
                            zwei(f.gruppeImRaster), zwei(f.positionInGruppe), zwei(f.gruppenGroesse));
     }>,
     bits(3), bits(1)},
    {"objektiv",
     gezaehlt<[](const Faden& f) {
         ::objektiv(p<float4>(f, 0), p<float4>(f, 1), p<float4>(f, 2), p<float4>(f, 3), wert<VlUniforms>(f, 4),
                    zwei(f.positionImRaster));
     }>,
     bits(5), 0},
    {"maske",
     gezaehlt<[](const Faden& f) { ::maske(p<float4>(f, 0), p<Fl>(f, 1), wert<VlUniforms>(f, 2), zwei(f.positionImRaster)); }>,
     bits(3), 0},
    {"abschluss",
     gezaehlt<[](const Faden& f) {
         ::abschluss(p<Fl>(f, 0), p<Fl>(f, 1), p<float4>(f, 2), p<Fl>(f, 3), p<Fl>(f, 4), p<Fl>(f, 5),
                     wert<VlUniforms>(f, 6), p<Fl>(f, 7), zwei(f.positionImRaster));
     }>,
     bits(8), 0},
    {"kopieren",
     gezaehlt<[](const Faden& f) { ::kopieren(p<Fl>(f, 0), p<Fl>(f, 1), wert<VlUniforms>(f, 2), zwei(f.positionImRaster)); }>,
     bits(3), 0},
    {"diffusion_quelle",
     gezaehlt<[](const Faden& f) {
         ::diffusion_quelle(p<float4>(f, 0), p<float4>(f, 1), wert<VlUniforms>(f, 2), zwei(f.positionImRaster));
     }>,
     bits(3), 0},
    {"diffusion_dazu",
     gezaehlt<[](const Faden& f) {
         ::diffusion_dazu(p<float4>(f, 0), p<float4>(f, 1), p<float4>(f, 2), wert<VlUniforms>(f, 3),
                          zwei(f.positionImRaster));
     }>,
     bits(4), 0},
    {"streifen_maske",
     gezaehlt<[](const Faden& f) {
         ::streifen_maske(p<float4>(f, 0), p<Fl>(f, 1), wert<VlUniforms>(f, 2), zwei(f.positionImRaster));
     }>,
     bits(3), 0},
};

static_assert(std::size(kKernels) == metal::kSlotAnzahl);
static_assert(sizeof(VlUniforms) == 500 && sizeof(float4) == 16 && sizeof(Fl) == 4);

}  // namespace

void probeSetzen(Probe p) {
    Stand& st = stand();
    std::lock_guard lock(st.m);
    st.probe = std::move(p);
    st.ergebnis = {};
    st.simdMax.clear();
}

ProbeErgebnis probeErgebnis() {
    Stand& st = stand();
    std::lock_guard lock(st.m);
    ProbeErgebnis e = st.ergebnis;
    e.simdGruppen = st.simdMax.size();
    for (const auto& [simd, z] : st.simdMax) e.simdZyklen += z;
    return e;
}

}  // namespace zevuva::kosten

// The benchmark's copy of the GPU path compiles these kernels.
namespace zevuva::metal {
ersatz::Programm ersatzProgramm() { return {kernelQuelltext(), kosten::kKernels}; }
}  // namespace zevuva::metal
