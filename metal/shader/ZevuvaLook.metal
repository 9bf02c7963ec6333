// Zevuva Look on the GPU: the fourteen compute kernels. Each mirrors a stage
// of the CPU pipeline in 32-bit float over the same regions and constants.
// Written in the portable subset described in docs/metal.md, so that the
// same text also compiles as C++ for the stand-in device. Never compile it
// with fast math: the compensated sums and the curves need strict floats.
#include <metal_stdlib>
#include "vl_typen.h"
using namespace metal;

// ---- regions and buffers ---------------------------------------------------

// Element of pixel (x, y) in a buffer laid out row-major over region r, which
// is read where it lies in the uniforms.
inline uint element(constant VlRect& r, int x, int y) { return uint(y - r.y1) * uint(r.x2 - r.x1) + uint(x - r.x1); }

// First float of source pixel (x, y), both clamped into the source bounds.
inline uint quellPixel(constant VlUniforms& u, int x, int y) {
    int cx = clamp(x, u.srcBounds.x1, u.srcBounds.x2 - 1);
    int cy = clamp(y, u.srcBounds.y1, u.srcBounds.y2 - 1);
    return uint(cy - u.srcBounds.y1) * uint(u.srcZeileFloats) + uint(cx - u.srcBounds.x1) * uint(u.srcKomponenten);
}

inline uint zielPixel(constant VlUniforms& u, int x, int y) {
    return uint(y - u.dstBounds.y1) * uint(u.dstZeileFloats) + uint(x - u.dstBounds.x1) * uint(u.dstKomponenten);
}

// Q at (x, y) clamped into the decoded region: the edge repeats outward.
inline float4 quelleBei(device const float4* q, constant VlUniforms& u, int x, int y) {
    int cx = clamp(x, u.quelle.x1, u.quelle.x2 - 1);
    int cy = clamp(y, u.quelle.y1, u.quelle.y2 - 1);
    return q[element(u.quelle, cx, cy)];
}

inline float luminanz(float r, float g, float b) { return (r * 0.2126f + g * 0.7152f) + b * 0.0722f; }

// The largest float: masks saturate there, and averages of finite samples
// stay within it.
inline float groessteZahl() { return 3.40282347e38f; }

// a + (b - a) * t, the stages' blend, overflows when a and b have opposite
// signs near the float limit; this form cannot. Like the CPU stages, the
// kernels take it only where the written form is not finite, so every other
// value keeps its bits.
inline float mischeOhneUeberlauf(float a, float b, float t) { return a * (1.0f - t) + b * t; }

inline float mische(float a, float b, float t) {
    float v = a + (b - a) * t;
    return isfinite(v) ? v : mischeOhneUeberlauf(a, b, t);
}

// ---- transfer curves ---------------------------------------------------------

// The written form v of a curve that scales a power 10^t (zwei: 2^t) by a
// constant after it: where the power alone overflows but the scaled value
// need not (the CPU decodes in double), the same value with the constant's
// logarithm k moved into the exponent, whose small offsets no longer count.
inline float groesser(float v, float t, float k, int zwei) {
    if (isfinite(v)) return v;
    return zwei != 0 ? exp2(t + k) : exp10(t + k);
}

inline float dekodiere(int raum, float y, constant VlUniforms& u) {
    switch (raum) {
        case 0:
            return y <= 0.02740668f ? y / 10.44426855f : exp2(y / 0.07329248f - 7.0f) - 0.0075f;
        case 1: {
            if (y <= 0.149657834105f) return (y - 0.092809f) / 5.367655f;
            float t = (y - 0.385537f) / 0.24719f;
            return groesser((exp10(t) - 0.052272f) / 5.555556f, t, -log10(5.555556f), 0);
        }
        case 2: {
            if (y < 0.0f) return y * u.logC4s + u.logC4t;
            float t = ((y - u.logC4c) * 14.0f) / u.logC4b + 6.0f;
            return groesser((exp2(t) - 64.0f) / u.logC4a, t, -log2(u.logC4a), 1);
        }
        case 3:
            return y <= 0.155251141552511f ? (y - 0.0729055341958355f) / 10.5402377416545f : exp2(y * 17.52f - 9.72f);
        case 4:
            return y < 0.0f ? -pow(-y, 2.4f) : pow(y, 2.4f);
        case 6: {
            if (y < 0.16736099187966763f) return ((y * 1023.0f - 95.0f) * 0.01125f) / 76.21029469289999f;
            float t = (y * 1023.0f - 420.0f) / 261.5f;
            return groesser(exp10(t) * 0.19f - 0.01f, t, log10(0.19f), 0);
        }
        case 7:
            return y < 0.181f ? (y - 0.125f) / 5.6f : exp10((y - 0.598206f) / 0.241514f) - 0.00873f;
        case 8: {
            if (y < 0.097465473f) {
                float t = (0.12783901f - y) / 0.36726845f;
                return -groesser(((exp10(t) - 1.0f) / 14.98325f) * 0.9f, t, log10(0.9f) - log10(14.98325f), 0);
            }
            if (y <= 0.15277891f) return ((y - 0.12512219f) / 1.9754798f) * 0.9f;
            float t = (y - 0.12240537f) / 0.36726845f;
            return groesser(((exp10(t) - 1.0f) / 14.98325f) * 0.9f, t, log10(0.9f) - log10(14.98325f), 0);
        }
        case 9: {
            if (y < 0.0f) return y / 15.1927f - 0.01f;
            float t = y / 0.224282f;
            return groesser((exp10(t) - 1.0f) / 155.975327f - 0.01f, t, -log10(155.975327f), 0);
        }
        case 10:
            if (y >= 0.20855531595464202f) return exp2((y - 0.69336945f) / 0.08550479f) - 0.00964052f;
            if (y >= 0.0f) return sqrt(y / 47.28711236f) - 0.05641088f;
            return -0.05641088f;
        case 11: {
            if (y < 0.100686685370811f) return (y - 0.092864f) / 8.799461f;
            float t = (y - 0.384316f) / 0.245281f;
            return groesser(exp10(t) / 5.555556f - 0.011669219066462474f, t, -log10(5.555556f), 0);
        }
        case 12:
            if (y < 0.44150459825500105f) {
                float q = y / 0.635386119257087f;
                return q * q * q - 0.0075f;
            }
            if (y < 0.4416312310951134f) return 0.328f;
            return exp((y - 0.6050830889540567f) / 0.1466275659824047f);
        case 13:
            return y >= 0.13388378308667f
                       ? exp((y - 0.5300133392291939f) / 0.08692876065491224f) - 0.005494072432257808f
                       : (y - 0.09246575342465753f) / 8.283605932402494f;
        default:
            return y;
    }
}

