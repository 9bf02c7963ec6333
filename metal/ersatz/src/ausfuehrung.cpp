// Runs recorded commands: blits, and dispatches thread by thread with
// Metal's grid, threadgroup and bounds rules.
#include "intern.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <ucontext.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace zevuva::metal::ersatz {

namespace {

constexpr std::uint64_t kSlots = 31;

[[noreturn]] void abweisen(const std::string& grund) { throw std::runtime_error("Ersatz-GPU: " + grund); }

void pruefeBereich(const Puffer& p, std::uint64_t von, std::uint64_t laenge) {
    if (von > p.length() || laenge > p.length() - von) abweisen("Blit außerhalb des Puffers");
}

// Metal's families are cumulative within a series: an Apple7 GPU is also
// Apple4.
bool kannUngleicheGruppen(const Geraet& g) { return g.supportsFamily(1004) || g.supportsFamily(2002); }

// Stack of one fiber: the kernels call only a few small functions. Kept
// small, since AddressSanitizer clears a stack's shadow on every switch.
constexpr std::size_t kStapel = 64 * 1024;

// Tells AddressSanitizer about a switch of stacks (nothing without it).
void wechselBeginn([[maybe_unused]] void** falsch, [[maybe_unused]] const void* unten,
                   [[maybe_unused]] std::size_t groesse) {
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_start_switch_fiber(falsch, unten, groesse);
#endif
}

void wechselEnde([[maybe_unused]] void* falsch, [[maybe_unused]] const void** unten,
                 [[maybe_unused]] std::size_t* groesse) {
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_finish_switch_fiber(falsch, unten, groesse);
#endif
}

// The threads of one threadgroup as fibers, and the scheduler that runs
// them round by round from barrier to barrier.
struct Faserlauf {
    struct Faser {
        ucontext_t kontext{};
        std::unique_ptr<std::byte[]> stapel;
        Faden faden{};
        bool fertig = false;
        bool wartet = false;
    };
    const KernelEintrag* kernel = nullptr;
    std::vector<Faser> fasern;
    Faser* aktuell = nullptr;
    ucontext_t planer{};
    const void* planerUnten = nullptr;
    std::size_t planerGroesse = 0;
    std::exception_ptr fehler;

