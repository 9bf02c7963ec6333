// Runs recorded commands: blits, and dispatches with Metal's grid,
// threadgroup and bounds rules, their threadgroups spread over the host's
// cores.
#include "fasern.h"
#include "intern.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zevuva::metal::ersatz {

namespace {

constexpr std::uint64_t kSlots = 31;

// Threads of a grid for each host thread that works on it.
constexpr std::uint64_t kFadenJeKern = 4096;

[[noreturn]] void abweisen(const std::string& grund) { throw std::runtime_error("Ersatz-GPU: " + grund); }

void pruefeBereich(const Puffer& p, std::uint64_t von, std::uint64_t laenge) {
    if (von > p.length() || laenge > p.length() - von) abweisen("Blit außerhalb des Puffers");
}

// Metal's families are cumulative within a series: an Apple7 GPU is also
// Apple4.
bool kannUngleicheGruppen(const Geraet& g) { return g.supportsFamily(1004) || g.supportsFamily(2002); }

struct Gruppenlauf {
    const KernelEintrag& kernel;
    void* const* tabelle;
    std::array<std::uint64_t, 3> gruppe;  // threads per full group
    std::array<std::uint64_t, 3> anzahl;  // groups
    std::array<std::uint64_t, 3> raster;  // threads of the grid
    const std::vector<std::uint64_t>& speicherLaengen;

    std::array<std::uint64_t, 3> gruppeNr(std::uint64_t i) const {
        return {i % anzahl[0], (i / anzahl[0]) % anzahl[1], i / (anzahl[0] * anzahl[1])};
    }

    // Threads of group g that are launched: the last groups of a non-uniform
    // grid are cut at its bounds.
    std::array<std::uint64_t, 3> gestartet(const std::array<std::uint64_t, 3>& g) const {
        std::array<std::uint64_t, 3> n{};
        for (int d = 0; d < 3; ++d) n[d] = std::min(gruppe[d], raster[d] - g[d] * gruppe[d]);
        return n;
    }

    // Thread t of group g, whose launched threads are n.
    void setzen(Faden& f, const std::array<std::uint64_t, 3>& g, const std::array<std::uint64_t, 3>& n,
                const std::array<std::uint64_t, 3>& t) const {
        for (int d = 0; d < 3; ++d) {
            f.gruppeImRaster[d] = static_cast<std::uint32_t>(g[d]);
            f.gruppenGroesse[d] = static_cast<std::uint32_t>(n[d]);
            f.positionInGruppe[d] = static_cast<std::uint32_t>(t[d]);
            f.positionImRaster[d] = static_cast<std::uint32_t>(g[d] * gruppe[d] + t[d]);
        }
        f.puffer = tabelle;
    }

    // Without threadgroup memory the threads of a group run one after
    // another, as a plain loop.
    void nacheinander(std::uint64_t i) const {
        const auto g = gruppeNr(i);
        const auto n = gestartet(g);
        Faden f{};
        setzen(f, g, n, {0, 0, 0});
        for (std::uint32_t z = 0; z < n[2]; ++z) {
            f.positionInGruppe[2] = z;
            f.positionImRaster[2] = static_cast<std::uint32_t>(g[2] * gruppe[2] + z);
            for (std::uint32_t y = 0; y < n[1]; ++y) {
                f.positionInGruppe[1] = y;
                f.positionImRaster[1] = static_cast<std::uint32_t>(g[1] * gruppe[1] + y);
                const auto x0 = static_cast<std::uint32_t>(g[0] * gruppe[0]);
                for (std::uint32_t x = 0; x < n[0]; ++x) {
                    f.positionInGruppe[0] = x;
                    f.positionImRaster[0] = x0 + x;
                    kernel.funktion(f);
                }
            }
        }
    }

    // With threadgroup memory the threads of a group run as fibers on the
    // host thread that took the group. The memory starts out as NaN bytes
    // for each group.
    void verflochten(std::uint64_t i) const {
        thread_local std::vector<std::unique_ptr<std::byte[]>> speicher;
        thread_local std::vector<void*> zeiger;
        thread_local std::vector<std::uint64_t> laengen;
        if (laengen != speicherLaengen) {
            // Exactly as long as asked for, so that AddressSanitizer sees a
            // kernel reach past its end.
            speicher.clear();
            zeiger.clear();
            for (std::uint64_t laenge : speicherLaengen) {
                speicher.emplace_back(laenge ? new std::byte[laenge] : nullptr);
                zeiger.push_back(speicher.back().get());
            }
            laengen = speicherLaengen;
        }
        for (std::size_t k = 0; k < speicher.size(); ++k) {
            if (speicher[k]) std::memset(speicher[k].get(), 0xFF, laengen[k]);
        }
        const auto g = gruppeNr(i);
        const auto n = gestartet(g);
        const std::uint64_t alle = n[0] * n[1] * n[2];
        Fasergruppe& fasern = Fasergruppe::diesesFadens(gruppe[0] * gruppe[1] * gruppe[2]);
        for (std::uint64_t t = 0; t < alle; ++t) {
            Faden& f = fasern.faden(t);
            setzen(f, g, n, {t % n[0], (t / n[0]) % n[1], t / (n[0] * n[1])});
            f.gruppenSpeicher = zeiger.data();
        }
        fasern.lauf(kernel, alle);
    }
};

}  // namespace

