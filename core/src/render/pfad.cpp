// Picks the CPU path once per process and routes every render to it.
#include "render/pfad.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace zevuva::detail {
namespace {

#if defined(__x86_64__) && defined(ZEVUVA_PFADE_X86)

// What the CPU and the operating system offer: the x86-64-v3 and -v4 sets,
// and the register state the system saves (XCR0).
struct Merkmale {
    bool v3 = false;
    bool v4 = false;
};

Merkmale merkmale() {
    Merkmale m;
    unsigned a, b, c, d;
    // If leaf 1 cannot be read, both sets stay false and only the baseline path runs.
    if (!__get_cpuid(1, &a, &b, &c, &d)) return m;
    const unsigned c1 = c;
    const auto bit = [](unsigned r, int i) { return ((r >> i) & 1u) != 0; };
    // SSE3, SSSE3, SSE4.1, SSE4.2, POPCNT (v2); FMA, MOVBE, AVX, F16C, OSXSAVE.
    const bool v2 = bit(c1, 0) && bit(c1, 9) && bit(c1, 19) && bit(c1, 20) && bit(c1, 23);
    // OSXSAVE must be set before xgetbv may be executed, so it is checked here together with the
    // v3 feature bits of leaf 1.
    if (!v2 || !bit(c1, 12) || !bit(c1, 22) || !bit(c1, 28) || !bit(c1, 29) || !bit(c1, 27)) return m;
    unsigned xlo, xhi;
    __asm__("xgetbv" : "=a"(xlo), "=d"(xhi) : "c"(0));
    // Bits 1 and 2 of XCR0: the system saves XMM and YMM registers, which AVX code needs.
    if ((xlo & 0x6u) != 0x6u) return m;  // XMM and YMM state
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return m;
    const unsigned b7 = b;
    // LZCNT is reported in ECX of the extended leaf, read into c below.
    if (!__get_cpuid(0x80000001, &a, &b, &c, &d)) return m;
    // BMI1, AVX2, BMI2; LZCNT.
    m.v3 = bit(b7, 3) && bit(b7, 5) && bit(b7, 8) && bit(c, 5);
    // AVX512F, DQ, CD, BW, VL and the opmask and ZMM state.
    m.v4 = m.v3 && bit(b7, 16) && bit(b7, 17) && bit(b7, 28) && bit(b7, 30) && bit(b7, 31) &&
           (xlo & 0xE0u) == 0xE0u;
    return m;
}

#endif

}  // namespace

const char* pfadName(Pfad pfad) {
    switch (pfad) {
        case Pfad::Basis: return "baseline";
        case Pfad::Avx2: return "avx2";
        case Pfad::Avx512: return "avx512";
    }
    return "baseline";
}

std::optional<Pfad> pfadAusName(std::string_view name) {
    for (Pfad p : kPfade) {
        if (name == pfadName(p)) return p;
    }
    return std::nullopt;
}

bool pfadLaeuft(Pfad pfad) {
#if defined(__x86_64__) && defined(ZEVUVA_PFADE_X86)
    // Queried once on first use; later calls read the cached result.
    static const Merkmale m = merkmale();
    switch (pfad) {
        case Pfad::Basis: return true;
        case Pfad::Avx2: return m.v3;
        case Pfad::Avx512: return m.v4;
    }
    return false;
#else
    // Builds without the x86 paths can run the baseline path only.
    return pfad == Pfad::Basis;
#endif
}

Pfad pfadFuer(Pfad wunsch, std::string* hinweis) {
    Pfad p = wunsch;
    while (!pfadLaeuft(p)) p = static_cast<Pfad>(static_cast<int>(p) - 1);
    if (hinweis) {
        hinweis->clear();
        // A note is written only when the path differs from the one asked for.
        if (p != wunsch) {
            *hinweis = std::string("Zevuva Look: ZEVUVA_CPU=") + pfadName(wunsch) +
                       " läuft auf dieser CPU oder in diesem Build nicht; es rechnet der Pfad " + pfadName(p) + ".";
        }
    }
    return p;
}

Pfad pfadAusUmgebung(const char* wert, std::string* hinweis) {
    if (hinweis) hinweis->clear();
    // An unset or empty variable asks for the best path this machine runs, with no note.
    if (wert == nullptr || *wert == '\0') return pfadFuer(Pfad::Avx512, nullptr);
    const std::optional<Pfad> wunsch = pfadAusName(wert);
    if (wunsch) return pfadFuer(*wunsch, hinweis);
    // An unknown name also gets the best path, plus a note listing the valid names.
    const Pfad p = pfadFuer(Pfad::Avx512, nullptr);
    if (hinweis) {
        *hinweis = std::string("Zevuva Look: ZEVUVA_CPU=") + wert +
                   " ist unbekannt (baseline, avx2, avx512); es rechnet der Pfad " + pfadName(p) + ".";
    }
    return p;
}

Pfad gewaehlterPfad() {
    // Runs once per process, so the environment is read and any note printed only once.
    static const Pfad gewaehlt = [] {
        std::string hinweis;
        const Pfad p = pfadAusUmgebung(std::getenv("ZEVUVA_CPU"), &hinweis);
        if (!hinweis.empty()) std::fprintf(stderr, "%s\n", hinweis.c_str());
        return p;
    }();
    return gewaehlt;
}

void renderAufPfad(Pfad pfad, const ConstImageView& src, const ImageView& dst, const Rect& fenster, const Params& p,
                   const FrameInfo& f, int threads, RenderStatistik* statistik) {
    // A path this CPU cannot run falls back instead of stopping the host.
    switch (pfadFuer(pfad, nullptr)) {
#if defined(ZEVUVA_PFADE_X86)
        case Pfad::Avx512: avx512::pipeline(src, dst, fenster, p, f, threads, statistik); return;
        case Pfad::Avx2: avx2::pipeline(src, dst, fenster, p, f, threads, statistik); return;
#else
        // Without the x86 paths these cases fall through to the baseline pipeline below.
        case Pfad::Avx512:
        case Pfad::Avx2:
#endif
        case Pfad::Basis: break;
    }
    basis::pipeline(src, dst, fenster, p, f, threads, statistik);
}

void renderMitStatistik(const ConstImageView& src, const ImageView& dst, const Rect& fenster, const Params& p,
                        const FrameInfo& f, int threads, RenderStatistik* statistik) {
    renderAufPfad(gewaehlterPfad(), src, dst, fenster, p, f, threads, statistik);
}

}  // namespace zevuva::detail

namespace zevuva {

// Same route as renderMitStatistik, without collecting statistics.
void render(const ConstImageView& src, const ImageView& dst, const Rect& fenster, const Params& p,
            const FrameInfo& f, int threads) {
    detail::renderAufPfad(detail::gewaehlterPfad(), src, dst, fenster, p, f, threads, nullptr);
}

}  // namespace zevuva
