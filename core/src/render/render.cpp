// The CPU pipeline: plan, copy what needs no work, decode, run the stages
// over shrinking regions, then encode, mask, mix and set alpha.
#include "farbraum/farbraum.h"
#include "render/blur.h"
#include "render/fenster.h"
#include "render/film.h"
#include "render/korn.h"
#include "render/parallel.h"
#include "render/pfad.h"
#include "render/plan.h"
#include "render/quelle.h"
#include "render/render_intern.h"
#include "render/stufen.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstring>

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace zevuva {
namespace detail {
namespace {

bool nutzbar(const ConstImageView& v) {
    return v.data != nullptr && !v.bounds.empty() && (v.komponenten == 3 || v.komponenten == 4);
}

// Copy rule: the nearest source pixel (edge repeated), missing channels 1;
// without a usable source, opaque black.
void kopiereSpanne(const ConstImageView& src, bool quelleDa, const ImageView& dst, int y, int x1, int x2) {
    float* d = pixel(dst, x1, y);
    const int nd = dst.komponenten;
    if (!quelleDa) {
        for (int x = x1; x < x2; ++x, d += nd) {
            for (int k = 0; k < nd; ++k) d[k] = k < 3 ? 0.0f : 1.0f;
        }
        return;
    }
    const Rect& b = src.bounds;
    const float* zeile = pixel(src, b.x1, std::clamp(y, b.y1, b.y2 - 1));
    const int ns = src.komponenten;
    if (ns == nd) {
        // Same layout: the pixels over the source row in one copy, the
        // repeated edge pixels around it one at a time.
        const int innen1 = std::max(x1, b.x1);
        const int innen2 = std::min(x2, b.x2);
        if (innen1 < innen2) {
            kopiereSpanne(src, quelleDa, dst, y, x1, innen1);
            std::memcpy(pixel(dst, innen1, y), zeile + static_cast<ptrdiff_t>(innen1 - b.x1) * ns,
                        static_cast<size_t>(innen2 - innen1) * static_cast<size_t>(ns) * sizeof(float));
            kopiereSpanne(src, quelleDa, dst, y, innen2, x2);
            return;
        }
    }
    for (int x = x1; x < x2; ++x, d += nd) {
        const float* s = zeile + static_cast<ptrdiff_t>(std::clamp(x, b.x1, b.x2 - 1) - b.x1) * ns;
        for (int k = 0; k < nd; ++k) d[k] = k < ns ? s[k] : 1.0f;
    }
}

// Every pixel of `fenster` outside `innen` gets the copy rule.
void kopiereAussen(const ConstImageView& src, bool quelleDa, const ImageView& dst, const Rect& fenster,
                   const Rect& innen, int threads) {
    parallelRows(fenster.y1, fenster.y2, threads, [&](int von, int bis) {
        for (int y = von; y < bis; ++y) {
            if (innen.empty() || y < innen.y1 || y >= innen.y2) {
                kopiereSpanne(src, quelleDa, dst, y, fenster.x1, fenster.x2);
                continue;
            }
            kopiereSpanne(src, quelleDa, dst, y, fenster.x1, std::max(fenster.x1, innen.x1));
            kopiereSpanne(src, quelleDa, dst, y, std::min(fenster.x2, innen.x2), fenster.x2);
        }
    });
}

// The NaN bits of the mix. A NaN the pipeline makes (inf - inf, inf * 0)
// has the sign the CPU gives it: set on x86-64, clear on arm64. Every such
// NaN becomes the canonical quiet NaN, and a NaN of the source pixel is its
// own, quieted, whatever NaN the pipeline made beside it. Finite results
// keep their bits.
constexpr uint32_t kKanonischesNaN = 0x7fc00000u;  // std::numeric_limits<float>::quiet_NaN()
constexpr uint32_t kRuhigBit = 0x00400000u;

inline float nanFest(float o, float s) {
    const float eigenes = waehle(s != s, std::bit_cast<float>(std::bit_cast<uint32_t>(s) | kRuhigBit),
                                 std::bit_cast<float>(kKanonischesNaN));
    return waehle(o != o, eigenes, o);
}

// Encoded RGB mixed with the RGBA source, alpha from the source:
// (e - s) * mix + s per channel, as the general loop below writes it.
void mischeRgba(const float* r, const float* g, const float* bl, const float* quelle, float mix, float* ziel, int n) {
    int i = 0;
#if defined(__AVX2__)
    // Eight pixels at a time: the planar values interleaved by shuffles into
    // two pixels per register (alpha lane 0 until the source's is blended in).
    const __m256 m = _mm256_set1_ps(mix);
    const __m256 null = _mm256_setzero_ps();
    // After this order, the in-lane unpacks put pixels 2j and 2j + 1 in one register.
    const __m256i ordnung = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    const __m256 kanonisch = _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(kKanonischesNaN)));
    const __m256 ruhig = _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(kRuhigBit)));
    for (; i + 8 <= n; i += 8) {
        const __m256 rv = _mm256_permutevar8x32_ps(_mm256_loadu_ps(r + i), ordnung);
        const __m256 gv = _mm256_permutevar8x32_ps(_mm256_loadu_ps(g + i), ordnung);
        const __m256 bv = _mm256_permutevar8x32_ps(_mm256_loadu_ps(bl + i), ordnung);
        const __m256 rgLo = _mm256_unpacklo_ps(rv, gv);
        const __m256 rgHi = _mm256_unpackhi_ps(rv, gv);
        const __m256 b0Lo = _mm256_unpacklo_ps(bv, null);
        const __m256 b0Hi = _mm256_unpackhi_ps(bv, null);
        const __m256 e[4] = {_mm256_shuffle_ps(rgLo, b0Lo, 0x44), _mm256_shuffle_ps(rgLo, b0Lo, 0xEE),
                             _mm256_shuffle_ps(rgHi, b0Hi, 0x44), _mm256_shuffle_ps(rgHi, b0Hi, 0xEE)};
        for (int j = 0; j < 4; ++j) {
            const __m256 q = _mm256_loadu_ps(quelle + 4 * (i + 2 * j));
            __m256 o = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(e[j], q), m), q);
            o = _mm256_blendv_ps(o, kanonisch, _mm256_cmp_ps(o, o, _CMP_UNORD_Q));
            o = _mm256_blendv_ps(o, _mm256_or_ps(q, ruhig), _mm256_cmp_ps(q, q, _CMP_UNORD_Q));
            _mm256_storeu_ps(ziel + 4 * (i + 2 * j), _mm256_blend_ps(o, q, 0x88));
        }
    }