void Ausfuehrer::dispatch(const Befehlspuffer::Schritt& s, const Geraet& g) {
    const Befehl& b = s.befehl;
    if (!s.pipeline) abweisen("Dispatch ohne Pipeline");
    const KernelEintrag& k = s.pipeline->eintrag();

    void* tabelle[kSlots] = {};
    for (std::uint64_t i = 0; i < kSlots; ++i) {
        const auto& [puffer, offset] = s.pufferNachIndex[i];
        if (puffer) {
            if (offset > puffer->length()) abweisen("Offset hinter dem Pufferende");
            tabelle[i] = puffer->speicher() + offset;
        } else if (!s.bytesNachIndex[i].empty()) {
            tabelle[i] = const_cast<std::byte*>(s.bytesNachIndex[i].data());
        }
    }
    for (std::uint64_t i = 0; i < kSlots; ++i) {
        if ((k.pufferMaske >> i & 1u) && !tabelle[i])
            abweisen(std::string(k.name) + ": Puffer-Index " + std::to_string(i) + " nicht gebunden");
    }
    std::uint64_t speicherGesamt = 0;
    for (std::uint64_t i = 0; i < 32; ++i) {
        const std::uint64_t laenge = i < s.gruppenSpeicherNachIndex.size() ? s.gruppenSpeicherNachIndex[i] : 0;
        if ((k.gruppenSpeicherMaske >> i & 1u) && laenge == 0)
            abweisen(std::string(k.name) + ": Threadgroup-Speicher " + std::to_string(i) + " fehlt");
        if (laenge % 16 != 0) abweisen("Threadgroup-Speicher kein Vielfaches von 16");
        speicherGesamt += laenge;
    }
    if (speicherGesamt > g.maxThreadgroupMemoryLength()) abweisen("Threadgroup-Speicher über dem Gerätelimit");

    const std::uint64_t threads = b.gruppe[0] * b.gruppe[1] * b.gruppe[2];
    if (threads == 0) abweisen("leere Threadgroup");
    if (threads > s.pipeline->maxTotalThreadsPerThreadgroup()) abweisen("Threadgroup über dem Pipeline-Limit");

    std::array<std::uint64_t, 3> anzahl{}, raster{};
    for (int d = 0; d < 3; ++d) {
        if (b.art == Befehl::Art::Threads) {
            raster[d] = b.raster[d];
            anzahl[d] = (b.raster[d] + b.gruppe[d] - 1) / b.gruppe[d];
            if (raster[d] % b.gruppe[d] != 0 && !kannUngleicheGruppen(g))
                abweisen("ungleiche Threadgroups auf diesem Gerät nicht verfügbar");
        } else {
            anzahl[d] = b.raster[d];
            raster[d] = b.raster[d] * b.gruppe[d];
        }
    }

    const Gruppenlauf lauf{k, tabelle, b.gruppe, anzahl, raster, s.gruppenSpeicherNachIndex};
    const std::uint64_t gruppen = anzahl[0] * anzahl[1] * anzahl[2];
    // Groups share nothing but device memory, and a correct kernel writes
    // disjoint parts of it, so they run side by side on the host's cores;
    // a small grid stays on the queue's thread, where waking workers would
    // cost more than its threads.
    std::uint64_t kerne = 1 + raster[0] * raster[1] * raster[2] / kFadenJeKern;
    if (g.einstellungen().kerne > 0) kerne = std::min<std::uint64_t>(kerne, g.einstellungen().kerne);
    kerne = std::min<std::uint64_t>(kerne, 1024);
    if (speicherGesamt > 0) {
        verteilen(gruppen, unsigned(kerne), [&](std::uint64_t i) { lauf.verflochten(i); });
    } else {
        verteilen(gruppen, unsigned(kerne), [&](std::uint64_t i) { lauf.nacheinander(i); });
    }
}

void Ausfuehrer::lauf(const Befehlspuffer::Schritt& s, const Geraet& g) {
    const Befehl& b = s.befehl;
    switch (b.art) {
        case Befehl::Art::Kopie:
            pruefeBereich(*s.quelle, b.quellOffset, b.laenge);
            pruefeBereich(*s.ziel, b.zielOffset, b.laenge);
            std::memmove(s.ziel->speicher() + b.zielOffset, s.quelle->speicher() + b.quellOffset, b.laenge);
            return;
        case Befehl::Art::Fuellen:
            pruefeBereich(*s.ziel, b.zielOffset, b.laenge);
            std::memset(s.ziel->speicher() + b.zielOffset, b.wert, b.laenge);
            return;
        case Befehl::Art::Threads:
        case Befehl::Art::Threadgroups:
            dispatch(s, g);
            return;
    }
}

}  // namespace zevuva::metal::ersatz
