#include "LengthCache.h"

#include "SerialWorker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace BassLayer {

namespace {

// The file: a header (magic, version, entry count, payload size, payload checksum), then
// the entries, every number little-endian.
constexpr char Magic[8] = {'T', 'R', 'M', 'L', 'L', 'E', 'N', 'G'};
// 2: lengths are bounded by what the data holds; those measured before may not be.
constexpr std::uint32_t Version = 2;
constexpr std::size_t HeaderBytes = 8 + 4 + 4 + 8 + 8;
constexpr std::uint32_t MaxPathBytes = 64 * 1024;
// The size of an entry with a one-byte path: 4 for the path's length, 1 for the path, 32 for stamp
// and use time, 1 for the flags and 32 for the measurements, 70 bytes in all.
constexpr std::uint64_t MinEntryBytes = 4 + 1 + 4 * 8 + 1 + 8 + 4 + 4 + 8 + 8;
// The file keeps the entries used last, so files that came and went age out of it.
constexpr std::size_t MaxSavedEntries = 200000;
// Stores within this time after the first unsaved one are written together.
constexpr auto SaveDelay = std::chrono::seconds(2);
constexpr const char* CacheFileName = "lengths.cache";

enum : std::uint8_t { HasLength = 1, ByPlugin = 2, HasLoudness = 4 };

struct TEntry {
    TFileStamp Stamp;
    TCachedLength Length; // Rate 0: no length
    TFileLoudness Loudness;
    std::int64_t LastUsed = 0; // seconds since the epoch
};

using TEntries = std::unordered_map<std::string, TEntry>;

// Tests for equal, not for newer: a file put back with an older time counts as changed too.
bool SameStamp(const TFileStamp& a, const TFileStamp& b) {
    return a.Size == b.Size && a.ModifiedNs == b.ModifiedNs && a.Inode == b.Inode;
}

std::int64_t Now() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

void PutU8(std::string& out, std::uint8_t v) {
    out.push_back(static_cast<char>(v));
}
void PutU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutU64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Reads the entries' bytes; any read past the end marks it failed.
class TBytes {
public:
    TBytes(const char* data, std::size_t size)
        : mData(reinterpret_cast<const std::uint8_t*>(data))
        , mLeft(size) {}
    bool Ok() const { return mOk; }
    std::size_t Left() const { return mLeft; }
    // Take has already moved mData past the number, so its bytes lie at negative offsets, lowest
    // first: the bytes 01 02 00 00 give 0x0201, or 513. A failed read gives 0, which only Ok tells
    // from a stored 0.
    std::uint64_t Number(int bytes) {
        if (!Take(static_cast<std::size_t>(bytes)))
            return 0;
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= std::uint64_t(mData[i - bytes]) << (8 * i);
        return v;
    }
    std::string Text(std::size_t length) {
        if (!Take(length))
            return {};
        return std::string(reinterpret_cast<const char*>(mData - length), length);
    }

private:
    // A failure sticks: later reads fail too, even if they would fit, so a caller may read several
    // fields and check Ok once.
    bool Take(std::size_t n) {
        if (!mOk || n > mLeft) {
            mOk = false;
            return false;
        }
        mData += n;
        mLeft -= n;
        return true;
    }
    const std::uint8_t* mData;
    std::size_t mLeft;
    bool mOk = true;
};

std::uint64_t Checksum(const char* data, std::size_t size) {
    std::uint64_t h = 0xcbf29ce484222325ull; // FNV-1a
    for (std::size_t i = 0; i < size; ++i) {
        h ^= static_cast<std::uint8_t>(data[i]);
        h *= 0x100000001b3ull;
    }
    return h;
}

std::string Encode(const TEntries& entries) {
    std::vector<const TEntries::value_type*> kept;
    kept.reserve(entries.size());
    for (const auto& item : entries)
        if (item.second.Length.Rate > 0 || item.second.Loudness.Measured)
            kept.push_back(&item);
    if (kept.size() > MaxSavedEntries) {
        // Brings the entries with the latest LastUsed to the front, in no particular order, which
        // is cheaper than a full sort. Of 200005 entries, the five used longest ago are cut off.
        std::nth_element(
            kept.begin(), kept.begin() + MaxSavedEntries, kept.end(),
            [](const auto* a, const auto* b) { return a->second.LastUsed > b->second.LastUsed; });
        kept.resize(MaxSavedEntries);
    }
    std::string payload;
    payload.reserve(kept.size() * 128);
    for (const auto* item : kept) {
        const TEntry& e = item->second;
        PutU32(payload, static_cast<std::uint32_t>(item->first.size()));
        payload += item->first;
        PutU64(payload, static_cast<std::uint64_t>(e.Stamp.Size));
        PutU64(payload, static_cast<std::uint64_t>(e.Stamp.ModifiedNs));
        PutU64(payload, e.Stamp.Inode);
        PutU64(payload, static_cast<std::uint64_t>(e.LastUsed));
        std::uint8_t flags = 0;
        if (e.Length.Rate > 0)
            flags |= HasLength;
        if (e.Length.Plugin)
            flags |= ByPlugin;
        if (e.Loudness.Measured)
            flags |= HasLoudness;
        PutU8(payload, flags);
        // Written even when the flags say there is no length, so the part after the path is always
        // 65 bytes.
        PutU64(payload, static_cast<std::uint64_t>(e.Length.Frames));
        PutU32(payload, static_cast<std::uint32_t>(e.Length.Rate));
        PutU32(payload, static_cast<std::uint32_t>(e.Length.Channels));
        PutU64(payload, std::bit_cast<std::uint64_t>(e.Loudness.IntegratedLufs));
        PutU64(payload, std::bit_cast<std::uint64_t>(e.Loudness.TruePeakDbtp));
    }
    std::string out(Magic, sizeof Magic);
    PutU32(out, Version);
    PutU32(out, static_cast<std::uint32_t>(kept.size()));
    PutU64(out, payload.size());
    PutU64(out, Checksum(payload.data(), payload.size()));
    return out + payload;
}

// False, with entries untouched, unless bytes are a whole cache file of this version.
bool Decode(const std::string& bytes, TEntries& entries) {
    if (bytes.size() < HeaderBytes || std::memcmp(bytes.data(), Magic, sizeof Magic) != 0)
        return false;
    TBytes header(bytes.data() + sizeof Magic, HeaderBytes - sizeof Magic);
    const auto version = static_cast<std::uint32_t>(header.Number(4));
    const auto count = static_cast<std::uint32_t>(header.Number(4));
    const std::uint64_t size = header.Number(8);
    const std::uint64_t sum = header.Number(8);
    const char* payload = bytes.data() + HeaderBytes;
    // The size is compared before the checksum is computed, so Checksum can't read beyond the end
    // of bytes.
    if (version != Version || size != bytes.size() - HeaderBytes || Checksum(payload, size) != sum)
        return false;
    TEntries read;
    // The count is only the file's claim, so the reservation is capped by what the payload can
    // hold: 700 bytes allow at most 10 entries.
    read.reserve(std::min<std::uint64_t>(count, size / MinEntryBytes));
    TBytes in(payload, size);
    for (std::uint32_t i = 0; i < count && in.Ok(); ++i) {
        const auto pathLength = static_cast<std::uint32_t>(in.Number(4));
        if (pathLength == 0 || pathLength > MaxPathBytes)
            return false;
        std::string path = in.Text(pathLength);
        TEntry e;
        e.Stamp.Size = static_cast<std::int64_t>(in.Number(8));
        e.Stamp.ModifiedNs = static_cast<std::int64_t>(in.Number(8));
        e.Stamp.Inode = in.Number(8);
        e.LastUsed = static_cast<std::int64_t>(in.Number(8));
        const auto flags = static_cast<std::uint8_t>(in.Number(1));
        const auto frames = static_cast<std::int64_t>(in.Number(8));
        const auto rate = static_cast<std::int32_t>(in.Number(4));
        const auto channels = static_cast<std::int32_t>(in.Number(4));
        const double lufs = std::bit_cast<double>(in.Number(8));
        const double peak = std::bit_cast<double>(in.Number(8));
        // Without this flag Length keeps its defaults, with Rate 0. Frames may be -1, the default
        // of TCachedLength, but nothing lower.
        if (flags & HasLength) {
            if (rate <= 0 || channels <= 0 || frames < -1)
                return false;
            e.Length = TCachedLength{frames, rate, channels, (flags & ByPlugin) != 0};
        }
        if (flags & HasLoudness)
            e.Loudness = TFileLoudness{true, lufs, peak};
        read.insert_or_assign(std::move(path), e);
    }
    // Bytes left over mean that count and payload disagree, so the whole file is refused.
    if (!in.Ok() || in.Left() != 0)
        return false;
    entries = std::move(read);
    return true;
}

// False on a read error, when out may hold the part read so far; an empty file gives true.
bool ReadWholeFile(const std::string& path, std::string& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    out.clear();
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            return n == 0;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // A write may take only part of the bytes: if 60 of 100 were taken, the next round offers
        // the other 40.
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The one temporary file of a cache file: a save killed halfway leaves it behind, and
// the next save writes it again instead of another.
std::string TemporaryOf(const std::string& path) {
    return path + ".tmp";
}

// Opens the temporary file locked for this save alone (two programs may save at once).
// A lock taken on a file that another save has since moved over path belongs to that
// file: then the temporary is opened again. -1 on failure.
int OpenLockedTemporary(const std::string& temporary) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return -1;
        int locked = 0;
        while ((locked = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        struct stat held {};
        struct stat named {};
        if (locked == 0 && ::fstat(fd, &held) == 0 && ::stat(temporary.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino)
            return fd;
        ::close(fd);
        if (locked != 0)
            return -1;
    }
    return -1;
}

// Written to the temporary file, flushed to the disk, then moved over path; the folder is
// flushed too, so the move survives a power cut.
bool SaveFileSafely(const std::string& folder, const std::string& path, const std::string& bytes) {
    const std::string temporary = TemporaryOf(path);
    const int fd = OpenLockedTemporary(temporary);
    if (fd < 0)
        return false;
    const bool written = ::ftruncate(fd, 0) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    // Moved while still locked, so no other save writes into it after the move.
    const bool moved = written && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!moved)
        ::unlink(temporary.c_str());
    ::close(fd);
    if (!moved)
        return false;
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

// Earlier versions saved through a temporary file of a new name each time
// ("lengths.cache.XXXXXX"); those a killed save left behind are removed once an hour has
// passed, long after any such save could still be running.
void RemoveOldTemporaries(const std::string& folder) {
    constexpr std::time_t StaleSeconds = 3600;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    const std::string prefix = std::string(CacheFileName) + '.';
    const std::time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string path = folder + '/' + name;
        struct stat info {};
        if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            now - info.st_mtime > StaleSeconds)
            ::unlink(path.c_str());
    }
    ::closedir(dir);
}

bool IsFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool MakeFolder(const std::string& path) {
    // The second IsFolder covers another program making the folder between the first check and
    // mkdir, which then fails.
    return IsFolder(path) || ::mkdir(path.c_str(), 0700) == 0 || IsFolder(path);
}

struct TCache {
    std::mutex Lock;
    TEntries Entries;
    bool Loaded = false;
    bool Dirty = false;
    std::string Folder; // set by SetLengthCacheFolder; empty: the user's cache folder

