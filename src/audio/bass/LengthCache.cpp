#include "LengthCache.h"

#include <deque>
#include <mutex>
#include <unordered_map>

namespace BassLayer {

namespace {

// Enough for the longest playlists; the oldest entries go first beyond it.
constexpr std::size_t MaxEntries = 20000;

struct TEntry {
    TFileStamp Stamp;
    TCachedLength Value;
};

struct TCache {
    std::mutex Lock;
    std::unordered_map<std::string, TEntry> Entries;
    std::deque<std::string> Order;
};

TCache& Cache() {
    static TCache cache;
    return cache;
}

} // namespace

bool LookupLength(const std::string& path, const TFileStamp& stamp, TCachedLength& found) {
    TCache& cache = Cache();
    std::lock_guard guard(cache.Lock);
    const auto it = cache.Entries.find(path);
    if (it == cache.Entries.end() || it->second.Stamp.Size != stamp.Size ||
        it->second.Stamp.ModifiedNs != stamp.ModifiedNs)
        return false;
    found = it->second.Value;
    return true;
}

void StoreLength(const std::string& path, const TFileStamp& stamp, const TCachedLength& value) {
    TCache& cache = Cache();
    std::lock_guard guard(cache.Lock);
    auto [it, added] = cache.Entries.insert_or_assign(path, TEntry{stamp, value});
    if (!added)
        return;
    cache.Order.push_back(path);
    while (cache.Order.size() > MaxEntries) {
        cache.Entries.erase(cache.Order.front());
        cache.Order.pop_front();
    }
}

void ClearLengthCache() {
    TCache& cache = Cache();
    std::lock_guard guard(cache.Lock);
    cache.Entries.clear();
    cache.Order.clear();
}

} // namespace BassLayer