    void gruppe(std::uint64_t alle);
    // The barrier of the running fiber: back to the scheduler until every
    // thread of the group waits.
    static void warten(void* lauf);
};

thread_local Faserlauf* tLauf = nullptr;

void faserStart() {
    Faserlauf& l = *tLauf;
    wechselEnde(nullptr, &l.planerUnten, &l.planerGroesse);
    try {
        l.kernel->funktion(l.aktuell->faden);
    } catch (...) {
        if (!l.fehler) l.fehler = std::current_exception();
    }
    l.aktuell->fertig = true;
    // Returning resumes the scheduler through uc_link; this stack is done.
    wechselBeginn(nullptr, l.planerUnten, l.planerGroesse);
}

// The context calls stay in functions of their own, so that no local of
// the scheduler lives across a call that returns twice.
[[gnu::noinline]] void einrichten(Faserlauf::Faser& f, ucontext_t* planer) {
    getcontext(&f.kontext);
    f.kontext.uc_stack.ss_sp = f.stapel.get();
    f.kontext.uc_stack.ss_size = kStapel;
    f.kontext.uc_link = planer;
    makecontext(&f.kontext, faserStart, 0);
    f.fertig = false;
    f.wartet = false;
}

[[gnu::noinline]] void fortsetzen(Faserlauf::Faser& f, ucontext_t* planer) {
    void* falsch = nullptr;
    wechselBeginn(&falsch, f.stapel.get(), kStapel);
    swapcontext(planer, &f.kontext);
    wechselEnde(falsch, nullptr, nullptr);
}

void Faserlauf::warten(void* lauf) {
    Faserlauf* l = static_cast<Faserlauf*>(lauf);
    Faser& f = *l->aktuell;
    f.wartet = true;
    void* falsch = nullptr;
    wechselBeginn(&falsch, l->planerUnten, l->planerGroesse);
    swapcontext(&f.kontext, &l->planer);
    wechselEnde(falsch, &l->planerUnten, &l->planerGroesse);
}

void Faserlauf::gruppe(std::uint64_t alle) {
    for (std::uint64_t i = 0; i < alle; ++i) einrichten(fasern[i], &planer);
    Faserlauf* vorher = std::exchange(tLauf, this);
    for (;;) {
        for (std::uint64_t i = 0; i < alle; ++i) {
            Faser& f = fasern[i];
            if (f.fertig) continue;
            f.wartet = false;
            aktuell = &f;
            fortsetzen(f, &planer);
        }
        std::uint64_t wartend = 0, fertig = 0;
        for (std::uint64_t i = 0; i < alle; ++i) {
            wartend += fasern[i].wartet;
            fertig += fasern[i].fertig;
        }
        if (wartend == 0) break;
        if (fertig > 0) {
            // Some threads left while others wait: they would wait forever.
            tLauf = vorher;
            throw std::runtime_error("Ersatz-GPU: threadgroup_barrier nicht von allen Threads der Gruppe erreicht");
        }
    }
    tLauf = vorher;
    if (fehler) std::rethrow_exception(std::exchange(fehler, nullptr));
}

struct Gruppenlauf {
    const KernelEintrag& kernel;
    void* const* tabelle;
    std::array<std::uint64_t, 3> gruppe;  // threads per full group
    std::array<std::uint64_t, 3> anzahl;  // groups
    std::array<std::uint64_t, 3> raster;  // threads of the grid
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

    // With threadgroup memory the threads of a group run as fibers on this
    // thread: each runs until threadgroup_barrier or its end, and once every
    // thread of the group waits at the barrier they all go on. The memory
    // starts out as NaN bytes for each group.
    void verflochten() const {
        Faserlauf lauf;
        lauf.kernel = &kernel;
        const std::uint64_t voll = gruppe[0] * gruppe[1] * gruppe[2];
        lauf.fasern.resize(voll);
        for (auto& f : lauf.fasern) f.stapel.reset(new std::byte[kStapel]);
        std::vector<std::unique_ptr<std::byte[]>> speicher;
        std::vector<void*> zeiger;
        for (std::uint64_t laenge : speicherLaengen) {
            speicher.emplace_back(laenge ? new std::byte[laenge] : nullptr);
            zeiger.push_back(speicher.back().get());
        }
        for (std::uint64_t z = 0; z < anzahl[2]; ++z) {
            for (std::uint64_t y = 0; y < anzahl[1]; ++y) {
                for (std::uint64_t x = 0; x < anzahl[0]; ++x) {
                    for (std::size_t k = 0; k < speicher.size(); ++k) {
                        if (speicher[k]) std::memset(speicher[k].get(), 0xFF, speicherLaengen[k]);
                    }
                    const std::array<std::uint64_t, 3> g{x, y, z};
                    const auto n = gestartet(g);
                    const std::uint64_t alle = n[0] * n[1] * n[2];
                    for (std::uint64_t i = 0; i < alle; ++i) {
                        Faden& f = lauf.fasern[i].faden;
                        f = faden(g, n, lokal(i, n), zeiger.data());
                        f.barriere = &Faserlauf::warten;
                        f.barriereKontext = &lauf;
                    }
                    lauf.gruppe(alle);
                }
            }
        }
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
        lauf.verflochten();
        return;
    }
    for (std::uint64_t z = 0; z < anzahl[2]; ++z) {
        for (std::uint64_t y = 0; y < anzahl[1]; ++y) {
            for (std::uint64_t x = 0; x < anzahl[0]; ++x) lauf.nacheinander({x, y, z});
        }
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