    std::mutex SaveLock; // one save at a time
    // Writes a batch of stores a little after its first ("tremlow-cache"); a store while a
    // save waits adds nothing.
    TSerialWorker Saver{"tremlow-cache"};
    bool Closed = false; // the program is ending: no saver any more

    // The folder of the file, and whether it may be made (only the last step, and the
    // ~/.cache above it: a folder that was removed, such as a test's, is not made again).
    std::string FolderLocked(bool& makeParent) const {
        makeParent = false;
        if (!Folder.empty())
            return Folder;
        const char* xdg = std::getenv("XDG_CACHE_HOME");
        if (xdg && xdg[0] == '/')
            return std::string(xdg) + "/tremlow";
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/')
            return {};
        makeParent = true;
        return std::string(home) + "/.cache/tremlow";
    }

    void EnsureLoadedLocked() {
        if (Loaded)
            return;
        Loaded = true;
        bool makeParent = false;
        const std::string folder = FolderLocked(makeParent);
        std::string bytes;
        if (folder.empty())
            return;
        if (ReadWholeFile(folder + '/' + CacheFileName, bytes))
            Decode(bytes, Entries);
        RemoveOldTemporaries(folder);
    }

    void MarkDirtyLocked() {
        const bool wasDirty = Dirty;
        Dirty = true;
        if (Closed || wasDirty)
            return; // the save under way or at the end takes this store too
        Saver.Post(
            "save", [this] { Save(); }, SaveDelay);
    }

