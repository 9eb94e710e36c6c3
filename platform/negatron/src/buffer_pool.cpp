// The pool: a few buffers by capacity, under one lock; at most kMaxKept buffers and
// kMaxKeptBytes in all, so two channels' outputs and turn windows fit and nothing grows
// without bound.
#include "buffer_pool.h"

#include "globals.h"

#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace negatron {
namespace {

constexpr size_t kMaxKept = 6;
constexpr size_t kMaxKeptBytes = size_t(600) << 20;
constexpr size_t kSmallest = size_t(1) << 20; // smaller buffers come cheap from malloc

struct Pool {
    std::mutex lock;
    std::vector<std::pair<void*, size_t>> kept;
    std::unordered_map<void*, size_t> lent; // capacity of each buffer handed out
    size_t keptBytes = 0;
};

Pool& ThePool()
{
    static Pool pool;
    return pool;
}

} // namespace

void* TakeBuffer(size_t bytes)
{
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> guard(pool.lock);
    size_t best = pool.kept.size();
    for (size_t i = 0; i < pool.kept.size(); ++i)
        if (pool.kept[i].second >= bytes &&
            (best == pool.kept.size() || pool.kept[i].second < pool.kept[best].second))
            best = i;
    // A kept buffer much larger than needed stays for the pass that needs it.
    if (best < pool.kept.size() && pool.kept[best].second / 4 <= bytes) {
        const auto entry = pool.kept[best];
        pool.kept.erase(pool.kept.begin() + static_cast<std::ptrdiff_t>(best));
        pool.keptBytes -= entry.second;
        pool.lent[entry.first] = entry.second;
        return entry.first;
    }
    void* p = std::malloc(bytes ? bytes : 1);
    if (p) {
        try {
            pool.lent[p] = bytes;
        } catch (...) {
            std::free(p);
            return nullptr;
        }
    }
    return p;
}

void GiveBuffer(void* buffer)
{
    if (!buffer)
        return;
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> guard(pool.lock);
    const auto it = pool.lent.find(buffer);
    const size_t capacity = it == pool.lent.end() ? 0 : it->second;
    if (it != pool.lent.end())
        pool.lent.erase(it);
    if (!LibraryStarted() || capacity < kSmallest) {
        std::free(buffer);
        return;
    }
    // Make room by dropping the oldest kept buffers.
    while (!pool.kept.empty() &&
           (pool.kept.size() >= kMaxKept || pool.keptBytes + capacity > kMaxKeptBytes)) {
        std::free(pool.kept.front().first);
        pool.keptBytes -= pool.kept.front().second;
        pool.kept.erase(pool.kept.begin());
    }
    if (capacity > kMaxKeptBytes) {
        std::free(buffer);
        return;
    }
    try {
        pool.kept.emplace_back(buffer, capacity);
        pool.keptBytes += capacity;
    } catch (...) {
        std::free(buffer);
    }
}

void DrainPool()
{
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> guard(pool.lock);
    for (const auto& entry : pool.kept)
        std::free(entry.first);
    pool.kept.clear();
    pool.keptBytes = 0;
}

} // namespace negatron
