// Runs recorded commands: blits, and dispatches thread by thread with
// Metal's grid, threadgroup and bounds rules.
#include "intern.h"

#include <algorithm>
#include <barrier>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

namespace zevuva::metal::ersatz {

namespace {

thread_local std::barrier<>* tBarriere = nullptr;

constexpr std::uint64_t kSlots = 31;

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
    std::array<std::uint64_t, 3> gruppe;    // threads per full group
    std::array<std::uint64_t, 3> anzahl;    // groups
    std::array<std::uint64_t, 3> raster;    // threads of the grid
    const std::vector<std::uint64_t>& speicherLaengen;

    // Threads of group g that are launched: the last groups of a non-uniform
    // grid are cut at its bounds.
    std::array<std::uint64_t, 3> gestartet(const std::array<std::uint64_t, 3>& g) const {
        std::array<std::uint64_t, 3> n{};
        for (int d = 0; d < 3; ++d) n[d] = std::min(gruppe[d], raster[d] - g[d] * gruppe[d]);
        return n;
    }

    Faden faden(const std::array<std::uint64_t, 3>& g, const std::array<std::uint64_t, 3>& n,
                const std::array<std::uint64_t, 3>& t, void* const* speicher) const {
        Faden f{};
        for (int d = 0; d < 3; ++d) {
            f.gruppeImRaster[d] = static_cast<std::uint32_t>(g[d]);
            f.gruppenGroesse[d] = static_cast<std::uint32_t>(n[d]);
            f.positionInGruppe[d] = static_cast<std::uint32_t>(t[d]);
            f.positionImRaster[d] = static_cast<std::uint32_t>(g[d] * gruppe[d] + t[d]);
        }
        f.puffer = tabelle;
        f.gruppenSpeicher = speicher;
        return f;
    }

    static std::array<std::uint64_t, 3> lokal(std::uint64_t i, const std::array<std::uint64_t, 3>& n) {
        return {i % n[0], (i / n[0]) % n[1], i / (n[0] * n[1])};
    }

    // Without threadgroup memory the threads of a group run one after another.
    void nacheinander(const std::array<std::uint64_t, 3>& g) const {
        const auto n = gestartet(g);
        const std::uint64_t alle = n[0] * n[1] * n[2];
        for (std::uint64_t i = 0; i < alle; ++i) kernel.funktion(faden(g, n, lokal(i, n), nullptr));
    }

    // With threadgroup memory the threads of a group run side by side, so
    // that threadgroup_barrier can hold them. One thread per slot of a full
    // group serves every group in turn; a clock barrier between groups sets
    // up the next one: its launched threads, its barrier, its memory, which
    // starts out as NaN bytes.
    void nebeneinander() const {
        const std::uint64_t gruppen = anzahl[0] * anzahl[1] * anzahl[2];
        const auto voll = static_cast<std::ptrdiff_t>(gruppe[0] * gruppe[1] * gruppe[2]);
        std::vector<std::unique_ptr<std::byte[]>> speicher;
        std::vector<void*> zeiger;
        for (std::uint64_t laenge : speicherLaengen) {
            speicher.emplace_back(laenge ? new std::byte[laenge] : nullptr);
            zeiger.push_back(speicher.back().get());
        }
        struct Stand {
            std::uint64_t index = 0;
            std::array<std::uint64_t, 3> g{}, n{};
            std::unique_ptr<std::barrier<>> kern;
        } stand;
        auto einrichten = [&] {
            if (stand.index >= gruppen) return;
            const std::uint64_t i = stand.index;
            stand.g = {i % anzahl[0], (i / anzahl[0]) % anzahl[1], i / (anzahl[0] * anzahl[1])};
            stand.n = gestartet(stand.g);
            stand.kern = std::make_unique<std::barrier<>>(static_cast<std::ptrdiff_t>(stand.n[0] * stand.n[1] * stand.n[2]));
            for (std::size_t k = 0; k < speicher.size(); ++k) {
                if (speicher[k]) std::memset(speicher[k].get(), 0xFF, speicherLaengen[k]);
            }
        };
        auto weiter = [&]() noexcept {
            ++stand.index;
            einrichten();
        };
        einrichten();
        std::barrier takt(voll, weiter);
        std::exception_ptr fehler;
        std::mutex fehlerM;
        auto lauf = [&](std::ptrdiff_t t) {
            while (stand.index < gruppen) {
                const auto n = stand.n;
                if (static_cast<std::uint64_t>(t) < n[0] * n[1] * n[2]) {
                    tBarriere = stand.kern.get();
                    try {
                        kernel.funktion(faden(stand.g, n, lokal(static_cast<std::uint64_t>(t), n), zeiger.data()));
                    } catch (...) {
                        std::lock_guard lock(fehlerM);
                        if (!fehler) fehler = std::current_exception();
                    }
                    tBarriere = nullptr;
                }
                takt.arrive_and_wait();
            }
        };
        std::vector<std::thread> faeden;
        std::ptrdiff_t t = 1;
        try {
            for (; t < voll; ++t) faeden.emplace_back(lauf, t);
        } catch (const std::system_error&) {
            // Slots without a thread leave both barriers; the results are
            // then wrong, and the command buffer says so.
            for (std::ptrdiff_t j = t; j < voll; ++j) takt.arrive_and_drop();
            fehler = std::make_exception_ptr(std::runtime_error("Ersatz-GPU: Threads nicht startbar"));
        }
        lauf(0);
        for (auto& f : faeden) f.join();
        if (fehler) std::rethrow_exception(fehler);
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
    if (speicherGesamt > 0) {
        lauf.nebeneinander();
        return;
    }
    for (std::uint64_t z = 0; z < anzahl[2]; ++z) {
        for (std::uint64_t y = 0; y < anzahl[1]; ++y) {
            for (std::uint64_t x = 0; x < anzahl[0]; ++x) lauf.nacheinander({x, y, z});
        }
    }
}

void threadgroupBarriere() {
    if (!tBarriere) throw std::runtime_error("Ersatz-GPU: threadgroup_barrier ohne Threadgroup-Speicher");
    tBarriere->arrive_and_wait();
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