// log10(k * x + c) and log2(k * x + c); where k * x alone overflows (the
// CPU encodes in double), the sum of the logarithms, as c no longer counts.
inline float log10Von(float k, float x, float c) {
    float a = k * x + c;
    return isfinite(a) ? log10(a) : log10(abs(x)) + log10(abs(k));
}

inline float log2Von(float k, float x, float c) {
    float a = k * x + c;
    return isfinite(a) ? log2(a) : log2(abs(x)) + log2(abs(k));
}

// Real cube root: Metal has none.
inline float kubikwurzel(float v) { return v < 0.0f ? -pow(-v, 1.0f / 3.0f) : pow(v, 1.0f / 3.0f); }

inline float kodiere(int raum, float x, constant VlUniforms& u) {
    switch (raum) {
        case 0:
            return x <= 0.00262409f ? x * 10.44426855f : (log2(x + 0.0075f) + 7.0f) * 0.07329248f;
        case 1:
            return x > 0.010591f ? 0.24719f * log10Von(5.555556f, x, 0.052272f) + 0.385537f : 5.367655f * x + 0.092809f;
        case 2:
            return x >= u.logC4t ? ((log2Von(u.logC4a, x, 64.0f) - 6.0f) / 14.0f) * u.logC4b + u.logC4c
                                 : (x - u.logC4t) / u.logC4s;
        case 3:
            return x <= 0.0078125f ? 10.5402377416545f * x + 0.0729055341958355f : (log2(x) + 9.72f) / 17.52f;
        case 4:
            return x < 0.0f ? -pow(-x, 0.4166666666666667f) : pow(x, 0.4166666666666667f);
        case 6: {
            if (x < 0.01125f) return (x * 76.21029469289999f / 0.01125f + 95.0f) / 1023.0f;
            float a = (x + 0.01f) / 0.19f;
            float l = isfinite(a) ? log10(a) : log10(x + 0.01f) - log10(0.19f);
            return (l * 261.5f + 420.0f) / 1023.0f;
        }
        case 7:
            return x < 0.01f ? 5.6f * x + 0.125f : 0.241514f * log10(x + 0.00873f) + 0.598206f;
        case 8: {
            float r = x / 0.9f;
            if (r >= -0.014f && r <= 0.014f) return 1.9754798f * r + 0.12512219f;
            // Where x / 0.9 itself overflows, the logarithms of x and of 14.98325 / 0.9.
            float l = isfinite(r) || !isfinite(x) ? log10Von(14.98325f, abs(r), 1.0f)
                                                  : log10(abs(x)) + log10(14.98325f / 0.9f);
            return r < 0.0f ? -0.36726845f * l + 0.12783901f : 0.36726845f * l + 0.12240537f;
        }
        case 9: {
            float r = x + 0.01f;
            return r < 0.0f ? r * 15.1927f : 0.224282f * log10Von(155.975327f, r, 1.0f);
        }
        case 10:
            if (x >= 0.01f) return 0.08550479f * log2(x + 0.00964052f) + 0.69336945f;
            if (x >= -0.05641088f) return 47.28711236f * (x + 0.05641088f) * (x + 0.05641088f);
            return 0.0f;
        case 11:
            return x < 0.000889f ? 8.799461f * x + 0.092864f : 0.245281f * log10Von(5.555556f, x, 0.064829f) + 0.384316f;
        case 12:
            return x < 0.328f ? kubikwurzel(x + 0.0075f) * 0.635386119257087f
                              : log(x) * 0.1466275659824047f + 0.6050830889540567f;
        case 13:
            return x >= 0.005f ? log(x + 0.005494072432257808f) * 0.08692876065491224f + 0.5300133392291939f
                               : 8.283605932402494f * x + 0.09246575342465753f;
        default:
            return x;
    }
}

// ---- sampling -----------------------------------------------------------------

// Gate weave of displacement o along one axis: m + (p - m - v) * z written
// as a displacement from the pixel centre, with d = centre - m.
inline float bildstandVersatz(float o, float d, float v, float z1) { return o + o * z1 + d * z1 - v - v * z1; }

// Channel k of Q sampled bilinearly between pixels (x0, y0) and
// (x0 + 1, y0 + 1) at fractions tx and ty.
inline float bilinearBei(device const float4* q, constant VlUniforms& u, int x0, int y0, float tx, float ty, int k) {
    float4 a = quelleBei(q, u, x0, y0);
    float4 b = quelleBei(q, u, x0 + 1, y0);
    float4 d = quelleBei(q, u, x0, y0 + 1);
    float4 e = quelleBei(q, u, x0 + 1, y0 + 1);
    float ka = k == 0 ? a.x : k == 1 ? a.y : a.z;
    float kb = k == 0 ? b.x : k == 1 ? b.y : b.z;
    float kd = k == 0 ? d.x : k == 1 ? d.y : d.z;
    float ke = k == 0 ? e.x : k == 1 ? e.y : e.z;
    float oben = ka + (kb - ka) * tx;
    float unten = kd + (ke - kd) * tx;
    float wert = oben + (unten - oben) * ty;
    if (isfinite(wert)) return wert;
    return mischeOhneUeberlauf(mischeOhneUeberlauf(ka, kb, tx), mischeOhneUeberlauf(kd, ke, tx), ty);
}

// Channel k of Q sampled bilinearly at displacement (ox, oy) from the centre
// of pixel (x, y). Integer and fraction stay apart, so the fraction keeps its
// precision far from the origin.
inline float bilinear(device const float4* q, constant VlUniforms& u, int x, int y, float ox, float oy, int k) {
    float fx = floor(ox);
    float fy = floor(oy);
    return bilinearBei(q, u, x + int(fx), y + int(fy), ox - fx, oy - fy, k);
}

