#include "render/blur.h"

#include "render/ebene.h"
#include "render/parallel.h"

#include <algorithm>
#include <cstdint>
#include <memory>

namespace zevuva::detail {
namespace {

// Lines handled together: adjacent columns share cache lines and fill whole
// vector registers; rows are interleaved so their prefix chains overlap.
constexpr int kSpalten = 16;
constexpr int kZeilen = 8;

// Prefix step for K lines at sample s (lanes bahn apart): acc += s, stored
// at q. Same additions, in the same order, as one line at a time.
template <int K>
inline void summiere(double* __restrict acc, double* __restrict q, const float* __restrict s,
                     std::ptrdiff_t bahn) {
    for (int k = 0; k < K; ++k) {
        acc[k] += static_cast<double>(s[k * bahn]);
        q[k] = acc[k];
    }
}

// One box pass over K lines at once. quer: the lanes are adjacent samples of a
// row (a column block) and the line advances by stride; otherwise the lanes
// are rows stride apart and the line is contiguous. prefix holds
// (n + 2r + 1) * K values, lane-interleaved.
template <int K, bool quer>
void boxBlock(const float* __restrict src, float* __restrict dst, int n, std::ptrdiff_t stride,
              int r, double* __restrict prefix, bool spiegel) {
    const std::ptrdiff_t schritt = quer ? stride : 1;
    const std::ptrdiff_t bahn = quer ? 1 : stride;
    const int m = n + 2 * r;

    double acc[K];
    for (int k = 0; k < K; ++k) acc[k] = prefix[k] = 0.0;
    // The ends go through randIndex; the inside reads the line directly.
    for (int i = 0; i < r; ++i) {
        summiere<K>(acc, prefix + static_cast<size_t>(i + 1) * K,
                    src + randIndex(i - r, n, spiegel) * schritt, bahn);
    }
    for (int i = r; i < r + n; ++i) {
        summiere<K>(acc, prefix + static_cast<size_t>(i + 1) * K, src + (i - r) * schritt, bahn);
    }
    for (int i = r + n; i < m; ++i) {
        summiere<K>(acc, prefix + static_cast<size_t>(i + 1) * K,
                    src + randIndex(i - r, n, spiegel) * schritt, bahn);
    }

    const double kehrwert = 1.0 / static_cast<double>(2 * r + 1);
    const size_t breite = static_cast<size_t>(2 * r + 1) * K;
    for (int i = 0; i < n; ++i) {
        const double* __restrict lo = prefix + static_cast<size_t>(i) * K;
        const double* __restrict hi = lo + breite;
        float* __restrict d = dst + i * schritt;
        for (int k = 0; k < K; ++k) d[k * bahn] = static_cast<float>((hi[k] - lo[k]) * kehrwert);
    }
}

// anzahl lines starting at src/dst: groups of G, the rest in smaller groups.
template <int G, bool quer>
void boxLines(const float* src, float* dst, int anzahl, int n, std::ptrdiff_t stride, int r,
              double* prefix, bool spiegel) {
    const std::ptrdiff_t bahn = quer ? 1 : stride;
    int k = 0;
    for (; k + G <= anzahl; k += G) boxBlock<G, quer>(src + k * bahn, dst + k * bahn, n, stride, r, prefix, spiegel);
    if constexpr (G > 8) {
        for (; k + 8 <= anzahl; k += 8) boxBlock<8, quer>(src + k * bahn, dst + k * bahn, n, stride, r, prefix, spiegel);
    }
    if constexpr (G > 4) {
        for (; k + 4 <= anzahl; k += 4) boxBlock<4, quer>(src + k * bahn, dst + k * bahn, n, stride, r, prefix, spiegel);
    }
    if constexpr (G > 2) {
        for (; k + 2 <= anzahl; k += 2) boxBlock<2, quer>(src + k * bahn, dst + k * bahn, n, stride, r, prefix, spiegel);
    }
    for (; k < anzahl; ++k) boxBlock<1, quer>(src + k * bahn, dst + k * bahn, n, stride, r, prefix, spiegel);
}

// First unit of worker w when L units are split among n workers.
int grenze(int w, int L, int n) {
    return static_cast<int>(static_cast<uint64_t>(w) * static_cast<uint64_t>(L) / static_cast<uint64_t>(n));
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
    prefix.resize(static_cast<size_t>(n) + 2 * static_cast<size_t>(r) + 1);
    boxBlock<1, true>(src, dst, n, step, r, prefix.data(), spiegel);
}

void gaussPlane(Ebene& plane, int breite, int hoehe, int rx, int ry, int threads, bool spiegel,
                Vorrat& vorrat) {
    if (breite <= 0 || hoehe <= 0 || (rx <= 0 && ry <= 0)) return;
    const int t = threads < 1 ? 1 : threads;
    const int bloecke = (breite + kSpalten - 1) / kSpalten;
    const int zeilenArbeiter = rx > 0 ? std::min(t, hoehe) : 0;
    const int spaltenArbeiter = ry > 0 ? std::min(t, bloecke) : 0;

    // Every buffer is allocated here: a throw inside a worker would terminate.
    size_t bedarf = 0;
    if (rx > 0) bedarf = (static_cast<size_t>(breite) + 2 * static_cast<size_t>(rx) + 1) * kZeilen;
    if (ry > 0) {
        bedarf = std::max(bedarf, (static_cast<size_t>(hoehe) + 2 * static_cast<size_t>(ry) + 1) * kSpalten);
    }
    std::vector<std::unique_ptr<double[]>> puffer(static_cast<size_t>(std::max(zeilenArbeiter, spaltenArbeiter)));
    for (auto& p : puffer) p = std::make_unique_for_overwrite<double[]>(bedarf);
    Ebene scratch = vorrat.nimm(static_cast<size_t>(breite) * static_cast<size_t>(hoehe));

    const std::ptrdiff_t stride = breite;
    // Worker w takes a contiguous share of the lines (rows) or column blocks;
    // parallelRows with one unit per worker gives each band its worker index.
    auto pass = [&](bool horizontal) {
        const float* src = plane.data();
        float* dst = scratch.data();
        const int arbeiter = horizontal ? zeilenArbeiter : spaltenArbeiter;
        const int einheiten = horizontal ? hoehe : bloecke;
        parallelRows(0, arbeiter, arbeiter, [&](int a, int b) {
            for (int w = a; w < b; ++w) {
                const int von = grenze(w, einheiten, arbeiter);
                const int bis = grenze(w + 1, einheiten, arbeiter);
                double* prefix = puffer[static_cast<size_t>(w)].get();
                if (horizontal) {
                    boxLines<kZeilen, false>(src + von * stride, dst + von * stride, bis - von, breite,
                                             stride, rx, prefix, spiegel);
                } else {
                    const int x0 = von * kSpalten;
                    const int x1 = std::min(bis * kSpalten, breite);
                    boxLines<kSpalten, true>(src + x0, dst + x0, x1 - x0, hoehe, stride, ry, prefix,
                                             spiegel);
                }
            }
        });
        plane.swap(scratch);
    };
    if (rx > 0) {
        for (int i = 0; i < 3; ++i) pass(true);
    }
    if (ry > 0) {
        for (int i = 0; i < 3; ++i) pass(false);
    }
    vorrat.gib(std::move(scratch));
}

}  // namespace zevuva::detail
