/*
 * Hands out the private intermediate buffers a frame uses, and takes them back, with one pool per
 * device. poolFuer finds or creates the pool for a device's registry ID. erwerben draws a buffer
 * from that pool's free list, or allocates one, and records it in the frame's list. zurueck
 * returns that list and trims the free list. All free-list access holds the pool's mutex.
 */
#include "pool.h"

#include <algorithm>
#include <map>

namespace zevuva::metal {

std::shared_ptr<Pool> poolFuer(mtl::Device* device) {
    static std::mutex m;
    // Pools are never erased, so each one lasts for the process. The lookup holds m, so concurrent
    // first calls for one device create a single pool.
    static std::map<std::uint64_t, std::shared_ptr<Pool>> pools;
    const std::uint64_t id = mtl::registryID(device);
    std::lock_guard lock(m);
    std::shared_ptr<Pool>& pool = pools[id];
    if (!pool) {
        pool = std::make_shared<Pool>();
        pool->imFlug = mtl::semaphoreCreate(2);
    }
    return pool;
}

std::uint64_t pufferBedarf(const Rect& r, int n) {
    const std::uint64_t flaeche = r.empty() ? 0 : std::uint64_t(r.width()) * std::uint64_t(r.height());
    return std::max<std::uint64_t>(16, flaeche * 4 * std::uint64_t(n));
}

mtl::Buffer* erwerben(Pool& pool, mtl::Device* device, Pufferliste& liste, const Rect& r, int n) {
    const std::uint64_t bedarf = pufferBedarf(r, n);
    mtl::Ref<mtl::Buffer> puffer;
    {
        std::lock_guard lock(pool.m);
        // frei is sorted, so the first that is long enough is the smallest.
        auto it = std::find_if(pool.frei.begin(), pool.frei.end(),
                               [&](const mtl::Ref<mtl::Buffer>& b) { return mtl::length(b.get()) >= bedarf; });
        // The list is sorted ascending, so if the first fitting buffer exceeds twice the need,
        // every later one does too. For a need of 800 bytes, a 1000-byte buffer is reused, while a
        // 2000-byte one stays and a new 800-byte buffer is made.
        if (it != pool.frei.end() && mtl::length(it->get()) <= 2 * bedarf) {
            puffer = std::move(*it);
            pool.frei.erase(it);
            pool.freiBytes -= mtl::length(puffer.get());
        }
    }
    if (!puffer) puffer = mtl::newBufferWithLength(device, bedarf);
    liste.push_back(puffer);
    return puffer.get();
}

void zurueck(Pool& pool, const Pufferliste& liste) {
    std::lock_guard lock(pool.m);
    for (const auto& b : liste) {
        if (!b) continue;
        pool.frei.push_back(b);
        pool.freiBytes += mtl::length(b.get());
    }
    std::stable_sort(pool.frei.begin(), pool.frei.end(),
                     [](const auto& a, const auto& b) { return mtl::length(a.get()) < mtl::length(b.get()); });
    while (pool.freiBytes > kPoolGrenze) {
        pool.freiBytes -= mtl::length(pool.frei.back().get());
        pool.frei.pop_back();
    }
}

}  // namespace zevuva::metal