// ---- two-float arithmetic -----------------------------------------------------

// A value h + l with |l| at most half an ulp of h carries about twice a
// float's precision; stage A needs it where a sample lies hundreds of pixels
// from its pixel yet must land on the CPU's double position to within a
// float's fraction. Products split each factor into two halves of 12 bits
// (Dekker), so every partial product is exact without a fused multiply-add.

// a + b = h + l exactly, whatever the magnitudes.
inline void zfSumme(float a, float b, thread float& h, thread float& l) {
    h = a + b;
    float z = h - a;
    l = (a - (h - z)) + (b - z);
}

inline void zfHaelften(float a, thread float& h, thread float& l) {
    float t = a * 4097.0f;
    h = t - (t - a);
    l = a - h;
}

// (ah + al) + (bh + bl).
inline void zfPlus(float ah, float al, float bh, float bl, thread float& h, thread float& l) {
    float s = 0.0f;
    float e = 0.0f;
    zfSumme(ah, bh, s, e);
    zfSumme(s, e + (al + bl), h, l);
}

// (ah + al) * (bh + bl).
inline void zfMal(float ah, float al, float bh, float bl, thread float& h, thread float& l) {
    float p = ah * bh;
    float a1 = 0.0f;
    float a2 = 0.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
    zfHaelften(ah, a1, a2);
    zfHaelften(bh, b1, b2);
    float e = ((a1 * b1 - p) + a1 * b2 + a2 * b1) + a2 * b2;
    zfSumme(p, e + (ah * bl + al * bh), h, l);
}

// Offset of pixel (x, y)'s centre from the optical centre, physical units.
inline float versatzX(constant VlUniforms& u, int x) { return (float(x) + 0.5f) * u.sx - u.cx; }

inline float versatzY(constant VlUniforms& u, int y) { return (float(y) + 0.5f) * u.sy - u.cy; }

// Normalised radius: 1 at the corner of the de-squeezed frame.
inline float radius(constant VlUniforms& u, float dx, float dy) {
    float a = dx / u.squeeze;
    return sqrt(a * a + dy * dy) / u.rNorm;
}

// The diffusion source weight L² / (L² + knee²), without overflow for large L.
inline float diffusionGewicht(float L, float knie) {
    if (!(L > 0.0f)) return 0.0f;
    float q = knie / L;
    return 1.0f / (1.0f + q * q);
}

// The diffusion source w l of a lens value.
inline float4 diffusionQuelle(float4 v, float knie) {
    float w = diffusionGewicht(luminanz(v.x, v.y, v.z), knie);
    return float4(v.x * w, v.y * w, v.z * w, 0.0f);
}

// ---- box passes ---------------------------------------------------------------

// Index of sample j of a line of n: clamped, or mirrored about the half-pixel
// line end (sum-preserving).
inline int randIndex(int j, int n, int spiegel) {
    if (spiegel == 0) return clamp(j, 0, n - 1);
    int p = 2 * n;
    int m = j % p;
    if (m < 0) m += p;
    return m < n ? m : p - 1 - m;
}

// s + x = t + e exactly, whatever the magnitudes (Knuth's two-sum): s takes
// t and c gathers e, so s + c keeps the window sum after a highlight has
// left the window, where a compensated sum keeps a residue of its size.
template <typename T>
inline void zweiSumme(thread T& s, thread T& c, T x) {
    T t = s + x;
    T z = t - s;
    c = c + ((s - (t - z)) + (x - z));
    s = t;
}

// A power of two that keeps 2r + 2 scaled samples (the window and the next
// one) within half the float limit, so no rounded running sum reaches it;
// exact, so it changes no sum of normal floats.
inline float fensterSkala(int r) {
    float s = 1.0f;
    for (int m = 4 * r + 4; m > 1; m = (m + 1) / 2) s = s * 0.5f;
    return s;
}

// Rounding can carry an average of finite samples just past the float limit.
inline float begrenzt(float v) {
    return v > groessteZahl() ? groessteZahl() : v < -groessteZahl() ? -groessteZahl() : v;
}

inline float4 begrenzt(float4 v) { return float4(begrenzt(v.x), begrenzt(v.y), begrenzt(v.z), begrenzt(v.w)); }

// Whether a scaled sample stays within the running sum's limit; false for
// NaN and infinity.
inline bool klein(float x, float grenze) { return abs(x) <= grenze; }

inline bool klein(float4 x, float grenze) {
    return abs(x.x) <= grenze && abs(x.y) <= grenze && abs(x.z) <= grenze && abs(x.w) <= grenze;
}

// A sample of a plane: one float, a float4, or the colour of a plane of
// RGB triples (the colour blurs' fourth channel is always 0, so those
// planes neither store nor read it). The third argument picks the overload
// by the sum's type; a float4 plane's sample is the diffusion source where
// knie is at least 0, the same products its own pass would store.
inline float lies(device const float* p, uint i, float, float) { return p[i]; }
inline float lies(threadgroup const float* p, uint i, float, float) { return p[i]; }
inline float4 lies(device const float4* p, uint i, float4, float knie) {
    float4 v = p[i];
    if (knie >= 0.0f) v = diffusionQuelle(v, knie);
    return v;
}
inline float4 lies(device const float* p, uint i, float4, float) {
    uint k = uint(3) * i;
    return float4(p[k], p[k + uint(1)], p[k + uint(2)], 0.0f);
}

inline void schreibe(device float* p, uint i, float v) { p[i] = v; }
inline void schreibe(threadgroup float* p, uint i, float v) { p[i] = v; }
inline void schreibe(device float* p, uint i, float4 v) {
    uint k = uint(3) * i;
    p[k] = v.x;
    p[k + uint(1)] = v.y;
    p[k + uint(2)] = v.z;
}

