// The kernels compiled against the counting <metal_stdlib>: the program of
// the stand-in device in the benchmark's copy of the GPU path.
#include "kerne_zaehlen.h"

#include "kerne.h"
#include "kerne_ersatz.h"
#include "modell.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <unordered_map>
#include <utility>

// The stand-in's own kernel table, compiled against the counting
// <metal_stdlib> (found first on this file's include path); its program
// function under another name, since this file's wraps every kernel.
#define ersatzProgramm ersatzProgrammUngezaehlt
#include "kerne_ersatz.cpp"
#undef ersatzProgramm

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
template <std::size_t I>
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
    metal::ersatzKernels()[I].funktion(g);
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

template <std::size_t... I>
std::array<metal::ersatz::KernelEintrag, sizeof...(I)> gezaehlteKernels(std::index_sequence<I...>) {
    return {metal::ersatz::KernelEintrag{metal::ersatzKernels()[I].name, gezaehlt<I>, metal::ersatzKernels()[I].pufferMaske,
                                         metal::ersatzKernels()[I].gruppenSpeicherMaske}...};
}

// The table of the stand-in's program: each kernel of the plain table,
// run and counted as a lane of the real grid.
const std::array<metal::ersatz::KernelEintrag, metal::kSlotAnzahl> kKernels =
    gezaehlteKernels(std::make_index_sequence<metal::kSlotAnzahl>());

static_assert(sizeof(VlUniforms) == 564 && sizeof(::metal::float4) == 16 && sizeof(::metal::ZFloat) == 4);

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
