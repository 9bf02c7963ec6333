/*
 * Turns a frame number and seed into per-frame noise that mixes slow drift with frame-to-frame
 * jitter. Seed and axis alone fix four sine frequencies, each drawn from its generator's band, and
 * their phases. The frame enters the sines' argument and the hash of one white value, and the
 * callers scale both parts to variance 1 and blend them.
 */
#include "render/rauschen.h"

#include "farbraum/mathe.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zevuva::detail {
namespace {

struct Generator {
    uint32_t frequenzSalz;
    uint32_t phasenSalz;
    uint32_t weissSalz;
    double baender[4][2];
};

constexpr Generator kBildstand{0x57E4, 0x9A5E, 0xB11D,
                               {{0.005, 0.015}, {0.015, 0.04}, {0.04, 0.08}, {0.08, 0.16}}};
constexpr Generator kFlackern{0xF1C4, 0x0FA5, 0xF11C,
                              {{0.01, 0.03}, {0.03, 0.08}, {0.08, 0.2}, {0.2, 0.45}}};

constexpr double kZweiHoch24 = 1.0 / 16777216.0;

// Top 24 bits, centred in their step, so the result lies strictly inside (0, 1).
double gleich24(uint32_t h) { return ((h >> 8) + 0.5) * kZweiHoch24; }

// Sum of four random-phase sines (drift) and one white value on (-1, 1).
struct Anteile {
    double sinusSumme;
    double weiss;
};

Anteile anteile(const Generator& g, int frame, int seed, uint32_t achse) {
    constexpr double zweiPi = 2.0 * std::numbers::pi;
    const uint32_t h = pcg(pcg(static_cast<uint32_t>(seed)) ^ achse);
    double s[4];
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t k = pcg(h ^ i);
        const double uF = gleich24(pcg(k ^ g.frequenzSalz));
        const double uP = gleich24(pcg(k ^ g.phasenSalz));
        const double lo = g.baender[i][0];
        const double hi = g.baender[i][1];
        const double f = lo + (hi - lo) * uF;
        s[i] = mathe::sin(zweiPi * f * frame + zweiPi * uP);
    }
    const uint32_t r =
        pcg(pcg(pcg(pcg(static_cast<uint32_t>(frame)) ^ static_cast<uint32_t>(seed)) ^ achse) ^
            g.weissSalz) >>
        8;
    // The uniform w lies strictly in (-1, 1) with variance 1/3, which the callers' sqrt(3) undoes.
    const double w = 2.0 * (r + 0.5) * kZweiHoch24 - 1.0;
    // Four sines with independent phases have variance 1/2 each, 2 in sum, hence the callers'
    // division by sqrt(2).
    return {((s[0] + s[1]) + s[2]) + s[3], w};
}

}  // namespace

double bildstandRauschen(int frame, int seed, int achse) {
    const Anteile a = anteile(kBildstand, frame, seed, static_cast<uint32_t>(achse));
    // The weights square to 1/4 and 3/4, so the two unit-variance parts sum to variance 1.
    const double v = 0.5 * (std::sqrt(3.0) * a.weiss) +
                     (std::sqrt(3.0) / 2.0) * (a.sinusSumme / std::sqrt(2.0));
    return std::clamp(v, -3.0, 3.0);
}

double flackernRauschen(int frame, int seed) {
    const Anteile a = anteile(kFlackern, frame, seed, 2u);
    const double v = (std::sqrt(3.0) * a.weiss + a.sinusSumme / std::sqrt(2.0)) * (1.0 / std::sqrt(2.0));
    return std::clamp(v, -3.0, 3.0);
}

}  // namespace zevuva::detail