// Outputs von .. bis - 1 from one running window sum. Its error grows with
// the samples the sum has seen, not only those in an output's window: after
// m additions of samples up to X it is below m * m * u * u * (2r + 2) * X, so
// the result is trusted (true) only while m * m * u * X <= 1, which keeps it
// within about u absolute. The sum runs on scaled samples (x * skala).
template <typename T, typename Ein, typename Aus>
inline bool boxLaufend(Ein ein, Aus aus, uint start, uint schritt, int n, int r, int von, int bis, int spiegel,
                       float skala, float faktor, float knie) {
    float m = float(2 * r + 1 + 2 * (bis - von));
    float grenze = skala * (16777216.0f / (m * m));
    bool ruhig = true;
    T s = T(0.0f);
    T c = T(0.0f);
    for (int j = von - r; j <= von + r; ++j) {
        T x = lies(ein, start + uint(randIndex(j, n, spiegel)) * schritt, T(0.0f), knie) * skala;
        ruhig = ruhig && klein(x, grenze);
        zweiSumme(s, c, x);
    }
    for (int i = von; i < bis; ++i) {
        schreibe(aus, start + uint(i) * schritt, begrenzt((s + c) * faktor));
        T x = lies(ein, start + uint(randIndex(i + r + 1, n, spiegel)) * schritt, T(0.0f), knie) * skala;
        ruhig = ruhig && klein(x, grenze);
        zweiSumme(s, c, x);
        // Every sample leaving the window has entered it, and been checked.
        zweiSumme(s, c, -(lies(ein, start + uint(randIndex(i - r, n, spiegel)) * schritt, T(0.0f), knie) * skala));
    }
    return ruhig;
}

// Outputs von .. bis - 1 from the samples of each output's window alone.
// Boundaries every 2r + 1 samples of the line split every window in two:
// the part before its boundary is summed backwards from it (and parked in
// aus), the part from it forwards, each with two-sum. A huge or non-finite
// sample reaches only the windows that hold it.
template <typename T, typename Ein, typename Aus>
inline void boxFenster(Ein ein, Aus aus, uint start, uint schritt, int n, int r, int von, int bis, int spiegel,
                       float skala, float faktor, float knie) {
    int laenge = 2 * r + 1;
    // Output i reads the samples i - r .. i + r; the boundary g in there is
    // the multiple of laenge among them.
    int a = von - r;
    int rest = (-a) % laenge;
    if (rest < 0) rest += laenge;
    for (int g = a + rest; g - r < bis; g += laenge) {
        int lo = max(g - r, von);
        int hi = min(g + r, bis - 1);
        T s = T(0.0f);
        T c = T(0.0f);
        if (g + r <= hi) schreibe(aus, start + uint(g + r) * schritt, T(0.0f));
        for (int j = g - 1; j >= lo - r; --j) {
            zweiSumme(s, c, lies(ein, start + uint(randIndex(j, n, spiegel)) * schritt, T(0.0f), knie) * skala);
            if (j + r <= hi) schreibe(aus, start + uint(j + r) * schritt, s + c);
        }
        s = T(0.0f);
        c = T(0.0f);
        for (int j = g; j <= hi + r; ++j) {
            zweiSumme(s, c, lies(ein, start + uint(randIndex(j, n, spiegel)) * schritt, T(0.0f), knie) * skala);
            if (j - r >= lo) {
                uint k = start + uint(j - r) * schritt;
                schreibe(aus, k, begrenzt((lies(aus, k, T(0.0f), -1.0f) + (s + c)) * faktor));
            }
        }
    }
}

// Outputs von .. bis - 1 of one line, in device or threadgroup memory: from
// a running sum where that is exact enough, else from window sums alone.
template <typename T, typename Ein, typename Aus>
inline void boxAbschnitt(Ein ein, Aus aus, uint start, uint schritt, int n, int r, int von, int bis, int spiegel,
                         float knie) {
    if (von >= bis) return;
    float skala = fensterSkala(r);
    float faktor = (1.0f / float(2 * r + 1)) / skala;
    if (!boxLaufend<T>(ein, aus, start, schritt, n, r, von, bis, spiegel, skala, faktor, knie)) {
        boxFenster<T>(ein, aus, start, schritt, n, r, von, bis, spiegel, skala, faktor, knie);
    }
}

// Thread (gid.x, gid.y): section gid.y of line gid.x, along rows or columns.
// Neighbouring lanes take neighbouring lines, so every lane of a SIMD group
// works and a column pass reads consecutive addresses across the lanes.
template <typename T, typename Ein, typename Aus>
inline void boxDurchgang(Ein ein, Aus aus, constant VlBox& b, uint2 gid, int zeilen) {
    int n = zeilen != 0 ? b.breite : b.hoehe;
    int linien = zeilen != 0 ? b.hoehe : b.breite;
    int linie = int(gid.x);
    int von = int(gid.y) * b.abschnitt;
    if (linie >= linien || von >= n) return;
    int bis = min(von + b.abschnitt, n);
    uint start = zeilen != 0 ? uint(linie) * uint(b.breite) : uint(linie);
    uint schritt = zeilen != 0 ? uint(1) : uint(b.breite);
    boxAbschnitt<T>(ein, aus, start, schritt, n, b.radius, von, bis, b.spiegel, b.knie);
}

// The colour blurs run on RGB planes; their first pass may read a float4
// plane.
kernel void box_zeilen3(device const float* ein [[buffer(0)]], device float* aus [[buffer(1)]],
                        constant VlBox& b [[buffer(2)]], uint2 gid [[thread_position_in_grid]]) {
    boxDurchgang<float4>(ein, aus, b, gid, 1);
}

kernel void box_spalten3(device const float* ein [[buffer(0)]], device float* aus [[buffer(1)]],
                         constant VlBox& b [[buffer(2)]], uint2 gid [[thread_position_in_grid]]) {
    boxDurchgang<float4>(ein, aus, b, gid, 0);
}

kernel void box_zeilen4zu3(device const float4* ein [[buffer(0)]], device float* aus [[buffer(1)]],
                           constant VlBox& b [[buffer(2)]], uint2 gid [[thread_position_in_grid]]) {
    boxDurchgang<float4>(ein, aus, b, gid, 1);
}

kernel void box_spalten4zu3(device const float4* ein [[buffer(0)]], device float* aus [[buffer(1)]],
                            constant VlBox& b [[buffer(2)]], uint2 gid [[thread_position_in_grid]]) {
    boxDurchgang<float4>(ein, aus, b, gid, 0);
}

kernel void box_zeilen1(device const float* ein [[buffer(0)]], device float* aus [[buffer(1)]],
                        constant VlBox& b [[buffer(2)]], uint2 gid [[thread_position_in_grid]]) {
    boxDurchgang<float>(ein, aus, b, gid, 1);
}

