// Compiles the kernel source as C++ through the stand-ins of <metal_stdlib>
// and calls each kernel with the bindings of one stand-in GPU thread.
#include "kerne_ersatz.h"

#include "kerne.h"

#include <metal_stdlib>
#include "vl_typen.h"

// The Metal attributes ([[buffer(0)]], ...) mean nothing to a C++ compiler;
// their bindings are restated in the table below and checked against the
// source by a test.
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

namespace zevuva::metal {
namespace {

using ersatz::Faden;

// Binding i as a pointer to T. T has to be the type of the kernel parameter it is passed to, since
// the cast checks nothing; the table below states these types per kernel.
template <class T>
T* p(const Faden& f, int i) {
    return static_cast<T*>(f.puffer[i]);
}

// For parameters Metal passes by value, the uniforms and box records: binding i is read in place
// as a T and returned by reference, not copied. The buffer must therefore stay bound while the
// kernel runs.
template <class T>
const T& wert(const Faden& f, int i) {
    return *static_cast<const T*>(f.puffer[i]);
}

::metal::uint2 zwei(const std::uint32_t (&v)[3]) { return {v[0], v[1]}; }

using ::metal::float4;

// A mask of the n lowest bits, for example bits(3) = 7 for bindings 0 to 2. The third field of
// each entry covers exactly the buffer indices its lambda reads (bits(8) for the indices 0 to 7 of
// abschluss). The fourth is the threadgroup memory, set only for box_zeilen1_drei, which reads
// gruppenSpeicher[0].
constexpr std::uint32_t bits(int n) { return (1u << n) - 1u; }

using ersatz::alsFaden;

// The bindings of the kernel table, one entry per kernel.
const ersatz::KernelEintrag kKernels[] = {
    {"dekodieren",
     alsFaden<[](const Faden& f) {
         ::dekodieren(p<float>(f, 0), p<float4>(f, 1), wert<VlUniforms>(f, 2), zwei(f.positionImRaster));
     }>,
     bits(3), 0},
    {"abtasten",
     alsFaden<[](const Faden& f) {
         ::abtasten(p<float4>(f, 0), p<float4>(f, 1), wert<VlUniforms>(f, 2), zwei(f.positionImRaster));
     }>,
     bits(3), 0},
    {"box_zeilen3",
     alsFaden<[](const Faden& f) {
         ::box_zeilen3(p<float>(f, 0), p<float>(f, 1), wert<VlBox>(f, 2), zwei(f.positionImRaster));
     }>,
     bits(3), 0},
    {"box_spalten3",
     alsFaden<[](const Faden& f) {
         ::box_spalten3(p<float>(f, 0), p<float>(f, 1), wert<VlBox>(f, 2), zwei(f.positionImRaster));
     }>,
     bits(3), 0},
    {"box_zeilen1",
     alsFaden<[](const Faden& f) { ::box_zeilen1(p<float>(f, 0), p<float>(f, 1), wert<VlBox>(f, 2), zwei(f.positionImRaster)); }>,
     bits(3), 0},
    {"box_spalten1",
     alsFaden<[](const Faden& f) {
         ::box_spalten1(p<float>(f, 0), p<float>(f, 1), wert<VlBox>(f, 2), zwei(f.positionImRaster));
     }>,
     bits(3), 0},
    {"box_zeilen1_drei",
     alsFaden<[](const Faden& f) {
         ::box_zeilen1_drei(p<float>(f, 0), p<float>(f, 1), wert<VlBox>(f, 2),
                            static_cast<float*>(f.gruppenSpeicher[0]), zwei(f.gruppeImRaster), zwei(f.positionInGruppe),
                            zwei(f.gruppenGroesse));
     }>,
     bits(3), bits(1)},
    {"objektiv",
     alsFaden<[](const Faden& f) {
         ::objektiv(p<float4>(f, 0), p<float4>(f, 1), p<float>(f, 2), p<float4>(f, 3), wert<VlUniforms>(f, 4),
                    zwei(f.positionImRaster));
     }>,
     bits(5), 0},
    {"maske",
     alsFaden<[](const Faden& f) { ::maske(p<float4>(f, 0), p<float>(f, 1), wert<VlUniforms>(f, 2), zwei(f.positionImRaster)); }>,
     bits(3), 0},
    {"abschluss",
     alsFaden<[](const Faden& f) {
         ::abschluss(p<float>(f, 0), p<float>(f, 1), p<float4>(f, 2), p<float>(f, 3), p<float>(f, 4), p<float>(f, 5),
                     wert<VlUniforms>(f, 6), p<float>(f, 7), zwei(f.positionImRaster));
     }>,
     bits(8), 0},
    {"kopieren",
     alsFaden<[](const Faden& f) {
         ::kopieren(p<float>(f, 0), p<float>(f, 1), wert<VlUniforms>(f, 2), zwei(f.positionImRaster));
     }>,
     bits(3), 0},
    {"diffusion_quelle",
     alsFaden<[](const Faden& f) {
         ::diffusion_quelle(p<float4>(f, 0), p<float>(f, 1), wert<VlUniforms>(f, 2), zwei(f.positionImRaster));
     }>,
     bits(3), 0},
    {"diffusion_dazu",
     alsFaden<[](const Faden& f) {
         ::diffusion_dazu(p<float4>(f, 0), p<float>(f, 1), wert<VlUniforms>(f, 2), zwei(f.positionImRaster));
     }>,
     bits(3), 0},
    {"streifen_maske",
     alsFaden<[](const Faden& f) {
         ::streifen_maske(p<float4>(f, 0), p<float>(f, 1), wert<VlUniforms>(f, 2), zwei(f.positionImRaster));
     }>,
     bits(3), 0},
    {"masken",
     alsFaden<[](const Faden& f) {
         ::masken(p<float4>(f, 0), p<float>(f, 1), p<float>(f, 2), wert<VlUniforms>(f, 3), zwei(f.positionImRaster));
     }>,
     bits(4), 0},
    {"box_zeilen4zu3",
     alsFaden<[](const Faden& f) {
         ::box_zeilen4zu3(p<float4>(f, 0), p<float>(f, 1), wert<VlBox>(f, 2), zwei(f.positionImRaster));
     }>,
     bits(3), 0},
    {"box_spalten4zu3",
     alsFaden<[](const Faden& f) {
         ::box_spalten4zu3(p<float4>(f, 0), p<float>(f, 1), wert<VlBox>(f, 2), zwei(f.positionImRaster));
     }>,
     bits(3), 0},
};

// Ties the table length to the Slot count, so a slot without an entry fails to compile; names and
// order are not checked here.
static_assert(std::size(kKernels) == kSlotAnzahl);

}  // namespace

// A view of the static table in slot order, valid for the whole run of the program.
std::span<const ersatz::KernelEintrag> ersatzKernels() { return kKernels; }

// Pairs the source with the table. A device given this Programm accepts source only if it equals
// this text, and its libraries look kernel names up in this table.
ersatz::Programm ersatzProgramm() { return {kernelQuelltext(), kKernels}; }

// Calls the source's own pcg, so host code gets the same result for a given v as the kernels
// compiled here.
std::uint32_t kernelPcg(std::uint32_t v) { return ::pcg(v); }

}  // namespace zevuva::metal
