#include "render/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <vector>

namespace zevuva::detail {
namespace {

// One call's indices. Lives on the caller's stack: the caller returns only
// once it is out of the queue and no worker holds it.
struct Gruppe {
    const std::function<void(int)>* auftrag;
    int n;
    int helfer;  // workers it may have at most
    std::atomic<int> naechster{0};
    std::atomic<int> fertig{0};
    int nutzer = 0;  // workers holding it; guarded by the pool's mutex
};

class Werkstatt {
public:
    ~Werkstatt() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ende_ = true;
        }
        arbeit_.notify_all();
        for (std::thread& t : arbeiter_) t.join();
    }

    void ausfuehren(int n, int helfer, const std::function<void(int)>& auftrag) {
        Gruppe g{&auftrag, n, std::min(helfer, n - 1)};
        {
            std::lock_guard<std::mutex> lock(mutex_);
            schlange_.push_back(&g);
            // More workers only up to what this call can use; they stay for later calls.
            const size_t gewollt = std::min<size_t>(static_cast<size_t>(g.helfer), kMaxArbeiter);
            try {
                while (arbeiter_.size() < gewollt) arbeiter_.emplace_back([this] { arbeiten(); });
            } catch (const std::system_error&) {
            } catch (const std::bad_alloc&) {
            }
        }
        arbeit_.notify_all();
        abarbeiten(g);
        std::unique_lock<std::mutex> lock(mutex_);
        entfernen(&g);
        fertig_.wait(lock, [&] { return g.fertig.load() == n && g.nutzer == 0; });
    }

    // The process's pool. A fork copies only the forking thread, so the child
    // must neither wait for the parent's workers nor touch their condition
    // variables: it gets a fresh pool in the same place (the old one ends
    // without its destructor).
    static Werkstatt& prozess() {
        static Werkstatt werkstatt;
        static const int forkBereit = pthread_atfork([] { werkstatt.mutex_.lock(); },
                                                     [] { werkstatt.mutex_.unlock(); },
                                                     [] { new (&werkstatt) Werkstatt(); });
        (void)forkBereit;
        return werkstatt;
    }

private:
    static constexpr size_t kMaxArbeiter = 63;

    // Takes indices of g until none is left.
    static void abarbeiten(Gruppe& g) {
        for (int i = g.naechster.fetch_add(1); i < g.n; i = g.naechster.fetch_add(1)) {
            (*g.auftrag)(i);
            g.fertig.fetch_add(1);
        }
    }

    void entfernen(Gruppe* g) {
        for (auto it = schlange_.begin(); it != schlange_.end(); ++it) {
            if (*it == g) {
                schlange_.erase(it);
                return;
            }
        }
    }

    void arbeiten() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (true) {
            arbeit_.wait(lock, [&] { return ende_ || !schlange_.empty(); });
            if (ende_) return;
            Gruppe* g = schlange_.front();
            // Once it has all the workers it may have, the others look past it.
            if (++g->nutzer == g->helfer) entfernen(g);
            lock.unlock();
            abarbeiten(*g);
            lock.lock();
            // All its indices are taken: no other worker needs to look at it.
            entfernen(g);
            --g->nutzer;
            fertig_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable arbeit_;
    std::condition_variable fertig_;
    std::deque<Gruppe*> schlange_;
    std::vector<std::thread> arbeiter_;
    bool ende_ = false;
};

}  // namespace

void jedenIndex(int n, int helfer, const std::function<void(int)>& auftrag) noexcept {
    if (n <= 0) return;
    if (n == 1 || helfer < 1) {
        for (int i = 0; i < n; ++i) auftrag(i);
        return;
    }
    Werkstatt::prozess().ausfuehren(n, helfer, auftrag);
}

}  // namespace zevuva::detail