kernel void box_spalten1(device const float* ein [[buffer(0)]], device float* aus [[buffer(1)]],
                         constant VlBox& b [[buffer(2)]], uint2 gid [[thread_position_in_grid]]) {
    boxDurchgang<float>(ein, aus, b, gid, 0);
}

// Three clamped row passes of one row in threadgroup memory: copy A, then
// A -> B, B -> A, A -> B. The row is read and written in device memory once.
kernel void box_zeilen1_drei(device const float* ein [[buffer(0)]], device float* aus [[buffer(1)]],
                             constant VlBox& b [[buffer(2)]], threadgroup float* zeile [[threadgroup(0)]],
                             uint2 gruppe [[threadgroup_position_in_grid]],
                             uint2 faden [[thread_position_in_threadgroup]],
                             uint2 groesse [[threads_per_threadgroup]]) {
    int y = int(gruppe.y);
    if (y >= b.hoehe) return;
    int n = b.breite;
    int t = int(faden.x);
    int g = int(groesse.x);
    uint start = uint(y) * uint(n);
    threadgroup float* kopieA = zeile;
    threadgroup float* kopieB = zeile + n;
    for (int i = t; i < n; i += g) kopieA[i] = ein[start + uint(i)];
    threadgroup_barrier(mem_flags::mem_threadgroup);
    int k = (n + g - 1) / g;
    int von = min(t * k, n);
    int bis = min(von + k, n);
    boxAbschnitt<float>(kopieA, kopieB, 0u, 1u, n, b.radius, von, bis, 0, -1.0f);
    threadgroup_barrier(mem_flags::mem_threadgroup);
    boxAbschnitt<float>(kopieB, kopieA, 0u, 1u, n, b.radius, von, bis, 0, -1.0f);
    threadgroup_barrier(mem_flags::mem_threadgroup);
    boxAbschnitt<float>(kopieA, kopieB, 0u, 1u, n, b.radius, von, bis, 0, -1.0f);
    threadgroup_barrier(mem_flags::mem_threadgroup);
    for (int i = t; i < n; i += g) aus[start + uint(i)] = kopieB[i];
}

// ---- decode and stage A -------------------------------------------------------

kernel void dekodieren(device const float* src [[buffer(0)]], device float4* q [[buffer(1)]],
                       constant VlUniforms& u [[buffer(2)]], uint2 gid [[thread_position_in_grid]]) {
    int x = u.quelle.x1 + int(gid.x);
    int y = u.quelle.y1 + int(gid.y);
    if (x >= u.quelle.x2 || y >= u.quelle.y2) return;
    uint s = quellPixel(u, x, y);
    float r = dekodiere(u.raum, src[s], u);
    float g = dekodiere(u.raum, src[s + 1u], u);
    float bl = dekodiere(u.raum, src[s + 2u], u);
    // A non-finite value would poison every blur sum downstream.
    q[element(u.quelle, x, y)] = float4(isfinite(r) ? r : 0.0f, isfinite(g) ? g : 0.0f, isfinite(bl) ? bl : 0.0f, 0.0f);
}

// Channel k's sample of stage A on one axis: at displacement h + l from the
// pixel centre c, the integer pixel left of it and the fraction, rounded
// once from the two-float value as the CPU rounds its double.
inline int abtastPixel(int c, float h, float l, thread float& t) {
    float n = floor(h);
    float th = 0.0f;
    float tl = 0.0f;
    zfPlus(h, l, -n, 0.0f, th, tl);
    if (th < 0.0f) {
        n = n - 1.0f;
        zfPlus(h, l, -n, 0.0f, th, tl);
    } else if (th > 1.0f || (th == 1.0f && tl >= 0.0f)) {
        n = n + 1.0f;
        zfPlus(h, l, -n, 0.0f, th, tl);
    }
    t = th;
    return c + int(n);
}

// Stage A: distortion, chromatic aberration, fill zoom and gate weave as one
// displacement from each pixel centre, in two floats. With e the centre's
// offset from the frame centre in render pixels, the sample moves by
// e * (P + A + A * P) - v * z: A = Bx * ex^2 + By * ey^2 is the distortion,
// P the channel's scale times both zooms minus one, v * z the gate-weave
// shift (uniforms computed in double by the host).
kernel void abtasten(device const float4* q [[buffer(0)]], device float4* l1 [[buffer(1)]],
                     constant VlUniforms& u [[buffer(2)]], uint2 gid [[thread_position_in_grid]]) {
    int x = u.e1.x1 + int(gid.x);
    int y = u.e1.y1 + int(gid.y);
    if (x >= u.e1.x2 || y >= u.e1.y2) return;
    uint i = element(u.e1, x, y);
    if (u.geo == 0) {
        float4 v = quelleBei(q, u, x, y);
        l1[i] = float4(v.x, v.y, v.z, 0.0f);
        return;
    }
    float exh = 0.0f;
    float exl = 0.0f;
    float eyh = 0.0f;
    float eyl = 0.0f;
    zfPlus(float(x) + 0.5f, 0.0f, -u.bildstandMx, -u.bildstandMxRest, exh, exl);
    zfPlus(float(y) + 0.5f, 0.0f, -u.bildstandMy, -u.bildstandMyRest, eyh, eyl);
    // A = Bx * ex^2 + By * ey^2.
    float h = 0.0f;
    float l = 0.0f;
    float ah = 0.0f;
    float al = 0.0f;
    zfMal(exh, exl, exh, exl, h, l);
    zfMal(h, l, u.abtastBx, u.abtastBxRest, ah, al);
    zfMal(eyh, eyl, eyh, eyl, h, l);
    zfMal(h, l, u.abtastBy, u.abtastByRest, h, l);
    zfPlus(ah, al, h, l, ah, al);
    float wert[3];
    for (int k = 0; k < 3; ++k) {
        float ph = k == 0 ? u.abtastP0 : k == 1 ? u.abtastP1 : u.abtastP2;
        float pl = k == 0 ? u.abtastP0Rest : k == 1 ? u.abtastP1Rest : u.abtastP2Rest;
        // F = P + A + A * P.
        float fh = 0.0f;
        float fl = 0.0f;
        zfMal(ah, al, ph, pl, fh, fl);
        zfPlus(fh, fl, ah, al, fh, fl);
        zfPlus(fh, fl, ph, pl, fh, fl);
        float tx = 0.0f;
        float ty = 0.0f;
        zfMal(exh, exl, fh, fl, h, l);
        zfPlus(h, l, -u.abtastVx, -u.abtastVxRest, h, l);
        int x0 = abtastPixel(x, h, l, tx);
        zfMal(eyh, eyl, fh, fl, h, l);
        zfPlus(h, l, -u.abtastVy, -u.abtastVyRest, h, l);
        int y0 = abtastPixel(y, h, l, ty);
        wert[k] = bilinearBei(q, u, x0, y0, tx, ty, k);
    }
    l1[i] = float4(wert[0], wert[1], wert[2], 0.0f);
}

