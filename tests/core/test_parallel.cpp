#include "render/parallel.h"
#include "voreinstellungen.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>
#include <vector>

namespace zevuva::detail {
namespace {

// Rows each band saw, and the bands in the order they were given.
struct Protokoll {
    std::mutex m;
    std::vector<int> zaehler;
    std::vector<std::pair<int, int>> baender;
    explicit Protokoll(int n) : zaehler(static_cast<size_t>(n), 0) {}
    void band(int a, int b) {
        std::lock_guard<std::mutex> l(m);
        baender.emplace_back(a, b);
        for (int y = a; y < b; ++y) ++zaehler[static_cast<size_t>(y)];
    }
};

TEST(ParallelRows, BandsCoverEveryRowOnceInEvenBands) {
    const struct {
        int von, bis, threads, baender;
    } faelle[] = {{0, 5, 8, 5}, {3, 103, 8, 32}, {0, 7, 1, 1}, {0, 7, 0, 1}, {-4, 4, 3, 8}, {5, 5, 8, 0}};
    for (const auto& f : faelle) {
        Protokoll p(f.bis - f.von);
        parallelRows(f.von, f.bis, f.threads, [&](int a, int b) { p.band(a - f.von, b - f.von); });
        EXPECT_EQ(static_cast<int>(p.baender.size()), f.baender) << f.von << ".." << f.bis << " t" << f.threads;
        for (int z : p.zaehler) ASSERT_EQ(z, 1);
        int kleinste = 1 << 30, groesste = 0;
        for (auto [a, b] : p.baender) {
            kleinste = std::min(kleinste, b - a);
            groesste = std::max(groesste, b - a);
        }
        if (!p.baender.empty()) {
            EXPECT_LE(groesste - kleinste, 1);
        }
    }
}

// More bands than threads even out uneven rows, but no more threads than
// asked for run them at once, also when earlier calls left more workers.
TEST(ParallelRows, NeverMoreThreadsAtOnceThanAskedFor) {
    parallelRows(0, 64, 16, [](int, int) { std::this_thread::sleep_for(std::chrono::milliseconds(2)); });
    for (int threads : {2, 3, 8}) {
        std::atomic<int> laufend{0}, hoechstens{0}, baender{0};
        parallelRows(0, 400, threads, [&](int, int) {
            const int jetzt = ++laufend;
            for (int alt = hoechstens.load(); jetzt > alt && !hoechstens.compare_exchange_weak(alt, jetzt);) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            --laufend;
            ++baender;
        });
        EXPECT_EQ(baender.load(), threads * kBaenderProThread);
        EXPECT_LE(hoechstens.load(), threads);
        EXPECT_GE(hoechstens.load(), 2) << threads;
    }
}

// Several callers at once share the kept workers; each still gets every one
// of its rows exactly once, also when a band starts another call inside.
TEST(ParallelRows, ConcurrentAndNestedCallsEachCoverTheirRows) {
    std::atomic<int> fehler{0};
    std::vector<std::thread> aufrufer;
    for (int t = 0; t < 6; ++t) {
        aufrufer.emplace_back([&, t] {
            for (int runde = 0; runde < 200; ++runde) {
                const int rows = 1 + (runde * 7 + t) % 97;
                std::vector<std::atomic<int>> zaehler(static_cast<size_t>(rows));
                parallelRows(0, rows, 1 + (runde + t) % 9, [&](int a, int b) {
                    for (int y = a; y < b; ++y) ++zaehler[static_cast<size_t>(y)];
                    if (runde % 50 == 0) {
                        std::atomic<int> innen{0};
                        parallelRows(0, 10, 3, [&](int c, int d) { innen += d - c; });
                        fehler += innen != 10;
                    }
                });
                for (auto& z : zaehler) fehler += z != 1;
            }
        });
    }
    for (auto& a : aufrufer) a.join();
    EXPECT_EQ(fehler.load(), 0);
}

// With no thread allowed to start, every band runs on the calling thread.
TEST(ParallelRows, FallsBackToTheCallingThread) {
    const pid_t kind = fork();
    ASSERT_GE(kind, 0);
    if (kind == 0) {
        // Root ignores the process limit, so drop to an ordinary user first.
        if (geteuid() == 0 && setuid(65534) != 0) _exit(3);
        const rlimit grenze{0, 0};
        if (setrlimit(RLIMIT_NPROC, &grenze) != 0) _exit(3);
        std::atomic<int> andererThread{0};
        const auto haupt = std::this_thread::get_id();
        std::vector<int> zaehler(50, 0);
        parallelRows(0, 50, 8, [&](int a, int b) {
            if (std::this_thread::get_id() != haupt) ++andererThread;
            for (int y = a; y < b; ++y) ++zaehler[static_cast<size_t>(y)];
        });
        for (int z : zaehler) {
            if (z != 1) _exit(1);
        }
        _exit(andererThread == 0 ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(kind, &status, 0), kind);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot limit thread creation here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A host may fork after rendering: the child has none of the parent's
// workers or store watch, yet renders the same frame and exits normally.
TEST(ParallelRows, ForkedChildRendersAndExits) {
#if defined(__SANITIZE_ADDRESS__)
    // This AddressSanitizer runtime does not lock its allocator around fork,
    // so a child of a threaded process can hang inside it whatever we do.
    GTEST_SKIP() << "fork of a threaded process is not supported by this sanitizer runtime";
#endif
    const Rect b{0, 0, 96, 54};
    std::vector<float> quelle(96 * 54 * 4);
    for (size_t i = 0; i < quelle.size(); ++i) quelle[i] = 0.1f + 0.8f * float(i % 97) / 97.0f;
    FrameInfo f;
    f.vollBreite = 96;
    f.vollHoehe = 54;
    f.bild = b;
    const Params p = testhilfe::alleEffekte();
    const ConstImageView src{quelle.data(), b, 4, 96 * 4 * sizeof(float)};
    auto zeichnen = [&] {
        std::vector<float> ziel(quelle.size());
        render(src, {ziel.data(), b, 4, 96 * 4 * sizeof(float)}, b, p, f, 4);
        return ziel;
    };
    const std::vector<float> vorher = zeichnen();

    const pid_t kind = fork();
    ASSERT_GE(kind, 0);
    if (kind == 0) std::exit(zeichnen() == vorher ? 0 : 1);  // exit runs the static destructors
    int status = 0;
    pid_t fertig = 0;
    for (int i = 0; i < 600 && fertig == 0; ++i) {
        fertig = waitpid(kind, &status, WNOHANG);
        if (fertig == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (fertig == 0) {
        kill(kind, SIGKILL);
        waitpid(kind, &status, 0);
        FAIL() << "the forked child hung";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace zevuva::detail
