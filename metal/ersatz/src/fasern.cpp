// Fibers that switch by _setjmp and _longjmp: a switch saves and restores a
// few registers and makes no system call, where swapcontext sets the signal
// mask on every switch (which cost the stand-in most of its time). A fiber's
// stack is set up once with makecontext; from then on the fiber runs one
// kernel thread after another and parks in between. A fiber that reaches a
// barrier or its end hands over to the next unfinished fiber of the round
// itself; the last one of a round goes back to the scheduler.

// The fortified longjmp refuses a jump to another stack.
#undef _FORTIFY_SOURCE

#include "fasern.h"

#include <cstddef>
#include <exception>
#include <stdexcept>
#include <utility>

#include <setjmp.h>
#include <ucontext.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace zevuva::metal::ersatz {

namespace {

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

}  // namespace

struct Fasergruppe::Faser {
    jmp_buf sprung;  // where the parked fiber goes on
    std::uint64_t nr = 0;
    std::unique_ptr<std::byte[]> stapel{new std::byte[kStapel]};
    Faden faden{};
    bool fertig = false;   // its kernel thread returned; the fiber idles
    bool wartet = false;   // at a barrier
    void* asan = nullptr;  // its fake stack while it is parked
};

struct Fasergruppe::Planer {
    jmp_buf sprung;  // the host thread's place in lauf()
    Faser* aktuell = nullptr;
    const KernelEintrag* kernel = nullptr;
    // The group in lauf(): its fibers, and how many of them ended so far and
    // how many wait at the barrier in this round. alle is 0 outside lauf().
    const std::unique_ptr<Faser>* fasern = nullptr;
    std::uint64_t alle = 0;
    std::uint64_t fertig = 0;
    std::uint64_t wartend = 0;
    bool ende = false;
    std::exception_ptr fehler;
    void* asan = nullptr;
    const void* unten = nullptr;  // the host thread's stack, for AddressSanitizer
    std::size_t groesse = 0;

    // The first unfinished fiber of the group from index i on, or null.
    Faser* naechste(std::uint64_t i) const {
        for (; i < alle; ++i)
            if (!fasern[i]->fertig) return fasern[i].get();
        return nullptr;
    }
};

namespace {

using Faser = Fasergruppe::Faser;
using Planer = Fasergruppe::Planer;

thread_local Planer* tPlaner = nullptr;
thread_local std::unique_ptr<Fasergruppe> tGruppe;

// Each jump stays in a function of its own that reads nothing but its
// arguments after the jump back.
[[gnu::noinline]] void parken(Planer& p, Faser& f) {
    if (_setjmp(f.sprung) == 0) {
        if (Faser* n = p.naechste(f.nr + 1)) {
            p.aktuell = n;
            n->wartet = false;
            wechselBeginn(&f.asan, n->stapel.get(), kStapel);
            _longjmp(n->sprung, 1);
        }
        wechselBeginn(&f.asan, p.unten, p.groesse);
        _longjmp(p.sprung, 1);
    }
    wechselEnde(f.asan, nullptr, nullptr);
}

[[gnu::noinline]] void fortsetzen(Planer& p, Faser& f) {
    p.aktuell = &f;
    if (_setjmp(p.sprung) == 0) {
        wechselBeginn(&p.asan, f.stapel.get(), kStapel);
        _longjmp(f.sprung, 1);
    }
    wechselEnde(p.asan, nullptr, nullptr);
}

// The barrier of the running fiber: back to the scheduler until every
// thread of the group waits.
void warten(void* kontext) {
    Planer& p = *static_cast<Planer*>(kontext);
    Faser& f = *p.aktuell;
    f.wartet = true;
    ++p.wartend;
    parken(p, f);
}

void faserStart() {
    Planer& p = *tPlaner;
    Faser& f = *p.aktuell;
    wechselEnde(nullptr, &p.unten, &p.groesse);
    for (;;) {
        parken(p, f);
        if (p.ende) break;
        try {
            p.kernel->funktion(f.faden);
        } catch (...) {
            if (!p.fehler) p.fehler = std::current_exception();
        }
        f.fertig = true;
        ++p.fertig;
    }
    // This stack is done with; the scheduler never comes back to it.
    wechselBeginn(nullptr, p.unten, p.groesse);
    _longjmp(p.sprung, 1);
}

[[gnu::noinline]] void einrichten(ucontext_t& k, Faser& f) {
    getcontext(&k);
    k.uc_stack.ss_sp = f.stapel.get();
    k.uc_stack.ss_size = kStapel;
    k.uc_link = nullptr;
    makecontext(&k, faserStart, 0);
}

// Enters the new fiber once, where it parks at once.
[[gnu::noinline]] void betreten(Planer& p, Faser& f, const ucontext_t& k) {
    p.aktuell = &f;
    tPlaner = &p;
    if (_setjmp(p.sprung) == 0) {
        wechselBeginn(&p.asan, f.stapel.get(), kStapel);
        setcontext(&k);
    }
    wechselEnde(p.asan, nullptr, nullptr);
}

std::unique_ptr<Faser> neueFaser(Planer& p, std::uint64_t nr) {
    auto f = std::make_unique<Faser>();
    f->nr = nr;
    ucontext_t k;
    einrichten(k, *f);
    betreten(p, *f, k);
    return f;
}

}  // namespace

Fasergruppe::Fasergruppe() : planer_(std::make_unique<Planer>()) {}

Fasergruppe::~Fasergruppe() {
    // Every fiber idles between kernel threads: each ends its loop.
    planer_->ende = true;
    for (auto& f : fasern_) fortsetzen(*planer_, *f);
}

Fasergruppe& Fasergruppe::diesesFadens(std::uint64_t anzahl) {
    if (!tGruppe) tGruppe.reset(new Fasergruppe());
    tGruppe->dazu(anzahl);
    return *tGruppe;
}

void Fasergruppe::dazu(std::uint64_t anzahl) {
    while (fasern_.size() < anzahl) fasern_.push_back(neueFaser(*planer_, fasern_.size()));
}

Faden& Fasergruppe::faden(std::uint64_t i) { return fasern_[i]->faden; }

void Fasergruppe::lauf(const KernelEintrag& k, std::uint64_t alle) {
    Planer& p = *planer_;
    p.kernel = &k;
    for (std::uint64_t i = 0; i < alle; ++i) {
        Faser& f = *fasern_[i];
        f.fertig = false;
        f.faden.barriere = &warten;
        f.faden.barriereKontext = &p;
    }
    p.fasern = fasern_.data();
    p.alle = alle;
    p.fertig = 0;
    for (;;) {
        p.wartend = 0;
        Faser* erste = p.naechste(0);
        if (!erste) break;
        erste->wartet = false;
        fortsetzen(p, *erste);
        if (p.wartend == 0) break;
        if (p.fertig > 0) {
            // Some threads left while others wait: they would wait forever.
            // The waiting fibers stay inside the kernel; fresh ones take
            // their places.
            p.alle = 0;
            for (std::uint64_t i = 0; i < alle; ++i)
                if (!fasern_[i]->fertig) fasern_[i] = neueFaser(p, i);
            p.fehler = nullptr;
            throw std::runtime_error("Ersatz-GPU: threadgroup_barrier nicht von allen Threads der Gruppe erreicht");
        }
    }
    p.alle = 0;
    if (p.fehler) std::rethrow_exception(std::exchange(p.fehler, nullptr));
}

}  // namespace zevuva::metal::ersatz