// ---- stage B and diffusion ----------------------------------------------------

kernel void objektiv(device const float4* q [[buffer(0)]], device const float4* l1 [[buffer(1)]],
                     device const float* unscharf [[buffer(2)]], device float4* linse [[buffer(3)]],
                     constant VlUniforms& u [[buffer(4)]], uint2 gid [[thread_position_in_grid]]) {
    int x = u.e2.x1 + int(gid.x);
    int y = u.e2.y1 + int(gid.y);
    if (x >= u.e2.x2 || y >= u.e2.y2) return;
    float r = radius(u, versatzX(u, x), versatzY(u, y));
    float r2 = min(1.0f, r * r);
    float weich = 1.0f - (u.schaerfeMitte + (u.schaerfeRand - u.schaerfeMitte) * r2);
    float vig = exp2(-u.vignette * r * r);
    uint i1 = element(u.e1, x, y);
    float4 v = l1[i1];
    if (u.scharf != 0) {
        float4 b = lies(unscharf, i1, float4(0.0f), -1.0f);
        v = float4(mische(v.x, b.x, weich), mische(v.y, b.y, weich), mische(v.z, b.z, weich), 0.0f);
    }
    // The unprocessed value: the source, moved by the gate weave when it runs.
    float4 orig;
    if (u.bildstand != 0) {
        float z1 = u.bildstandZoomMinusEins;
        float ox = bildstandVersatz(0.0f, float(x) + 0.5f - u.bildstandMx, u.bildstandX, z1);
        float oy = bildstandVersatz(0.0f, float(y) + 0.5f - u.bildstandMy, u.bildstandY, z1);
        orig = float4(bilinear(q, u, x, y, ox, oy, 0), bilinear(q, u, x, y, ox, oy, 1), bilinear(q, u, x, y, ox, oy, 2),
                      0.0f);
    } else {
        orig = quelleBei(q, u, x, y);
    }
    float wr = v.x * vig + u.schleier;
    float wg = v.y * vig + u.schleier;
    float wb = v.z * vig + u.schleier;
    linse[element(u.e2, x, y)] =
        float4(mische(orig.x, wr, u.menge), mische(orig.y, wg, u.menge), mische(orig.z, wb, u.menge), 0.0f);
}

kernel void diffusion_quelle(device const float4* linse [[buffer(0)]], device float* h [[buffer(1)]],
                             constant VlUniforms& u [[buffer(2)]], uint2 gid [[thread_position_in_grid]]) {
    int x = u.e2.x1 + int(gid.x);
    int y = u.e2.y1 + int(gid.y);
    if (x >= u.e2.x2 || y >= u.e2.y2) return;
    uint i = element(u.e2, x, y);
    schreibe(h, i, diffusionQuelle(linse[i], u.diffusionKnie));
}

// l + m (blur - h) for h = w l; where a blur and a lens value of opposite
// signs near the float limit overflow it, the same sum in an order that cannot.
inline float diffusionDazu(float l, float h, float blur, float w, float m) {
    float v = l + m * (blur - h);
    return isfinite(v) ? v : blur * m + l * (1.0f - w * m);
}

// The source h = w l again from the lens value, the same products as the
// source pass wrote, so the frame reads no source plane here.
kernel void diffusion_dazu(device float4* linse [[buffer(0)]], device const float* unscharf [[buffer(1)]],
                           constant VlUniforms& u [[buffer(2)]], uint2 gid [[thread_position_in_grid]]) {
    int x = u.e2.x1 + int(gid.x);
    int y = u.e2.y1 + int(gid.y);
    if (x >= u.e2.x2 || y >= u.e2.y2) return;
    uint i = element(u.e2, x, y);
    float4 l = linse[i];
    float4 b = lies(unscharf, i, float4(0.0f), -1.0f);
    float m = u.diffusionMenge;
    float w = diffusionGewicht(luminanz(l.x, l.y, l.z), u.diffusionKnie);
    linse[i] = float4(diffusionDazu(l.x, l.x * w, b.x, w, m), diffusionDazu(l.y, l.y * w, b.y, w, m),
                      diffusionDazu(l.z, l.z * w, b.z, w, m), 0.0f);
}

// ---- highlight masks ----------------------------------------------------------

// The streak mask of a luminance. An infinite luminance saturates: one
// infinity would turn the row's blur sums into NaN.
inline float streifenWert(float L, constant VlUniforms& u) {
    float d = L - u.streifenSchwelle;
    if (!(d > 0.0f)) return 0.0f;
    return isfinite(d) ? d * (d / (d + u.streifenKnie)) : groessteZahl();
}

// The halation mask of a luminance.
inline float haloWert(float L, constant VlUniforms& u) {
    float d = L - u.haloSchwelle;
    float wert = d > 0.0f ? d * d / (d + u.haloKnie) : 0.0f;
    // Where d * d overflowed, the same value in an order that cannot; an
    // infinite luminance saturates, as in the streak mask.
    if (!isfinite(wert)) wert = isfinite(d) ? (d / (d + u.haloKnie)) * d : groessteZahl();
    return wert;
}

kernel void streifen_maske(device const float4* linse [[buffer(0)]], device float* s [[buffer(1)]],
                           constant VlUniforms& u [[buffer(2)]], uint2 gid [[thread_position_in_grid]]) {
    int x = u.e2.x1 + int(gid.x);
    int y = u.e2.y1 + int(gid.y);
    if (x >= u.e2.x2 || y >= u.e2.y2) return;
    uint i = element(u.e2, x, y);
    float4 v = linse[i];
    s[i] = streifenWert(luminanz(v.x, v.y, v.z), u);
}

