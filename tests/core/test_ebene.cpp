/*
 * Tests the plane store. A Vorrat borrows float planes (Ebene) with nimm and hands them back with
 * gib. When the Vorrat ends, the planes it got back pass to its Lager, which counts their bytes,
 * keeps only as many as fit its bound, and drops them all after an idle time. The tests check
 * reuse and splitting by size, the bound and the idle release, and that pools on many threads
 * never hand out one plane twice.
 */
#include "render/ebene.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace zevuva::detail {
namespace {

using namespace std::chrono_literals;

TEST(Lager, NextCallTakesTheSamePlanesBackAndSmallRequestsLeaveThem) {
    Lager lager(size_t(1) << 20, 10s);
    const float* erste;
    {
        Vorrat v(lager);
        Ebene e = v.nimm(1000);
        erste = e.data();
        v.gib(std::move(e));
    }
    EXPECT_EQ(lager.bytes(), 1000 * sizeof(float));
    {
        Vorrat v(lager);
        Ebene klein = v.nimm(400);  // under half the size: a plane of its own
        EXPECT_NE(klein.data(), erste);
        // 900 floats fit the kept 1000-float plane and are more than half of it, so the same
        // storage comes back with its size set to the request.
        Ebene e = v.nimm(900);
        EXPECT_EQ(e.data(), erste);
        EXPECT_EQ(e.size(), 900u);
        // The peak counts what the pool held at once by capacity: 400 + 1000 floats, not the 900
        // asked for.
        EXPECT_EQ(v.spitzeBytes(), (400 + 1000) * sizeof(float));
        v.gib(std::move(klein));
        v.gib(std::move(e));
    }
    // A pool without a store keeps nothing past its end.
    { Vorrat v; v.gib(v.nimm(1000)); }
    // The store now keeps both planes from the second pool; the plane of the pool without a store
    // is gone.
    EXPECT_EQ(lager.bytes(), (400 + 1000) * sizeof(float));
}

TEST(Lager, KeepsNoMoreThanItsBoundAndFreesAllWhenIdle) {
    Lager lager(10000 * sizeof(float), 50ms);
    {
        Vorrat v(lager);
        for (int i = 0; i < 5; ++i) v.gib(Ebene(3000));
    }
    // Only three planes of 3000 floats fit under the 10000-float bound, so 9000 are kept and two
    // planes are dropped.
    EXPECT_EQ(lager.bytes(), 9000 * sizeof(float));
    const auto frist = std::chrono::steady_clock::now() + 10s;
    while (lager.bytes() != 0 && std::chrono::steady_clock::now() < frist) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(lager.bytes(), 0u);
    // And it keeps planes again after that.
    { Vorrat v(lager); v.gib(Ebene(100)); }
    EXPECT_EQ(lager.bytes(), 100 * sizeof(float));
}

TEST(Lager, ConcurrentCallsNeverShareAPlane) {
    Lager lager(size_t(64) << 20, 1s);
    std::atomic<int> fehler{0};
    std::vector<std::thread> t;
    for (int id = 1; id <= 8; ++id) {
        t.emplace_back([&, id] {
            for (int runde = 0; runde < 200; ++runde) {
                Vorrat v(lager);
                // Sizes change with the round so that planes of different capacity circulate. Each
                // thread writes its own signed id and reads it back after yielding, so a plane
                // shared with another thread shows up as a wrong value.
                Ebene a = v.nimm(4096 + size_t(runde % 3) * 1000);
                Ebene b = v.nimm(4096);
                for (size_t i = 0; i < a.size(); ++i) a[i] = float(id);
                for (size_t i = 0; i < b.size(); ++i) b[i] = float(-id);
                std::this_thread::yield();
                for (size_t i = 0; i < a.size(); ++i) fehler += a[i] != float(id);
                for (size_t i = 0; i < b.size(); ++i) fehler += b[i] != float(-id);
                v.gib(std::move(a));
                v.gib(std::move(b));
            }
        });
    }
    for (auto& x : t) x.join();
    EXPECT_EQ(fehler.load(), 0);
    EXPECT_LE(lager.bytes(), size_t(64) << 20);
}

}  // namespace
}  // namespace zevuva::detail
