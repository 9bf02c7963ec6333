// The process's worker threads: a dispatch hands its threadgroups to them
// and works on them itself, so it goes on even when every worker is busy.
#include "intern.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace zevuva::metal::ersatz {

namespace {

// One call of verteilen: indices are taken in increasing order.
struct Los {
    Los(std::uint64_t n, const std::function<void(std::uint64_t)>& a, unsigned p) : anzahl(n), arbeit(a), plaetze(p) {}

    std::uint64_t anzahl;
    const std::function<void(std::uint64_t)>& arbeit;
    unsigned plaetze;  // threads that may work on it, the caller's included
    std::atomic<std::uint64_t> naechster{0};
    std::atomic<std::uint64_t> ersterFehler{std::numeric_limits<std::uint64_t>::max()};
    std::mutex fehlerM;
    std::exception_ptr fehler;
    // Under the pool's lock.
    unsigned vergeben = 1;  // the caller's place
    unsigned laufend = 1;

    bool offen() const {
        const std::uint64_t i = naechster.load(std::memory_order_relaxed);
        return i < anzahl && i <= ersterFehler.load(std::memory_order_relaxed);
    }

    void mitarbeiten() {
        for (;;) {
            const std::uint64_t i = naechster.fetch_add(1, std::memory_order_relaxed);
            if (i >= anzahl || i > ersterFehler.load(std::memory_order_relaxed)) return;
            try {
                arbeit(i);
            } catch (...) {
                // Index order decides, so the error is the one a run in
                // order would have met first.
                std::lock_guard lock(fehlerM);
                if (i < ersterFehler.load(std::memory_order_relaxed)) {
                    ersterFehler.store(i, std::memory_order_relaxed);
                    fehler = std::current_exception();
                }
            }
        }
    }
};

class Arbeiter {
public:
    Arbeiter() {
        const unsigned kerne = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 1; i < kerne; ++i) faeden_.emplace_back([this] { arbeiten(); });
    }

    unsigned anzahl() const { return unsigned(faeden_.size()) + 1; }

    void verteilen(Los& l) {
        if (l.plaetze > 1) {
            {
                std::lock_guard lock(m_);
                lose_.push_back(&l);
            }
            // Each wake costs a system call: one for all, or one for each of
            // a few.
            if (l.plaetze > 3) {
                arbeitDa_.notify_all();
            } else {
                for (unsigned i = 1; i < l.plaetze; ++i) arbeitDa_.notify_one();
            }
        }
        l.mitarbeiten();
        std::unique_lock lock(m_);
        // No worker joins once it is out of the list.
        lose_.erase(std::remove(lose_.begin(), lose_.end(), &l), lose_.end());
        --l.laufend;
        fertig_.wait(lock, [&] { return l.laufend == 0; });
    }

private:
    void arbeiten() {
        std::unique_lock lock(m_);
        for (;;) {
            arbeitDa_.wait(lock, [&] { return !lose_.empty(); });
            Los* l = lose_.front();
            if (l->vergeben == l->plaetze || !l->offen()) {
                lose_.pop_front();
                continue;
            }
            ++l->vergeben;
            ++l->laufend;
            lock.unlock();
            l->mitarbeiten();
            lock.lock();
            if (--l->laufend == 0) fertig_.notify_all();
        }
    }

    std::mutex m_;
    std::condition_variable arbeitDa_, fertig_;
    std::deque<Los*> lose_;
    std::vector<std::thread> faeden_;
};

// Never destroyed: a queue's thread may still dispatch while the process
// runs its exit handlers.
Arbeiter& arbeiter() {
    static Arbeiter& a = *new Arbeiter;
    return a;
}

}  // namespace

void verteilen(std::uint64_t anzahl, unsigned kerne, const std::function<void(std::uint64_t)>& arbeit) {
    Arbeiter& a = arbeiter();
    const auto plaetze = unsigned(std::min<std::uint64_t>(anzahl, std::min(kerne, a.anzahl())));
    Los l(anzahl, arbeit, std::max(1u, plaetze));
    a.verteilen(l);
    if (l.fehler) std::rethrow_exception(l.fehler);
}

}  // namespace zevuva::metal::ersatz