kernel void maske(device const float4* linse [[buffer(0)]], device float* m [[buffer(1)]],
                  constant VlUniforms& u [[buffer(2)]], uint2 gid [[thread_position_in_grid]]) {
    int x = u.e2.x1 + int(gid.x);
    int y = u.e2.y1 + int(gid.y);
    if (x >= u.e2.x2 || y >= u.e2.y2) return;
    uint i = element(u.e2, x, y);
    float4 v = linse[i];
    m[i] = haloWert(luminanz(v.x, v.y, v.z), u);
}

// Both masks from one read of the lens image.
kernel void masken(device const float4* linse [[buffer(0)]], device float* m [[buffer(1)]],
                   device float* s [[buffer(2)]], constant VlUniforms& u [[buffer(3)]],
                   uint2 gid [[thread_position_in_grid]]) {
    int x = u.e2.x1 + int(gid.x);
    int y = u.e2.y1 + int(gid.y);
    if (x >= u.e2.x2 || y >= u.e2.y2) return;
    uint i = element(u.e2, x, y);
    float4 v = linse[i];
    float L = luminanz(v.x, v.y, v.z);
    m[i] = haloWert(L, u);
    s[i] = streifenWert(L, u);
}

// ---- final stage --------------------------------------------------------------

// Film character of one channel value: contrast about 18 % grey with soft
// shoulder and toe, a straight toe below 0.18 / 4096.
inline float filmKurve(float x, constant VlUniforms& u) {
    if (x > 0.18f / 4096.0f) {
        float e = log2(x / 0.18f);
        float sc = e > 0.0f ? u.filmS : u.filmT;
        return 0.18f * exp2(sc * asinh(u.filmG * e / sc));
    }
    return x * u.filmKLin;
}

inline float4 film(float4 v, constant VlUniforms& u) {
    // Infinity becomes 65504, NaN stays NaN.
    float xr = v.x > 65504.0f ? 65504.0f : v.x;
    float xg = v.y > 65504.0f ? 65504.0f : v.y;
    float xb = v.z > 65504.0f ? 65504.0f : v.z;
    float cr = filmKurve(xr, u);
    float cg = filmKurve(xg, u);
    float cb = filmKurve(xb, u);
    float mr = u.filmM0 * cr + u.filmM1 * cg + u.filmM2 * cb;
    float mg = u.filmM3 * cr + u.filmM4 * cg + u.filmM5 * cb;
    float mb = u.filmM6 * cr + u.filmM7 * cg + u.filmM8 * cb;
    float yl = 0.2126f * mr + 0.7152f * mg + 0.0722f * mb;
    float e = log2(max(yl, 1e-12f) / 0.18f);
    float w = clamp((e - 2.0f) / 3.0f, 0.0f, 1.0f);
    w = w * w * (3.0f - 2.0f * w);
    float behalten = 1.0f - u.filmD * w;
    float m = u.filmMenge;
    return float4((1.0f - m) * xr + m * (yl + (mr - yl) * behalten), (1.0f - m) * xg + m * (yl + (mg - yl) * behalten),
                  (1.0f - m) * xb + m * (yl + (mb - yl) * behalten), 0.0f);
}

// The 32-bit PCG hash (RXS-M-XS output permutation).
inline uint pcg(uint v) {
    uint state = v * 747796405u + 2891336453u;
    uint word = ((state >> ((state >> 28u) + 4u)) ^ state) * 277803737u;
    return (word >> 22u) ^ word;
}

// The first three rounds of pcg(pcg(pcg(pcg(ix) ^ iy) ^ frameKey) ^ channel
// key), the lattice point's hash: the same for all four noise channels, so
// each point hashes them once.
inline uint gitterKern(int ix, int iy, constant VlUniforms& u) { return pcg(pcg(pcg(uint(ix)) ^ uint(iy)) ^ u.frameKey); }

// Lattice value of a channel from its point's shared rounds, triangular on (-1, 1).
inline float gitter(uint kern, uint kanal, constant VlUniforms& u) {
    uint h = pcg(kern ^ (u.seedKey + kanal));
    float u1 = (float(h & 0xFFFFu) + 0.5f) / 65536.0f;
    float u2 = (float(h >> 16u) + 0.5f) / 65536.0f;
    return u1 + u2 - 1.0f;
}

// Value noise of a channel inside the lattice cell with corners a, b (top)
// and d, e (bottom), at fractions tx, ty of the cell.
inline float rauschen(uint a, uint b, uint d, uint e, float tx, float ty, uint kanal, constant VlUniforms& u) {
    float ga = gitter(a, kanal, u);
    float gb = gitter(b, kanal, u);
    float gd = gitter(d, kanal, u);
    float ge = gitter(e, kanal, u);
    float oben = ga + (gb - ga) * tx;
    float unten = gd + (ge - gd) * tx;
    return oben + (unten - oben) * ty;
}

// Grain strength over the channel's exposure e in stops from 18 % grey.
inline float kornProfil(float e, constant VlUniforms& u) {
    if (!(e > -2.5f)) return u.kornSchatten;
    if (e >= 2.5f) return u.kornLichter * 1.5091169f / (1.0f + 0.5f * 0.18f * exp2(e));
    if (e < 0.0f) {
        float a = (e + 2.5f) / 2.5f;
        return u.kornSchatten + (1.0f - u.kornSchatten) * (a * a * (3.0f - 2.0f * a));
    }
    float a = e / 2.5f;
    return 1.0f + (u.kornLichter - 1.0f) * (a * a * (3.0f - 2.0f * a));
}

inline float kornGewicht(float L, float c, constant VlUniforms& u) {
    float alt = 1.0f / (1.0f + 0.5f * L);
    if (u.kornVerlauf <= 0.0f) return alt;
    float p = kornProfil(log2(max(c, 1e-6f) / 0.18f), u);
    return (1.0f - u.kornVerlauf) * alt + u.kornVerlauf * p;
}