    void Save() {
        std::lock_guard saving(SaveLock);
        TEntries snapshot;
        std::string folder;
        bool makeParent = false;
        {
            std::lock_guard guard(Lock);
            if (!Dirty)
                return;
            // Cleared together with the copying: a store that comes during the writing sets it
            // again and so gets another save. The disk work below runs without Lock, so lookups
            // needn't wait for it.
            Dirty = false;
            folder = FolderLocked(makeParent);
            snapshot = Entries;
        }
        if (folder.empty())
            return;
        // MakeFolder makes one level at a time, so ~/.cache has to come before ~/.cache/tremlow.
        if (makeParent)
            MakeFolder(folder.substr(0, folder.rfind('/')));
        if (!MakeFolder(folder))
            return;
        const std::string path = folder + '/' + CacheFileName;
        // Keep what another program (the editor, a second console) wrote meanwhile.
        std::string bytes;
        TEntries disk;
        if (ReadWholeFile(path, bytes) && Decode(bytes, disk)) {
            std::lock_guard guard(Lock);
            for (auto& [p, e] : disk) {
                // try_emplace leaves an existing entry alone, so this program's entry wins for a
                // path in both; paths found only in the file are added to the copy and to memory.
                snapshot.try_emplace(p, e);
                Entries.try_emplace(p, e);
            }
        }
        SaveFileSafely(folder, path, Encode(snapshot));
    }