#endif
    using V4 = float __attribute__((vector_size(16)));
    for (; i < n; ++i) {
        V4 q;
        std::memcpy(&q, quelle + 4 * i, sizeof q);
        const V4 e = {r[i], g[i], bl[i], q[3]};
        V4 o = (e - q) * mix + q;
        for (int k = 0; k < 3; ++k) o[k] = nanFest(o[k], q[k]);
        o[3] = q[3];
        std::memcpy(ziel + 4 * i, &o, sizeof o);
    }
}

// What stage D reads besides the plan.
struct Abschluss {
    const Plan& plan;
    const Params& q;
    const Planes& linse;
    const Ebene& halo;
    const Ebene& streifen;
    FilmKennlinie film;
    KornStufe korn;
    const ConstImageView& src;
    const ImageView& dst;
};

// Stage D over rows [von, bis) of w, in chunks that fit on the stack.
void abschluss(const Abschluss& s, int von, int bis) {
    const Plan& plan = s.plan;
    const Rect& w = plan.w;
    const Rect& e2 = plan.e2;
    const Rect& b = s.src.bounds;
    const size_t breite2 = static_cast<size_t>(e2.width());
    const float mix = static_cast<float>(s.q.mix);
    const bool mitKorn = s.q.korn > 0;
    const bool mitFilm = s.q.filmcharakter > 0;
    const int ns = s.src.komponenten;
    const int nd = s.dst.komponenten;
    constexpr int kStueck = 256;
    float kanal[3][kStueck];
    float deckung[kStueck];
    KornGitter gitterZeilen;

    for (int y = von; y < bis; ++y) {
        const float* quellZeile = pixel(s.src, b.x1, std::clamp(y, b.y1, b.y2 - 1));
        // The step never passes w.x2, so the counter cannot overflow near INT32_MAX.
        for (int x0 = w.x1; x0 < w.x2; x0 += std::min(kStueck, w.x2 - x0)) {
            const int n = std::min(kStueck, w.x2 - x0);
            const size_t i0 = static_cast<size_t>(y - e2.y1) * breite2 + static_cast<size_t>(x0 - e2.x1);
            float* __restrict r = kanal[0];
            float* __restrict g = kanal[1];
            float* __restrict bl = kanal[2];
            const float* __restrict lr = s.linse.kanal[0].data() + i0;
            const float* __restrict lg = s.linse.kanal[1].data() + i0;
            const float* __restrict lb = s.linse.kanal[2].data() + i0;
            if (!s.halo.empty()) {
                // Halation is added on the way from the lens planes, saving a copy.
                const float* __restrict h = s.halo.data() + i0;
                for (int i = 0; i < n; ++i) {
                    const float e = plan.haloMenge * h[i];
                    r[i] = lr[i] + e * plan.haloTon0;
                    g[i] = lg[i] + e * plan.haloTon1;
                    bl[i] = lb[i] + e * plan.haloTon2;
                }
            } else {
                std::copy_n(lr, n, r);
                std::copy_n(lg, n, g);
                std::copy_n(lb, n, bl);
            }
            if (!s.streifen.empty()) {
                const float* __restrict st = s.streifen.data() + i0;
                for (int i = 0; i < n; ++i) {
                    const float e = plan.streifenMenge * st[i];
                    r[i] += e * plan.streifenTon0;
                    g[i] += e * plan.streifenTon1;
                    bl[i] += e * plan.streifenTon2;
                }
            }
            if (plan.flackern) {
                for (int i = 0; i < n; ++i) {
                    r[i] *= plan.flackernFaktor;
                    g[i] *= plan.flackernFaktor;
                    bl[i] *= plan.flackernFaktor;
                }
            }
            if (mitFilm) filmZeile(s.film, plan.filmMenge, r, g, bl, n);
            if (mitKorn) kornZeile(s.korn, gitterZeilen, x0, y, n, r, g, bl);
            for (int k = 0; k < 3; ++k) encodeZeile(s.q.eingangsraum, kanal[k], kanal[k], static_cast<size_t>(n));
            if (plan.bildfenster) {
                // The film window over the encoded values; fully masked is
                // black even where e overflowed to infinity (inf * 0).
                fensterZeile(plan, x0, y, n, deckung);
                const float schwarz = plan.fensterSchwarz;
                for (float* __restrict e : {r, g, bl}) {
                    for (int i = 0; i < n; ++i) {
                        const float o = deckung[i];
                        e[i] = waehle(o < 1.0f, waehle(o > 0.0f, (e[i] - schwarz) * o + schwarz, schwarz), e[i]);
                    }
                }
            }

            float* d = pixel(s.dst, x0, y);
            if (nd == 4 && ns == 4 && x0 >= b.x1 && x0 + n <= b.x2) {
                // The common case: RGBA on both sides and the source under the
                // whole stretch. The same operations a pixel at a time.
                mischeRgba(kanal[0], kanal[1], kanal[2], quellZeile + static_cast<ptrdiff_t>(x0 - b.x1) * 4, mix, d, n);
                continue;
            }
            for (int i = 0; i < n; ++i, d += nd) {
                const int x = x0 + i;
                const float* sp = quellZeile + static_cast<ptrdiff_t>(std::clamp(x, b.x1, b.x2 - 1) - b.x1) * ns;
                for (int k = 0; k < 3; ++k) d[k] = nanFest((kanal[k][i] - sp[k]) * mix + sp[k], sp[k]);
                if (nd == 4) d[3] = ns == 4 ? sp[3] : 1.0f;
            }
        }
    }
}