inline float4 korn(float4 v, int x, int y, constant VlUniforms& u) {
    // Lattice points at the centres of cells of size kornZelle counted from
    // the frame origin, in physical units.
    float gx = ((float(x) + 0.5f) * u.sx) / u.kornZelle - 0.5f;
    float gy = ((float(y) + 0.5f) * u.sy) / u.kornZelle - 0.5f;
    float fx = floor(gx);
    float fy = floor(gy);
    int ix = int(fx);
    int iy = int(fy);
    float tx = gx - fx;
    float ty = gy - fy;
    uint a = gitterKern(ix, iy, u);
    uint b = gitterKern(ix + 1, iy, u);
    uint d = gitterKern(ix, iy + 1, u);
    uint e = gitterKern(ix + 1, iy + 1, u);
    float gemeinsam = rauschen(a, b, d, e, tx, ty, 3u, u);
    float L = max(0.0f, 0.2126f * v.x + 0.7152f * v.y + 0.0722f * v.z);
    float wert[3] = {v.x, v.y, v.z};
    for (int k = 0; k < 3; ++k) {
        float sigma = k == 0 ? u.kornSigma0 : k == 1 ? u.kornSigma1 : u.kornSigma2;
        float n = u.kornWurzelK * gemeinsam + u.kornWurzelU * rauschen(a, b, d, e, tx, ty, uint(k), u);
        wert[k] = wert[k] * (1.0f + u.kornMenge * sigma * u.kornVerstaerkung * n * kornGewicht(L, wert[k], u));
    }
    return float4(wert[0], wert[1], wert[2], 0.0f);
}

// Coverage of pixel (x, y) by the film window: straight edges of a hard
// window by the integer bounds, corners and soft edges by the distance.
inline float fensterDeckung(int x, int y, constant VlUniforms& u) {
    float px = abs((float(x) + 0.5f) * u.sx - u.fensterMx);
    float py = abs((float(y) + 0.5f) * u.sy - u.fensterMy);
    float qx = px - (u.fensterHx - u.fensterR);
    float qy = py - (u.fensterHy - u.fensterR);
    float ax = max(qx, 0.0f);
    float ay = max(qy, 0.0f);
    float dist = sqrt(ax * ax + ay * ay) + min(max(qx, qy), 0.0f) - u.fensterR;
    if (u.fensterW <= 0.0f) {
        if (x < u.fensterX1 || x > u.fensterX2 || y < u.fensterY1 || y > u.fensterY2) return 0.0f;
        if (u.fensterR > 0.0f && qx > 0.0f && qy > 0.0f) return dist <= 0.0f ? 1.0f : 0.0f;
        return 1.0f;
    }
    return clamp(0.5f - dist / u.fensterW, 0.0f, 1.0f);
}

// Stage D over w: halation, streaks, flicker, film character, grain, encoding,
// film window, mix with the source, alpha.
kernel void abschluss(device const float* src [[buffer(0)]], device float* dst [[buffer(1)]],
                      device const float4* linse [[buffer(2)]], device const float* halo0 [[buffer(3)]],
                      device const float* halo1 [[buffer(4)]], device const float* halo2 [[buffer(5)]],
                      constant VlUniforms& u [[buffer(6)]], device const float* streifen [[buffer(7)]],
                      uint2 gid [[thread_position_in_grid]]) {
    int x = u.w.x1 + int(gid.x);
    int y = u.w.y1 + int(gid.y);
    if (x >= u.w.x2 || y >= u.w.y2) return;
    uint i = element(u.e2, x, y);
    float4 l = linse[i];
    float v[3] = {l.x, l.y, l.z};
    float ton[3] = {u.haloTon0, u.haloTon1, u.haloTon2};
    float streifenTon[3] = {u.streifenTon0, u.streifenTon1, u.streifenTon2};
    if (u.halation != 0) {
        float hs = u.haloGewicht0 * halo0[i] + u.haloGewicht1 * halo1[i] + u.haloGewicht2 * halo2[i];
        float e = u.haloMenge * hs;
        for (int k = 0; k < 3; ++k) v[k] = v[k] + e * ton[k];
    }
    if (u.streifen != 0) {
        float e = u.streifenMenge * streifen[i];
        for (int k = 0; k < 3; ++k) v[k] = v[k] + e * streifenTon[k];
    }
    if (u.flackern != 0) {
        for (int k = 0; k < 3; ++k) v[k] = v[k] * u.flackernFaktor;
    }
    float4 c = float4(v[0], v[1], v[2], 0.0f);
    if (u.film != 0) c = film(c, u);
    if (u.korn != 0) c = korn(c, x, y, u);
    float deckung = u.bildfenster != 0 ? fensterDeckung(x, y, u) : 1.0f;
    float wert[3] = {c.x, c.y, c.z};
    uint s = quellPixel(u, x, y);
    uint d = zielPixel(u, x, y);
    for (int k = 0; k < 3; ++k) {
        float e = kodiere(u.raum, wert[k], u);
        // Fully masked is black even where e overflowed to infinity.
        if (deckung < 1.0f) {
            e = deckung > 0.0f ? u.fensterSchwarz + deckung * (e - u.fensterSchwarz) : u.fensterSchwarz;
        }
        float sk = src[s + uint(k)];
        dst[d + uint(k)] = sk + u.mix * (e - sk);
    }
    if (u.dstKomponenten == 4) dst[d + 3u] = u.srcKomponenten == 4 ? src[s + 3u] : 1.0f;
}

// Window pixels the effect does not compute: the source pixel, edge
// repeated; destination lanes beyond the source's get 1.
kernel void kopieren(device const float* src [[buffer(0)]], device float* dst [[buffer(1)]],
                     constant VlUniforms& u [[buffer(2)]], uint2 gid [[thread_position_in_grid]]) {
    int x = u.fenster.x1 + int(gid.x);
    int y = u.fenster.y1 + int(gid.y);
    if (x >= u.fenster.x2 || y >= u.fenster.y2) return;
    if (u.kopieren == 0 && x >= u.w.x1 && x < u.w.x2 && y >= u.w.y1 && y < u.w.y2) return;
    uint s = quellPixel(u, x, y);
    uint d = zielPixel(u, x, y);
    for (int k = 0; k < u.dstKomponenten; ++k) dst[d + uint(k)] = k < u.srcKomponenten ? src[s + uint(k)] : 1.0f;
}
