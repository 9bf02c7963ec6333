#include "render/blur.h"

#include "render/ebene.h"
#include "render/parallel.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <type_traits>

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace zevuva::detail {
namespace {

// Lines handled together: adjacent columns share cache lines and fill whole
// vector registers; rows are interleaved so their prefix chains overlap.
constexpr int kSpalten = 16;
constexpr int kZeilen = 8;
// Steps a column pass fetches ahead, and the stride (floats) from which it does.
constexpr int kVorausZeilen = 24;
constexpr std::ptrdiff_t kWeit = 256;

// How a finished value reaches the plane: written, or added to what is there
// with a weight (see gaussPlaneDazu).
struct Schreiben {
    float operator()(float, float neu) const { return neu; }
};
template <bool Erste>
struct Dazu {
    float g0, gk;
    float operator()(float alt, float neu) const {
        if constexpr (Erste) return (0.0f + g0 * alt) + gk * neu;
        return alt + gk * neu;
    }
};

// A box output is the difference of two running sums; each addition in its
// window may be off by 2^-53 of the sum it forms, so the output is off by up
// to 2^-53 of the largest running sum, whatever the line holds far away.
// While the magnitudes of a line's samples (its ends counted as read) sum to
// at most kGrenze, no running sum of its three passes exceeds 4 * kGrenze
// (a pass can at most double that total), and every output is within 2^-33
// of its window's mean: far below what an encoded value of the frame can
// show, wherever the line starts. Lines beyond it (and non-finite ones) take
// boxBlockAbschnitte. Ordinary pictures stay below: a UHD line averages far
// less than 60 in linear light.
constexpr double kGrenze = 0x1p18;

// Prefix step for K lines at sample s (lanes bahn apart): acc += s, stored
// at q, and with Messen the magnitudes summed in betrag. Same additions, in
// the same order, as one line at a time.
template <int K, bool Messen = false>
inline void summiere(double* __restrict acc, double* __restrict q, const float* __restrict s,
                     std::ptrdiff_t bahn, double* __restrict betrag) {
    for (int k = 0; k < K; ++k) {
        const double v = static_cast<double>(s[k * bahn]);
        acc[k] += v;
        q[k] = acc[k];
        if constexpr (Messen) betrag[k] += std::fabs(v);
    }
}

// One box pass over K lines at once. A side is "quer" when its lanes are
// adjacent values and a line advances by its stride (a column block, or the
// interleaved work buffer); otherwise its lanes are rows stride apart and each
// line is contiguous. Output i is (P[i + 2r + 1] - P[i]) / (2r + 1) over the
// running prefix sums P; only the last 2r + 2 of them are kept, in a ring of
// (2r + 2) * K values, lane-interleaved, so they stay in cache.
// With Messen, betrag (K values) receives each line's sum of magnitudes.
template <int K, bool quelleQuer, bool zielQuer, class Ablage = Schreiben, bool Messen = false>
void boxBlock(const float* __restrict src, std::ptrdiff_t srcStride, float* __restrict dst,
              std::ptrdiff_t dstStride, int n, int r, double* __restrict ring, bool spiegel,
              Ablage ablage = {}, double* __restrict betrag = nullptr) {
    const std::ptrdiff_t schritt = quelleQuer ? srcStride : 1;
    const std::ptrdiff_t bahn = quelleQuer ? 1 : srcStride;
    const std::ptrdiff_t zielSchritt = zielQuer ? dstStride : 1;
    const std::ptrdiff_t zielBahn = zielQuer ? 1 : dstStride;
    const int fenster = 2 * r + 1;
    const int laenge = fenster + 1;
    const double kehrwert = 1.0 / static_cast<double>(fenster);

    double acc[K];
    for (int k = 0; k < K; ++k) acc[k] = ring[k] = 0.0;
    if constexpr (Messen) {
        for (int k = 0; k < K; ++k) betrag[k] = 0.0;
    }
    // Sample j of the extended line (j = i - r) enters P[i + 1]; once P[i + 1]
    // is known, output i + 1 - fenster is complete.
    int neu = 1;  // ring slot of P[i + 1]
    int alt = 0;  // ring slot of P[i + 1 - fenster]
    auto schritt1 = [&](const float* __restrict q, int i) __attribute__((always_inline)) {
        double* __restrict p = ring + static_cast<size_t>(neu) * K;
        summiere<K, Messen>(acc, p, q, bahn, betrag);
        const int aus = i + 1 - fenster;
        if (aus >= 0) {
            const double* __restrict lo = ring + static_cast<size_t>(alt) * K;
            float* __restrict d = dst + aus * zielSchritt;
            for (int k = 0; k < K; ++k) {
                d[k * zielBahn] = ablage(d[k * zielBahn], static_cast<float>((p[k] - lo[k]) * kehrwert));
            }
            alt = alt + 1 == laenge ? 0 : alt + 1;
        }
        neu = neu + 1 == laenge ? 0 : neu + 1;
    };
    // The ends go through randIndex; the inside reads the line directly.
    const int m = n + 2 * r;
    for (int i = 0; i < r; ++i) schritt1(src + randIndex(i - r, n, spiegel) * schritt, i);
    // Down a column each sample is on another page, where the hardware
    // prefetchers stop: fetch the samples and result rows a few steps ahead.
    constexpr int kVoraus = kVorausZeilen;
    const bool holen = (quelleQuer && schritt >= kWeit) || (zielQuer && zielSchritt >= kWeit);
    int i = r;
    if (holen) {
        for (; i + kVoraus < r + n; ++i) {
            if constexpr (quelleQuer) __builtin_prefetch(src + (i - r + kVoraus) * schritt, 0);
            if constexpr (zielQuer) {
                const int aus = i + 1 - fenster + kVoraus;
                if (aus >= 0) __builtin_prefetch(dst + aus * zielSchritt, 1);
            }
            schritt1(src + (i - r) * schritt, i);
        }
    }
    for (; i < r + n; ++i) schritt1(src + (i - r) * schritt, i);
    for (int i = r + n; i < m; ++i) schritt1(src + randIndex(i - r, n, spiegel) * schritt, i);
}

// One box pass over K lines in the interleaved layout (sample j of line k
// at j * K + k) that does not trust running sums: each output is the sum of
// its own window only. Boundaries at image positions that are multiples of
// 2r + 1 split every window in two; the part before a boundary is summed
// backwards from it, the part after forwards from it, so an output depends
// on the values in its window alone, bit for bit, wherever the line starts.
// A huge or non-finite sample reaches only the windows that hold it.
// ursprung is the image position of sample 0; puffer holds (2r + 1) * K.
template <int K>
void boxBlockAbschnitte(const float* __restrict src, float* __restrict dst, int n, int r, int64_t ursprung,
                        double* __restrict puffer, bool spiegel) {
    const int fenster = 2 * r + 1;
    const double kehrwert = 1.0 / static_cast<double>(fenster);
    // Sample e of the extended line is sample e - r of the line.
    auto wert = [&](int e) __attribute__((always_inline)) {
        const int j = e - r;
        return src + static_cast<size_t>(j < 0 || j >= n ? randIndex(j, n, spiegel) : j) * K;
    };
    // Output i reads e = i ... i + 2r. Sections of the extended line start at
    // the boundaries g; the first may start before the line.
    int64_t versatz = (ursprung - r) % fenster;
    if (versatz < 0) versatz += fenster;
    for (int64_t g = -versatz; g < n; g += fenster) {
        const int von = static_cast<int>(std::max<int64_t>(g, 0));
        const int bis = static_cast<int>(std::min<int64_t>(g + fenster, n));
        const int ende = static_cast<int>(g + fenster);  // next boundary, inside the extended line
        double acc[K];
        for (int k = 0; k < K; ++k) acc[k] = 0.0;
        for (int e = ende - 1; e >= von; --e) {
            const float* __restrict x = wert(e);
            double* __restrict h = puffer + static_cast<size_t>(e - von) * K;
            for (int k = 0; k < K; ++k) h[k] = acc[k] += static_cast<double>(x[k]);
        }
        // After the boundary: from it up to the window's end.
        for (int k = 0; k < K; ++k) acc[k] = 0.0;
        for (int e = ende; e < von + 2 * r; ++e) {
            const float* __restrict x = wert(e);
            for (int k = 0; k < K; ++k) acc[k] += static_cast<double>(x[k]);
        }
        for (int i = von; i < bis; ++i) {
            const double* __restrict h = puffer + static_cast<size_t>(i - von) * K;
            float* __restrict d = dst + static_cast<size_t>(i) * K;
            if (i == g) {
                for (int k = 0; k < K; ++k) d[k] = static_cast<float>(h[k] * kehrwert);
                continue;
            }
            const float* __restrict x = wert(i + 2 * r);
            for (int k = 0; k < K; ++k) {
                acc[k] += static_cast<double>(x[k]);
                d[k] = static_cast<float>((h[k] + acc[k]) * kehrwert);
            }
        }
    }
}

#if defined(__AVX2__)
// v[j] becomes the j-th lanes of the eight rows v[0..7].
inline void transponiere8(__m256 v[8]) {
    __m256 t[8], u[8];
    for (int i = 0; i < 4; ++i) {
        t[2 * i] = _mm256_unpacklo_ps(v[2 * i], v[2 * i + 1]);
        t[2 * i + 1] = _mm256_unpackhi_ps(v[2 * i], v[2 * i + 1]);
    }
    for (int i = 0; i < 2; ++i) {
        u[4 * i] = _mm256_shuffle_ps(t[4 * i], t[4 * i + 2], 0x44);
        u[4 * i + 1] = _mm256_shuffle_ps(t[4 * i], t[4 * i + 2], 0xEE);
        u[4 * i + 2] = _mm256_shuffle_ps(t[4 * i + 1], t[4 * i + 3], 0x44);
        u[4 * i + 3] = _mm256_shuffle_ps(t[4 * i + 1], t[4 * i + 3], 0xEE);
    }
    for (int i = 0; i < 4; ++i) {
        v[i] = _mm256_permute2f128_ps(u[i], u[i + 4], 0x20);
        v[i + 4] = _mm256_permute2f128_ps(u[i], u[i + 4], 0x31);
    }
}

// Eight rows of n values (stride apart) into the interleaved layout
// spalten[8 j + k] = row k, value j.
inline void zuSpalten(const float* __restrict zeilen, std::ptrdiff_t stride, float* __restrict spalten, int n) {
    int j = 0;
    for (; j + 8 <= n; j += 8) {
        __m256 v[8];
        for (int k = 0; k < 8; ++k) v[k] = _mm256_loadu_ps(zeilen + k * stride + j);
        transponiere8(v);
        for (int i = 0; i < 8; ++i) _mm256_storeu_ps(spalten + 8 * (j + i), v[i]);
    }
    for (; j < n; ++j) {
        for (int k = 0; k < 8; ++k) spalten[8 * j + k] = zeilen[k * stride + j];
    }
}

// The way back, each value handed to the rows through ablage.
template <class Ablage>
inline void zuZeilen(const float* __restrict spalten, float* __restrict zeilen, std::ptrdiff_t stride, int n,
                     Ablage ablage) {
    int j = 0;
    for (; j + 8 <= n; j += 8) {
        __m256 v[8];
        for (int i = 0; i < 8; ++i) v[i] = _mm256_loadu_ps(spalten + 8 * (j + i));
        transponiere8(v);
        for (int k = 0; k < 8; ++k) {
            float* __restrict d = zeilen + k * stride + j;
            if constexpr (std::is_same_v<Ablage, Schreiben>) {
                _mm256_storeu_ps(d, v[k]);
            } else {
                alignas(32) float w[8];
                _mm256_store_ps(w, v[k]);
                for (int i = 0; i < 8; ++i) d[i] = ablage(d[i], w[i]);
            }
        }
    }
    for (; j < n; ++j) {
        for (int k = 0; k < 8; ++k) zeilen[k * stride + j] = ablage(zeilen[k * stride + j], spalten[8 * j + k]);
    }
}
#endif

// Per-worker buffers, carved out of one pool plane before any worker starts.
struct Arbeitsplatz {
    double* prefix;
    float* a;  // lane-interleaved lines between the passes
    float* b;
};

// K lines into the interleaved layout and back, each value handed to the
// lines through ablage on the way back.
template <int K, bool quer>
void verschraenke(const float* src, std::ptrdiff_t stride, float* __restrict buf, int n) {
    const std::ptrdiff_t schritt = quer ? stride : 1;
    const std::ptrdiff_t bahn = quer ? 1 : stride;
    for (int j = 0; j < n; ++j) {
        for (int k = 0; k < K; ++k) buf[j * K + k] = src[j * schritt + k * bahn];
    }
}
template <int K, bool quer, class Ablage>
void entschraenke(const float* __restrict buf, float* dst, std::ptrdiff_t stride, int n, Ablage ablage) {
    const std::ptrdiff_t schritt = quer ? stride : 1;
    const std::ptrdiff_t bahn = quer ? 1 : stride;
    for (int j = 0; j < n; ++j) {
        for (int k = 0; k < K; ++k) {
            float& d = dst[j * schritt + k * bahn];
            d = ablage(d, buf[j * K + k]);
        }
    }
}

template <int K>
bool verlaesslich(const double* betrag) {
    bool ja = true;
    for (int k = 0; k < K; ++k) ja &= betrag[k] <= kGrenze;  // NaN fails
    return ja;
}

// The three passes of K lines in a row, kept in the worker's buffers so the
// plane is read and written once per axis. Each line still sees exactly the
// pass sequence of a single line. The first pass measures the lines; when
// their running sums cannot be trusted, the passes run again from the
// source by sections. ursprung: image position of the lines' sample 0.
template <int K, bool quer, class Ablage>
void dreiPaesse(const float* src, float* dst, std::ptrdiff_t stride, int n, int r, int64_t ursprung,
                Arbeitsplatz& ap, bool spiegel, Ablage ablage) {
    double betrag[K];
    // From the interleaved source in ap.b to the result in ap.a.
    auto abschnitte = [&] {
        boxBlockAbschnitte<K>(ap.b, ap.a, n, r, ursprung, ap.prefix, spiegel);
        boxBlockAbschnitte<K>(ap.a, ap.b, n, r, ursprung, ap.prefix, spiegel);
        boxBlockAbschnitte<K>(ap.b, ap.a, n, r, ursprung, ap.prefix, spiegel);
    };
#if defined(__AVX2__)
    if constexpr (K == 8 && !quer) {
        // Eight rows: turned into the interleaved layout by 8 x 8 transposes
        // on the way in and out, so every pass reads and writes whole vectors.
        zuSpalten(src, stride, ap.b, n);
        boxBlock<K, true, true, Schreiben, true>(ap.b, K, ap.a, K, n, r, ap.prefix, spiegel, {}, betrag);
        if (verlaesslich<K>(betrag)) {
            boxBlock<K, true, true>(ap.a, K, ap.b, K, n, r, ap.prefix, spiegel);
            boxBlock<K, true, true>(ap.b, K, ap.a, K, n, r, ap.prefix, spiegel);
        } else {
            abschnitte();
        }
        zuZeilen(ap.a, dst, stride, n, ablage);
        return;
    }
#endif
    boxBlock<K, quer, true, Schreiben, true>(src, stride, ap.a, K, n, r, ap.prefix, spiegel, {}, betrag);
    if (verlaesslich<K>(betrag)) {
        boxBlock<K, true, true>(ap.a, K, ap.b, K, n, r, ap.prefix, spiegel);
        boxBlock<K, true, quer>(ap.b, K, dst, stride, n, r, ap.prefix, spiegel, ablage);
        return;
    }
    verschraenke<K, quer>(src, stride, ap.b, n);
    abschnitte();
    entschraenke<K, quer>(ap.a, dst, stride, n, ablage);
}

// anzahl lines starting at src/dst: groups of G, the rest in smaller groups.
template <int G, bool quer, class Ablage>
void boxLines(const float* src, float* dst, int anzahl, std::ptrdiff_t stride, int n, int r, int64_t ursprung,
              Arbeitsplatz& ap, bool spiegel, Ablage ablage) {
    const std::ptrdiff_t bahn = quer ? 1 : stride;
    int k = 0;
    for (; k + G <= anzahl; k += G) {
        dreiPaesse<G, quer>(src + k * bahn, dst + k * bahn, stride, n, r, ursprung, ap, spiegel, ablage);
    }
    if constexpr (G > 8) {
        for (; k + 8 <= anzahl; k += 8) {
            dreiPaesse<8, quer>(src + k * bahn, dst + k * bahn, stride, n, r, ursprung, ap, spiegel, ablage);
        }
    }
    if constexpr (G > 4) {
        for (; k + 4 <= anzahl; k += 4) {
            dreiPaesse<4, quer>(src + k * bahn, dst + k * bahn, stride, n, r, ursprung, ap, spiegel, ablage);
        }
    }
    if constexpr (G > 2) {
        for (; k + 2 <= anzahl; k += 2) {
            dreiPaesse<2, quer>(src + k * bahn, dst + k * bahn, stride, n, r, ursprung, ap, spiegel, ablage);
        }
    }
    for (; k < anzahl; ++k) {
        dreiPaesse<1, quer>(src + k * bahn, dst + k * bahn, stride, n, r, ursprung, ap, spiegel, ablage);
    }
}

// The passes from quelle to ziel, the first axis's result in zwischen when
// both axes blur. When values are only written, zwischen and quelle may be
// ziel; when added, all three must differ.
template <class Ablage>
void gaussMit(const float* quelle, float* zwischen, float* ziel, const Rect& region, int rx, int ry, int threads,
              bool spiegel, Vorrat& vorrat, Ablage ablage) {
    if (region.empty()) return;
    const int breite = region.width();
    const int hoehe = region.height();
    const size_t flaeche = static_cast<size_t>(breite) * static_cast<size_t>(hoehe);
    if (rx <= 0 && ry <= 0) {
        if constexpr (std::is_same_v<Ablage, Schreiben>) {
            if (quelle != ziel) std::copy(quelle, quelle + flaeche, ziel);
        } else {
            for (size_t i = 0; i < flaeche; ++i) ziel[i] = ablage(ziel[i], quelle[i]);
        }
        return;
    }
    const int t = threads < 1 ? 1 : threads;
    const int gruppen = (hoehe + kZeilen - 1) / kZeilen;
    const int bloecke = (breite + kSpalten - 1) / kSpalten;
    const int zeilenArbeiter = rx > 0 ? std::min(t, gruppen) : 0;
    const int spaltenArbeiter = ry > 0 ? std::min(t, bloecke) : 0;

    // Every buffer is taken here: a throw inside a worker would terminate.
    size_t prefixBedarf = 0, linienBedarf = 0;
    if (rx > 0) {
        prefixBedarf = (2 * static_cast<size_t>(rx) + 2) * kZeilen;
        linienBedarf = static_cast<size_t>(breite) * kZeilen;
    }
    if (ry > 0) {
        prefixBedarf = std::max(prefixBedarf, (2 * static_cast<size_t>(ry) + 2) * kSpalten);
        linienBedarf = std::max(linienBedarf, static_cast<size_t>(hoehe) * kSpalten);
    }
    // Floats per worker, rounded to whole cache lines; pool memory is already
    // touched after the first blur of a call, so the workers fault no pages.
    constexpr size_t kZeile = 16;
    auto aufrunden = [](size_t n) { return (n + kZeile - 1) / kZeile * kZeile; };
    const size_t prefixFloats = aufrunden(2 * prefixBedarf);
    const size_t linienFloats = aufrunden(linienBedarf);
    const size_t proArbeiter = prefixFloats + 2 * linienFloats;
    const size_t anzahl = static_cast<size_t>(std::max(zeilenArbeiter, spaltenArbeiter));
    Ebene puffer = vorrat.nimm(proArbeiter * anzahl);
    std::vector<Arbeitsplatz> plaetze(anzahl);
    for (size_t w = 0; w < anzahl; ++w) {
        float* basis = puffer.data() + w * proArbeiter;
        plaetze[w].prefix = reinterpret_cast<double*>(basis);
        plaetze[w].a = basis + prefixFloats;
        plaetze[w].b = basis + prefixFloats + linienFloats;
    }

    // At most `arbeiter` bands run at once, so a band always finds a free
    // set of buffers.
    std::unique_ptr<std::atomic<bool>[]> belegt(new std::atomic<bool>[anzahl]);
    for (size_t w = 0; w < anzahl; ++w) belegt[w].store(false, std::memory_order_relaxed);
    auto nimmPlatz = [&] {
        for (;;) {
            for (size_t w = 0; w < anzahl; ++w) {
                bool frei = false;
                if (belegt[w].compare_exchange_strong(frei, true, std::memory_order_acquire)) return w;
            }
        }
    };

    const std::ptrdiff_t stride = breite;
    // Bands of row groups or column blocks, taken as threads come free: a
    // thread slowed down by others on the machine holds up no fixed share.
    // Each group of lines is read completely before its result is written and
    // groups never overlap, so the passes can work in place.
    auto achse = [&](bool horizontal, const float* src, float* dst, auto ab) {
        const int arbeiter = horizontal ? zeilenArbeiter : spaltenArbeiter;
        const int einheiten = horizontal ? gruppen : bloecke;
        parallelRows(0, einheiten, arbeiter, [&](int von, int bis) {
            const size_t w = nimmPlatz();
            Arbeitsplatz& ap = plaetze[w];
            if (horizontal) {
                const int y0 = von * kZeilen;
                const int y1 = std::min(bis * kZeilen, hoehe);
                boxLines<kZeilen, false>(src + y0 * stride, dst + y0 * stride, y1 - y0, stride, breite, rx,
                                         region.x1, ap, spiegel, ab);
            } else {
                const int x0 = von * kSpalten;
                const int x1 = std::min(bis * kSpalten, breite);
                boxLines<kSpalten, true>(src + x0, dst + x0, x1 - x0, stride, hoehe, ry, region.y1, ap, spiegel,
                                         ab);
            }
            belegt[w].store(false, std::memory_order_release);
        });
    };
    if (rx > 0 && ry > 0) {
        achse(true, quelle, zwischen, Schreiben{});
        achse(false, zwischen, ziel, ablage);
    } else if (rx > 0) {
        achse(true, quelle, ziel, ablage);
    } else {
        achse(false, quelle, ziel, ablage);
    }
    vorrat.gib(std::move(puffer));
}

}  // namespace

int randIndex(int j, int n, bool spiegel) {
    if (!spiegel) return j < 0 ? 0 : (j > n - 1 ? n - 1 : j);
    const int64_t p = 2 * static_cast<int64_t>(n);
    int64_t m = j % p;
    if (m < 0) m += p;
    return static_cast<int>(m < n ? m : p - 1 - m);
}

void boxLine(const float* src, float* dst, int n, std::ptrdiff_t step, int r,
             std::vector<double>& prefix, bool spiegel) {
    prefix.resize(2 * static_cast<size_t>(r) + 2);
    boxBlock<1, true, true>(src, step, dst, step, n, r, prefix.data(), spiegel);
}

void gaussPlane(Ebene& plane, const Rect& region, int rx, int ry, int threads, bool spiegel, Vorrat& vorrat) {
    gaussPlaneVon(plane.data(), plane, region, rx, ry, threads, spiegel, vorrat);
}

void gaussPlaneVon(const float* quelle, Ebene& plane, const Rect& region, int rx, int ry, int threads,
                   bool spiegel, Vorrat& vorrat) {
    gaussMit(quelle, plane.data(), plane.data(), region, rx, ry, threads, spiegel, vorrat, Schreiben{});
}

void gaussPlaneDazu(const float* quelle, Ebene& zwischen, Ebene& summe, const Rect& region, int rx, int ry,
                    int threads, bool spiegel, Vorrat& vorrat, float g0, float gk, bool erste) {
    if (erste) {
        gaussMit(quelle, zwischen.data(), summe.data(), region, rx, ry, threads, spiegel, vorrat,
                 Dazu<true>{g0, gk});
    } else {
        gaussMit(quelle, zwischen.data(), summe.data(), region, rx, ry, threads, spiegel, vorrat,
                 Dazu<false>{g0, gk});
    }
}

}  // namespace zevuva::detail
