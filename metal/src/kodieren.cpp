#include "kodieren.h"

#include "uniforms.h"

#include <algorithm>

namespace zevuva::metal {

namespace {

std::uint64_t u64(int v) { return static_cast<std::uint64_t>(v); }

void puffer(mtl::ComputeEncoder* enc, std::initializer_list<mtl::Buffer*> bindungen) {
    std::uint64_t index = 0;
    for (mtl::Buffer* b : bindungen) mtl::setBuffer(enc, b, index++);
}

void uniforms(mtl::ComputeEncoder* enc, const VlUniforms& u, std::uint64_t index) {
    mtl::setBytes(enc, &u, sizeof(VlUniforms), index);
}

// One box pass along rows or columns; each thread runs one section of a
// line, the lines along the grid's x so that a SIMD group spans lines.
void durchgang(mtl::ComputeEncoder* enc, mtl::ComputePipelineState* pipeline, mtl::Buffer* ein, mtl::Buffer* aus,
               int breite, int hoehe, int r, bool spiegel, bool zeilen, float knie) {
    const VlBox box{breite, hoehe, r, std::max(64, 2 * r), spiegel ? 1 : 0, knie};
    const std::uint64_t n = u64(zeilen ? breite : hoehe);
    const std::uint64_t linien = u64(zeilen ? hoehe : breite);
    const std::uint64_t abschnitt = u64(box.abschnitt);
    mtl::setComputePipelineState(enc, pipeline);
    puffer(enc, {ein, aus});
    mtl::setBytes(enc, &box, sizeof box, 2);
    const std::uint64_t gruppe = std::min<std::uint64_t>(64, mtl::maxTotalThreadsPerThreadgroup(pipeline));
    mtl::dispatchThreads(enc, {linien, (n + abschnitt - 1) / abschnitt, 1}, {gruppe, 1, 1});
}

// The three row passes of one row per threadgroup, in threadgroup memory.
// Each thread runs a section of about max(64, 2r) samples, as in the single
// passes, so that restarting a window costs at most about half the work.
void dreiZeilen(mtl::ComputeEncoder* enc, mtl::ComputePipelineState* pipeline, mtl::Buffer* ein, mtl::Buffer* aus,
                int breite, int hoehe, int r) {
    const VlBox box{breite, hoehe, r, 0, 0, -1.0f};
    mtl::setComputePipelineState(enc, pipeline);
    puffer(enc, {ein, aus});
    mtl::setBytes(enc, &box, sizeof box, 2);
    mtl::setThreadgroupMemoryLength(enc, (2 * u64(breite) * 4 + 15) / 16 * 16, 0);
    const std::uint64_t abschnitt = u64(std::max(64, 2 * r));
    const std::uint64_t abschnitte = (u64(breite) + abschnitt - 1) / abschnitt;
    const std::uint64_t gruppe =
        std::max<std::uint64_t>(1, std::min(abschnitte, mtl::maxTotalThreadsPerThreadgroup(pipeline)));
    mtl::dispatchThreadgroups(enc, {1, u64(hoehe), 1}, {gruppe, 1, 1});
}

}  // namespace

void zwei(mtl::ComputeEncoder* enc, mtl::ComputePipelineState* pipeline, const Rect& r) {
    if (r.empty()) return;
    std::uint64_t w = mtl::threadExecutionWidth(pipeline);
    if (w == 0) w = 1;
    const std::uint64_t h =
        std::max<std::uint64_t>(1, std::min<std::uint64_t>(16, mtl::maxTotalThreadsPerThreadgroup(pipeline) / w));
    mtl::setComputePipelineState(enc, pipeline);
    mtl::dispatchThreads(enc, {u64(r.width()), u64(r.height()), 1}, {w, h, 1});
}

mtl::Buffer* unschaerfe(const Kodierung& k, mtl::ComputePipelineState* zeilen, mtl::ComputePipelineState* spalten,
                        mtl::Buffer* ein, mtl::Buffer* t1, mtl::Buffer* t2, int breite, int hoehe, int rx, int ry,
                        mtl::ComputePipelineState* drei, bool spiegel, mtl::ComputePipelineState* erstZeilen,
                        mtl::ComputePipelineState* erstSpalten, float erstKnie) {
    enum class Schritt { Drei, Zeile, Spalte };
    Schritt schritte[6];
    int gesamt = 0;
    if (rx >= 1) {
        if (drei && !spiegel && mtl::maxThreadgroupMemoryLength(k.device) >= 2 * u64(breite) * 4) {
            schritte[gesamt++] = Schritt::Drei;
        } else {
            for (int i = 0; i < 3; ++i) schritte[gesamt++] = Schritt::Zeile;
        }
    }
    if (ry >= 1) {
        for (int i = 0; i < 3; ++i) schritte[gesamt++] = Schritt::Spalte;
    }
    if (gesamt == 0) return ein;
    // The last step writes t1, so a caller finds its result in the buffer it
    // passed as t1 while t2 may be shared scratch.
    mtl::Buffer* aktuell = ein;
    for (int j = 1; j <= gesamt; ++j) {
        mtl::Buffer* aus = (gesamt - j) % 2 == 0 ? t1 : t2;
        switch (schritte[j - 1]) {
            case Schritt::Drei:
                dreiZeilen(k.enc, drei, aktuell, aus, breite, hoehe, rx);
                break;
            case Schritt::Zeile:
                durchgang(k.enc, j == 1 && erstZeilen ? erstZeilen : zeilen, aktuell, aus, breite, hoehe, rx, spiegel,
                          true, j == 1 ? erstKnie : -1.0f);
                break;
            case Schritt::Spalte:
                durchgang(k.enc, j == 1 && erstSpalten ? erstSpalten : spalten, aktuell, aus, breite, hoehe, ry,
                          spiegel, false, j == 1 ? erstKnie : -1.0f);
                break;
        }
        aktuell = aus;
    }
    return t1;
}

bool frameKodieren(const Kodierung& k, const detail::Plan& plan, VlUniforms& u, mtl::Buffer* src, mtl::Buffer* dst) {
    const Kernels& kern = k.kernels;
    mtl::ComputeEncoder* enc = k.enc;
    auto erwerbe = [&](const Rect& r, int n) { return erwerben(k.pool, k.device, k.liste, r, n); };

    if (!plan.kopieren && !plan.w.empty()) {
        u.kopieren = 0;
        const Rect quelle = rechteck(u.quelle);
        const Rect& e1 = plan.e1;
        const Rect& e2 = plan.e2;
        const int breite = e2.width();
        const int hoehe = e2.height();

        mtl::Buffer* q = erwerbe(quelle, 4);
        if (!q) return false;
        // Without geometry stage A would copy Q over the same region.
        mtl::Buffer* l1 = !plan.geo && quelle == e1 ? q : erwerbe(e1, 4);
        if (!l1) return false;
        // Stage B would write Q back unchanged: nothing moves, blurs, darkens
        // or veils it (exp2(-0 * r²) is 1) over the same region. Only the
        // sign of a zero could differ, since v + 0 makes -0 into +0.
        const bool linseIstQ = l1 == q && quelle == e2 && !plan.scharf && u.bildstand == 0 && u.vignette == 0.0f &&
                               u.schleier == 0.0f;
        mtl::Buffer* linse = linseIstQ ? q : erwerbe(e2, 4);
        if (!linse) return false;

        puffer(enc, {src, q});
        uniforms(enc, u, 2);
        zwei(enc, kern[kDekodieren], quelle);

        if (l1 != q) {
            puffer(enc, {q, l1});
            uniforms(enc, u, 2);
            zwei(enc, kern[kAbtasten], e1);
        }

        mtl::Buffer* t1 = nullptr;
        mtl::Buffer* t2 = nullptr;
        mtl::Buffer* unscharf = l1;
        if (plan.scharf) {
            // The colour blurs keep RGB planes.
            t1 = erwerbe(e1, 3);
            if (!t1) return false;
            t2 = erwerbe(e1, 3);
            if (!t2) return false;
            unscharf = unschaerfe(k, kern[kBoxZeilen3], kern[kBoxSpalten3], l1, t1, t2, e1.width(), e1.height(),
                                  plan.scharfRx, plan.scharfRy, nullptr, false, kern[kBoxZeilen4zu3],
                                  kern[kBoxSpalten4zu3]);
        }

        if (!linseIstQ) {
            puffer(enc, {q, l1, unscharf, linse});
            uniforms(enc, u, 4);
            zwei(enc, kern[kObjektiv], e2);
        }

        if (plan.diffusion) {
            mtl::Buffer* d1 = plan.scharf ? t1 : erwerbe(e2, 3);
            if (!d1) return false;
            mtl::Buffer* d2 = plan.scharf ? t2 : erwerbe(e2, 3);
            if (!d2) return false;
            mtl::Buffer* b = d1;
            if (plan.diffusionRx >= 1 || plan.diffusionRy >= 1) {
                // The first box pass weights the lens values itself, so no
                // source plane is written.
                b = unschaerfe(k, kern[kBoxZeilen3], kern[kBoxSpalten3], linse, d1, d2, breite, hoehe,
                               plan.diffusionRx, plan.diffusionRy, nullptr, true, kern[kBoxZeilen4zu3],
                               kern[kBoxSpalten4zu3], u.diffusionKnie);
            } else {
                puffer(enc, {linse, d1});
                uniforms(enc, u, 2);
                zwei(enc, kern[kDiffusionQuelle], e2);
            }
            puffer(enc, {linse, b});
            uniforms(enc, u, 2);
            zwei(enc, kern[kDiffusionDazu], e2);
        }

        mtl::Buffer* halo[3] = {linse, linse, linse};
        mtl::Buffer* maske = nullptr;
        mtl::Buffer* x = nullptr;
        // With both masks one pass writes them; the streak mask then has a
        // plane of its own, which serves as its blur's scratch.
        mtl::Buffer* sm = nullptr;
        if (plan.halation) {
            maske = erwerbe(e2, 1);
            if (!maske) return false;
            x = erwerbe(e2, 1);
            if (!x) return false;
            mtl::Buffer* r[3];
            for (auto& ri : r) {
                ri = erwerbe(e2, 1);
                if (!ri) return false;
            }
            if (plan.streifen) {
                sm = erwerbe(e2, 1);
                if (!sm) return false;
                puffer(enc, {linse, maske, sm});
                uniforms(enc, u, 3);
                zwei(enc, kern[kMasken], e2);
            } else {
                puffer(enc, {linse, maske});
                uniforms(enc, u, 2);
                zwei(enc, kern[kMaske], e2);
            }
            for (int s = 0; s < 3; ++s) {
                halo[s] = unschaerfe(k, kern[kBoxZeilen1], kern[kBoxSpalten1], maske, r[s], x, breite, hoehe,
                                     plan.haloRx[s], plan.haloRy[s], kern[kBoxZeilen1Drei], false);
            }
        }

        mtl::Buffer* streifen = linse;
        if (plan.streifen) {
            if (sm) {
                // X is free once the halation blurs have run; the streak
                // blur ends in it, with its own mask as the scratch plane
                // (three row passes: only the first reads the mask).
                streifen = unschaerfe(k, kern[kBoxZeilen1], kern[kBoxSpalten1], sm, x, sm, breite, hoehe,
                                      plan.streifenRx, 0, nullptr, false);
            } else {
                sm = erwerbe(e2, 1);
                if (!sm) return false;
                mtl::Buffer* kratz = erwerbe(e2, 1);
                if (!kratz) return false;
                mtl::Buffer* r = erwerbe(e2, 1);
                if (!r) return false;
                puffer(enc, {linse, sm});
                uniforms(enc, u, 2);
                zwei(enc, kern[kStreifenMaske], e2);
                streifen = unschaerfe(k, kern[kBoxZeilen1], kern[kBoxSpalten1], sm, r, kratz, breite, hoehe,
                                      plan.streifenRx, 0, nullptr, false);
            }
        }

        puffer(enc, {src, dst, linse, halo[0], halo[1], halo[2]});
        uniforms(enc, u, 6);
        mtl::setBuffer(enc, streifen, 7);
        zwei(enc, kern[kAbschluss], plan.w);

        if (plan.w == rechteck(u.fenster)) return true;
    } else {
        u.kopieren = 1;
    }
    puffer(enc, {src, dst});
    uniforms(enc, u, 2);
    zwei(enc, kern[kKopieren], rechteck(u.fenster));
    return true;
}

}  // namespace zevuva::metal