    // At the end of the program: stops the saver and writes what is pending.
    void Close() {
        {
            std::lock_guard guard(Lock);
            Closed = true;
        }
        Saver.Drain();
        Save();
    }
};

// Never destroyed: a measuring thread still stuck in a read may store after main ended.
TCache& Cache() {
    static TCache* cache = new TCache;
    return *cache;
}

struct TSaveAtExit {
    ~TSaveAtExit() { Cache().Close(); }
} SaveAtExit;

// The entry of path with stamp, or null; under the cache's lock.
TEntry* Find(TCache& cache, const std::string& path, const TFileStamp& stamp) {
    cache.EnsureLoadedLocked();
    const auto it = cache.Entries.find(path);
    if (it == cache.Entries.end() || !SameStamp(it->second.Stamp, stamp))
        return nullptr;
    // A hit counts as a use when Encode picks what to keep. It doesn't mark the cache dirty, so
    // the new time reaches the file with a later store.
    it->second.LastUsed = Now();
    return &it->second;
}

// The entry of path for stamp, made anew when the file changed; under the lock.
TEntry& Place(TCache& cache, const std::string& path, const TFileStamp& stamp) {
    cache.EnsureLoadedLocked();
    TEntry& e = cache.Entries[path];
    // A changed stamp drops both measurements, as they belong to the old contents. With an equal
    // stamp, storing a loudness keeps the length already there, and the other way round.
    if (!SameStamp(e.Stamp, stamp))
        e = TEntry{stamp, {}, {}, 0};
    e.LastUsed = Now();
    return e;
}

} // namespace