// Stopwatch over the stages; idle when nobody asked for the figures.
class Uhr {
public:
    explicit Uhr(RenderStatistik* statistik) : statistik_(statistik) { start_ = jetzt(); }
    void stufe(Stufe s) {
        if (!statistik_) return;
        const auto t = jetzt();
        statistik_->ms[static_cast<int>(s)] += std::chrono::duration<double, std::milli>(t - start_).count();
        start_ = t;
    }

private:
    static std::chrono::steady_clock::time_point jetzt() { return std::chrono::steady_clock::now(); }
    RenderStatistik* statistik_;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace

// Built once per CPU path, each in its own namespace (render/pfad.h).
#if !defined(ZEVUVA_PFAD)
#define ZEVUVA_PFAD basis
#endif
namespace ZEVUVA_PFAD {

void pipeline(const ConstImageView& src, const ImageView& dst, const Rect& angefragt, const Params& p,
              const FrameInfo& f, int threads, RenderStatistik* statistik) {
    // Only pixels the destination holds are written, whatever the caller asks for.
    const Rect fenster = schnitt(angefragt, dst.bounds);
    if (dst.data == nullptr || fenster.empty() || (dst.komponenten != 3 && dst.komponenten != 4)) return;
    const int t = threads >= 2 ? threads : 1;
    const Params q = clamped(p);
    const bool quelleDa = nutzbar(src);
    const Plan plan = planen(fenster, q, f);

    if (!quelleDa || plan.kopieren) {
        kopiereAussen(src, quelleDa, dst, fenster, Rect{}, t);
        return;
    }
    kopiereAussen(src, quelleDa, dst, fenster, plan.w, t);
    if (plan.w.empty()) return;

    Uhr uhr(statistik);
    Vorrat vorrat(Lager::prozess());
    LinearQuelle quelle;
    quelle.fill(src, plan.quelle, q.eingangsraum, t, vorrat);
    uhr.stufe(Stufe::Dekodieren);

    // Without geometry stage A copies the decoded source; when both cover the
    // same region that copy equals the source planes, so they are read directly.
    Planes eigenesA;
    const bool aIstQuelle = !plan.geo && quelle.planes.region == plan.e1;
    if (!aIstQuelle) {
        eigenesA.alloc(vorrat, plan.e1);
        abtasten(plan, q, quelle, eigenesA, t);
    }
    const Planes& a = aIstQuelle ? quelle.planes : eigenesA;
    uhr.stufe(Stufe::Abtasten);

    Planes scharf;
    if (plan.scharf) {
        scharf.alloc(vorrat, plan.e1);
        for (int k = 0; k < 3; ++k) {
            gaussPlaneVon(a.kanal[k].data(), scharf.kanal[k], plan.e1, plan.scharfRx, plan.scharfRy, t, false,
                          vorrat);
        }
    }
    uhr.stufe(Stufe::Schaerfe);

    // Without sharpness or gate weave each lens value depends only on stage A
    // and the source at the same pixel; when stage A is the source and covers
    // exactly e2, the lens planes are written over it.
    Planes linse;
    if (aIstQuelle && !plan.scharf && !plan.bildstand && plan.e2 == plan.e1) {
        objektiv(plan, q, quelle, a, scharf, quelle.planes, t);
        linse = std::move(quelle.planes);
        quelle.planes = Planes{};
    } else {
        linse.alloc(vorrat, plan.e2);
        objektiv(plan, q, quelle, a, scharf, linse, t);
    }
    // Stage A, its blurred copy and the decoded source are done with: later
    // stages take their planes from this memory.
    scharf.freigeben(vorrat);
    eigenesA.freigeben(vorrat);
    quelle.planes.freigeben(vorrat);
    uhr.stufe(Stufe::Objektiv);

    if (plan.diffusion) diffusion(plan, linse, t, vorrat);
    uhr.stufe(Stufe::Diffusion);
    Ebene halo;
    if (q.halation > 0) halo = halationSumme(plan, linse, t, vorrat);
    uhr.stufe(Stufe::Halation);
    Ebene streifen;
    if (plan.streifen) streifen = streifenEbene(plan, linse, t, vorrat);
    uhr.stufe(Stufe::Streifen);

    const Abschluss s{plan, q, linse, halo, streifen, filmKennlinie(q.material), kornStufe(plan, float(q.korn)),
                      src, dst};
    parallelRows(plan.w.y1, plan.w.y2, t, [&](int von, int bis) { abschluss(s, von, bis); });
    uhr.stufe(Stufe::Abschluss);
    if (statistik) statistik->spitzeBytes = vorrat.spitzeBytes();
    // Every plane goes back for the next call.
    linse.freigeben(vorrat);
    vorrat.gib(std::move(halo));
    vorrat.gib(std::move(streifen));
}

}  // namespace ZEVUVA_PFAD
}  // namespace detail
}  // namespace zevuva