bool ReadFileStamp(const std::string& utf8Path, TFileStamp& stamp) {
    struct stat info {};
    if (::stat(utf8Path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    stamp.Size = static_cast<std::int64_t>(info.st_size);
    // Seconds and nanoseconds in one number: 5 s and 20 ns give 5000000020.
    stamp.ModifiedNs =
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.Inode = static_cast<std::uint64_t>(info.st_ino);
    return true;
}

bool LookupLength(const std::string& path, const TFileStamp& stamp, TCachedLength& found) {
    TCache& cache = Cache();
    std::lock_guard guard(cache.Lock);
    const TEntry* e = Find(cache, path, stamp);
    // The entry may exist for its loudness alone, with Rate 0. On a miss, found keeps its value.
    if (!e || e->Length.Rate <= 0)
        return false;
    found = e->Length;
    return true;
}

void StoreLength(const std::string& path, const TFileStamp& stamp, const TCachedLength& value) {
    // Rate 0 stands for no length, and Decode refuses a whole file over one length with no
    // channels.
    if (value.Rate <= 0 || value.Channels <= 0)
        return;
    TCache& cache = Cache();
    std::lock_guard guard(cache.Lock);
    Place(cache, path, stamp).Length = value;
    cache.MarkDirtyLocked();
}

bool LookupLoudness(const std::string& path, const TFileStamp& stamp, TFileLoudness& found) {
    TCache& cache = Cache();
    std::lock_guard guard(cache.Lock);
    const TEntry* e = Find(cache, path, stamp);
    if (!e || !e->Loudness.Measured)
        return false;
    found = e->Loudness;
    return true;
}

void StoreLoudness(const std::string& path, const TFileStamp& stamp, const TFileLoudness& value) {
    TCache& cache = Cache();
    std::lock_guard guard(cache.Lock);
    Place(cache, path, stamp).Loudness = value;
    cache.MarkDirtyLocked();
}

void SetLengthCacheFolder(const std::string& folder) {
    TCache& cache = Cache();
    // Called before Lock is taken, since Save takes it, and while Folder still names the old
    // place.
    cache.Save();
    std::lock_guard guard(cache.Lock);
    cache.Folder = folder;
    cache.Entries.clear();
    cache.Loaded = false;
    cache.Dirty = false;
}

std::string LengthCacheFile() {
    TCache& cache = Cache();
    std::lock_guard guard(cache.Lock);
    bool makeParent = false;
    const std::string folder = cache.FolderLocked(makeParent);
    return folder.empty() ? std::string() : folder + '/' + CacheFileName;
}

void SaveLengthCache() {
    Cache().Save();
}

void RestartLengthCache() {
    TCache& cache = Cache();
    // Has to come first, as the clearing below would drop unsaved stores.
    cache.Save();
    std::lock_guard guard(cache.Lock);
    cache.Entries.clear();
    cache.Loaded = false;
    cache.Dirty = false;
}

void ClearLengthCache() {
    TCache& cache = Cache();
    // Waits for a save in progress, which could otherwise put the file back after the unlink.
    // Taking the locks in the opposite order to Save could deadlock.
    std::lock_guard saving(cache.SaveLock);
    std::lock_guard guard(cache.Lock);
    cache.Entries.clear();
    // The empty map counts as loaded, so the next lookup doesn't read the file.
    cache.Loaded = true;
    cache.Dirty = false;
    bool makeParent = false;
    const std::string folder = cache.FolderLocked(makeParent);
    if (!folder.empty())
        ::unlink((folder + '/' + CacheFileName).c_str());
}

} // namespace BassLayer
